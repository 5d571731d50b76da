#include "exchange/notify/wake_on_lan.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "runtime/control/control_commands.h"
#include "net/http/ip_subnet.h"

using namespace orv::control;
using namespace orv::http;
using namespace orv::base;

namespace orv::notify {

namespace {

constexpr std::size_t kLogLine = 256;

std::uint32_t Be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

bool EndsWithTrailer(ConstData m) {
  return m.Length() >= 4 && std::memcmp(m.End() - 4, "DONE", 4) == 0;
}

std::uint64_t KeyOf(const std::uint8_t* mac) {
  std::uint64_t key = 0;
  for (int i = 0; i < 6; ++i)
    key = (key << 8) | mac[i];
  return key;
}

// Compares the address families' bytes as numbers (IPv4 by its four bytes).
bool Lower(const IPAddressUnified& a, const IPAddressUnified& b) {
  return a.isIPv6 == b.isIPv6 ? std::memcmp(a.bytes, b.bytes, 16) < 0 : !a.isIPv6;
}

}  // namespace

WOLForwardingParameters ForwardingParametersOf(const UIListenerConfigurationData& record) {
  WOLForwardingParameters p;
  if (!record.listenEnabled || !record.wolForwardingEnabled)
    return p;
  for (const WakeOnLANAdapterInfo& a : record.adapters) {
    // Lists name IPv4 subnets only; an IPv6 adapter cannot take them.
    if (!a.subnetValid || a.subnet.address.isIPv6 || a.address.isIPv6)
      continue;
    p.enabled = true;
    p.ownAddress = a.address;
    p.subnetAddress = a.subnet.address;
    p.subnetMask = a.subnet.mask;
    break;
  }
  p.debugLogging = record.wolDebug;
  p.password = record.wolPassword;
  p.rate = record.wolForwardingRate;
  return p;
}

std::optional<WakeOnLanDatagram> DecodeWakeOnLan(ConstData m) {
  const unsigned char* b = m.Start();
  if (m.Length() == 146 && std::memcmp(b, "ORV12", 5) == 0 && EndsWithTrailer(m)) {
    WakeOnLanDatagram d;
    d.kind = WakeOnLanDatagram::kList;
    d.listId = Be32(b + 5);
    d.commandId = Be32(b + 9);
    d.prefixLength = b[17];
    try {
      const IPSubnetUnified s(IPAddressUnified(b[13], b[14], b[15], b[16]), d.prefixLength);
      d.subnetAddress = s.address;
    } catch (const DebuggableException&) {
      return std::nullopt;  // a prefix over 32, or host bits set
    }
    d.count = Be32(b + 18);
    std::memcpy(d.macs.data(), b + 22, d.macs.size());
    return d;
  }
  if ((m.Length() == 112 || m.Length() == 120) && std::memcmp(b, "ORVWo", 5) == 0 &&
      EndsWithTrailer(m)) {
    WakeOnLanDatagram d;
    d.kind = WakeOnLanDatagram::kMagic;
    std::memcpy(d.mac.data(), b + 12, 6);
    return d;
  }
  return std::nullopt;
}

std::string MACAddressToText(std::uint64_t mac) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (int shift = 40; shift >= 0; shift -= 8) {
    const unsigned octet = static_cast<unsigned>(mac >> shift) & 0xFF;
    if (!text.empty())
      text.push_back('-');
    text.push_back(kHex[octet >> 4]);
    text.push_back(kHex[octet & 15]);
  }
  return text;
}

void WOLActivityLogger::Log(const std::string& text) const {
  if (!enabled_ || !sink_)
    return;
  try {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&t, &local);
    char when[64] = {};
    std::strftime(when, sizeof when, "%a, %d %b %Y %H:%M:%S %z", &local);
    std::string line = "UDPMessage " + std::string(when) + ": " + text;
    if (line.size() > kLogLine)
      line.resize(kLogLine);
    sink_(line);
  } catch (...) {
    // The forwarding log is best effort.
  }
}

void WOLActivityLogger::Log(const std::string& text, const MACWOLItem& item) const {
  if (!enabled_)
    return;
  std::string line = text + " " + MACAddressToText(item.key);
  if (item.pending)
    line += ", pending";
  if (item.sent)
    line += ", sent";
  line += ".";
  if (line.size() > kLogLine)
    line.resize(kLogLine);
  Log(line);
}

