/*
 * Converts between message fields and datagram bytes in two layers: the payload functions handle
 * the comma-separated text, the datagram functions the binary frame around it. ParsePeerDatagram
 * does not look inside the payload, so a caller must still pass it to ReadPeerMessage and test
 * m_valid. No state is kept between calls, and results own their bytes.
 */
#include "actions/peercache/peer_message.h"

#include <array>
#include <charconv>
#include <cstring>

#include "trust/crypto/random.h"

namespace orv::peercache {

using namespace orv::crypto;

namespace {

constexpr char kTag[] = "ORVXK";
constexpr char kTrailer[] = "DONE";
// The 5-byte tag and four 32-bit fields: 5 + 4 * 4 = 21.
constexpr std::size_t kHeadSize = 21;

// True for an empty text, so callers check the length as well.
bool IsHex(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
      return false;
  return true;
}

// Only a is lowered; b must already be in lower case.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] + 32) : a[i];
    if (x != b[i])
      return false;
  }
  return true;
}

// The text up to the next comma; false when no comma is left.
bool NextKey(std::string_view& rest, std::string_view& key) {
  // Without a comma both views stay unchanged, so a last field that is not ended by one is
  // refused.
  std::size_t comma = rest.find(',');
  if (comma == std::string_view::npos)
    return false;
  key = rest.substr(0, comma);
  rest.remove_prefix(comma + 1);
  return true;
}

// The whole text must be digits that fit T: "+5", "5 " and, for 32 bits, "4294967296" all fail.
template <class T>
bool ParseDecimal(std::string_view text, T& value) {
  if (text.empty())
    return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

void PutBig32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}

std::uint32_t GetBig32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         std::uint32_t(p[3]);
}

}  // namespace

bool IsPeerFileDigest(std::string_view text) {
  return (text.size() == 40 || text.size() == 64) && IsHex(text);
}

bool IsDigestOfAlgorithm(std::string_view text, std::string_view algorithm) {
  // Stays 0 for an unknown algorithm, which then refuses every text, the empty one included.
  std::size_t expected = 0;
  if (EqualsNoCase(algorithm, "sha1"))
    expected = 40;
  else if (EqualsNoCase(algorithm, "sha256"))
    expected = 64;
  return expected != 0 && text.size() == expected && IsHex(text);
}

// The hash is not checked here; the reader does that. The final comma is needed, because NextKey
// accepts only fields that end with one.
std::string BuildPeerPayload(std::string_view hash, std::uint32_t priority, std::uint64_t clientId,
                             std::uint32_t deploymentId) {
  std::string s(hash);
  s += ',';
  s += std::to_string(priority);
  s += ',';
  s += std::to_string(clientId);
  s += ',';
  s += std::to_string(deploymentId);
  s += ',';
  return s;
}

UDPPeerMessagePayload ReadPeerMessage(std::string_view payload) {
  UDPPeerMessagePayload result;
  std::string_view rest = payload, hash, priority, clientId;
  if (!NextKey(rest, hash) || !NextKey(rest, priority) || !NextKey(rest, clientId))
    return result;
  // Filled step by step; on failure the untouched result is returned, so no half-read values get
  // out.
  UDPPeerMessagePayload parsed;
  if (!IsPeerFileDigest(hash) || !ParseDecimal(priority, parsed.m_priority) ||
      !ParseDecimal(clientId, parsed.m_clientId))
    return result;
  std::string_view deployment;
  // The reset matters for a text such as "42x", where the parser has already stored 42 before the
  // check fails.
  if (!NextKey(rest, deployment) || !ParseDecimal(deployment, parsed.m_deploymentId))
    parsed.m_deploymentId = 0;
  parsed.m_hash.assign(hash);
  parsed.m_valid = true;
  return parsed;
}

std::optional<std::vector<std::uint8_t>> BuildPeerDatagram(std::uint32_t command,
                                                           std::string_view payload) {
  std::string commandText = std::to_string(command);
  std::size_t total = kHeadSize + commandText.size() + payload.size() + 4;
  if (total > kPeerDatagramCapacity)
    return std::nullopt;
  std::array<std::uint8_t, kPeerDatagramCapacity> buffer{};
  std::uint8_t* p = buffer.data();
  std::memcpy(p, kTag, 5);
  // A random message id; ParsePeerDatagram does not check it.
  PutBig32(p + 5, SecureRandom32());
  PutBig32(p + 9, kPeerCommandId);
  PutBig32(p + 13, std::uint32_t(commandText.size()));
  PutBig32(p + 17, std::uint32_t(payload.size()));
  p += kHeadSize;
  std::memcpy(p, commandText.data(), commandText.size());
  p += commandText.size();
  if (!payload.empty())
    std::memcpy(p, payload.data(), payload.size());
  p += payload.size();
  std::memcpy(p, kTrailer, 4);
  return std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + total);
}

std::optional<PeerDatagram> ParsePeerDatagram(const std::uint8_t* data, std::size_t size) {
  // The size test comes first, so the reads at fixed offsets stay inside the data.
  if (size < kHeadSize + 4 || size > kPeerDatagramCapacity || std::memcmp(data, kTag, 5) != 0 ||
      GetBig32(data + 9) != kPeerCommandId)
    return std::nullopt;
  // Held in 64 bits so that two large lengths cannot wrap round to the real size.
  std::uint64_t l1 = GetBig32(data + 13), l2 = GetBig32(data + 17);
  // Ten digits are enough for the largest 32-bit command, 4294967295.
  if (kHeadSize + l1 + l2 + 4 != size || l1 == 0 || l1 > 10)
    return std::nullopt;
  std::string_view commandText(reinterpret_cast<const char*>(data + kHeadSize), l1);
  if (commandText.size() > 1 && commandText[0] == '0')
    return std::nullopt;
  PeerDatagram result;
  if (!ParseDecimal(commandText, result.command))
    return std::nullopt;
  if (std::memcmp(data + size - 4, kTrailer, 4) != 0)
    return std::nullopt;
  const char* payload = reinterpret_cast<const char*>(data + kHeadSize + l1);
  // A frame of 512 bytes can carry 486 bytes of payload; what exceeds 384 is cut off, not refused.
  result.payload.assign(payload, std::size_t(l2 < kPeerPayloadLimit ? l2 : kPeerPayloadLimit));
  return result;
}

}  // namespace orv::peercache
