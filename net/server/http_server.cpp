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

std::uint32_t HTTPServer::TotalConnectionCount() const {
  return static_cast<std::uint32_t>(readers_.size() + unproven_.size() + stale_.size() +
                                    unparked_.size() + parked_.size() + certificateParked_.size() +
                                    waiting_.size() + inProgress_.size());
}

std::uint32_t HTTPServer::AdmittedConnectionCount() const {
  std::uint32_t n = static_cast<std::uint32_t>(readers_.size());
  for (const auto& q : inProgress_)
    n += q->socket.proven ? 1 : 0;
  return n;
}

std::uint32_t HTTPServer::UnprovenConnectionCount() const {
  std::uint32_t n = static_cast<std::uint32_t>(unproven_.size() + stale_.size() + unparked_.size() +
                                               parked_.size() + certificateParked_.size());
  for (const auto& q : inProgress_)
    n += q->socket.proven ? 0 : 1;
  return n;
}

std::uint32_t HTTPServer::PlacesOfAddress(const IPAddressUnified& address) const {
  std::uint32_t n = 0;
  for (const Readers* list : {&readers_, &waiting_})
    for (const auto& r : *list)
      n += r->Parameters()->clientAddress == address ? 1 : 0;
  for (const auto& q : inProgress_)
    n += q->socket.proven && q->clientAddress == address ? 1 : 0;
  return n;
}

std::uint32_t HTTPServer::ShareOfAddress(const IPAddressUnified& address) const {
  std::uint32_t n = PlacesOfAddress(address);
  for (const Readers* list : {&unparked_, &unproven_, &stale_})
    for (const auto& r : *list) {
      const ConnectedSocket& s = r->Parameters()->socket;
      n += s.unparked && !s.peerJudged && !s.proven && r->Parameters()->clientAddress == address;
    }
  return n;
}

bool HTTPServer::HasParked(const IPAddressUnified& address) const {
  for (const auto& r : parked_)
    if (r->Parameters()->clientAddress == address)
      return true;
  return false;
}

std::uint32_t HTTPServer::PlacesOfCertificate(const std::string& digest) const {
  if (digest.empty())
    return 0;
  std::uint32_t n = 0;
  for (const Readers* list : {&readers_, &waiting_})
    for (const auto& r : *list)
      n += r->Parameters()->socket.peerCertificate == digest ? 1 : 0;
  for (const auto& q : inProgress_)
    n += q->socket.proven && q->socket.peerCertificate == digest ? 1 : 0;
  return n;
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
  // A reader whose TLS layer already holds the next request's bytes must not wait.
  for (const auto& r : readers_)
    if (r->Parameters()->socket.IsSSLPending())
      return TimeInterval::Zero();
  // Proven connections, answers and plug-in workers are looked after at least every 10 ms
  // (their time-outs, throttles and hand-overs from other threads need no descriptor).
  // Holding nothing else, the loop sleeps until the next pass of unproven connections, or
  // until something happens; a pass of unproven ones takes what is ready, waiting for none.
  const bool busy = !readers_.empty() || !unparked_.empty() || !waiting_.empty() ||
                    !inProgress_.empty() || pool_.ConnectionCount() != 0 ||
                    threads_.NumberOfThreads() != 0;
  // Parked connections are looked after at both paces (let through, timed out).
  const TimeInterval tenMs = TimeInterval::Millisecond() * 10;
  const bool parked = !parked_.empty() || !certificateParked_.empty();
  const bool fresh = !unproven_.empty() || parked;
  const bool stale = !stale_.empty() || parked;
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
  // A pending connection is taken while the pool has room or holds an unproven reader to
  // give up for it; waiting connections are not read until they have a place.
  if (!unproven_.empty() || !stale_.empty() || !unparked_.empty() || !parked_.empty() ||
      !certificateParked_.empty() || UnprovenConnectionCount() + waiting_.size() < unprovenLimit_)
    for (const auto& s : *sockets_)
      set.AddReadSocket(s.Descriptor());
  for (const Readers* list : {&readers_, &unparked_})
    for (const auto& r : *list)
      set.AddReadSocket(r->Parameters()->socket.Descriptor());
  if (kinds.fresh)
    for (const auto& r : unproven_)
      set.AddReadSocket(r->Parameters()->socket.Descriptor());
  if (kinds.stale)
    for (const auto& r : stale_)
      set.AddReadSocket(r->Parameters()->socket.Descriptor());
  pool_.AddSocketsForSelect(set);
}

