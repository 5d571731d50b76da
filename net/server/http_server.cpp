#include "net/server/http_server.h"

#include <sys/stat.h>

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

bool IsSignaled(EventMaster& event) {
  return base::UnixPlatform::WaitForSingleEvent(event, TimeInterval::Zero());
}
}  // namespace

HTTPServer::HTTPServer(const HTTPServerConfiguration& configuration, HTTPPlugInRegistry& registry,
                       EventMaster& stop, std::vector<ServerSocket>* sockets)
    : configuration_(configuration),
      logger_(*HTTPServerLogger::s_logger),
      registry_(registry),
      stop_(stop),
      pool_(configuration),
      sockets_(sockets) {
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

std::uint32_t HTTPServer::TotalConnectionCount() const {
  return static_cast<std::uint32_t>(readers_.size() + inProgress_.size());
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
  if (IsSignaled(stop_)) {
    stopping_ = true;
    return;
  }
  int failures = 0;
  while (true) {
    try {
      SocketSet set;
      AddSocketsForSelect(set);
      if (set.IsEmpty()) {
        base::UnixPlatform::WaitForSingleEvent(stop_, TimeInterval::Millisecond() * 10);
      } else {
        // A reader whose TLS layer already holds the next request's bytes must not wait.
        bool pending = false;
        for (const auto& r : readers_)
          pending = pending || r->Parameters()->socket.IsSSLPending();
        set.Select(pending ? TimeInterval::Zero() : TimeInterval::Millisecond() * 10);
        PumpSockets(set);
        failures = 0;
      }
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
    if (IsSignaled(stop_))
      break;
  }
  stopping_ = true;
}

void HTTPServer::AddSocketsForSelect(SocketSet& set) {
  if (TotalConnectionCount() < configuration_.MaxConnections)
    for (const auto& s : *sockets_)
      set.AddReadSocket(s.Descriptor());
  for (const auto& r : readers_)
    set.AddReadSocket(r->Parameters()->socket.Descriptor());
  pool_.AddSocketsForSelect(set);
}

void HTTPServer::PumpSockets(SocketSet& set) {
  OnPumpingSockets();
  const TimeMark passTime = TimeMark::Now();
  for (const auto& s : *sockets_) {
    if (!set.ReadyForRead(s.Descriptor()))
      continue;
    try {
      ConnectedSocket accepted = s.Accept(context_);
      accepted.acceptedAt = passTime;
      readers_.push_back(std::make_unique<ReadingHTTPConnection>(
          std::move(accepted), configuration_, logger_, passTime));
    } catch (const SocketClosedError& e) {
      logger_.Debug(std::string("PumpSockets accept error: ") + e.what());
    } catch (const std::exception& e) {
      logger_.Critical(std::string("PumpSockets accept error: ") + e.what());
    }
  }
  threads_.ReapFinishedThreads();
  pool_.PumpSockets(set, passTime);
  PumpReadingConnections(set, passTime);
  for (auto it = inProgress_.begin(); it != inProgress_.end();) {
    if (it->use_count() != 1) {
      ++it;
      continue;
    }
    HTTPRequestParameters& done = **it;
    // A refused connection's next head gets no time-out of its own: it ends within the
    // read time-out of its accept.
    const TimeMark start = done.socket.certificateVerdict == 2 ? done.socket.acceptedAt : passTime;
    if (done.socket.IsOpen())
      readers_.push_back(std::make_unique<ReadingHTTPConnection>(
          std::move(done.socket), configuration_, logger_, start,
          done.buffer.data() + done.unreadBegin, done.unreadEnd - done.unreadBegin,
          done.bodyLength));
    it = inProgress_.erase(it);
  }
}

void HTTPServer::PumpReadingConnections(SocketSet& set, TimeMark passTime) {
  for (auto it = readers_.begin(); it != readers_.end();) {
    ReadingHTTPConnection& r = **it;
    const std::string ip = AddressText(r.Parameters()->clientAddress);
    try {
      ConnectedSocket& socket = r.Parameters()->socket;
      const bool ready = set.ReadyForRead(socket.Descriptor()) || socket.IsSSLPending();
      if (r.HasStartingData() || ready) {
        try {
          if (r.HasStartingData())
            r.ProcessStartingData();
          if (ready && !r.Finished())
            r.Read(passTime);
          if (r.Complete())
            ProcessRequest(r.Parameters());
        } catch (const HTTPRequestError& e) {
          pool_.SendResponse(r.Parameters(), ErrorHTTPResponse(e.statusCode));
          // The connection ends after the error answer.
          r.Parameters()->closeAfterResponse = true;
        }
      }
      r.CheckIdle(passTime);
      if (r.Finished())
        it = readers_.erase(it);
      else
        ++it;
      continue;
    } catch (const SocketClosedError&) {
      logger_.Debug("Connection closed by remote host -- " + ip);
    } catch (const SSL_read_Failed& e) {
      logger_.Debug("OpenSSL read connection failed -- " + ip + ": " + e.what());
    } catch (const OpenSSLError& e) {
      logger_.AuditSSL("OpenSSL connection failed " + ip + ": " + e.what());
      logger_.Debug("OpenSSL connection failed -- " + ip + ": " + e.what());
    } catch (const std::exception& e) {
      logger_.Debug("PumpSockets read error with client -- " + ip + ": " + e.what());
    }
    (*it)->Parameters()->socket.Reset();
    it = readers_.erase(it);
  }
}

std::string HTTPServer::RedirectAuthority() const {
  std::string host = configuration_.HostName.empty() ? "localhost" : configuration_.HostName;
  const std::uint16_t port = ListeningPort();
  return port == 443 ? host : host + ":" + std::to_string(port);
}

void HTTPServer::ProcessRequest(const std::shared_ptr<HTTPRequestParameters>& request) {
  OnNewRequest(*request);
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
  inProgress_.push_back(request);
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
