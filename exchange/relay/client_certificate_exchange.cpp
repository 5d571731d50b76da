#include "exchange/relay/client_certificate_exchange.h"

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/options_manager.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/seams/seams.h"
#include "foundation/base/threads/main_thread.h"
#include "foundation/base_services/client_file_retry_log.h"
#include "trust/crypto/openssl_error.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/retry.h"
#include "foundation/files/storage_path.h"
#include "foundation/files/text_file.h"
#include "foundation/files/url_builder.h"
#include "net/http/authentication_handler.h"
#include "net/http/url_transfer.h"
#include "exchange/relay/internal/regauth_helpers.h"
#include "foundation/settings/platform_defaults.h"
#include "trust/credentials/client_authentication.h"

using namespace orv::control;
using namespace orv::http;

namespace orv::relay {

using namespace orv::credentials;
using namespace orv::crypto;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

using regauth::Literal;
using regauth::StdString;
using regauth::Utf8Of;

namespace {

ProcessCertificateExchangeServices g_processServices;
ClientCertificateExchangeServices* g_services = &g_processServices;

FileLocation In(const FileLocation& folder, const std::string& name) {
  return folder.Child(Utf8Of(name));
}

FileLocation Pending(const FileLocation& folder, const char* name) {
  return In(folder, std::string(name) + cRESERVED_FILE_EXTENSION_NOTATION_TEMP);
}

// The exception being handled becomes the text, unless a text is there already; an
// exception that carries no text leaves it as it is.
void TakeExceptionText(AutoUString<UTF8>& errorText) {
  try {
    throw;
  } catch (const DebuggableException& e) {
    if (errorText.SizeInUnits() == 0)
      errorText = MakeUString(e.uwhat());
  } catch (const std::exception& e) {
    if (errorText.SizeInUnits() == 0)
      errorText = MakeUString(Utf8Of(e.what()));
  } catch (...) {
    // Not an exception with a text of its own: the error text stays as it is.
  }
}

// The text of a refused answer: the body the relay sent, when it sent one.
void TakeAnswerText(const FileLocation& keyStorage, AutoUString<UTF8>& errorText) {
  const FileLocation response = In(keyStorage, cClientCertificateResponseFile);
  try {
    if (Exists(response))
      errorText = MakeUString(Utf8Of(ReadFileIntoRawString(response)));
  } catch (...) {
    // No readable answer: the error text stays as it is.
  }
}

void TakeTransferText(const TransportStatus& status, AutoUString<UTF8>& errorText) {
  if (errorText.SizeInUnits() == 0)
    errorText = MakeUString(status.TransportStatusCodeAsText());
}

bool StopForHungSocket(const TransportStatus& status) {
  if (status.Code() != TransportStatusCode::SocketHung)
    return false;
  ControlManager::The().SetStopRequest(StopReason::FatalCommunicationError);
  return true;
}

// The key exchange's request: the POST headers over the relay control defaults.
class CertificateRequestHeaderHandler : public DEVuvaziHeaderHandler {
 public:
  void ProcessRequestHeader(CopiedUString<UTF8>& request) override {
    HeaderHandler::ProcessRequestHeader(request);
    request += Literal("x-velkor-devuvazi: 1\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n");
    request += Literal("content-type:");
    request += Literal(cCertificateRequestContentType);
    request += Literal("\r\n");
  }
};

void WatchStatus(DEVuvaziHeaderHandler& handler) {
  handler.watched[0] = Literal("x-velkor-devuvazi-status:");
}

void ClearEarlierWork(const FileLocation& keyStorage, bool withRequestAndKey) {
  std::vector<FileLocation> files = {
      In(keyStorage, cClientCertificateResponseFile),
      Pending(keyStorage, cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE),
      Pending(keyStorage, cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE)};
  if (withRequestAndKey) {
    files.push_back(In(keyStorage, cRESERVED_CLIENT_KEYSTORAGE_CERT_REQUEST));
    files.push_back(Pending(keyStorage, cRESERVED_CLIENT_KEYSTORAGE_KEY));
  }
  for (const FileLocation& file : files)
    ForceNonexistenceWithRetry(file, ClientFileRetryLog::The());
}

// Removes the working files when an exchange ends; the answer's text is taken before.
class WorkingFilesGo {
 public:
  explicit WorkingFilesGo(const FileLocation& keyStorage) : keyStorage_(keyStorage) {}
  WorkingFilesGo(const WorkingFilesGo&) = delete;
  WorkingFilesGo& operator=(const WorkingFilesGo&) = delete;
  ~WorkingFilesGo() { ClientCertificateExchange::RemoveWorkingFiles(keyStorage_); }