bool HTTPServer::CloseOldestUnproven() {
  // Parked connections not yet in their handshakes first: they wait for nothing but their
  // address's own places, and cost nothing yet.
  gaveWay_ = true;
  lastGiveWay_ = TimeMark::Now();
  if (!parked_.empty()) {
    LogRefusal("Closing HTTP connection on " +
                   AddressText(parked_.front()->Parameters()->clientAddress) +
                   " waiting for its address's share, for a newer one",
               lastGiveWay_);
    parked_.front()->Parameters()->socket.Abort();
    parked_.pop_front();
    return true;
  }
  // Then the oldest of the rest, peers whose certificates hold their shares among them: a
  // newer connection in its handshake may be a peer still to be served.
  Readers* in = certificateParked_.empty() ? nullptr : &certificateParked_;
  Readers::iterator oldest = certificateParked_.begin();
  for (Readers* list : {&stale_, &unproven_, &unparked_})
    for (auto it = list->begin(); it != list->end(); ++it)
      if (!in ||
          (*it)->Parameters()->socket.acceptedAt < (*oldest)->Parameters()->socket.acceptedAt) {
        in = list;
        oldest = it;
      }
  if (!in)
    return false;
  const std::string address = AddressText((*oldest)->Parameters()->clientAddress);
  if (in == &certificateParked_)
    LogRefusal("Closing HTTP connection on " + address +
                   " waiting for its certificate's share, for a newer one",
               lastGiveWay_);
  else
    logger_.Debug("Closing unproven HTTP connection on " + address + " for a newer one");
  (*oldest)->Parameters()->socket.Reset();
  in->erase(oldest);
  return true;
}

