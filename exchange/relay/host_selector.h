#pragma once
// HostSelector: chooses, among candidate relays, the one the agent should try next: the best
// (lowest) priority first, within it the candidates nearest in router hops, and among equally
// near ones a weighted random order that keeps the current relay first when its group looks
// as it did when it was chosen.
//
// Distances are measured with echo requests sent over raw ICMP and ICMPv6 sockets at a
// growing TTL (hop limit): an echo reply bounds a candidate's distance from above, a
// time-exceeded message from a router bounds it from below and names that router, a
// destination-unreachable message marks the candidate unreachable (minimum distance 255),
// and SelectHost then skips it. Answers are tied to candidates by the echo payload (the
// target address) and to this process by the echo identifier; the first byte of the sequence
// number is the TTL the echo was sent with.
//
// One selector serves one selection pass: construct it over the candidates, call
// SetupListeningSockets once, then SelectHost for each candidate to try until it throws
// NoMoreHosts. Probing happens inside SelectHost when the current distance group is used up,
// and blocks the calling thread; it gives CPU back through the budget between steps.
//
// Raw sockets need CAP_NET_RAW. When no socket can be opened for want of it, the selector
// says so in its log and orders the candidates by priority and weight alone; other failures
// to open any socket raise SocketError.
//
// The echoes travel through an EchoNetwork: the raw ICMP sockets, unless SetEchoNetwork
// installs another (a simulated network whose answers tell chosen hop distances).
//
//   std::vector<HostSelectorEntry> hosts = ...;      // ClearDistanceInformation'd
//   HostSelector selector(std::move(hosts), 30, TimeInterval(10000), reference, false,
//                         TimeInterval::Millisecond() * 30);
//   selector.SetupListeningSockets(ResolveHostAddressesOrderingMode::Ipv4ThenIpv6);
//   for (;;) {
//     HostSelectorEntry next = selector.SelectHost();  // NoMoreHosts at the end
//     if (TryToRegister(next)) break;
//   }
//
// Threads: one selector on one thread. The random seed is process-wide and unlocked.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/threads/sharing.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/cpu_budget.h"
#include "net/http/address_ordering.h"
#include "net/http/host_address_resolver.h"
#include "net/http/relay_candidate.h"
#include "exchange/relay/host_selector_log.h"
#include "exchange/relay/icmp_packets.h"
#include "exchange/relay/icmp_socket.h"

namespace orv::relay {

class NoMoreHosts {};

// Where the selector's echoes go and its answers come from; this base is the raw ICMP sockets
// (icmp_socket.h).
class EchoNetwork {
 public:
  virtual ~EchoNetwork() = default;
  // A socket of the family; one that could not be opened has descriptor -1 and its error.
  virtual base::SharingPtr<FamiliedSocket> Open(int family);
  virtual void SetTimeToLive(const FamiliedSocket& socket, std::uint8_t ttl);
  // One ICMP or ICMPv6 message to the target.
  virtual void Send(const FamiliedSocket& socket, const http::IPAddressUnified& target,
                    base::ConstData message);
  // Waits up to the time-out for one datagram on any of the sockets (as it arrives: an IPv4
  // packet, or an ICMPv6 message); nothing came: the buffer is unchanged.
  virtual void Receive(const std::vector<base::SharingPtr<FamiliedSocket>>& sockets,
                       base::Buffer& buffer, base::TimeInterval timeout,
                       http::UnifiedSockAddr& sender);
};
class BadIPPacketType : public base::DebuggableException {};
class BadIP6Packet : public base::DebuggableException {};

// The distance an echo reply tells: p the TTL the echo was sent with, r the reply's TTL.
// p - 1, unless p + r < 30, r < p and p - r is even: then (p - r) / 2 - 1 (a reply sent back
// with the TTL the request arrived with).
std::uint8_t DistanceFromTTLs(std::uint8_t pingTTL, std::uint8_t replyTTL);
// Sweeps of echoes at a TTL: conservative 2 at the reference's maximum distance + 1, else 1;
// liberal 4 there, 3 for TTL 1-3, 2 for 4-7, 1 from 8 on.
unsigned ConservativePingTryCount(std::uint8_t ttl, const http::HostSelectorEntry& reference);
unsigned LiberalPingTryCount(std::uint8_t ttl, const http::HostSelectorEntry& reference);
unsigned PingTryCount(std::uint8_t ttl, const http::HostSelectorEntry& reference,
                      bool minimalRepetitions);
// The TTL after t: t + t / 10 + 1, but never stepping over m, m + 1 or maximum - 1 (m the
// reference's maximum distance), and never reaching the maximum itself.
std::uint8_t NextPingTTL(std::uint8_t ttl, std::uint8_t referenceMaximumDistance,
                         std::uint8_t maximumTTL);
// Stamps the range with its size and weight, keeps the reference's address and port first
// when the stamps match the reference's, then orders by weighted random draws; weight-0
// candidates last, in uniform random order.
void ShuffleByWeight(std::vector<http::HostSelectorEntry>::iterator begin,
                     std::vector<http::HostSelectorEntry>::iterator end,
                     const http::HostSelectorEntry& reference);
// 0 to n - 1 from the process-wide seed (rand_r).
unsigned RandomNumber(unsigned n);
// Mixes t (microseconds) into the seed.
void UseForEntropy(base::TimeInterval t);
bool LessPriority(const http::HostSelectorEntry& a, const http::HostSelectorEntry& b);
bool LessMaximumDistance(const http::HostSelectorEntry& a, const http::HostSelectorEntry& b);
std::uint32_t AddWeight(std::uint32_t sum, const http::HostSelectorEntry& entry);

class HostSelector {
 public:
  struct AnswerCount {
    std::uint32_t answered = 0;
    std::uint32_t decisive = 0;
    bool timedOut = false;
  };

