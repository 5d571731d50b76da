#include "net/server/connection_admission.h"

#include <iterator>
#include <utility>
#include <vector>

using namespace orv::base;
using namespace orv::http;

namespace orv::server {

namespace {
using Stage = ConnectionAdmission::Stage;
}  // namespace

ConnectionAdmission::ConnectionAdmission(const HTTPServerConfiguration& configuration,
                                         HTTPServerLogger& logger)
    : configuration_(configuration), logger_(logger) {}

std::uint32_t ConnectionAdmission::Total() const {
  std::size_t n = answers_.size();
  for (const Readers& list : stages_)
    n += list.size();
  return static_cast<std::uint32_t>(n);
}

std::uint32_t ConnectionAdmission::Admitted() const {
  std::size_t n = Of(Stage::kPlaced).size();
  for (const auto& q : answers_)
    n += q->socket.proven ? 1 : 0;
  return static_cast<std::uint32_t>(n);
}

std::uint32_t ConnectionAdmission::Unproven() const {
  std::size_t n = 0;
  for (Stage s : {Stage::kFresh, Stage::kStale, Stage::kLetThrough, Stage::kParked,
                  Stage::kCertificateParked})
    n += Of(s).size();
  for (const auto& q : answers_)
    n += q->socket.proven ? 0 : 1;
  return static_cast<std::uint32_t>(n);
}

std::uint32_t ConnectionAdmission::Parked() const {
  return static_cast<std::uint32_t>(Of(Stage::kParked).size() +
                                    Of(Stage::kCertificateParked).size());
}

std::uint32_t ConnectionAdmission::PlacesOfAddress(const IPAddressUnified& address) const {
  std::uint32_t n = 0;
  for (Stage s : {Stage::kPlaced, Stage::kWaiting})
    for (const auto& r : Of(s))
      n += r->Parameters()->clientAddress == address ? 1 : 0;
  for (const auto& q : answers_)
    n += q->socket.proven && q->clientAddress == address ? 1 : 0;
  return n;
}

std::uint32_t ConnectionAdmission::PlacesOfCertificate(const std::string& digest) const {
  if (digest.empty())
    return 0;
  std::uint32_t n = 0;
  for (Stage s : {Stage::kPlaced, Stage::kWaiting})
    for (const auto& r : Of(s))
      n += r->Parameters()->socket.peerCertificate == digest ? 1 : 0;
  for (const auto& q : answers_)
    n += q->socket.proven && q->socket.peerCertificate == digest ? 1 : 0;
  return n;
}

std::uint32_t ConnectionAdmission::ShareOfAddress(const IPAddressUnified& address) const {
  std::uint32_t n = PlacesOfAddress(address);
  // A connection let through leaves kLetThrough for kStale when its peer is refused, and
  // for a place, a wait or a parking by certificate when admitted.
  for (Stage s : {Stage::kLetThrough, Stage::kFresh, Stage::kStale})
    for (const auto& r : Of(s)) {
      const ConnectedSocket& socket = r->Parameters()->socket;
      n += socket.unparked && !socket.peerJudged && !socket.proven &&
           r->Parameters()->clientAddress == address;
    }
  return n;
}

bool ConnectionAdmission::HasParked(const IPAddressUnified& address) const {
  for (const auto& r : Of(Stage::kParked))
    if (r->Parameters()->clientAddress == address)
      return true;
  return false;
}

bool ConnectionAdmission::PoolFull() const {
  return Unproven() + Of(Stage::kWaiting).size() >= limits_.pool;
}

bool ConnectionAdmission::MayAccept() const {
  if (!PoolFull())
    return true;
  for (Stage s : {Stage::kFresh, Stage::kStale, Stage::kLetThrough, Stage::kParked,
                  Stage::kCertificateParked})
    if (!Of(s).empty())
      return true;
  return false;
}

void ConnectionAdmission::Accept(ConnectedSocket&& accepted, TimeMark passTime) {
  if (PoolFull())
    GiveWay(passTime);
  const std::uint32_t cap = limits_.placesPerPeer;
  const IPAddressUnified& address = accepted.GetClientIPAddress();
  const bool park = cap != 0 && (ShareOfAddress(address) >= cap || HasParked(address));
  accepted.acceptedAt = passTime;
  accepted.parkedAt = passTime;
  auto reader = std::make_unique<ReadingHTTPConnection>(std::move(accepted), configuration_,
                                                        logger_, passTime);
  // The peer owes its handshake and head from the accept on.
  reader->StartHeadAt(passTime);
  Of(park ? Stage::kParked : Stage::kFresh).push_back(std::move(reader));
}

bool ConnectionAdmission::GiveWay(TimeMark passTime) {
  gaveWay_ = true;
  lastGiveWay_ = passTime;
  Readers& parked = Of(Stage::kParked);
  if (!parked.empty()) {
    LogRefusal("Closing HTTP connection on " +
                   AddressText(parked.front()->Parameters()->clientAddress) +
                   " waiting for its address's share, for a newer one",
               passTime);
    parked.front()->Parameters()->socket.Abort();
    parked.pop_front();
    return true;
  }
  // A newer connection in its handshake may be a peer still to be served: the oldest of the
  // rest gives way, peers whose certificates hold their shares among them.
  Readers* in = nullptr;
  Readers::iterator oldest;
  for (Stage s : {Stage::kCertificateParked, Stage::kStale, Stage::kFresh, Stage::kLetThrough})
    for (auto it = Of(s).begin(); it != Of(s).end(); ++it)
      if (!in ||
          (*it)->Parameters()->socket.acceptedAt < (*oldest)->Parameters()->socket.acceptedAt) {
        in = &Of(s);
        oldest = it;
      }
  if (!in)
    return false;
  const std::string address = AddressText((*oldest)->Parameters()->clientAddress);
  if (in == &Of(Stage::kCertificateParked))
    LogRefusal("Closing HTTP connection on " + address +
                   " waiting for its certificate's share, for a newer one",
               passTime);
  else
    logger_.Debug("Closing unproven HTTP connection on " + address + " for a newer one");
  (*oldest)->Parameters()->socket.Reset();
  in->erase(oldest);
  return true;
}

Stage ConnectionAdmission::StageOfProven(const ConnectedSocket& socket) const {
  const std::uint32_t cap = limits_.placesPerPeer;
  if (cap != 0 && PlacesOfCertificate(socket.peerCertificate) >= cap)
    return Stage::kCertificateParked;
  return Of(Stage::kWaiting).empty() && Admitted() < limits_.places ? Stage::kPlaced
                                                                    : Stage::kWaiting;
}

Stage ConnectionAdmission::StageAfterPass(Stage stage, const ConnectedSocket& socket,
                                          TimeMark passTime) const {
  if (stage == Stage::kFresh &&
      (passTime - socket.acceptedAt >= kUnprovenGrace || (socket.peerJudged && !socket.proven)))
    return Stage::kStale;
  if (stage == Stage::kLetThrough && socket.peerJudged)
    return Stage::kStale;
  return stage;
}

ConnectionAdmission::Readers::iterator ConnectionAdmission::Move(Stage from, Readers::iterator it,
                                                                 Stage to, TimeMark passTime) {
  const auto next = std::next(it);
  if (to == Stage::kCertificateParked) {
    (*it)->Parameters()->socket.parkedAt = passTime;
    LogRefusal("HTTP connection on " + AddressText((*it)->Parameters()->clientAddress) +
                   " waits: its certificate holds " + std::to_string(limits_.placesPerPeer) +
                   " places",
               passTime);
  }
  Of(to).splice(Of(to).end(), Of(from), it);
  return next;
}

void ConnectionAdmission::AdmitWaiting(TimeMark passTime) {
  Readers& waiting = Of(Stage::kWaiting);
  while (!waiting.empty() && Admitted() < limits_.places) {
    waiting.front()->RestartTimeOut(passTime);
    Of(Stage::kPlaced).splice(Of(Stage::kPlaced).end(), waiting, waiting.begin());
  }
}

void ConnectionAdmission::LetThrough(TimeMark passTime, bool checkTimeOuts) {
  Readers& parked = Of(Stage::kParked);
  Readers& certificateParked = Of(Stage::kCertificateParked);
  if (parked.empty() && certificateParked.empty())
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
  for (Stage s : {Stage::kPlaced, Stage::kWaiting})
    for (const auto& r : Of(s))
      place(*r->Parameters());
  for (const auto& q : answers_)
    if (q->socket.proven)
      place(*q);
  for (const auto& r : Of(Stage::kLetThrough)) {
    const ConnectedSocket& s = r->Parameters()->socket;
    if (!s.peerJudged && !s.proven) {
      AddressShare& a = ofAddress(r->Parameters()->clientAddress);
      ++a.share;
      ++a.inHandshake;
    }
  }
  const std::uint32_t cap = limits_.placesPerPeer;
  const auto timedOut = [&](ConnectedSocket& socket, const char* by) {
    if (!checkTimeOuts || passTime - socket.parkedAt <= limits_.parkedWait)
      return false;
    LogRefusal("Closing HTTP connection on " + AddressText(socket.GetClientIPAddress()) +
                   ": no place for its " + by + " within " +
                   std::to_string(limits_.parkedWait.Microseconds() / 1000000) + " s",
               passTime);
    return true;
  };
  // The oldest waiting connection of a certificate takes the place it has left, its
  // time-outs counting from now.
  for (auto it = certificateParked.begin(); it != certificateParked.end();) {
    ReadingHTTPConnection& r = **it;
    ConnectedSocket& socket = r.Parameters()->socket;
    const auto next = std::next(it);
    std::uint32_t& places = ofCertificate(socket.peerCertificate);
    if (places < cap) {
      ++places;
      ++ofAddress(r.Parameters()->clientAddress).share;
      r.RestartTimeOut(passTime);
      Readers& to = Of(Stage::kWaiting).empty() && Admitted() < limits_.places
                        ? Of(Stage::kPlaced)
                        : Of(Stage::kWaiting);
      to.splice(to.end(), certificateParked, it);
    } else if (timedOut(socket, "certificate")) {
      socket.Reset();
      certificateParked.erase(it);
    }
    it = next;
  }
  // Those before their handshakes are read from now on, their time-outs counting from now.
  const bool trials = !PoolFull() && (!gaveWay_ || passTime - lastGiveWay_ >= kUnprovenGrace);
  for (auto it = parked.begin(); it != parked.end();) {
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
      Of(Stage::kLetThrough).splice(Of(Stage::kLetThrough).end(), parked, it);
    } else if (timedOut(socket, "address")) {
      socket.Abort();
      parked.erase(it);
    }
    it = next;
  }
}

