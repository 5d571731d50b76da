#include "net/server/http_server.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>

#include "foundation/base/threads/freed_memory.h"
#include "foundation/base/threads/sigpipe_block.h"
#include "trust/crypto/openssl_error.h"
#include "net/http/socket_error.h"

using namespace orv::http;

namespace orv::server {

using namespace orv::crypto;
using namespace orv::base;

namespace {
bool Exists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// Unproven connections may take a quarter of the process's descriptors at most: the rest
// stay for proven ones and for the program around the server.
std::uint32_t UnprovenLimitOfThisProcess() {
  struct rlimit limit {};
  std::uint64_t cap = HTTPServer::kMaxUnprovenConnections;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    cap = std::min<std::uint64_t>(cap, std::max<std::uint64_t>(1, limit.rlim_cur / 4));
  return static_cast<std::uint32_t>(cap);
}

}  // namespace

HTTPServer::HTTPServer(const HTTPServerConfiguration& configuration, HTTPPlugInRegistry& registry,
                       EventMaster& stop, std::vector<ServerSocket>* sockets)
    : configuration_(configuration),
      logger_(*HTTPServerLogger::s_logger),
      registry_(registry),
      stop_(stop),
      admission_(configuration, logger_),
      pool_(configuration),
      sockets_(sockets) {
  unprovenLimit_ = UnprovenLimitOfThisProcess();
  if (!sockets_) {
    TryBindWithRetry(configuration_, stop_, ownSockets_);
    sockets_ = &ownSockets_;
  }
  if (sockets_->empty())
    throw HTTPServerInitalizationError();
  if (configuration_.UseCertificateFiles) {
    try {
      if (Exists(configuration_.SSLCertificateFilePath))
        context_ =
            MakeSharedSslContext(configuration_.SSLCertificateFilePath,
                                 configuration_.SSLPrivateKeyFilePath, configuration_.CipherList,
                                 configuration_.RequireTLS12, configuration_.AskClientCertificate);
      else
        context_ = MakeSharedSslContextFromPem(
            configuration_.CredentialsCertificatePem, configuration_.CredentialsPrivateKeyPem,
            configuration_.CipherList, configuration_.RequireTLS12,
            configuration_.AskClientCertificate);
    } catch (const SetSSLCipherListFailure&) {
      logger_.Critical("TLS cipher list leaves no available ciphers for HTTPServer.");
      throw;
    } catch (...) {
      std::string text = "Cannot create the SSL context. ";
      if (!Exists(configuration_.SSLCertificateFilePath))
        text += "SSLCertificateFilePath must be set to a valid full path name or ";
      text +=
          "Private key must be stored along with the certificate or SSLPrivateKeyFilePath "
          "must be set to a proper value.";
      logger_.Critical(text);
      throw;
    }
  }
}

HTTPServer::~HTTPServer() {
  base::UnixPlatform::SetEvent(stop_);
  stopping_ = true;
  threads_.JoinAll();
}

std::uint16_t HTTPServer::ListeningPort() const {
  return sockets_->empty() ? 0 : sockets_->front().LocalPort();
}

void HTTPServer::LogTLSCiphers() {
  if (!context_)
    return;
  std::string names;
  for (const auto& n : GetAllTLSCiphers(context_.get()))
    names += (names.empty() ? "" : " ") + n;
  const std::string port = std::to_string(configuration_.Port);
  if (!configuration_.BindAddressList.empty())
    logger_.Debug("HTTPS server bound to " + configuration_.BindAddressList + " on port " + port +
                  " uses the following TLS ciphers: " + names);
  else
    logger_.Debug("HTTPS server on port " + port + " uses the following TLS ciphers: " + names);
}

std::uint32_t HTTPServer::AllowRequest(HTTPRequestParameters& request, HTTPPlugIn*) {
  // Without TLS, or on a plain connection of the TLS port, the answer is the redirect.
  return context_ && request.socket.IsTLS() ? 2 : (context_ ? 0 : 2);
}

void HTTPServer::Run() {
  LogTLSCiphers();
  // Readable once the stop event is set: the loop may sleep in poll as long as nothing
  // needs it, and still sees a stop at once.
  const base::UnixPlatform::EventWakeDescriptor wake(stop_);
  int failures = 0;
  TimeMark lastFresh, lastStale;
  bool first = true;
  while (true) {
    try {
      // Unproven connections are pumped at their pace, however fast their bytes trickle
      // in; the passes between serve the proven ones, the writers and the accepts.
      const TimeMark now = TimeMark::Now();
      PassKinds kinds;
      kinds.fresh = first || now - lastFresh >= kUnprovenPace;
      kinds.stale = first || now - lastStale >= kStalePace;
      admission_.SetLimits(
          {configuration_.MaxConnections, unprovenLimit_, PlacesPerPeer(), ParkedWait()});
      set_.Clear();
      set_.AddReadSocket(wake.Descriptor());
      AddSocketsForSelect(set_, kinds);
      set_.Select(PassWait(kinds, now - lastFresh, now - lastStale));
      // Set before Run or at any time since: nothing more is read or answered.
      if (set_.ReadyForRead(wake.Descriptor()))
        break;
      {
        // One block for the pass rather than one per read and write of each connection.
        const DirectSigpipeBlock quiet;
        PumpSockets(set_, kinds);
      }
      ReleaseMemoryAfterFlood();
      failures = 0;
      lastFresh = kinds.fresh ? now : lastFresh;
      lastStale = kinds.stale ? now : lastStale;
      first = false;
    } catch (const SocketBusyError&) {
      if (failures == 0)
        logger_.Debug("SocketBusyError encountered, retrying for up to 30 seconds.");
      if (failures++ > 300) {
        logger_.Critical("SocketBusyError persisted for 30 seconds, exiting.");
        stopping_ = true;
        throw;
      }
      base::UnixPlatform::WaitForSingleEvent(stop_, TimeInterval::Millisecond() * 100);
    }
  }
  stopping_ = true;
}

TimeInterval HTTPServer::PassWait(PassKinds kinds, TimeInterval sinceFresh,
                                  TimeInterval sinceStale) const {
  const auto has = [this](Stage stage) { return !admission_.Of(stage).empty(); };
  // A reader whose TLS layer already holds the next request's bytes must not wait.
  for (const auto& r : admission_.Of(Stage::kPlaced))
    if (r->Parameters()->socket.IsSSLPending())
      return TimeInterval::Zero();
  // Proven connections, answers and plug-in workers are looked after at least every 10 ms
  // (their time-outs, throttles and hand-overs from other threads need no descriptor).
  // Holding nothing else, the loop sleeps until the next pass of unproven connections, or
  // until something happens; a pass of unproven ones takes what is ready, waiting for none.
  const bool busy = has(Stage::kPlaced) || has(Stage::kLetThrough) || has(Stage::kWaiting) ||
                    !admission_.Answering().empty() || pool_.ConnectionCount() != 0 ||
                    threads_.NumberOfThreads() != 0;
  // Parked connections are looked after at both paces (let through, timed out).
  const TimeInterval tenMs = TimeInterval::Millisecond() * 10;
  const bool parked = admission_.Parked() != 0;
  const bool fresh = has(Stage::kFresh) || parked;
  const bool stale = has(Stage::kStale) || parked;
  if ((kinds.fresh && fresh) || (kinds.stale && stale))
    return busy ? tenMs : TimeInterval::Zero();
  TimeInterval wait = busy ? tenMs : SocketSet::kNoDeadline;
  if (fresh)
    wait = std::min(wait, kUnprovenPace - sinceFresh);
  if (stale)
    wait = std::min(wait, kStalePace - sinceStale);
  // At least a whole millisecond, as a shorter wait would poll without waiting until the
  // pace ends.
  return std::max(wait, TimeInterval::Millisecond());
}

void HTTPServer::AddSocketsForSelect(SocketSet& set, PassKinds kinds) {
  // Waiting connections are not read until they have a place; a peer that leaves one is
  // seen at once.
  if (admission_.MayAccept())
    for (const auto& s : *sockets_)
      set.AddReadSocket(s.Descriptor());
  for (Stage stage : {Stage::kPlaced, Stage::kLetThrough})
    for (const auto& r : admission_.Of(stage))
      set.AddReadSocket(r->Parameters()->socket.Descriptor());
  if (kinds.fresh)
    for (const auto& r : admission_.Of(Stage::kFresh))
      set.AddReadSocket(r->Parameters()->socket.Descriptor());
  if (kinds.stale)
    for (const auto& r : admission_.Of(Stage::kStale))
      set.AddReadSocket(r->Parameters()->socket.Descriptor());
  // At the pace of new unproven connections: often enough to give back a place at once,
  // rarely enough that hundreds of waiting connections cost the busy loop little.
  if (kinds.fresh)
    admission_.WatchWaiting(set);
  pool_.AddSocketsForSelect(set);
}

void HTTPServer::Accept(const ServerSocket& listening, TimeMark passTime) {
  if (!admission_.MayAccept())
    return;
  try {
    ConnectedSocket accepted = listening.Accept(context_);
    ++acceptedSinceRelease_;
    admission_.Accept(std::move(accepted), passTime);
  } catch (const SocketClosedError& e) {
    logger_.Debug(std::string("PumpSockets accept error: ") + e.what());
  } catch (const SocketFileLimit& e) {
    // Out of descriptors: the oldest unproven connection makes room for the next accept.
    logger_.Critical(std::string("PumpSockets accept error: ") + e.what());
    admission_.GiveWay(passTime);
  } catch (const std::exception& e) {
    logger_.Critical(std::string("PumpSockets accept error: ") + e.what());
  }
}

bool HTTPServer::Prove(ConnectedSocket& socket, bool headComplete) {
  if (socket.proven)
    return true;
  if (context_) {
    // Over TLS only the peer's certificate proves anything; a plain connection to a TLS
    // server never proves itself.
    if (!socket.IsTLS() || socket.peerJudged || !socket.HandshakeDone())
      return false;
    socket.peerJudged = true;
    socket.proven = AdmitPeer(socket);
    if (socket.proven)
      socket.peerCertificate = socket.ClientCertificateDigest();
  } else {
    socket.proven = headComplete;
  }
  return socket.proven;
}

void HTTPServer::ReleaseMemoryAfterFlood() {
  if (acceptedSinceRelease_ < kReleaseAfterConnections ||
      TotalConnectionCount() + pool_.ConnectionCount() != 0)
    return;
  logger_.Debug("HTTP server: no connection held after " + std::to_string(acceptedSinceRelease_) +
                " accepted; giving their memory back");
  acceptedSinceRelease_ = 0;
  ++memoryReleases_;
  ReleaseFreedMemory();
}

void HTTPServer::PumpSockets(SocketSet& set, PassKinds kinds) {
  OnPumpingSockets();
  const TimeMark passTime = TimeMark::Now();
  if (kinds.fresh)
    admission_.AfterPoll(set, passTime);
  for (const auto& s : *sockets_)
    if (set.ReadyForRead(s.Descriptor()))
      Accept(s, passTime);
  threads_.ReapFinishedThreads();
  pool_.PumpSockets(set, passTime);
  admission_.AdmitWaiting(passTime);
  PumpReadingConnections(Stage::kPlaced, set, passTime);
  const std::size_t letThrough = admission_.Of(Stage::kLetThrough).size();
  PumpReadingConnections(Stage::kLetThrough, set, passTime);
  // The stale ones first: a new one that becomes stale in this pass is not read twice.
  if (kinds.stale)
    PumpReadingConnections(Stage::kStale, set, passTime);
  // Parked ones let through now are read from the next pass on; one is let through as soon
  // as one let through before it is judged.
  if (kinds.fresh || kinds.stale || admission_.Of(Stage::kLetThrough).size() < letThrough)
    admission_.LetThrough(passTime, kinds.stale);
  if (kinds.fresh)
    PumpReadingConnections(Stage::kFresh, set, passTime);
  admission_.ReturnAnswered(passTime);
}

void HTTPServer::PumpReadingConnections(Stage stage, SocketSet& set, TimeMark passTime) {
  const ConnectionAdmission::Readers& list = admission_.Of(stage);
  const bool fromPool = ConnectionAdmission::OfPool(stage);
  for (auto it = list.begin(); it != list.end();) {
    ReadingHTTPConnection& r = **it;
    // Only a failure's log line needs the address as text.
    const auto ip = [&r] { return AddressText(r.Parameters()->clientAddress); };
    try {
      ConnectedSocket& socket = r.Parameters()->socket;
      const bool ready = set.ReadyForRead(socket.Descriptor()) || socket.IsSSLPending();
      Stage to = stage;
      // A complete head here came with a connection that has just been given its place.
      if (r.HasStartingData() || ready || r.Complete()) {
        try {
          if (r.HasStartingData())
            r.ProcessStartingData();
          if (ready && !r.Finished())
            r.Read(passTime);
          // A connection proven now takes a free place, or waits, unread, for one (or for
          // one its certificate leaves).
          if (fromPool && Prove(socket, r.Complete()))
            to = admission_.StageOfProven(socket);
          if (to != Stage::kWaiting && to != Stage::kCertificateParked && r.Complete())
            ProcessRequest(r.Parameters());
        } catch (const HTTPRequestError& e) {
          pool_.SendResponse(r.Parameters(), ErrorHTTPResponse(e.statusCode));
          // The connection ends after the error answer.
          r.Parameters()->closeAfterResponse = true;
        }
      }
      // An answered one has left its reader for the answers.
      if (to != stage && (to != Stage::kPlaced || !r.Finished())) {
        it = admission_.Move(stage, it, to, passTime);
        continue;
      }
      // Connections that hold places, or were let through from parking, have a deadline
      // for their heads (and handshakes) besides; those that hold places another waits
      // for, a minimum rate.
      const bool wanted = stage == Stage::kPlaced && !admission_.Of(Stage::kWaiting).empty();
      r.CheckIdle(passTime,
                  socket.proven || socket.unparked ? HeadDeadline() : TimeInterval::Zero(),
                  wanted ? HeadMinRate() : 0);
      if (r.Finished()) {
        it = admission_.End(stage, it);
      } else if (const Stage next = admission_.StageAfterPass(stage, socket, passTime);
                 next != stage) {
        it = admission_.Move(stage, it, next, passTime);
      } else {
        ++it;
      }
      continue;
    } catch (const SocketClosedError&) {
      logger_.Debug("Connection closed by remote host -- " + ip());
    } catch (const SSL_read_Failed& e) {
      logger_.Debug("OpenSSL read connection failed -- " + ip() + ": " + e.what());
    } catch (const OpenSSLError& e) {
      logger_.AuditSSL("OpenSSL connection failed " + ip() + ": " + e.what());
      logger_.Debug("OpenSSL connection failed -- " + ip() + ": " + e.what());
    } catch (const std::exception& e) {
      logger_.Debug("PumpSockets read error with client -- " + ip() + ": " + e.what());
    }
    (*it)->Parameters()->socket.Reset();
    it = admission_.End(stage, it);
  }
}

std::string HTTPServer::RedirectAuthority() const {
  std::string host = configuration_.HostName.empty() ? "localhost" : configuration_.HostName;
  const std::uint16_t port = ListeningPort();
  return port == 443 ? host : host + ":" + std::to_string(port);
}

void HTTPServer::ProcessRequest(const std::shared_ptr<HTTPRequestParameters>& request) {
  if (ProcessExternalRequest(request, stopping_, configuration_))
    return;
  const std::string path = request->Path();
  if (path.empty()) {
    request->closeAfterResponse = true;
    pool_.SendResponse(request, ErrorHTTPResponse(404));
    return;
  }
  try {
    LogRequest(*request);
  } catch (const std::exception& e) {
    logger_.Critical(std::string("Cannot write the request log: ") + e.what());
  }
  // The path only: query parameters may carry secrets.
  logger_.Debug(path + " - " + AddressText(request->clientAddress));
  admission_.Answer(request);
  HTTPPlugIn* plugIn = registry_.Lookup(path);
  switch (AllowRequest(*request, plugIn)) {
    case 2:
      if (plugIn)
        plugIn->HandleRequest(request, pool_, stopping_, configuration_, threads_);
      else
        ProcessFileRequest(request);
      break;
    case 0: {
      const auto& v = request->RequestVelkorVersion();
      const bool none = v == std::array<std::uint32_t, 4>{};
      const bool recent = v >= std::array<std::uint32_t, 4>{10, 0, 7, 0};
      if (none || recent)
        pool_.SendResponse(request, RedirectToHttpsResponse(request->target, RedirectAuthority()));
      else
        pool_.SendResponse(request, ErrorHTTPResponse(403));
      break;
    }
    case 1:
      pool_.SendResponse(request, ErrorHTTPResponse(403));
      break;
    default:
      break;
  }
}

void HTTPServer::ProcessFileRequest(const std::shared_ptr<HTTPRequestParameters>& request) {
  if (!configuration_.ServeFiles)
    pool_.SendResponse(request, ErrorHTTPResponse(501));
  else if (request->method != "GET")
    pool_.SendResponse(request, ErrorHTTPResponse(405));
  else
    pool_.SendFileForPath(request, request->Path(), false);
}

}  // namespace orv::server
