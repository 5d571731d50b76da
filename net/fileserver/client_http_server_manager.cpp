/*
 * Keeps the agent's file server running on a worker thread, one server per pass of DoWork. A
 * refresh copies settings and paths into the shared configuration, the start checks read it, and
 * DoWork then loads the credentials, brings the chain file up to date and blocks in the server
 * until the stop event is set. Pause and shutdown requests set that event, and reaching the paused
 * state clears it for the next run. The configuration has no lock, so a refresh belongs in a
 * pause.
 */
#include "net/fileserver/client_http_server_manager.h"

#include <sys/stat.h>

#include <algorithm>

#include "trust/crypto/certificate_files.h"
#include "foundation/files/storage_path.h"
#include "foundation/files/text_file.h"
#include "net/fileserver/client_http_server.h"
#include "net/server/server_logger.h"
#include "foundation/settings/option_cache.h"
#include "trust/secrets/private_key_file.h"
#include "trust/signatures/key_text.h"

using namespace orv::server;
using namespace orv::http;

namespace orv::fileserver {

using namespace orv::crypto;
using namespace orv::secrets;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

// The length is passed explicitly, so the copy does not depend on a terminating null.
std::string Text(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

// stat follows symbolic links, so a link to a regular file counts. A failed stat, whatever its
// cause, reads as a missing file.
bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Dereferences the global pointer unchecked, so a logger must be installed before a manager is
// used and stay until it is destroyed.
HTTPServerLogger& Log() {
  return *HTTPServerLogger::s_logger;
}

}  // namespace

// Assigns only part of the configuration. Fields left alone here, such as CipherList and
// AskClientCertificate, keep the values they had.
void LoadClientHttpServerConfiguration(HTTPServerConfiguration& c) {
  c.Enabled = GetOptionValueBoolean(BooleanOptionId::ORVClient_Kestrin_Enabled) &&
              !GetOptionValueBoolean(BooleanOptionId::ORVClient_Kestrin_IsPassive);
  const std::uint32_t downloads =
      GetOptionValueNumeric(NumericOptionId::ORVClient_Kestrin_MaxActiveFileDownloads);
  // Leaves room for at least two connections per allowed download: with 10 downloads, a setting of
  // 15 is raised to 20, while a setting of 50 stays 50.
  c.MaxConnections = std::max<std::uint32_t>(
      GetOptionValueNumeric(NumericOptionId::ORVClient_HTTPServer_MaxConnections), 2u * downloads);
  c.HostName = Text(GetOptionValueString(StringOptionId::ORVClient_HTTPServer_HostName));
  c.MaxRequestLineLength =
      GetOptionValueNumeric(NumericOptionId::ORVClient_HTTPServer_MaxRequestLineLength);
  // The option counts seconds; it is widened to 64 bits before it scales the one-second interval.
  c.ReadTimeOut =
      TimeInterval::Second() *
      std::int64_t(GetOptionValueNumeric(NumericOptionId::ORVClient_HTTPServer_ReadTimeOut));
  c.WriteTimeOut =
      TimeInterval::Second() *
      std::int64_t(GetOptionValueNumeric(NumericOptionId::ORVClient_HTTPServer_WriteTimeOut));
  // DoWork installs a ready TLS context made from the chain file and the loaded key.
  c.UseCertificateFiles = false;
  c.RequireTLS12 = true;
  c.OpportunisticTLS = false;
  c.ThrottleKBPS = GetOptionValueNumeric(NumericOptionId::ORVClient_HTTPServer_ThrottleKBPS);
  c.BindAddressList =
      Text(GetOptionValueString(StringOptionId::ORVClient_HTTPServer_BindAddressList));
  c.UseKeepAlive = GetOptionValueBoolean(BooleanOptionId::ORVClient_HTTPServer_UseKeepAlive);
  c.MaxActiveFileDownloads = downloads;
}

// Defaults go in first because the refresh overwrites only some fields. The worker is not launched
// here; the caller does that.
ClientHttpServerManager::ClientHttpServerManager(bool localServicesPresent, bool startPaused,
                                                 const ClientHttpServerSources& sources)
    : BackgroundWorker(startPaused), localServicesPresent_(localServicesPresent) {
  configuration_.SetDefaults();
  RefreshHttpServerConfiguration(sources);
}

// The wait has to happen in this destructor: the worker calls this class's overrides and uses its
// members, which are gone by the time the base destructor runs. A worker never launched, or
// already shut down, needs no wait.
ClientHttpServerManager::~ClientHttpServerManager() {
  // The thread may still be inside a run: nothing is freed before it has ended.
  if (!IsLaunched() || IsShutdownDone())
    return;
  // There is no upper limit: each unsuccessful attempt logs a debug line and the next one starts.
  while (!Shutdown(30))
    Log().Debug("ClientHttpServerManager still waiting for its worker to end");
}

// Changes reach the server at its next construction. The strings are replaced in place while
// DoWork would read them on the other thread, hence the need for a paused worker.
void ClientHttpServerManager::RefreshHttpServerConfiguration(const ClientHttpServerSources& s) {
  LoadClientHttpServerConfiguration(configuration_);
  configuration_.Port = s.port;
  configuration_.HttpServerRootPath = s.documentRoot;
  const std::string k = s.keyStorageFolder + "/";
  configuration_.SSLCertificateFilePath = k + cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE;
  configuration_.SSLPrivateKeyFilePath = k + cRESERVED_CLIENT_KEYSTORAGE_KEY;
  clientCAFile_ = k + cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE;
  certificateChainFile_ = k + cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE_CHAIN;
}

// Stops at the first obstacle, so at most one missing file is logged per call. Only existence and
// file type are tested; unreadable content shows up later in TryReadClientCredentials. The chain
// file is not required, since DoWork creates it.
bool ClientHttpServerManager::ShouldStartHttpServer() const {
  if (!configuration_.Enabled || localServicesPresent_)
    return false;
  if (!IsRegularFile(configuration_.SSLCertificateFilePath)) {
    Log().Debug("ClientHttpServerManager: could not start because the certificate is missing");
    return false;
  }
  if (!IsRegularFile(clientCAFile_)) {
    Log().Debug("ClientHttpServerManager: could not start because client CA is missing");
    return false;
  }
  if (!IsRegularFile(configuration_.SSLPrivateKeyFilePath)) {
    Log().Debug("ClientHttpServerManager: could not start because the private key is missing");
    return false;
  }
  return true;
}

bool ClientHttpServerManager::TryReadClientCredentials(AutoX509& certificate, AutoEVP_PKEY& key,
                                                       AutoX509& ca) const {
  // Moved on before each read, so that the shared handler can name the file that failed.
  const char* step = "client certificate file";
  try {
    AutoX509 c = ReadX509File(FileLocation(configuration_.SSLCertificateFilePath.c_str()));
    step = "client private key file";
    AutoEVP_PKEY k =
        ReadSecurePrivateKey(FileLocation(configuration_.SSLPrivateKeyFilePath.c_str()), true);
    step = "client CA file";
    AutoX509 a = ReadX509File(FileLocation(clientCAFile_.c_str()));
    // The outputs are assigned only after all three reads succeeded; on failure the caller's
    // objects are untouched.
    certificate = std::move(c);
    key = std::move(k);
    ca = std::move(a);
    return true;
  } catch (const std::exception& e) {
    Log().Critical(std::string("ClientHttpServer: Error reading ") + step + ": " + e.what());
    return false;
  }
}

// The comparison is byte for byte, so a renewed certificate or a changed CA asks for a rewrite,
// and so does an absent file.
bool ClientHttpServerManager::ShouldOverrideCertificateChain(const std::string& chain) const {
  if (!IsRegularFile(certificateChainFile_))
    return true;
  return ReadFileIntoRawString(FileLocation(certificateChainFile_.c_str())) != chain;
}

// The agent's own certificate goes first, because OpenSSL takes the first certificate of a chain
// file as the leaf.
void ClientHttpServerManager::WriteCertificateChainIfNeeded(X509* certificate, X509* ca) const {
  const std::string chain = PEMWriteX509String(certificate) + PEMWriteX509String(ca);
  if (ShouldOverrideCertificateChain(chain))
    WriteStringToFile(chain, FileLocation(certificateChainFile_.c_str()));
}

// The query is tested before the call, since calling an empty std::function throws.
std::uint32_t ClientHttpServerManager::SleepLogic() const {
  return powerSave_ && powerSave_() ? 1000 : 100;
}

// Returns the delay in milliseconds before the next attempt. Credentials and masthead are read
// afresh on each pass, so replaced files take effect with the next run.
std::uint32_t ClientHttpServerManager::DoWork() {
  if (!ShouldStartHttpServer())
    return SleepLogic();
  AutoX509 certificate, ca;
  AutoEVP_PKEY key;
  if (!TryReadClientCredentials(certificate, key, ca)) {
    Log().Debug("ClientHttpServerManager: could not read client credentials");
    return SleepLogic();
  }
  try {
    WriteCertificateChainIfNeeded(certificate, ca);
    // Declared before the server and therefore destroyed after it.
    HTTPPlugInRegistry registry;
    ClientHttpServer server(PeerTrust::FromMasthead(FileLocation(masthead_.c_str())),
                            configuration_, registry, stop_);
    server.SetSSLContext(MakeSharedSslContextWithKey(
        certificateChainFile_, key, configuration_.CipherList, configuration_.RequireTLS12,
        configuration_.AskClientCertificate));
    // Published before Run blocks. The port is asked of the server because a configured port of 0
    // does not tell which one was bound.
    runningPort_.store(server.ListeningPort());
    server.Run();
    runningPort_.store(0);
    // Reached only when Run returns normally; a run that ends in an exception is not counted.
    ++runs_;
  } catch (const HTTPServerInitalizationError&) {
    // Stopped while the port was still busy: an orderly end of this run.
    runningPort_.store(0);
    return SleepLogic();
  } catch (const std::exception& e) {
    runningPort_.store(0);
    Log().Critical(std::string("ClientHttpServerManager: the server could not run: ") + e.what());
    return kFailureDelayMs;
  }
  return SleepLogic();
}

void ClientHttpServerManager::NotifyShutdownRequested() {
  Log().Debug("ClientHttpServerManager requested to shutdown");
  // Only signals: the worker thread ends the run itself, and the request does not wait for it
  // here.
  base::UnixPlatform::SetEvent(stop_);
}

void ClientHttpServerManager::NotifyPauseRequested() {
  Log().Debug("ClientHttpServerManager requested to pause");
  base::UnixPlatform::SetEvent(stop_);
}

// The event set by a pause request must be cleared, or the next run would stop at once. It is
// cleared before the paused flag goes up, so a caller that sees the pause and then requests a
// shutdown does not have its signal wiped.
void ClientHttpServerManager::SetPausedFlag(bool paused) {
  if (paused)
    base::UnixPlatform::ResetEvent(stop_);
  BackgroundWorker::SetPausedFlag(paused);
}

}  // namespace orv::fileserver