void ConnectionAdmission::WatchHangUps(SocketSet& set) const {
  for (Stage s : {Stage::kParked, Stage::kCertificateParked, Stage::kWaiting})
    for (const auto& r : Of(s))
      if (!r->Complete())
        set.AddHangUpSocket(r->Parameters()->socket.Descriptor());
}

void ConnectionAdmission::DropHangUps(const SocketSet& set, TimeMark passTime) {
  static constexpr std::pair<Stage, const char*> kWaits[] = {
      {Stage::kParked, "its address's share"},
      {Stage::kCertificateParked, "its certificate's share"},
      {Stage::kWaiting, "a place"},
  };
  for (const auto& [stage, what] : kWaits) {
    Readers& list = Of(stage);
    for (auto it = list.begin(); it != list.end();) {
      ConnectedSocket& socket = (*it)->Parameters()->socket;
      if ((*it)->Complete() || !set.HungUp(socket.Descriptor())) {
        ++it;
        continue;
      }
      LogRefusal("Closing HTTP connection on " + AddressText(socket.GetClientIPAddress()) +
                     ": its peer left while it waited for " + what,
                 passTime);
      socket.Abort();
      it = list.erase(it);
    }
  }
}

void ConnectionAdmission::ReturnAnswered(TimeMark passTime) {
  for (auto it = answers_.begin(); it != answers_.end();) {
    if (it->use_count() != 1) {
      ++it;
      continue;
    }
    HTTPRequestParameters& done = **it;
    // An unproven connection's next head gets no time-out of its own: it ends within the
    // read time-out of its accept, however many refused requests it repeats.
    const bool proven = done.socket.proven;
    if (done.socket.IsOpen())
      Of(proven ? Stage::kPlaced : Stage::kFresh)
          .push_back(std::make_unique<ReadingHTTPConnection>(
              std::move(done.socket), configuration_, logger_,
              proven ? passTime : done.socket.acceptedAt, done.buffer.data() + done.unreadBegin,
              done.unreadEnd - done.unreadBegin, done.bodyLength));
    it = answers_.erase(it);
  }
}

void ConnectionAdmission::LogRefusal(const std::string& text, TimeMark passTime) {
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

}  // namespace orv::server