void RateLimiter::Set(std::uint32_t r, wol::Clock::time_point now) {
  rate = std::clamp<std::uint32_t>(r, 1, 100);
  decrement = std::max<std::uint32_t>(rate * 100 / 1000, 1);
  tick = std::chrono::microseconds(1000000 / rate);
  lastActivity = now;
  delayed = false;
  count = 0;
}

bool RateLimiter::Sending(wol::Clock::time_point now) {
  if (!delayed)
    return true;
  if (now >= lastActivity + wol::kInactivityTime) {
    delayed = false;
    return true;
  }
  return false;
}

void WOLActivity::Initialize(const WOLForwardingParameters& p, bool previousDebug,
                             wol::Clock::time_point now) {
  if (on_ && limiter_.rate == std::clamp<std::uint32_t>(p.rate, 1, 100) && own_ == p.ownAddress &&
      password_ == p.password && subnet_ == p.subnetAddress && mask_ == p.subnetMask &&
      previousDebug == p.debugLogging)
    return;
  limiter_.Set(p.rate, now);
  own_ = p.ownAddress;
  password_ = p.password;
  subnet_ = p.subnetAddress;
  mask_ = p.subnetMask;
  broadcast_ = subnet_.createBroadcastAddress(mask_, 0, 0);
  const std::uint32_t capacity = std::min(mask_.BroadcastAddressCountOfThisMask(), wol::kMaxTable);
  table_.assign(capacity, MACWOLItem{});
  on_ = true;
  used_ = 0;
  pendingCount_ = 0;
  scan_ = 0;
}

std::optional<std::uint32_t> WOLActivity::Find(std::uint64_t key) const {
  for (std::uint32_t i = 0; i < used_; ++i)
    if (table_[i].key == key)
      return i;
  return std::nullopt;
}

void WOLActivity::ProcessWolfPacket(wol::Clock::time_point now, std::uint32_t commandId,
                                    const IPAddressUnified& subnet, std::uint8_t prefixLength,
                                    std::uint32_t count, const std::uint8_t* macs,
                                    const WOLActivityLogger& log) {
  if (!on_ || commandId != wol::kWakeOnLanForward || count > wol::kMaxListCount)
    return;
  if (subnet.createSubnetMask(prefixLength) != mask_ || subnet != subnet_)
    return;
  limiter_.lastActivity = now;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t key = KeyOf(macs + 6 * i);
    if (auto at = Find(key)) {
      log.Log("Recv wolf packet(already in table)", table_[*at]);
    } else if (used_ == table_.size()) {
      log.Log("Recv wolf packet(ignore table full).");
    } else {
      table_[used_] = MACWOLItem{key, true, false};
      log.Log("Recv wolf packet(add)", table_[used_]);
      ++used_;
      ++pendingCount_;
    }
  }
}

void WOLActivity::ProcessMagicPacket(wol::Clock::time_point now, const IPAddressUnified& sender,
                                     const std::uint8_t* mac, const WOLActivityLogger& log) {
  if (!on_)
    return;
  if (sender.isIPv6 || sender.maskThisAddress(mask_, false) != subnet_) {
    log.Log("Recv magic packet(ignore subnet mismatch).");
    return;
  }
  if (sender == own_) {
    log.Log("Recv magic packet(ignore self).");
    return;
  }
  // A packet heard spends the subnet's budget as one sent here would.
  ++limiter_.count;
  limiter_.lastActivity = now;
  const std::uint64_t key = KeyOf(mac);
  if (auto at = Find(key)) {
    MACWOLItem& item = table_[*at];
    if (item.pending) {
      item.pending = false;
      --pendingCount_;
      log.Log("Recv magic packet(became not pending)", item);
    }
    if (item.sent) {
      if (Lower(sender, own_)) {
        limiter_.delayed = true;
        log.Log("Recv magic packet(from lower IP so delay)", item);
      } else {
        log.Log("Recv magic packet(from higher IP)", item);
      }
    }
  } else if (used_ == table_.size()) {
    log.Log("Recv magic packet(ignore table full).");
  } else {
    table_[used_] = MACWOLItem{key, false, false};
    log.Log("Recv magic packet(add not pending)", table_[used_]);
    ++used_;
  }
}

bool WOLActivity::MoreWork(wol::Clock::time_point now, const WOLActivityLogger& log,
                           BroadcastCommand& out) {
  while (scan_ < used_) {
    if (pendingCount_ == 0 || !limiter_.Sending(now) || limiter_.count >= limiter_.rate)
      return false;
    MACWOLItem& item = table_[scan_];
    if (!item.pending) {
      ++scan_;
      continue;
    }
    item.pending = false;
    --pendingCount_;
    item.sent = true;
    ++limiter_.count;
    limiter_.lastActivity = now;
    log.Log("Send magic packet", item);
    out = BroadcastCommand{item.key, broadcast_, password_};
    return true;
  }
  return false;
}