void HTTPServer::Accept(const ServerSocket& listening, TimeMark passTime) {
  // A full pool makes room only for a newcomer it keeps: one closed at once takes nobody's.
  const bool full = UnprovenConnectionCount() + waiting_.size() >= unprovenLimit_;
  if (full && unproven_.empty() && stale_.empty() && unparked_.empty() && parked_.empty() &&
      certificateParked_.empty())
    return;
  try {
    ConnectedSocket accepted = listening.Accept(context_);
    ++acceptedSinceRelease_;
    if (full)
      CloseOldestUnproven();
    const std::uint32_t cap = PlacesPerPeer();
    const IPAddressUnified& address = accepted.GetClientIPAddress();
    const bool park = cap != 0 && (ShareOfAddress(address) >= cap || HasParked(address));
    accepted.acceptedAt = passTime;
    accepted.parkedAt = passTime;
    auto reader = std::make_unique<ReadingHTTPConnection>(std::move(accepted), configuration_,
                                                          logger_, passTime);
    // The peer owes its handshake and head from the accept on.
    reader->StartHeadAt(passTime);
    (park ? parked_ : unproven_).push_back(std::move(reader));
  } catch (const SocketClosedError& e) {
    logger_.Debug(std::string("PumpSockets accept error: ") + e.what());
  } catch (const SocketFileLimit& e) {
    // Out of descriptors: the oldest unproven connection makes room for the next accept.
    logger_.Critical(std::string("PumpSockets accept error: ") + e.what());
    CloseOldestUnproven();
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

void HTTPServer::PumpParked(TimeMark passTime, bool checkTimeOuts) {
  if (parked_.empty() && certificateParked_.empty())
    return;
  // Counted once: the share of each address that has places or connections let through
  // (and of those, how many are still in their handshakes), and the places of each
  // certificate.
  struct AddressShare {
    IPAddressUnified address;
    std::uint32_t share = 0, inHandshake = 0;
  };
  std::vector<AddressShare> addresses;
  std::vector<std::pair<std::string, std::uint32_t>> certificates;
  const auto ofAddress = [&addresses](const IPAddressUnified& a) -> AddressShare& {
    for (auto& s : addresses)
      if (s.address == a)
        return s;
    return addresses.emplace_back(AddressShare{a});
  };
  const auto ofCertificate = [&certificates](const std::string& d) -> std::uint32_t& {
    for (auto& c : certificates)
      if (c.first == d)
        return c.second;
    return certificates.emplace_back(d, 0).second;
  };
  const auto place = [&](const HTTPRequestParameters& q) {
    ++ofAddress(q.clientAddress).share;
    if (!q.socket.peerCertificate.empty())
      ++ofCertificate(q.socket.peerCertificate);
  };
  for (const Readers* list : {&readers_, &waiting_})
    for (const auto& r : *list)
      place(*r->Parameters());
  for (const auto& q : inProgress_)
    if (q->socket.proven)
      place(*q);
  for (const auto& r : unparked_) {
    const ConnectedSocket& s = r->Parameters()->socket;
    if (!s.peerJudged && !s.proven) {
      AddressShare& a = ofAddress(r->Parameters()->clientAddress);
      ++a.share;
      ++a.inHandshake;
    }
  }
  const std::uint32_t cap = PlacesPerPeer();
  const auto timedOut = [&](ConnectedSocket& socket, const char* by) {
    if (!checkTimeOuts || passTime - socket.parkedAt <= ParkedWait())
      return false;
    LogRefusal("Closing HTTP connection on " + AddressText(socket.GetClientIPAddress()) +
                   ": no place for its " + by + " within " +
                   std::to_string(ParkedWait().Microseconds() / 1000000) + " s",
               passTime);
    return true;
  };
  // The oldest waiting connection of a certificate takes the place it has left, its
  // time-outs counting from now.
  for (auto it = certificateParked_.begin(); it != certificateParked_.end();) {
    ReadingHTTPConnection& r = **it;
    ConnectedSocket& socket = r.Parameters()->socket;
    const auto next = std::next(it);
    std::uint32_t& places = ofCertificate(socket.peerCertificate);
    if (places < cap) {
      ++places;
      ++ofAddress(r.Parameters()->clientAddress).share;
      r.RestartTimeOut(passTime);
      Readers& to = waiting_.empty() && AdmittedConnectionCount() < configuration_.MaxConnections
                        ? readers_
                        : waiting_;
      to.splice(to.end(), certificateParked_, it);
    } else if (timedOut(socket, "certificate")) {
      socket.Reset();
      certificateParked_.erase(it);
    }
    it = next;
  }
  // Those before their handshakes are read from now on, their time-outs counting from now;
  // an address without room has one at a time in its handshake, while the pool has room
  // and has given none up for a newcomer of late: a handshake is worth its cost only while
  // the pool keeps what it holds.
  const bool trials = UnprovenConnectionCount() + waiting_.size() < unprovenLimit_ &&
                      (!gaveWay_ || passTime - lastGiveWay_ >= kUnprovenGrace);
  for (auto it = parked_.begin(); it != parked_.end();) {
    ReadingHTTPConnection& r = **it;
    ConnectedSocket& socket = r.Parameters()->socket;
    const auto next = std::next(it);
    AddressShare& a = ofAddress(r.Parameters()->clientAddress);
    if (a.share < cap || (a.inHandshake == 0 && trials)) {
      ++a.share;
      ++a.inHandshake;
      socket.unparked = true;
      socket.acceptedAt = passTime;
      r.RestartTimeOut(passTime);
      unparked_.splice(unparked_.end(), parked_, it);
    } else if (timedOut(socket, "address")) {
      socket.Abort();
      parked_.erase(it);
    }
    it = next;
  }
}

void HTTPServer::AdmitWaiting(TimeMark passTime) {
  while (!waiting_.empty() && AdmittedConnectionCount() < configuration_.MaxConnections) {
    waiting_.front()->RestartTimeOut(passTime);
    readers_.splice(readers_.end(), waiting_, waiting_.begin());
  }
}

bool HTTPServer::CertificateHasRoom(const ConnectedSocket& socket) const {
  const std::uint32_t cap = PlacesPerPeer();
  return cap == 0 || PlacesOfCertificate(socket.peerCertificate) < cap;
}

void HTTPServer::LogRefusal(const std::string& text, TimeMark passTime) {
  if (refusalLogged_ && passTime - lastRefusalLine_ < TimeInterval::Second()) {
    ++refusalsLeftOut_;
    return;
  }
  logger_.Debug(refusalsLeftOut_ == 0 ? text
                                      : text + " (and " + std::to_string(refusalsLeftOut_) +
                                            " more refused since the last such line)");
  refusalLogged_ = true;
  lastRefusalLine_ = passTime;
  refusalsLeftOut_ = 0;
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

bool HTTPServer::IsStale(const ConnectedSocket& socket, TimeMark passTime) const {
  return passTime - socket.acceptedAt >= kUnprovenGrace || (socket.peerJudged && !socket.proven);
}

void HTTPServer::PumpSockets(SocketSet& set, PassKinds kinds) {
  OnPumpingSockets();
  const TimeMark passTime = TimeMark::Now();
  for (const auto& s : *sockets_)
    if (set.ReadyForRead(s.Descriptor()))
      Accept(s, passTime);
  threads_.ReapFinishedThreads();
  pool_.PumpSockets(set, passTime);
  AdmitWaiting(passTime);
  PumpReadingConnections(readers_, set, passTime);
  const std::size_t unparked = unparked_.size();
  PumpReadingConnections(unparked_, set, passTime);
  // The stale ones first: a new one that becomes stale in this pass is not read twice.
  if (kinds.stale)
    PumpReadingConnections(stale_, set, passTime);
  // Parked ones let through now are read from the next pass on; one is let through as soon
  // as one let through before it is judged.
  if (kinds.fresh || kinds.stale || unparked_.size() < unparked)
    PumpParked(passTime, kinds.stale);
  if (kinds.fresh)
    PumpReadingConnections(unproven_, set, passTime);
  for (auto it = inProgress_.begin(); it != inProgress_.end();) {
    if (it->use_count() != 1) {
      ++it;
      continue;
    }
    HTTPRequestParameters& done = **it;
    // An unproven connection's next head gets no time-out of its own: it ends within the
    // read time-out of its accept, however many refused requests it repeats.
    const bool proven = done.socket.proven;
    if (done.socket.IsOpen())
      (proven ? readers_ : unproven_)
          .push_back(std::make_unique<ReadingHTTPConnection>(
              std::move(done.socket), configuration_, logger_,
              proven ? passTime : done.socket.acceptedAt, done.buffer.data() + done.unreadBegin,
              done.unreadEnd - done.unreadBegin, done.bodyLength));
    it = inProgress_.erase(it);
  }
}

void HTTPServer::PumpReadingConnections(Readers& list, SocketSet& set, TimeMark passTime) {
  const bool fromPool = &list == &unproven_ || &list == &stale_ || &list == &unparked_;
  for (auto it = list.begin(); it != list.end();) {
    ReadingHTTPConnection& r = **it;
    // Only a failure's log line needs the address as text.
    const auto ip = [&r] { return AddressText(r.Parameters()->clientAddress); };
    try {
      ConnectedSocket& socket = r.Parameters()->socket;
      const bool ready = set.ReadyForRead(socket.Descriptor()) || socket.IsSSLPending();
      Readers* destination = nullptr;
      // A complete head here came with a connection that has just been given its place.
      if (r.HasStartingData() || ready || r.Complete()) {
        try {
          if (r.HasStartingData())
            r.ProcessStartingData();
          if (ready && !r.Finished())
            r.Read(passTime);
          // A connection proven now takes a free place, or waits, unread, for one; one whose
          // certificate holds its share of them already is parked, unread, until it has room.
          if (fromPool && Prove(socket, r.Complete())) {
            if (!CertificateHasRoom(socket)) {
              destination = &certificateParked_;
              socket.parkedAt = passTime;
              LogRefusal("HTTP connection on " + ip() + " waits: its certificate holds " +
                             std::to_string(PlacesPerPeer()) + " places",
                         passTime);
            } else {
              destination =
                  waiting_.empty() && AdmittedConnectionCount() < configuration_.MaxConnections
                      ? &readers_
                      : &waiting_;
            }
          }
          if (destination != &waiting_ && destination != &certificateParked_ && r.Complete())
            ProcessRequest(r.Parameters());
        } catch (const HTTPRequestError& e) {
          pool_.SendResponse(r.Parameters(), ErrorHTTPResponse(e.statusCode));
          // The connection ends after the error answer.
          r.Parameters()->closeAfterResponse = true;
        }
      }
      if (destination == &waiting_ || destination == &certificateParked_ ||
          (destination && !r.Finished())) {
        const auto next = std::next(it);
        destination->splice(destination->end(), list, it);
        it = next;
        continue;
      }
      // Connections that hold places, or were let through from parking, have a deadline
      // for their heads (and handshakes) besides.
      r.CheckIdle(passTime,
                  socket.proven || socket.unparked ? HeadDeadline() : TimeInterval::Zero());
      if (r.Finished()) {
        it = list.erase(it);
      } else if ((&list == &unproven_ && IsStale(socket, passTime)) ||
                 (&list == &unparked_ && socket.peerJudged)) {
        const auto next = std::next(it);
        stale_.splice(stale_.end(), list, it);
        it = next;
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
    it = list.erase(it);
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
