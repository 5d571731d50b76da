/*
 * Orders relay candidates step by step, measuring hop distances only as far as the next choice
 * needs. SelectHost asks MakeDistanceGroup for a group; that takes a shuffled run of equal
 * priority from MakePriorityGroup and probes it at rising TTLs until some candidate has answered.
 * Datagrams go through ProcessIncomingPacket to the Record methods, which narrow each candidate's
 * minimum and maximum distance, and those bounds decide who is pinged next. Once a group is built,
 * current_ < distanceEnd_ <= priorityEnd_ holds, and entries before current_ have been returned or
 * skipped.
 */
#include "exchange/relay/host_selector.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "foundation/base/time/clock.h"
#include "runtime/control/client_cpu_budget.h"
#include "net/http/socket_error.h"

using namespace orv::control;
using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace orv::relay {

namespace {

// Shared by every selector of the process; only the main thread selects.
unsigned int theSeed = 1;

// Has two uses: as a maximum distance it means that no echo reply has set a bound yet, as a
// minimum distance that the candidate was reported unreachable.
constexpr std::uint8_t kUnreachable = 255;
constexpr std::uint64_t kAnswerBufferSize = 1000;

std::uint64_t U(unsigned v) {
  return v;
}

IPAddressUnified IPv4From(ConstData bytes) {
  IPAddressUnified a;
  if (bytes.Length() >= 4)
    a = IPAddressUnified(bytes[0], bytes[1], bytes[2], bytes[3]);
  return a;
}

// Short input leaves the remaining bytes zero instead of reading past its end.
IPAddressUnified IPv6From(ConstData bytes) {
  local_in_addr6 raw{};
  for (std::uint64_t i = 0; i < 16 && i < bytes.Length(); ++i)
    raw.bytes[i] = bytes[i];
  return IPAddressUnified(raw, ConstData());
}

// Skipping as much as there is, or more, gives empty data, so no pointer beyond the end is formed.
ConstData Skip(ConstData d, std::uint64_t n) {
  return n >= d.Length() ? ConstData() : ConstData(d.Start() + n, d.Start() + d.Length());
}

// Looks at the family flag and the 16 address bytes only, so other members of the address cannot
// prevent a match.
bool SameAddressBytes(const IPAddressUnified& a, const IPAddressUnified& b) {
  return a.isIPv6 == b.isIPv6 && std::equal(a.bytes, a.bytes + 16, b.bytes);
}

bool IsPrivilegeError(int error) {
  return error == EPERM || error == EACCES;
}

}  // namespace

// A ping sent with TTL 5 whose reply has TTL 58 gives 4, as 5 + 58 is not below 30. With 10 and 4
// the sum is 14 and the difference 6 is even, so the result is 6 / 2 - 1 = 2. A ping TTL of 0
// would wrap to 255; ProcessEchoReply rejects it beforehand.
std::uint8_t DistanceFromTTLs(std::uint8_t pingTTL, std::uint8_t replyTTL) {
  const int p = pingTTL, r = replyTTL;
  if (p + r >= 30 || r >= p || (p - r) % 2 != 0)
    return static_cast<std::uint8_t>(p - 1);
  return static_cast<std::uint8_t>((p - r) / 2 - 1);
}

unsigned ConservativePingTryCount(std::uint8_t ttl, const HostSelectorEntry& reference) {
  // Compared as int, so a maximum distance of 255 gives 256, which no TTL equals, instead of
  // wrapping to 0.
  return int(ttl) == int(reference.maximumDistance) + 1 ? 2 : 1;
}

unsigned LiberalPingTryCount(std::uint8_t ttl, const HostSelectorEntry& reference) {
  // Tested before the ranges so that it wins for near references: with a maximum distance of 2,
  // TTL 3 gets 4 sweeps, not 3.
  if (int(ttl) == int(reference.maximumDistance) + 1)
    return 4;
  if (ttl <= 3)
    return 3;
  if (ttl <= 7)
    return 2;
  return 1;
}

unsigned PingTryCount(std::uint8_t ttl, const HostSelectorEntry& reference,
                      bool minimalRepetitions) {
  return minimalRepetitions ? ConservativePingTryCount(ttl, reference)
                            : LiberalPingTryCount(ttl, reference);
}

// With a maximum of 30 and a reference distance of 255, the TTLs run 1 to 10 singly, then 12, 14,
// 16, 18, 20, 23, 26, 29. From 29 the result is 30, the maximum itself, which ends the loop in
// MakeDistanceGroup. With a reference distance of 21, TTL 20 is followed by 21 and 22 instead of
// 23.
std::uint8_t NextPingTTL(std::uint8_t ttl, std::uint8_t referenceMaximumDistance,
                         std::uint8_t maximumTTL) {
  const int t = ttl, m = referenceMaximumDistance, top = maximumTTL;
  const int next = t + t / 10 + 1;
  for (int candidate : {m, m + 1, top - 1})
    if (candidate > t && candidate < next && candidate < top)
      return static_cast<std::uint8_t>(candidate);
  return static_cast<std::uint8_t>(next < top ? next : top);
}

// The quotient stays below 1, so n itself is never returned: a draw of 16384 with n = 10 gives 5.
// For n = 0 the result is 0.
unsigned RandomNumber(unsigned n) {
  // The draws are 15 bits wide (0 to 32767) whatever the C library's RAND_MAX.
  return static_cast<unsigned>((::rand_r(&theSeed) & 0x7fff) / 32768.0 * n);
}

// The sum is cut to the width of the seed, so it may wrap freely.
void UseForEntropy(TimeInterval t) {
  theSeed = static_cast<unsigned int>(static_cast<std::uint64_t>(::rand_r(&theSeed)) +
                                      static_cast<std::uint64_t>(t.Microseconds()));
}

SharingPtr<FamiliedSocket> EchoNetwork::Open(int family) {
  return SharingPtr<FamiliedSocket>(new FamiliedSocket(family));
}

void EchoNetwork::SetTimeToLive(const FamiliedSocket& socket, std::uint8_t ttl) {
  UnixPlatform::SetOutgoingTimeToLive(socket.Descriptor(), socket.Family() == AF_INET6, ttl);
}

void EchoNetwork::Send(const FamiliedSocket& socket, const IPAddressUnified& target,
                       ConstData message) {
  UnixPlatform::Send(socket.Descriptor(), target, message);
}

void EchoNetwork::Receive(const std::vector<SharingPtr<FamiliedSocket>>& sockets, Buffer& buffer,
                          TimeInterval timeout, UnifiedSockAddr& sender) {
  UnixPlatform::GetUsAnAnswer(sockets, buffer, timeout, sender);
}

namespace {
// One instance serves all selectors that have no network of their own. It holds no data, and as a
// function-local static it is created on first use.
EchoNetwork& RawEchoNetwork() {
  static EchoNetwork network;
  return network;
}
}  // namespace

bool LessPriority(const HostSelectorEntry& a, const HostSelectorEntry& b) {
  return a.priority < b.priority;
}

bool LessMaximumDistance(const HostSelectorEntry& a, const HostSelectorEntry& b) {
  return a.maximumDistance < b.maximumDistance;
}

std::uint32_t AddWeight(std::uint32_t sum, const HostSelectorEntry& entry) {
  return sum + entry.weight;
}

void ShuffleByWeight(std::vector<HostSelectorEntry>::iterator begin,
                     std::vector<HostSelectorEntry>::iterator end,
                     const HostSelectorEntry& reference) {
  const std::uint32_t n = static_cast<std::uint32_t>(end - begin);
  std::uint32_t total = 0;
  for (auto i = begin; i != end; ++i)
    total = AddWeight(total, *i);
  // The stamps are written into the entries because SelectHost returns copies of them; a returned
  // entry passed as the reference of a later selector lets the test below recognise the same
  // group.
  for (auto i = begin; i != end; ++i) {
    i->groupSize = n;
    i->groupWeight = total;
  }
  auto front = begin;
  if (reference.groupSize == n && reference.groupWeight == total) {
    front = std::stable_partition(begin, end, [&reference](const HostSelectorEntry& e) {
      return e.address.address == reference.address.address &&
             e.address.port == reference.address.port;
    });
    // What was moved to the front takes no part in the draws. total must equal the weight between
    // front and end, or the walk below could run off the end.
    for (auto i = begin; i != front; ++i)
      total -= i->weight;
  }
  // Each round draws one entry with a chance in proportion to its weight. With weights 10, 30 and
  // 60, a draw of 35 passes the first, leaves 25, and stops at the second, since 25 < 30; total
  // then falls to 70. Entries of weight 0 are always passed over, so they remain when total
  // reaches 0.
  while (total != 0) {
    std::uint32_t r = RandomNumber(total);
    auto pick = front;
    while (pick != end && r >= pick->weight) {
      r -= pick->weight;
      ++pick;
    }
    if (pick == end)
      break;  // cannot happen while total is the weight left; guards the walk
    if (pick != front)
      std::iter_swap(front, pick);
    total -= front->weight;
    ++front;
  }
  // Only weight-0 entries are left. Each place gets a uniform pick from those not yet placed; left
  // is at least 1, so the offset stays inside the range.
  for (; front != end; ++front) {
    const unsigned left = static_cast<unsigned>(end - front);
    const unsigned offset = RandomNumber(left);
    // A swap with itself would move an entry's name onto itself.
    if (offset != 0)
      std::iter_swap(front, front + offset);
  }
}

// The sort by priority makes each priority group one contiguous run, which MakePriorityGroup
// relies on. log_ is built from sink_, so sink_ has to stay declared before it.
HostSelector::HostSelector(std::vector<HostSelectorEntry>&& candidates, std::uint8_t maximumTTL,
                           TimeInterval pingDelay, const HostSelectorEntry& reference,
                           bool minimalRepetitions, TimeInterval maximumResponse, CpuBudget* budget,
                           EMsgHostSelectorReceiver::LineConsumer lines)
    : pingDelay_(pingDelay),
      maximumResponse_(maximumResponse),
      maximumTTL_(maximumTTL),
      minimalRepetitions_(minimalRepetitions),
      echoIdentifier_(UnixPlatform::ICMPProcessIdentifier()),
      candidates_(std::move(candidates)),
      reference_(reference),
      budget_(budget != nullptr ? budget : &ClientCpuBudget::The()),
      network_(&RawEchoNetwork()),
      sink_(std::move(lines)),
      log_(sink_) {
  // Equal priorities may come out in any order; keep what the caller gave.
  std::stable_sort(candidates_.begin(), candidates_.end(), LessPriority);
}

void HostSelector::SetEchoNetwork(EchoNetwork* network) {
  network_ = network != nullptr ? network : &RawEchoNetwork();
}

// families_ is reset first so that a repeated call does not build on the earlier mode. It is kept
// as a member because ReCreateListeningSockets opens the same families again.
void HostSelector::SetupListeningSockets(ResolveHostAddressesOrderingMode mode) {
  families_ = IPFamilyOrderings();
  families_.determineIPFamilyOrderings(mode);
  OpenSockets();
}

// One open socket is enough to go on; a family without one is merely not probed. This also runs
// between probes, so SelectHost can raise SocketError, and a privilege failure at that point ends
// probing and leaves the remaining candidates in their present order.
void HostSelector::OpenSockets() {
  sockets_.clear();
  int lastError = 0;
  bool allPrivilege = true;
  for (int i = 0; i < families_.count; ++i) {
    const int family = families_.families[i];
    SharingPtr<FamiliedSocket> s = network_->Open(family);
    if (s->Descriptor() != -1) {
      sockets_.push_back(std::move(s));
      continue;
    }
    lastError = s->ErrorNumber();
    allPrivilege = allPrivilege && IsPrivilegeError(lastError);
    log_ << "SetupListeningSockets: can't create socket for family " << std::int64_t{family}
         << ", error number = " << std::int64_t{lastError};
    log_.ReceiveEnd();
  }
  if (!sockets_.empty())
    return;
  // Every failure must be one of privilege. If IPv4 fails with EACCES and IPv6 with EAFNOSUPPORT,
  // the selector does not fall back but throws, carrying the error of the family tried last.
  if (families_.count > 0 && allPrivilege) {
    withoutPrivilege_ = true;
    log_ << "Raw ICMP sockets need the privilege CAP_NET_RAW: no hop distances measured, "
            "candidates ordered by priority and weight";
    log_.ReceiveEnd();
    return;
  }
  throw SocketError(lastError);
}

void HostSelector::ReCreateListeningSockets() {
  log_ << "Re-creating sockets";
  log_.ReceiveEnd();
  OpenSockets();
}

// Empty when the family has no open socket, which makes the senders leave out targets of that
// family.
std::optional<std::size_t> HostSelector::IndexToSocketForFamily(int family) const {
  for (std::size_t i = 0; i < sockets_.size(); ++i)
    if (sockets_[i]->Family() == family)
      return i;
  return std::nullopt;
}

// Returns from the current distance group while it lasts. NoMoreHosts comes up from
// MakePriorityGroup, also when all the candidates that were left turn out to be unreachable.
HostSelectorEntry HostSelector::SelectHost() {
  UseForEntropy(TimeInterval(Instant::Now().Microseconds()));
  MakeDistanceGroup();
  // Skipping an entry can use up the group, so the next one must be built before current_ is used
  // as an index again.
  while (candidates_[current_].minimumDistance == kUnreachable) {
    ++current_;
    MakeDistanceGroup();
  }
  const HostSelectorEntry chosen = candidates_[current_];
  log_ << "Selecting " << chosen;
  log_.ReceiveEnd();
  ++current_;
  return chosen;
}

// Does nothing while entries of the present group remain, which keeps their shuffled and
// distance-sorted order.
void HostSelector::MakePriorityGroup() {
  if (current_ < priorityEnd_)
    return;
  if (current_ >= candidates_.size())
    throw NoMoreHosts();
  const std::uint16_t priority = candidates_[current_].priority;
  std::size_t end = current_;
  while (end < candidates_.size() && candidates_[end].priority == priority)
    ++end;
  priorityEnd_ = end;
  ShuffleByWeight(candidates_.begin() + static_cast<std::ptrdiff_t>(current_),
                  candidates_.begin() + static_cast<std::ptrdiff_t>(priorityEnd_), reference_);
  // Probing starts over for each new priority. Within one priority the TTL is kept, so a later
  // distance group goes on from where the last one was found.
  ttl_ = 1;
}

// Suppose the maximum distances are 3, 3 and 255 after a probe: the first two form the group, and
// the third is probed further only once both are used up.
void HostSelector::MakeDistanceGroup() {
  if (current_ < distanceEnd_)
    return;
  Balance();
  MakePriorityGroup();
  const auto first = candidates_.begin() + static_cast<std::ptrdiff_t>(current_);
  const auto groupEnd = candidates_.begin() + static_cast<std::ptrdiff_t>(priorityEnd_);
  while (!withoutPrivilege_ && ttl_ < maximumTTL_) {
    InvestigateThisDistance();
    // The sort has to be stable: among equal distances the weighted random order from
    // ShuffleByWeight must survive.
    std::stable_sort(first, groupEnd, LessMaximumDistance);
    if (first->maximumDistance < kUnreachable)
      break;
    ReCreateListeningSockets();
    Balance();
    ttl_ = NextPingTTL(ttl_, reference_.maximumDistance, maximumTTL_);
  }
  // Starts one past current_, so a group is never empty and SelectHost always advances. If nobody
  // answered up to the maximum TTL, all distances are still 255 and the rest of the priority
  // becomes one group.
  std::size_t end = current_ + 1;
  while (end < priorityEnd_ &&
         candidates_[end].maximumDistance <= candidates_[current_].maximumDistance)
    ++end;
  distanceEnd_ = end;
}

void HostSelector::InvestigateThisDistance() {
  log_ << "Setting TTL to " << U(ttl_);
  log_.ReceiveEnd();
  // The TTL belongs to the socket, not to the message, so it is set before any ping of the sweep
  // and again after sockets were re-created.
  for (const SharingPtr<FamiliedSocket>& s : sockets_)
    network_->SetTimeToLive(*s, ttl_);
  log_ << "Sending pings";
  log_.ReceiveEnd();
  const unsigned tries = PingTryCount(ttl_, reference_, minimalRepetitions_);
  for (unsigned k = 0; k < tries; ++k) {
    std::uint32_t outstanding = SendPingsToThisDistance();
    // Nothing to wait for: no candidate qualified at this TTL, or the pings were already answered
    // during the sending.
    if (outstanding == 0)
      continue;
    // Sending shortens this time-out to its pacing delay, so the full response time must be put
    // back.
    receiveTimeout_ = maximumResponse_;
    const TimeMark start = TimeMark::Now();
    for (unsigned answers = 1;; ++answers) {
      const AnswerCount a = ReceiveOneAnswer();
      if (a.timedOut)
        break;
      // Late answers of an earlier sweep may count too; never wrap below 0.
      outstanding -= std::min(outstanding, a.answered);
      const TimeInterval spent = TimeMark::Now() - start;
      UseForEntropy(maximumResponse_ - spent);
      if (answers % 16 == 0)
        Balance();
      // The limit is checked only after something arrives. With 30 ms allowed, a packet at 29 ms
      // starts one more receive of up to 30 ms.
      if (outstanding == 0 || spent >= maximumResponse_)
        break;
    }
  }
}

// Returns how many pings of this sweep are still unanswered. The delay between pings is spent
// receiving, so answers are handled while the sweep is still being sent.
std::uint32_t HostSelector::SendPingsToThisDistance() {
  std::uint32_t outstanding = 0;
  TimeInterval accumulated;
  TimeInterval lastTimeout;
  unsigned visited = 0;
  for (std::size_t i = current_; i < priorityEnd_; ++i) {
    if (++visited % 16 == 0)
      Balance();
    const HostSelectorEntry& c = candidates_[i];
    if (!IndexToSocketForFamily(c.address.address.isIPv6 ? AF_INET6 : AF_INET))
      continue;
    // Leaves out candidates whose answer is already known. After a time-exceeded at TTL 5 the
    // minimum is 5, after a reply the maximum is 4, and either one fails this test, so a second
    // sweep repeats only the unanswered pings. A minimum of 255 fails at every TTL.
    if (!(c.minimumDistance < ttl_ && ttl_ <= c.maximumDistance && ttl_ <= c.ttlLimit))
      continue;
    // Waits are whole milliseconds and the remainder is carried on. With a delay of 400
    // microseconds, three pings add up to 1200, so the fourth waits 1 ms and 200 stay in the
    // account.
    const TimeInterval wait((accumulated.Microseconds() / 1000) * 1000);
    if (wait > TimeInterval::Zero()) {
      if (wait != lastTimeout) {
        receiveTimeout_ = wait;
        lastTimeout = wait;
      }
      const TimeMark start = TimeMark::Now();
      for (;;) {
        const AnswerCount a = ReceiveOneAnswer();
        if (a.timedOut)
          break;
        outstanding -= std::min(outstanding, a.answered);
        // A reply has bounded a distance, so the sweep stops here and the later candidates are not
        // pinged in it.
        if (a.decisive != 0)
          return outstanding;
        if (outstanding == 0 || TimeMark::Now() - start >= wait)
          break;
      }
      accumulated -= wait;
    }
    const IPAddressUnified target = candidates_[i].address.address;
    // A failed send costs only this one ping: it is logged, not counted as outstanding, and the
    // sweep moves on to the next candidate.
    try {
      SendPing(target);
      ++outstanding;
    } catch (const SocketBusyError&) {
      log_ << "SocketBusyError, not pinging " << target;
      log_.ReceiveEnd();
    } catch (const SocketAddrInUse&) {
      log_ << "SocketAddrInUse, not pinging " << target;
      log_.ReceiveEnd();
    } catch (const SocketFileLimit&) {
      log_ << "SocketFileLimit, not pinging " << target;
      log_.ReceiveEnd();
    } catch (const SocketError& e) {
      log_ << "SocketError, not pinging " << target << " error = " << std::int64_t{e.ErrorNumber()};
      log_.ReceiveEnd();
    }
    accumulated += pingDelay_;
  }
  return outstanding;
}

void HostSelector::SendPing(const IPAddressUnified& address) {
  // The TTL goes into the upper byte, where the answer handlers read it back with a shift by 8:
  // TTL 5 becomes 1280.
  const std::uint16_t sequence = static_cast<std::uint16_t>(ttl_ * 256);
  IPAddressUnified target = address;
  // An IPv4 address in IPv6 form is pinged as plain IPv4, which affects the socket, the message
  // type and the payload length alike.
  target.unmapToIPV4();
  const std::optional<std::size_t> index =
      IndexToSocketForFamily(target.isIPv6 ? AF_INET6 : AF_INET);
  if (!index || sockets_[*index]->Descriptor() == -1) {
    log_ << "Not pinging " << target << " at TTL " << U(ttl_);
    log_.ReceiveEnd();
    return;
  }
  unsigned char payload[16];
  const Data afterPayload = IPAddressUnified::VariableSizedAddressOnlyStreamer::Write(
      target, Data(payload, sizeof payload));
  const ConstData payloadBytes(payload, afterPayload.Start());
  unsigned char echoArea[4 + 16];
  const Data afterEcho = WriteICMPEcho(ICMPEcho{echoIdentifier_, sequence, payloadBytes},
                                       Data(echoArea, sizeof echoArea));
  // Room for the largest case: 4 bytes of type, code and checksum, 4 of identifier and sequence
  // number, and a 16-byte IPv6 address. The views passed along point into these local arrays,
  // which therefore have to live until Send returns.
  unsigned char messageArea[8 + 16];
  const ICMPMessage message{target.isIPv6 ? ICMPType::kV6EchoRequest : ICMPType::kEchoRequest, 0,
                            ConstData(echoArea, afterEcho.Start())};
  const Data afterMessage = WriteICMPMessage(message, Data(messageArea, sizeof messageArea));
  network_->Send(*sockets_[*index], target, ConstData(messageArea, afterMessage.Start()));
  log_ << "Pinging " << target << " at TTL " << U(ttl_);
  log_.ReceiveEnd();
}

HostSelector::AnswerCount HostSelector::ReceiveOneAnswer() {
  BufferOfSize<kAnswerBufferSize> in;
  UnifiedSockAddr sender{};
  network_->Receive(sockets_, in, receiveTimeout_, sender);
  // An empty buffer is the only sign of a time-out.
  if (in.UsedLength() == 0) {
    AnswerCount none;
    none.timedOut = true;
    return none;
  }
  return ProcessIncomingPacket(in.Used(), sender);
}

HostSelector::AnswerCount HostSelector::ProcessIncomingPacket(ConstData data,
                                                              const UnifiedSockAddr& sender) {
  // Whatever the parsers throw ends here as a log line and a zero count. That count does not have
  // timedOut set, so the caller keeps waiting for real answers.
  try {
    if (sender.generic.sa_family != AF_INET && sender.generic.sa_family != AF_INET6)
      return {};
    IPAddressUnified from(sender);
    from.unmapToIPV4();
    if (from.isIPv6) {
      // Removes an IPv6 header if one is present. The first byte of a bare ICMPv6 message is its
      // type, and the types handled below (1, 3 and 129) do not have 6 in the upper half, so they
      // are not mistaken for a header.
      if (data.Length() > 40 && (data[0] >> 4) == 6)
        data = Skip(data, 40);
      ICMPMessage message;
      ReadICMPMessageIgnoringChecksum(data, message);
      switch (message.type) {
        case ICMPType::kV6DestinationUnreachable:
          return ProcessHostUnreachable(message);
        case ICMPType::kV6TimeExceeded:
          return ProcessTimeExceeded(message, from);
        case ICMPType::kV6EchoReply:
          // No hop limit is at hand without the IP header. Passing the maximum makes the reply TTL
          // at least the ping TTL, so DistanceFromTTLs yields ping TTL - 1.
          return ProcessEchoReply(maximumTTL_, message);
        default:
          return {};
      }
    }
    IP4Packet packet;
    // A raw IPv4 socket delivers the IP header too; it supplies the reply's TTL and the address of
    // the router that sent an error.
    ReadIP4PacketIgnoringLength(data, packet);
    if (packet.header.protocol != kProtocolICMP) {
      log_ << "message is not ICMP";
      log_.ReceiveEnd();
      return {};
    }
    ICMPMessage message;
    ReadICMPMessage(packet.payload, message);
    switch (message.type) {
      case ICMPType::kEchoReply:
        return ProcessEchoReply(packet.header.ttl, message);
      case ICMPType::kDestinationUnreachable:
        return ProcessHostUnreachable(message);
      case ICMPType::kTimeExceeded:
        return ProcessTimeExceeded(message, packet.header.source);
      default:
        return {};
    }
  } catch (const DebuggableException& e) {
    log_ << "Received a packet causing exception: " << e.what();
    log_.ReceiveEnd();
  } catch (...) {
    log_ << "Received a packet we don't understand.";
    log_.ReceiveEnd();
  }
  return {};
}

HostSelector::AnswerCount HostSelector::ProcessEchoReply(std::uint8_t replyTTL,
                                                         const ICMPMessage& message) {
  ICMPEcho echo;
  ReadICMPEcho(message.body, echo);
  const bool v6 = message.type == ICMPType::kV6EchoReply;
  const std::uint64_t expected = v6 ? 16 : 4;
  // Raw sockets also see replies to other programs' pings. The identifier and the exact payload
  // length, 4 or 16 bytes, sort those out.
  if (echo.identifier != echoIdentifier_ || echo.data.Length() != expected) {
    log_ << "ProcessEchoReply - bad identifier or length, id=" << U(echo.identifier)
         << " len=" << echo.data.Length();
    log_.ReceiveEnd();
    return {};
  }
  const std::uint8_t pingTTL = static_cast<std::uint8_t>(echo.sequenceNumber >> 8);
  // No echo is sent with TTL 0. A TTL above the current one can come from a late reply to an
  // earlier priority group, because ttl_ starts again at 1.
  if (pingTTL == 0 || pingTTL > ttl_) {
    log_ << "ProcessEchoReply - bad reply TTL =" << U(pingTTL) << " pingTTL=" << U(ttl_);
    log_.ReceiveEnd();
    return {};
  }
  const IPAddressUnified target = v6 ? IPv6From(echo.data) : IPv4From(echo.data);
  return RecordEchoReply(target, DistanceFromTTLs(pingTTL, replyTTL));
}

// 0 can stand for failure because no echo is sent with that TTL. The checksum is not tested, as
// routers may quote only the beginning of a packet. On success echo also holds the quoted payload,
// which the IPv6 caller needs.
std::uint8_t HostSelector::QuotedEchoTTL(ConstData quoted, std::uint8_t requestType,
                                         const char* typeText, const char* prefix, ICMPEcho& echo) {
  ICMPMessage inner;
  ReadICMPMessageIgnoringChecksum(quoted, inner);
  if (inner.type != requestType || inner.code != 0) {
    log_ << typeText << U(inner.type) << " code=" << U(inner.code);
    log_.ReceiveEnd();
    return 0;
  }
  ReadICMPEcho(inner.body, echo);
  if (echo.identifier != echoIdentifier_) {
    log_ << prefix << "identifier=" << U(echo.identifier);
    log_.ReceiveEnd();
    return 0;
  }
  const std::uint8_t failedTTL = static_cast<std::uint8_t>(echo.sequenceNumber >> 8);
  if (failedTTL == 0 || failedTTL > ttl_) {
    log_ << prefix << "failedTTL=" << U(failedTTL) << " pingTTL=" << U(ttl_);
    log_.ReceiveEnd();
    return 0;
  }
  return failedTTL;
}

HostSelector::AnswerCount HostSelector::ProcessTimeExceeded(const ICMPMessage& message,
                                                            const IPAddressUnified& gateway) {
  ICMPError error;
  ICMPEcho echo;
  if (message.type == ICMPType::kTimeExceeded) {
    ReadICMPError(message.body, error);
    IP4Packet invoking;
    ReadIP4PacketIgnoringLength(error.data, invoking);
    if (invoking.header.protocol != kProtocolICMP)
      return {};
    const std::uint8_t failedTTL = QuotedEchoTTL(invoking.payload, ICMPType::kEchoRequest,
                                                 "Bad reply type or code, type=", "Bad ", echo);
    if (failedTTL == 0)
      return {};
    // The target comes from the quoted IP header, not from the payload, because an IPv4 error may
    // quote just the first 8 bytes after that header.
    return RecordTimeExceeded(invoking.header.destination, failedTTL, gateway);
  }
  if (message.type == ICMPType::kV6TimeExceeded) {
    ReadICMPError(message.body, error);
    // 64 is the 40-byte IPv6 header, 8 bytes of ICMPv6 echo header and the 16-byte address that
    // names the target. The exception is caught in ProcessIncomingPacket.
    if (error.data.Length() < 64) {
      log_ << "Bad ipv6 packet length=" << error.data.Length();
      log_.ReceiveEnd();
      throw BadIP6Packet();
    }
    const std::uint8_t failedTTL = QuotedEchoTTL(Skip(error.data, 40), ICMPType::kV6EchoRequest,
                                                 "Bad ipv6 type or code, type=", "Bad ipv6 ", echo);
    if (failedTTL == 0)
      return {};
    return RecordTimeExceeded(IPv6From(echo.data), failedTTL, gateway);
  }
  throw BadIPPacketType();
}

HostSelector::AnswerCount HostSelector::ProcessHostUnreachable(const ICMPMessage& message) {
  ICMPError error;
  IPAddressUnified target;
  if (message.type == ICMPType::kDestinationUnreachable) {
    ReadICMPError(message.body, error);
    IP4Packet invoking;
    ReadIP4Packet(error.data, invoking);
    target = invoking.header.destination;
  } else if (message.type == ICMPType::kV6DestinationUnreachable) {
    ReadICMPError(message.body, error);
    if (error.data.Length() < 64)
      throw BadIP6Packet();
    ICMPMessage inner;
    ReadICMPMessageIgnoringChecksum(Skip(error.data, 40), inner);
    // The 4 bytes skipped are the identifier and sequence number; the target address follows them.
    target = IPv6From(Skip(inner.body, 4));
  } else {
    throw BadIPPacketType();
  }
  return RecordHostUnreachable(target);
}

// A reply counts only if it lowers a maximum distance, so a duplicate changes nothing. The answer
// counts as 1 even when several entries share the address, and all of them are updated.
HostSelector::AnswerCount HostSelector::RecordEchoReply(const IPAddressUnified& target,
                                                        std::uint8_t distance) {
  AnswerCount result;
  for (std::size_t i = current_; i < priorityEnd_; ++i) {
    HostSelectorEntry& c = candidates_[i];
    if (!SameAddressBytes(c.address.address, target) || c.maximumDistance <= distance)
      continue;
    c.maximumDistance = distance;
    // Keeps the minimum from exceeding the maximum. It also lifts an earlier unreachable mark of
    // 255, since the host has now answered.
    if (c.minimumDistance > distance)
      c.minimumDistance = distance;
    result.answered = result.decisive = 1;
  }
  log_ << "Received echo reply from " << target << " at distance " << U(distance);
  log_.ReceiveEnd();
  return result;
}

HostSelector::AnswerCount HostSelector::RecordTimeExceeded(const IPAddressUnified& target,
                                                           std::uint8_t ttl,
                                                           const IPAddressUnified& gateway) {
  AnswerCount result;
  for (std::size_t i = current_; i < priorityEnd_; ++i) {
    HostSelectorEntry& c = candidates_[i];
    // Only a TTL strictly between the bounds tells anything new. With bounds 3 and 255, TTL 5
    // raises the minimum to 5, while a late message for TTL 2 is ignored.
    if (c.address.address != target || !(c.minimumDistance < ttl && ttl < c.maximumDistance))
      continue;
    c.minimumDistance = ttl;
    // The TTL is at least 1 here, as the caller drops 0, so the index is valid. Routers beyond the
    // table are not stored, but the minimum still rises.
    if (ttl <= HostSelectorEntry::kGatewayCount)
      c.gateways[ttl - 1] = gateway;
    result.answered = 1;
  }
  log_ << "Received time exceeded for " << target << " at distance " << U(ttl) << " from gateway "
       << gateway;
  log_.ReceiveEnd();
  return result;
}

HostSelector::AnswerCount HostSelector::RecordHostUnreachable(const IPAddressUnified& target) {
  AnswerCount result;
  for (std::size_t i = current_; i < priorityEnd_; ++i) {
    HostSelectorEntry& c = candidates_[i];
    // A candidate that has sent a reply is not marked, and one already marked is not counted
    // twice.
    if (c.address.address != target || c.minimumDistance >= kUnreachable ||
        c.maximumDistance != kUnreachable)
      continue;
    c.minimumDistance = kUnreachable;
    result.answered = 1;
  }
  log_ << "Received host unreachable for " << target;
  log_.ReceiveEnd();
  return result;
}

}  // namespace orv::relay