bool WOLActivity::CleanupIfQuiet(wol::Clock::time_point now, std::chrono::nanoseconds quiet,
                                 const WOLActivityLogger& log) {
  if (used_ == 0 || now - limiter_.lastActivity <= quiet)
    return false;
  used_ = 0;
  pendingCount_ = 0;
  limiter_.delayed = false;
  limiter_.lastActivity = now;
  limiter_.count = 0;
  log.Log("Inactivity timer cleanup.");
  return true;
}

void WOLActivity::ClampLastActivity(wol::Clock::time_point now) {
  if (limiter_.lastActivity > now)
    limiter_.lastActivity = now;
}

bool WOLActivity::NextWindow(wol::Clock::time_point now) {
  if (!lastTick_ || *lastTick_ > now)
    lastTick_ = now;
  if (now - *lastTick_ <= limiter_.tick)
    return false;
  lastTick_ = now;
  limiter_.count = limiter_.count > limiter_.decrement ? limiter_.count - limiter_.decrement : 0;
  scan_ = 0;
  return true;
}

void WOLActivity::Step(wol::Clock::time_point now, const WOLActivityLogger& log, const Send& send,
                       const std::function<bool()>& readAgain) {
  if (!on_)
    return;
  CleanupIfQuiet(now, wol::kEmptyListInterval, log);
  if (!NextWindow(now))
    return;
  BroadcastCommand command;
  while (on_ && MoreWork(now, log, command)) {
    try {
      send(command);
    } catch (const BroadcastWOLError& e) {
      log.Log(std::string(e.what()) + " (error code = " + std::to_string(e.Code()) + ")");
    } catch (...) {
      log.Log("Unknown error broadcasting WOL message");
    }
    if (readAgain && !readAgain())
      return;
  }
}

std::vector<std::uint8_t> MagicDatagram(std::uint64_t key,
                                        const std::array<std::uint8_t, 8>& password) {
  std::vector<std::uint8_t> d{'O', 'R', 'V', 'W', 'o', 'l'};
  d.reserve(6 + 6 + 16 * 6 + password.size());
  d.insert(d.end(), 6, 0xFF);
  for (int copy = 0; copy < 16; ++copy)
    for (int shift = 40; shift >= 0; shift -= 8)
      d.push_back(static_cast<std::uint8_t>(key >> shift));
  if (password[0] != 0)
    d.insert(d.end(), password.begin(), password.end());
  for (char c : {'D', 'O', 'N', 'E'})
    d.push_back(static_cast<std::uint8_t>(c));
  return d;
}

void SendBroadcastDatagram(std::uint16_t port, const IPAddressUnified& address,
                           const std::vector<std::uint8_t>& bytes, const char* const texts[3]) {
  UnifiedSockAddr to{};
  socklen_t length = 0;
  int family = AF_INET;
  if (address.isIPv6) {
    family = AF_INET6;
    to.ipv6.sin6_family = AF_INET6;
    to.ipv6.sin6_port = htons(port);
    std::memcpy(&to.ipv6.sin6_addr, address.bytes, 16);
    length = sizeof to.ipv6;
  } else {
    to.ipv4.sin_family = AF_INET;
    to.ipv4.sin_port = htons(port);
    std::memcpy(&to.ipv4.sin_addr, address.bytes + 12, 4);
    length = sizeof to.ipv4;
  }
  const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd == -1)
    throw BroadcastWOLError(texts[0], errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  const int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
    throw BroadcastWOLError(texts[1], errno);
  const ssize_t sent = ::sendto(fd, bytes.data(), bytes.size(), 0, &to.generic, length);
  if (sent == -1)
    throw BroadcastWOLError(texts[2], errno);
  if (static_cast<std::size_t>(sent) != bytes.size())
    throw BroadcastWOLError(texts[2], 0);
}

void BroadcastWOLMessage(std::uint16_t port, const BroadcastCommand& command) {
  static const char* const kTexts[3] = {"BroadcastWOLMessage: cannot create socket",
                                        "BroadcastWOLMessage: cannot set broadcast option",
                                        "BroadcastWOLMessage: cannot send message"};
  SendBroadcastDatagram(port, command.broadcast, MagicDatagram(command.key, command.password),
                        kTexts);
}

}  // namespace orv::notify
