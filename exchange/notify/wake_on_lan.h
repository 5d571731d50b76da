#pragma once

// Wake-on-LAN forwarding: the relay cannot wake a computer behind a router, so agents
// configured as forwarders broadcast magic packets on their own subnet for it.
//
//   WOLForwardingParameters  the configuration: own address, subnet and mask, password,
//                            packets per second, debug logging
//   WakeOnLanDatagram        the two kinds the listener hands here: a relay's list of MAC
//                            addresses ("ORV12") and a magic packet another forwarder
//                            broadcast ("ORVWol"); DecodeWakeOnLan reads them
//   WOLActivity              the MAC table (pending / sent per address), the rate limiter,
//                            the yield rule and the quiet-table cleanup
//   MagicDatagram            the bytes of one broadcast: "ORVWol", six 0xFF, sixteen copies
//                            of the MAC, the password when set, "DONE" (112 or 120 bytes)
//   BroadcastWOLMessage      sends one to the subnet's broadcast address
//   WOLActivityLogger        the forwarding debug log: "UDPMessage {time}: {text}"
//
// Where packets go: only to the broadcast address of the configured subnet, at the agents'
// listen port. A relay's list is taken only for that subnet (address and prefix equal to
// the configuration's), and nothing in a list or a heard packet names a destination.
//
// Pacing: at most `rate` packets (sent here or heard from others) per window; each tick
// (1 s / rate) frees rate / 10 of the budget (at least 1). When this forwarder and one with
// a lower address both sent the same MAC, this one yields until a minute after the last
// packet it heard. Five quiet minutes empty the table.
//
// Threads: the listener's thread only. Times are the caller's (steady clock), so the rules
// can be driven by a test clock.
//
// Example:
//   WOLActivity wol;
//   wol.Initialize(parameters, false, now);
//   wol.ProcessWolfPacket(now, 20, subnet, prefix, count, macs, log);
//   BroadcastCommand c;
//   while (wol.MoreWork(now, log, c)) BroadcastWOLMessage(port, c);

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "net/http/ip_address.h"

namespace orv::control {
class UIListenerConfigurationData;
}  // namespace orv::control

namespace orv::notify {

namespace wol {
using Clock = std::chrono::steady_clock;
inline constexpr std::chrono::minutes kInactivityTime{1};
inline constexpr std::chrono::minutes kEmptyListInterval{5};
inline constexpr std::uint32_t kMaxTable = 1023;
inline constexpr std::uint32_t kMaxListCount = 20;
inline constexpr std::uint32_t kWakeOnLanForward = 20;
}  // namespace wol

struct WOLForwardingParameters {
  bool enabled = false;
  bool debugLogging = false;
  http::IPAddressUnified ownAddress;
  http::IPAddressUnified subnetAddress;
  http::IPAddressUnified subnetMask;
  std::array<std::uint8_t, 8> password{};
  std::uint32_t rate = 10;
};

// The parameters of a listener configuration: enabled when forwarding was configured and
// one adapter record is IPv4 with a readable subnet (the first such one is used).
WOLForwardingParameters ForwardingParametersOf(const control::UIListenerConfigurationData& record);

// One datagram of the two wake-on-LAN kinds.
struct WakeOnLanDatagram {
  enum Kind { kList, kMagic } kind = kList;
  // kList:
  std::uint32_t listId = 0;
  std::uint32_t commandId = 0;
  http::IPAddressUnified subnetAddress;  // IPv4, host bits zero
  std::uint8_t prefixLength = 0;
  std::uint32_t count = 0;               // as sent (the activity refuses more than 20)
  std::array<std::uint8_t, 120> macs{};  // twenty 6-byte slots
  // kMagic: the first MAC copy.
  std::array<std::uint8_t, 6> mac{};
};

// "ORV12" (exactly 146 bytes, trailer at 142) with a valid IPv4 subnet, or "ORVWo" and any
// sixth byte with the trailer at 108 or 116 (112 or 120 bytes). Nothing for anything else.
std::optional<WakeOnLanDatagram> DecodeWakeOnLan(base::ConstData datagram);

struct MACWOLItem {
  std::uint64_t key = 0;  // two zero bytes, then the six MAC bytes
  bool pending = false;   // still to be sent by this forwarder
  bool sent = false;      // this forwarder sent it
};

struct BroadcastCommand {
  std::uint64_t key = 0;
  http::IPAddressUnified broadcast;
  std::array<std::uint8_t, 8> password{};
};

class BroadcastWOLError : public base::DebuggableException {
 public:
  BroadcastWOLError(const char* text, std::int64_t code) : text_(text), code_(code) {}
  const char* what() const noexcept override { return text_; }
  std::int64_t Code() const { return code_; }

 private:
  const char* text_;
  std::int64_t code_;
};

// "00-1a-2b-3c-4d-5e": the 48 bits most significant first, lowercase.
std::string MACAddressToText(std::uint64_t mac);

class WOLActivityLogger {
 public:
  using Sink = std::function<void(const std::string& line)>;

