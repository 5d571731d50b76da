#include "net/server/connection_admission.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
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

ConnectionAdmission::AddressCount& ConnectionAdmission::Tally::Of(const IPAddressUnified& a) {
  for (auto& c : addresses)
    if (c.address == a)
      return c;
  return addresses.emplace_back(AddressCount{a});
}

ConnectionAdmission::CertificateCount& ConnectionAdmission::Tally::Of(const std::string& d) {
  for (auto& c : certificates)
    if (c.digest == d)
      return c;
  return certificates.emplace_back(CertificateCount{d});
}

void ConnectionAdmission::CountIn(Tally& tally, Stage stage, const HTTPRequestParameters& q) {
  if (stage == Stage::kLetThrough) {
    AddressCount& address = tally.Of(q.clientAddress);
    ++address.letThrough;
    address.handshakes += InHandshake(q.socket) ? 1 : 0;
    return;
  }
  ++tally.Of(q.clientAddress).places;
  if (q.socket.peerCertificate.empty())
    return;
  ++tally.Of(q.socket.peerCertificate).places;
}

ConnectionAdmission::Tally ConnectionAdmission::Count() const {
  Tally tally;
  for (Stage s : {Stage::kPlaced, Stage::kWaiting, Stage::kLetThrough})
    for (const auto& r : Of(s))
      CountIn(tally, s, *r->Parameters());
  // An answer stands where the reader it came from stood.
  for (const auto& q : answers_)
    if (q->socket.proven)
      CountIn(tally, Stage::kPlaced, *q);
  return tally;
}

std::uint32_t ConnectionAdmission::PlacesOfAddress(const IPAddressUnified& address) const {
  return Count().Of(address).places;
}

std::uint32_t ConnectionAdmission::PlacesOfCertificate(const std::string& digest) const {
  return digest.empty() ? 0 : Count().Of(digest).places;
}