  // budget: null for ClientCpuBudget::The(). lines: where log lines go (the diagnostic log's
  // verbose messages when empty).
  HostSelector(std::vector<http::HostSelectorEntry>&& candidates, std::uint8_t maximumTTL,
               base::TimeInterval pingDelay, const http::HostSelectorEntry& reference,
               bool minimalRepetitions, base::TimeInterval maximumResponse,
               files::CpuBudget* budget = nullptr,
               EMsgHostSelectorReceiver::LineConsumer lines = {});
  HostSelector(const HostSelector&) = delete;
  HostSelector& operator=(const HostSelector&) = delete;

  // Before SetupListeningSockets; the network must outlive the selector. Null: the raw
  // sockets.
  void SetEchoNetwork(EchoNetwork* network);
  void SetupListeningSockets(http::ResolveHostAddressesOrderingMode mode);
  // A copy of the next candidate; NoMoreHosts when none is left.
  http::HostSelectorEntry SelectHost();

  // Handles one datagram received on the sockets from the sender: a reply or error that
  // matches an echo of this process at a TTL up to the current one updates the candidates
  // not yet returned of the current priority group; anything else is logged or dropped and
  // changes nothing. Never raises for the contents of the datagram.
  AnswerCount ProcessIncomingPacket(base::ConstData data, const http::UnifiedSockAddr& sender);

 private:
  void OpenSockets();
  void ReCreateListeningSockets();
  std::optional<std::size_t> IndexToSocketForFamily(int family) const;
  void MakePriorityGroup();
  void MakeDistanceGroup();
  void InvestigateThisDistance();
  std::uint32_t SendPingsToThisDistance();
  void SendPing(const http::IPAddressUnified& address);
  AnswerCount ReceiveOneAnswer();
  AnswerCount ProcessEchoReply(std::uint8_t replyTTL, const ICMPMessage& message);
  // The TTL of the echo of this process that an error message quotes, or 0 (logged) when
  // the quote is not one.
  std::uint8_t QuotedEchoTTL(base::ConstData quoted, std::uint8_t requestType, const char* typeText,
                             const char* prefix, ICMPEcho& echo);
  AnswerCount ProcessTimeExceeded(const ICMPMessage& message,
                                  const http::IPAddressUnified& gateway);
  AnswerCount ProcessHostUnreachable(const ICMPMessage& message);
  AnswerCount RecordEchoReply(const http::IPAddressUnified& target, std::uint8_t distance);
  AnswerCount RecordTimeExceeded(const http::IPAddressUnified& target, std::uint8_t ttl,
                                 const http::IPAddressUnified& gateway);
  AnswerCount RecordHostUnreachable(const http::IPAddressUnified& target);
  void Balance() { budget_->Balance(); }

  base::TimeInterval pingDelay_;
  base::TimeInterval maximumResponse_;
  std::uint8_t maximumTTL_;
  bool minimalRepetitions_;
  http::IPFamilyOrderings families_;
  std::vector<base::SharingPtr<FamiliedSocket>> sockets_;
  // No socket opened for want of the raw-socket privilege: no probing at all.
  bool withoutPrivilege_ = false;
  base::TimeInterval receiveTimeout_;
  std::uint16_t echoIdentifier_;
  std::vector<http::HostSelectorEntry> candidates_;
  std::size_t current_ = 0;
  std::size_t priorityEnd_ = 0;
  std::size_t distanceEnd_ = 0;
  std::uint8_t ttl_ = 1;
  http::HostSelectorEntry reference_;
  files::CpuBudget* budget_;
  EchoNetwork* network_;
  EMsgHostSelectorReceiver sink_;
  HostSelectorLog log_;
};

}  // namespace orv::relay