  void Set(bool enabled, Sink sink) {
    enabled_ = enabled;
    sink_ = std::move(sink);
  }
  bool Enabled() const { return enabled_; }
  // "UDPMessage {local time}: {text}", at most 256 bytes; dropped when disabled.
  void Log(const std::string& text) const;
  // "{text} {mac}[, pending][, sent]."
  void Log(const std::string& text, const MACWOLItem& item) const;

 private:
  bool enabled_ = false;
  Sink sink_;
};

class RateLimiter {
 public:
  // rate 0 is taken as 1, above 100 as 100.
  void Set(std::uint32_t rate, wol::Clock::time_point now);
  // Not delayed, or a minute has passed since the last activity (the delay then ends).
  bool Sending(wol::Clock::time_point now);

  std::uint32_t count = 0;
  std::uint32_t decrement = 1;
  std::uint32_t rate = 0;
  std::chrono::microseconds tick{0};
  wol::Clock::time_point lastActivity{};
  bool delayed = false;
};

class WOLActivity {
 public:
  // Starts or changes forwarding; unchanged parameters (and debug flag) keep the table.
  void Initialize(const WOLForwardingParameters& p, bool previousDebug, wol::Clock::time_point now);
  // Forwarding off: the table goes.
  void Off() { table_.clear(), on_ = false; }
  bool On() const { return on_; }

  // A relay's list; lists for another subnet, another command or more than 20 addresses
  // are ignored.
  void ProcessWolfPacket(wol::Clock::time_point now, std::uint32_t commandId,
                         const http::IPAddressUnified& subnet, std::uint8_t prefixLength,
                         std::uint32_t count, const std::uint8_t* macs,
                         const WOLActivityLogger& log);
  // A magic packet heard from sender (another forwarder of the subnet, or this one).
  void ProcessMagicPacket(wol::Clock::time_point now, const http::IPAddressUnified& sender,
                          const std::uint8_t* mac, const WOLActivityLogger& log);
  // The next packet to send, within the budget.
  bool MoreWork(wol::Clock::time_point now, const WOLActivityLogger& log, BroadcastCommand& out);
  // Empties the table when it has been quiet longer than quiet.
  bool CleanupIfQuiet(wol::Clock::time_point now, std::chrono::nanoseconds quiet,
                      const WOLActivityLogger& log);
  // A last activity later than now becomes now.
  void ClampLastActivity(wol::Clock::time_point now);
  // The rate window: false while the tick has not passed since the last window; otherwise
  // the budget is freed by the decrement and the scan restarts (true).
  bool NextWindow(wol::Clock::time_point now);

  // The periodic step: cleanup, window, then each packet due is broadcast (send) and the
  // listener reads what arrived in between (readAgain; false ends the step).
  using Send = std::function<void(const BroadcastCommand&)>;
  void Step(wol::Clock::time_point now, const WOLActivityLogger& log, const Send& send,
            const std::function<bool()>& readAgain);

  const http::IPAddressUnified& BroadcastAddress() const { return broadcast_; }
  const http::IPAddressUnified& SubnetAddress() const { return subnet_; }
  const http::IPAddressUnified& SubnetMask() const { return mask_; }
  std::uint32_t Capacity() const { return static_cast<std::uint32_t>(table_.size()); }
  std::uint32_t Used() const { return used_; }
  std::uint32_t PendingCount() const { return pendingCount_; }
  const MACWOLItem& Item(std::uint32_t i) const { return table_[i]; }
  const RateLimiter& Limiter() const { return limiter_; }

 private:
  std::optional<std::uint32_t> Find(std::uint64_t key) const;

  http::IPAddressUnified mask_, own_, subnet_, broadcast_;
  std::array<std::uint8_t, 8> password_{};
  std::uint32_t pendingCount_ = 0;
  std::uint32_t used_ = 0;
  std::vector<MACWOLItem> table_;
  bool on_ = false;
  RateLimiter limiter_;
  std::uint32_t scan_ = 0;
  std::optional<wol::Clock::time_point> lastTick_;
};

std::vector<std::uint8_t> MagicDatagram(std::uint64_t key,
                                        const std::array<std::uint8_t, 8>& password);
// One magic packet to the command's broadcast address at port. Raises BroadcastWOLError
// ("BroadcastWOLMessage: cannot create socket", "... cannot set broadcast option",
// "... cannot send message") with the socket's error number.
void BroadcastWOLMessage(std::uint16_t port, const BroadcastCommand& command);
// The bytes as one datagram to address:port with broadcasting allowed; raises
// BroadcastWOLError with texts[0] (socket), texts[1] (option) or texts[2] (send).
void SendBroadcastDatagram(std::uint16_t port, const http::IPAddressUnified& address,
                           const std::vector<std::uint8_t>& bytes, const char* const texts[3]);

}  // namespace orv::notify
