#include "exchange/notify/notification_format.h"

#include <algorithm>
#include <cstring>

using namespace orv::control;
using namespace orv::base;

namespace orv::notify {

namespace {

constexpr unsigned char kTrailer[4] = {'D', 'O', 'N', 'E'};
// Command ids of the short kind at or above this are not commands of this agent.
constexpr std::uint32_t kShortKindIdLimit = 30;

std::uint32_t Be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

bool TagIs(ConstData m, const char* tag) {
  return m.Length() >= 5 && std::memcmp(m.Start(), tag, 5) == 0;
}

bool EndsWithTrailer(ConstData m) {
  return m.Length() >= 4 && std::memcmp(m.End() - 4, kTrailer, 4) == 0;
}

// Fixed-length kind: exactly trailerAt + 4 bytes, the trailer last.
bool FixedMatches(ConstData m, const char* tag, std::size_t trailerAt) {
  return TagIs(m, tag) && m.Length() == trailerAt + 4 && EndsWithTrailer(m);
}

// Variable-length kind: 21 header bytes, text, payload, trailer; the lengths add up exactly
// (in 64 bits, so no wrapped sum matches).
bool VariableMatches(ConstData m, const char* tag, std::uint32_t& textLength,
                     std::uint32_t& payloadLength) {
  if (!TagIs(m, tag) || m.Length() < 21 || !EndsWithTrailer(m))
    return false;
  textLength = Be32(m.Start() + 13);
  payloadLength = Be32(m.Start() + 17);
  return std::uint64_t{21} + textLength + payloadLength + 4 == m.Length();
}

CopiedUString<UTF8> TextOf(const unsigned char* p, std::size_t n) {
  return CopiedUString<UTF8>(UStringRef<UTF8>(p, p + n));
}

CopiedUString<UTF8> TextOf(const std::string& s) {
  return TextOf(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// A decimal numeral of ASCII digits that fits 32 bits.
std::optional<std::uint32_t> DecimalStatus(const unsigned char* p, std::size_t n) {
  if (n == 0)
    return std::nullopt;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9')
      return std::nullopt;
    v = v * 10 + (p[i] - '0');
    if (v > 0xFFFFFFFFu)
      return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

ControlCommand Command(std::uint32_t id, std::uint32_t first, std::uint32_t second,
                       std::uint32_t messageId) {
  return ControlCommand(static_cast<ClientCommandID>(id), first, second, messageId);
}

}  // namespace

bool DuplicateWindow::Seen(std::uint32_t id) {
  if (std::find(ids_.begin(), ids_.begin() + count_, id) != ids_.begin() + count_)
    return true;
  if (count_ == ids_.size()) {
    std::move(ids_.begin() + 1, ids_.end(), ids_.begin());
    --count_;
  }
  ids_[count_++] = id;
  return false;
}

std::optional<ControlCommand> DecodeNotification(ConstData m, const std::string& peerAddress,
                                                 DuplicateWindow& seen) {
  const unsigned char* b = m.Start();
  if (FixedMatches(m, "ORV10", 17)) {
    const std::uint32_t messageId = Be32(b + 5);
    if (seen.Seen(messageId))
      return std::nullopt;
    const std::uint32_t id = Be32(b + 9);
    if (id >= kShortKindIdLimit)
      return std::nullopt;
    ControlCommand c = Command(id, Be32(b + 13), 0, messageId);
    c.source = TextOf(std::string("UDP"));
    return c;
  }
  if (FixedMatches(m, "ORV11", 21)) {
    const std::uint32_t messageId = Be32(b + 5);
    if (seen.Seen(messageId))
      return std::nullopt;
    ControlCommand c = Command(Be32(b + 9), Be32(b + 13), Be32(b + 17), messageId);
    c.source = TextOf(std::string("UDP"));
    return c;
  }
  std::uint32_t textLength = 0;
  std::uint32_t payloadLength = 0;
  if (VariableMatches(m, "ORV13", textLength, payloadLength)) {
    const std::uint32_t messageId = Be32(b + 5);
    if (seen.Seen(messageId))
      return std::nullopt;
    const std::size_t kept = std::min<std::size_t>(payloadLength, ControlCommand::kPayloadSize);
    ControlCommand c =
        Command(Be32(b + 9), textLength, static_cast<std::uint32_t>(kept), messageId);
    c.source = TextOf(b + 21, textLength);
    c.SetPayload(b + 21 + textLength, kept);
    return c;
  }
  if (VariableMatches(m, "ORVXK", textLength, payloadLength)) {
    const auto status = DecimalStatus(b + 21, textLength);
    if (!status)
      return std::nullopt;
    const std::size_t kept = std::min<std::size_t>(payloadLength, ControlCommand::kPayloadSize);
    ControlCommand c = Command(Be32(b + 9), *status, static_cast<std::uint32_t>(kept), Be32(b + 5));
    c.source = TextOf(peerAddress);
    c.SetPayload(b + 21 + textLength, kept);
    return c;
  }
  return std::nullopt;
}

std::vector<std::vector<std::uint8_t>> StreamFramer::Feed(ConstData read) {
  std::vector<std::uint8_t> data(carry_);
  data.insert(data.end(), read.Start(), read.End());
  carry_.clear();
  std::vector<std::vector<std::uint8_t>> messages;
  std::size_t position = 0;
  while (data.size() >= 4 && position + 4 <= data.size()) {
    auto at = std::search(data.begin() + static_cast<std::ptrdiff_t>(position), data.end(),
                          std::begin(kTrailer), std::end(kTrailer));
    if (at == data.end())
      break;
    const std::size_t end = static_cast<std::size_t>(at - data.begin()) + 4;
    // A message longer than the datagram limit is no message of this format.
    if (end - position <= kNotificationMaxBytes)
      messages.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(position),
                            data.begin() + static_cast<std::ptrdiff_t>(end));
    position = end;
  }
  const std::size_t rest = data.size() - position;
  // A message may arrive in pieces however the relay's writes were cut; more than a
  // message's worth without a trailer is no message and is dropped.
  if (rest <= kNotificationMaxBytes)
    carry_.assign(data.begin() + static_cast<std::ptrdiff_t>(position), data.end());
  return messages;
}

}  // namespace orv::notify