 private:
  const FileLocation& keyStorage_;
};

std::string HostNameText() {
  std::string name;
  if (!g_services->HostName(name))
    return "no hostname";
  return name;
}

// One attempt of a manual form over a handler made for the proxy.
AuthenticationHandler HandlerFor(const ExchangeProxy& proxy, const UStringRef<UTF8>& user,
                                 const UStringRef<UTF8>& password) {
  OptionsManager& options = OptionsManager::The();
  const bool direct = proxy.host.empty() || proxy.host[0] == ':';
  const std::string host = direct ? std::string() : proxy.host;
  return AuthenticationHandler({.proxyUser = options.GetProxyUser(),
                                .proxyPassword = options.GetProxyPass(),
                                .proxyDomain = options.GetProxyDomain(),
                                .serverUser = user,
                                .serverPassword = password,
                                .proxyHost = Utf8Of(host),
                                .proxyPort = static_cast<uint16_t>(direct ? 0 : proxy.port),
                                .encryptedProxyCredInUse = options.GetEncryptedProxyCredInUse(),
                                .requireTls12 = options.GetRequireTLS12(),
                                .addressOrdering = options.GetIPFamilyPreferred()});
}

template <typename Attempt>
bool OverEachProxy(const std::vector<ExchangeProxy>& proxies, const UStringRef<UTF8>& user,
                   const UStringRef<UTF8>& password, AutoUString<UTF8>& errorText,
                   Attempt attempt) {
  std::vector<ExchangeProxy> list = proxies;
  if (list.empty())
    list.push_back(ExchangeProxy());
  for (const ExchangeProxy& proxy : list) {
    AuthenticationHandler handler = HandlerFor(proxy, user, password);
    errorText = AutoUString<UTF8>();
    if (attempt(handler))
      return true;
  }
  return false;
}

}  // namespace

ClientCertificateExchangeServices::~ClientCertificateExchangeServices() = default;

bool ProcessCertificateExchangeServices::HostName(std::string& name) {
  char area[1024] = {};
  if (::gethostname(area, 1023) != 0)
    return false;
  name = area;
  return true;
}

bool ProcessCertificateExchangeServices::IsControlledThroughLocalRelay() {
  return OptionsManager::The().IsControlledThroughLocalRelay();
}

void ProcessCertificateExchangeServices::ClientLogLine(const UStringRef<UTF8>& text) {
  Log::MakeEntry(text);
}

void SetClientCertificateExchangeServices(ClientCertificateExchangeServices* services) {
  g_services = services ? services : &g_processServices;
  seams::MarkInstalled(seams::Seam::ClientCertificateExchangeServices, services != nullptr);
}

void RefreshRelayCertificateNotificationHeaderHandler::ProcessRequestHeader(
    CopiedUString<UTF8>& request) {
  HeaderHandler::ProcessRequestHeader(request);
  request += Literal(cCertificateRefreshedNotificationHeader);
  request += Literal(": 1\r\n");
}

bool ClientCertificateExchange::GetStop() {
  return ControlManager::The().GetStopRequest();
}

std::string ClientCertificateExchange::RequestFileText(const std::string& requestPem,
                                                       std::uint64_t computerId,
                                                       const std::string& hostName) {
  return requestPem + beginIdentifierMarker + lineBreak +
         "ComputerID: " + std::to_string(computerId) + lineBreak + "Hostname: " + hostName +
         lineBreak + endIdentifierMarker;
}

URL ClientCertificateExchange::ExchangeUrl(
    const URL& relayUrl, const char* path,
    const std::vector<std::pair<std::string, std::string>>& query) {
  URLBuilder builder(relayUrl);
  builder.RemoveFragment().RemoveQuery().Path((std::string("/") + path).c_str());
  URLQueryBuilder q = builder.Query();
  for (const auto& [name, value] : query) {
    q.Add(q.Encode(Utf8Of(name)), q.Encode(Utf8Of(value)));
  }
  q.End();
  return builder.Finish();
}

void ClientCertificateExchange::RemoveWorkingFiles(const FileLocation& keyStorage) {
  try {
    if (!Exists(keyStorage))
      return;
    for (const FileLocation& file :
         {In(keyStorage, cClientCertificateResponseFile),
          Pending(keyStorage, cRESERVED_CLIENT_KEYSTORAGE_KEY),
          Pending(keyStorage, cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE),
          Pending(keyStorage, cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE)})
      ForceNonexistenceWithRetry(file, ClientFileRetryLog::The());
  } catch (...) {
    // A working file that will not go is cleared again before the next exchange.
  }
}

bool ClientCertificateExchange::GetAuthenticationCertificate(
    std::uint64_t& computerId, const FileLocation& masthead, const FileLocation& keyStorage,
    AuthenticationHandler& handler, bool automatic, bool keepCurrentCredentials,
    const URL& relayUrl, AutoUString<UTF8>& errorText) {
  RequireMainThread();
  WorkingFilesGo workingFiles(keyStorage);
  try {
    // The stored credentials stay until an answer replaces them; only the working files of
    // an earlier exchange go.
    if (Exists(keyStorage))
      ClearEarlierWork(keyStorage, true);
    if (!ClientAuthentication::PrepareTrustedCerts(masthead))
      return false;

    CreatePrivateDirectory(keyStorage);
    ClientCertificateRequest request;
    request.CreateKey();
    request.CreateRequest(computerId);
    request.WriteKey(Pending(keyStorage, cRESERVED_CLIENT_KEYSTORAGE_KEY));
    std::string pem;
    request.WriteRequest(pem);
    const FileLocation requestFile = In(keyStorage, cRESERVED_CLIENT_KEYSTORAGE_CERT_REQUEST);
    const std::string body = RequestFileText(pem, computerId, HostNameText());
    WriteConstDataToFile(ConstData(body.data(), body.size()), requestFile);

    ClientAuthenticationCredentials credentials =
        ClientAuthentication::GetClientAuthenticationCredentials();
    if (!keepCurrentCredentials) {
      credentials.privateKey = AutoEVP_PKEY();
      credentials.certificate = AutoX509();
      credentials.caCertificate = AutoX509();
    }
    credentials.useTls = true;
    credentials.requireVerifiedRelay = !automatic;
    credentials.verifyRelay = keepCurrentCredentials;
    credentials.relayVerified = false;
    regauth::CredentialsSetter setter(handler, credentials);

    const URL url = ExchangeUrl(relayUrl, automatic ? cKeyExchangePath : cManualKeyExchangePath,
                                {{cCertificateRefreshCapabilityParameter, "1"}});
    CertificateRequestHeaderHandler headers;
    WatchStatus(headers);
    headers.maxBodyBytes = kUnkeptAnswerLimit;
    Download post(URLPath(url.Text()), requestFile);
    std::uint64_t bytes = 0;
    const TransportStatus status =
        post.DoDownload(In(keyStorage, cClientCertificateResponseFile), bytes, false, headers,
                        handler, HttpProgressCallback(), &ClientCertificateExchange::GetStop);
    if (headers.answerTooLong)
      g_services->ClientLogLine(
          Utf8Of("Client certificate exchange: " + AnswerTooLongText(headers.maxBodyBytes)));
    if (StopForHungSocket(status))
      return false;
    if (status.GetSuccess() && regauth::ReadsAsOne(headers.values[0].Ref()))
      // A failed manual exchange keeps what the agent had, as an automatic one with
      // credentials does.
      return ClientAuthentication::ExtractAndVerifyCertificates(
          computerId, keyStorage, masthead, errorText, true, keepCurrentCredentials || !automatic);
    TakeAnswerText(keyStorage, errorText);
    if (status.HasHttpStatus() && status.HttpStatus() == 409)
      computerId = 0;
    TakeTransferText(status, errorText);
    return false;
  } catch (...) {
    TakeExceptionText(errorText);
    return false;
  }
}

bool ClientCertificateExchange::GetAuthenticationCertificate(
    std::uint64_t& computerId, const FileLocation& masthead, const FileLocation& keyStorage,
    const URL& relayUrl, const UStringRef<UTF8>& user, const UStringRef<UTF8>& password,
    const std::vector<ExchangeProxy>& proxies, AutoUString<UTF8>& errorText) {
  return OverEachProxy(proxies, user, password, errorText, [&](AuthenticationHandler& handler) {
    return GetAuthenticationCertificate(computerId, masthead, keyStorage, handler, false, false,
                                        relayUrl, errorText);
  });
}

bool ClientCertificateExchange::UpdateAuthenticationCertificate(std::uint64_t& computerId,
                                                                const FileLocation& masthead,
                                                                const FileLocation& keyStorage,
                                                                AuthenticationHandler& handler,
                                                                bool manual, const URL& relayUrl,
                                                                AutoUString<UTF8>& errorText) {
  RequireMainThread();
  WorkingFilesGo workingFiles(keyStorage);
  try {
    if (Exists(keyStorage))
      ClearEarlierWork(keyStorage, false);
    if (!ClientAuthentication::PrepareTrustedCerts(masthead))
      return false;

    ClientAuthenticationCredentials credentials =
        ClientAuthentication::GetClientAuthenticationCredentials();
    credentials.useTls = true;
    credentials.requireVerifiedRelay = false;
    credentials.verifyRelay = true;
    credentials.relayVerified = false;
    regauth::CredentialsSetter setter(handler, credentials);

    const URL url =
        ExchangeUrl(relayUrl, manual ? cManualUpdateCertificatePath : cUpdateCertificatePath,
                    {{cCertificateUpdateComputerIdParameter, std::to_string(computerId)},
                     {cCertificateRefreshCapabilityParameter, "1"}});
    DEVuvaziHeaderHandler headers;
    WatchStatus(headers);
    headers.maxBodyBytes = kUnkeptAnswerLimit;
    Download get{URLPath(url.Text())};
    std::uint64_t bytes = 0;
    const TransportStatus status =
        get.DoDownload(In(keyStorage, cClientCertificateResponseFile), bytes, false, headers,
                       handler, HttpProgressCallback(), &ClientCertificateExchange::GetStop);
    if (headers.answerTooLong)
      g_services->ClientLogLine(
          Utf8Of("Client certificate exchange: " + AnswerTooLongText(headers.maxBodyBytes)));
    if (StopForHungSocket(status))
      return false;
    if (status.GetSuccess() && regauth::ReadsAsOne(headers.values[0].Ref())) {
      const bool installed = ClientAuthentication::ExtractAndVerifyCertificates(
          computerId, keyStorage, masthead, errorText, false, true);
      if (installed) {
        // The new certificate is in place: a backup that will not go is no reason to
        // report the refresh as failed or to leave the local relay untold.
        try {
          ForceNonexistenceWithRetry(settings::UnixPlatform::ActionMastheadBackup(),
                                     ClientFileRetryLog::The());
        } catch (...) {
          // See above: a backup that will not go changes nothing.
        }
      }
      if (g_services->IsControlledThroughLocalRelay())
        NotifyLocalRelayOfCertificateRefresh(relayUrl, handler);
      return installed;
    }
    TakeAnswerText(keyStorage, errorText);
    if (manual && status.HasHttpStatus() && status.HttpStatus() == 404)
      errorText = MakeUString(Literal(cNoManualUpdateText));
    TakeTransferText(status, errorText);
    return false;
  } catch (...) {
    TakeExceptionText(errorText);
    return false;
  }
}

bool ClientCertificateExchange::UpdateAuthenticationCertificate(
    std::uint64_t& computerId, const FileLocation& masthead, const FileLocation& keyStorage,
    const URL& relayUrl, const UStringRef<UTF8>& user, const UStringRef<UTF8>& password,
    const std::vector<ExchangeProxy>& proxies, AutoUString<UTF8>& errorText) {
  return OverEachProxy(proxies, user, password, errorText, [&](AuthenticationHandler& handler) {
    return UpdateAuthenticationCertificate(computerId, masthead, keyStorage, handler, true,
                                           relayUrl, errorText);
  });
}

void ClientCertificateExchange::NotifyLocalRelayOfCertificateRefresh(
    const URL& relayUrl, AuthenticationHandler& handler) {
  const std::string prefix = "Error while notifying local relay of Client Certificate refresh: ";
  try {
    RefreshRelayCertificateNotificationHeaderHandler headers;
    WatchStatus(headers);
    headers.maxBodyBytes = kUnkeptAnswerLimit;
    std::uint64_t bytes = 0;
    const TransportStatus status =
        Transport::GetURL(relayUrl, FileLocation(), bytes, headers, handler, HttpProgressCallback(),
                          &ClientCertificateExchange::GetStop);
    if (!status.GetSuccess())
      g_services->ClientLogLine(Utf8Of(prefix + StdString(status.TransportStatusCodeAsText())));
  } catch (...) {
    g_services->ClientLogLine(Utf8Of(prefix + StdString(MakeDiagnosticMessage().Ref())));
  }
}

}  // namespace orv::relay