bool ConnectionAdmission::InHandshake(const ConnectedSocket& socket) {
  return socket.sentWhileParked || !socket.HandshakeAhead();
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

void ConnectionAdmission::Enter(Stage to, Stage from, ReadingHTTPConnection& reader,
                                TimeMark passTime) {
  ConnectedSocket& socket = reader.Parameters()->socket;
  switch (to) {
    case Stage::kLetThrough:
      // Read from now on: its handshake and head owe their time-outs from now.
      socket.unparked = true;
      socket.acceptedAt = passTime;
      reader.RestartTimeOut(passTime);
      break;
    case Stage::kCertificateParked:
      socket.parkedAt = passTime;
      LogRefusal("HTTP connection on " + AddressText(socket.GetClientIPAddress()) +
                     " waits: its certificate holds " + std::to_string(limits_.placesPerPeer) +
                     " places",
                 passTime);
      break;
    case Stage::kWaiting:
    case Stage::kPlaced:
      // After a wait, unread: its time-outs count from the end of the wait.
      if (from == Stage::kWaiting || from == Stage::kCertificateParked)
        reader.RestartTimeOut(passTime);
      if (to == Stage::kPlaced)
        reader.StartRateAt(passTime);
      break;
    default:
      break;
  }
}

ConnectionAdmission::Position ConnectionAdmission::Shift(Stage from, Position it, Stage to,
                                                         TimeMark passTime) {
  const auto next = std::next(it);
  Enter(to, from, **it, passTime);
  // A certificate's waiting connections in the order they came.
  auto at = List(to).end();
  if (to == Stage::kCertificateParked) {
    const std::uint64_t arrival = (*it)->Parameters()->socket.arrival;
    while (at != List(to).begin() && (*std::prev(at))->Parameters()->socket.arrival > arrival)
      --at;
  }
  List(to).splice(at, List(from), it);
  return next;
}

ConnectionAdmission::Position ConnectionAdmission::Close(Stage from, Position it, Closing how) {
  ConnectedSocket& socket = (*it)->Parameters()->socket;
  if (how == Closing::kAbort)
    socket.Abort();
  else
    socket.Reset();
  return List(from).erase(it);
}

ConnectionAdmission::Position ConnectionAdmission::Move(Stage from, Position it, Stage to,
                                                        TimeMark passTime) {
  return Shift(from, it, to, passTime);
}

ConnectionAdmission::Position ConnectionAdmission::End(Stage from, Position it) {
  return List(from).erase(it);
}

void ConnectionAdmission::Accept(ConnectedSocket&& accepted, TimeMark passTime) {
  if (PoolFull())
    GiveWay(passTime);
  const std::uint32_t cap = limits_.placesPerPeer;
  const IPAddressUnified& address = accepted.GetClientIPAddress();
  const bool park = cap != 0 && (HasParked(address) || Count().Of(address).Share() >= cap);
  accepted.acceptedAt = passTime;
  accepted.parkedAt = passTime;
  accepted.arrival = ++arrivals_;
  auto reader = std::make_unique<ReadingHTTPConnection>(std::move(accepted), configuration_,
                                                        logger_, passTime);
  // The peer owes its handshake and head from the accept on.
  reader->StartHeadAt(passTime);
  List(park ? Stage::kParked : Stage::kFresh).push_back(std::move(reader));
}

std::optional<ConnectionAdmission::GiveUp> ConnectionAdmission::Left() const {
  // Looked at now: a burst of peers that closed just as their next connections came is
  // seen by the pass's watch only after those newcomers filled the pool.
  static constexpr Stage kLooked[] = {Stage::kParked, Stage::kStale, Stage::kFresh,
                                      Stage::kLetThrough, Stage::kCertificateParked};
  SocketSet set;
  for (Stage s : kLooked)
    for (const auto& r : Of(s))
      set.AddHangUpSocket(r->Parameters()->socket.Descriptor());
  if (set.IsEmpty())
    return std::nullopt;
  try {
    set.Select(TimeInterval::Zero());
  } catch (const std::exception&) {
    return std::nullopt;
  }
  for (Stage s : kLooked)
    for (auto it = Of(s).begin(); it != Of(s).end(); ++it) {
      const ConnectedSocket& socket = (*it)->Parameters()->socket;
      const int fd = socket.Descriptor();
      // A peer that has only shut its sending side may wait for the answer to what it sent,
      // unless its handshake can never be finished now: not one byte of it read yet (its
      // first flight is no whole handshake), or none of the rest come unread.
      int unread = 0;
      const bool cannotFinish =
          socket.HandshakeAhead() || (socket.IsTLS() && !socket.HandshakeDone() &&
                                      ::ioctl(fd, FIONREAD, &unread) == 0 && unread == 0);
      if (set.Gone(fd) || (set.HungUp(fd) && cannotFinish))
        return GiveUp{s, it, false};
    }
  return std::nullopt;
}

std::optional<ConnectionAdmission::GiveUp> ConnectionAdmission::NextToGiveUp() const {
  // First one whose peer has left: it is nobody's any more.
  if (std::optional<GiveUp> left = Left())
    return left;
  // Then parked ones that have shown nothing a handshake could judge, then those judged already
  // (refused, or unproven past their grace), then parked ones that have talked: none of
  // them has cost a handshake of this pass yet.
  const Readers& parked = Of(Stage::kParked);
  for (auto it = parked.begin(); it != parked.end(); ++it)
    if (!(*it)->Parameters()->socket.sentWhileParked)
      return GiveUp{Stage::kParked, it, false};
  if (!Of(Stage::kStale).empty())
    return GiveUp{Stage::kStale, Of(Stage::kStale).begin(), false};
  if (!parked.empty())
    return GiveUp{Stage::kParked, parked.begin(), true};
  // A newer connection in its handshake may be a peer still to be served: the oldest of the
  // rest gives way, peers whose certificates hold their shares among them.
  std::optional<GiveUp> oldest;
  for (Stage s : {Stage::kCertificateParked, Stage::kFresh, Stage::kLetThrough})
    for (auto it = Of(s).begin(); it != Of(s).end(); ++it)
      if (!oldest ||
          (*it)->Parameters()->socket.acceptedAt < (*oldest->at)->Parameters()->socket.acceptedAt)
        oldest = GiveUp{s, it, true};
  return oldest;
}

void ConnectionAdmission::LookAtSilent() {
  // A mark of the last watch is up to a pace old: a peer accepted since may have sent its
  // hello whole, and is no silent one to give up before the others.
  for (const auto& r : Of(Stage::kParked)) {
    ConnectedSocket& socket = r->Parameters()->socket;
    if (socket.sentWhileParked)
      continue;
    socket.sentWhileParked = socket.FirstFlightCome();
    if (!socket.sentWhileParked)
      return;
  }
}

bool ConnectionAdmission::GiveWay(TimeMark passTime) {
  // The waiting ones whose peers have left since the pass's watch go first, as that watch
  // would have them go: their room may be enough.
  if (const std::uint32_t held = Total(); PoolFull()) {
    SocketSet set;
    WatchWaiting(set);
    try {
      if (!set.IsEmpty()) {
        set.Select(TimeInterval::Zero());
        AfterPoll(set, passTime);
      }
    } catch (const std::exception&) {
      // Looked at again by the next watch.
    }
    if (Total() < held)
      return true;
  }
  LookAtSilent();
  const std::optional<GiveUp> next = NextToGiveUp();
  if (!next)
    return false;
  // Trials wait a grace only after the pool gave up one that may have been a peer's.
  if (next->mayBePeer) {
    gaveWay_ = true;
    lastGiveWay_ = passTime;
  }
  const std::string address = AddressText((*next->at)->Parameters()->clientAddress);
  switch (next->stage) {
    case Stage::kParked:
      LogRefusal("Closing HTTP connection on " + address +
                     " waiting for its address's share, for a newer one",
                 passTime);
      Close(Stage::kParked, next->at, Closing::kAbort);
      return true;
    case Stage::kCertificateParked:
      LogRefusal("Closing HTTP connection on " + address +
                     " waiting for its certificate's share, for a newer one",
                 passTime);
      break;
    default:
      LogRefusal("Closing unproven HTTP connection on " + address + " for a newer one", passTime);
      break;
  }
  Close(next->stage, next->at, Closing::kReset);
  return true;
}

Stage ConnectionAdmission::StageOfProven(const ConnectedSocket& socket) const {
  const std::uint32_t cap = limits_.placesPerPeer;
  // Behind those of its certificate that wait already: a newcomer never goes before them.
  bool behind = false;
  for (const auto& r : Of(Stage::kCertificateParked))
    behind = behind || r->Parameters()->socket.peerCertificate == socket.peerCertificate;
  if (cap != 0 && !socket.peerCertificate.empty() &&
      (behind || PlacesOfCertificate(socket.peerCertificate) >= cap))
    return Stage::kCertificateParked;
  return Of(Stage::kWaiting).empty() && Admitted() < limits_.places ? Stage::kPlaced
                                                                    : Stage::kWaiting;
}

Stage ConnectionAdmission::StageAfterPass(Stage stage, const ConnectedSocket& socket,
                                          TimeMark passTime) const {
  // A refused peer's connection at once; one still unproven at the end of its grace (from
  // its accept, or from its let-through: a trial that never ends holds up no other).
  const bool refused = socket.peerJudged && !socket.proven;
  if ((stage == Stage::kFresh || stage == Stage::kLetThrough) &&
      (refused || passTime - socket.acceptedAt >= kUnprovenGrace))
    return Stage::kStale;
  return stage;
}

void ConnectionAdmission::AdmitWaiting(TimeMark passTime) {
  const Readers& waiting = Of(Stage::kWaiting);
  if (waiting.empty() || Admitted() >= limits_.places)
    return;
  Tally tally = Count();
  for (std::uint32_t admitted = Admitted(); !waiting.empty() && admitted < limits_.places;
       ++admitted) {
    // The turn of the certificate that holds the fewest places (waiting ones among them: a
    // certificate that keeps many connections waiting is no newcomer), its oldest first.
    Position chosen = waiting.begin();
    std::uint32_t fewest = UINT32_MAX;
    for (auto it = waiting.begin(); it != waiting.end() && fewest > 1; ++it) {
      const std::uint32_t places = tally.Of((*it)->Parameters()->socket.peerCertificate).places;
      if (places < fewest) {
        fewest = places;
        chosen = it;
      }
    }
    Shift(Stage::kWaiting, chosen, Stage::kPlaced, passTime);
  }
}

void ConnectionAdmission::LetThrough(TimeMark passTime, bool checkTimeOuts) {
  const Readers& parked = Of(Stage::kParked);
  const Readers& certificateParked = Of(Stage::kCertificateParked);
  if (parked.empty() && certificateParked.empty())
    return;
  Tally tally = Count();
  const std::uint32_t cap = limits_.placesPerPeer;
  const auto timedOut = [&](const ConnectedSocket& socket, const char* by) {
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
    const ConnectedSocket& socket = (*it)->Parameters()->socket;
    CertificateCount& certificate = tally.Of(socket.peerCertificate);
    if (certificate.places < cap) {
      ++certificate.places;
      const bool place = Of(Stage::kWaiting).empty() && Admitted() < limits_.places;
      ++tally.Of((*it)->Parameters()->clientAddress).places;
      it = Shift(Stage::kCertificateParked, it, place ? Stage::kPlaced : Stage::kWaiting, passTime);
    } else if (timedOut(socket, "certificate")) {
      it = Close(Stage::kCertificateParked, it, Closing::kReset);
    } else {
      ++it;
    }
  }
  // Those before their handshakes are read from now on, their time-outs counting from now.
  // A trial's handshake is worth its cost while the pool would give up none that may be a
  // peer's for a newcomer, and has given up none such within a grace.
  if (PoolFull())
    LookAtSilent();
  const std::optional<GiveUp> next = PoolFull() ? NextToGiveUp() : std::nullopt;
  const bool keeps = !PoolFull() || (next && !next->mayBePeer);
  const bool trials = keeps && (!gaveWay_ || passTime - lastGiveWay_ >= kUnprovenGrace);
  const std::uint32_t trialsAtOnce = std::max(cap, kTrialsAtOnce);
  for (auto it = parked.begin(); it != parked.end();) {
    const ConnectedSocket& socket = (*it)->Parameters()->socket;
    AddressCount& address = tally.Of((*it)->Parameters()->clientAddress);
    if (address.Share() < cap ||
        (trials && socket.sentWhileParked && address.handshakes < trialsAtOnce)) {
      ++address.letThrough;
      address.handshakes += InHandshake(socket) ? 1 : 0;
      it = Shift(Stage::kParked, it, Stage::kLetThrough, passTime);
    } else if (timedOut(socket, "address")) {
      it = Close(Stage::kParked, it, Closing::kAbort);
    } else {
      ++it;
    }
  }
}

void ConnectionAdmission::WatchWaiting(SocketSet& set) const {
  for (Stage s : {Stage::kParked, Stage::kCertificateParked, Stage::kWaiting})
    for (const auto& r : Of(s)) {
      if (r->Complete())
        continue;
      const ConnectedSocket& socket = r->Parameters()->socket;
      if (s == Stage::kParked && !socket.sentWhileParked)
        set.AddHangUpOrBytesSocket(socket.Descriptor());
      else
        set.AddHangUpSocket(socket.Descriptor());
    }
}

void ConnectionAdmission::AfterPoll(const SocketSet& set, TimeMark passTime) {
  static constexpr std::pair<Stage, const char*> kWaits[] = {
      {Stage::kParked, "its address's share"},
      {Stage::kCertificateParked, "its certificate's share"},
      {Stage::kWaiting, "a place"},
  };
  for (const auto& [stage, what] : kWaits) {
    const Readers& list = Of(stage);
    for (auto it = list.begin(); it != list.end();) {
      ReadingHTTPConnection& r = **it;
      ConnectedSocket& socket = r.Parameters()->socket;
      const int fd = socket.Descriptor();
      if (r.Complete()) {
        ++it;
        continue;
      }
      if (stage == Stage::kParked && !socket.sentWhileParked && set.ReadyForRead(fd))
        socket.sentWhileParked = socket.FirstFlightCome();
      if (!set.HungUp(fd)) {
        ++it;
        continue;
      }
      // Shut for sending only, past the handshake (or with none to make): what it sent may
      // be its whole request. A few reads a pass, until its head is whole or its end shows.
      bool left = set.Gone(fd) || (stage == Stage::kParked && socket.HandshakeAhead());
      for (int reads = 0; !left && !r.Complete() && reads < 8; ++reads) {
        try {
          r.Read(passTime);
          left = r.Finished() && !r.Complete();
        } catch (const std::exception&) {
          left = true;
        }
      }
      if (!left) {
        ++it;
        continue;
      }
      LogRefusal("Closing HTTP connection on " + AddressText(socket.GetClientIPAddress()) +
                     ": its peer left while it waited for " + what,
                 passTime);
      it = Close(stage, it, Closing::kAbort);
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
    if (done.socket.IsOpen()) {
      const Stage to = proven ? Stage::kPlaced : Stage::kFresh;
      auto reader = std::make_unique<ReadingHTTPConnection>(
          std::move(done.socket), configuration_, logger_,
          proven ? passTime : done.socket.acceptedAt, done.buffer.data() + done.unreadBegin,
          done.unreadEnd - done.unreadBegin, done.bodyLength);
      // From its answer, as the place it had.
      Enter(to, Stage::kPlaced, *reader, passTime);
      List(to).push_back(std::move(reader));
    }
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
