/*
 * Turns the bytes of agent-to-agent messages into checked structures and back, with no state kept
 * between calls. The local readers Word and Half do no bounds checks, so the functions that use
 * them prove the size first. The handshake reader walks its variable fields with one running
 * offset, and version negotiation and capability parsing then work on what it returns. Failures
 * come back as an empty optional, false or a log text.
 */
#include "actions/queries/a2a_messages.h"

#include <algorithm>
#include <cstring>

#include "foundation/base/text/text_ops.h"

namespace orv::queries {

using namespace orv::base;

namespace {

// Reads from the highest byte down, so the first byte ends up lowest. The cast to uint8_t stops a
// char of 0x80 or more from being sign-extended over the other bits. The caller must have shown
// that at + 4 bytes exist.
std::uint32_t Word(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

std::uint16_t Half(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) |
                                    (static_cast<std::uint8_t>(b[at + 1]) << 8));
}

void PutWord(std::uint8_t* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void AppendHalf(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}

std::string_view Trim(std::string_view s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const UStringRef<UTF8> trimmed = TrimAsciiWhitespace(UStringRef<UTF8>(p, p + s.size()));
  return std::string_view(reinterpret_cast<const char*>(trimmed.begin()), trimmed.SizeInUnits());
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Gives one more field than there are separators, so an empty input gives one empty field. The
// views point into the text of s and must not outlive it.
std::vector<std::string_view> Split(std::string_view s, char at) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t cut = s.find(at);
    fields.push_back(s.substr(0, cut));
    if (cut == std::string_view::npos)
      return fields;
    s.remove_prefix(cut + 1);
  }
}

// A signed 16-bit length at `at` and its bytes; false (and the reason) when the length is
// negative or its bytes run past the payload.
bool TakeCounted(std::string_view p, std::size_t& at, std::string& field, const char* invalid,
                 std::string& error) {
  if (p.size() < at + 2) {
    error = invalid;
    return false;
  }
  const auto length = static_cast<std::int16_t>(Half(p, at));
  at += 2;
  // The check above has shown that at is within the payload, so this subtraction cannot wrap. A
  // stored 0x8000 reads as -32768 and fails the first test.
  if (length < 0 || p.size() - at < static_cast<std::size_t>(length)) {
    error = invalid;
    return false;
  }
  field.assign(p.substr(at, static_cast<std::size_t>(length)));
  at += static_cast<std::size_t>(length);
  return true;
}

}  // namespace

std::optional<A2AHeader> ReadA2AHeader(std::string_view bytes) {
  if (bytes.size() < kA2AShortestMessage)
    return std::nullopt;
  A2AHeader h;
  h.length = Word(bytes, 0);
  if (h.length < kA2AShortestMessage || h.length > bytes.size())
    return std::nullopt;
  std::memcpy(h.iv, bytes.data() + 4, sizeof h.iv);
  // On an active channel these three words are still ciphertext; OpenA2AMessage replaces them
  // after decrypting.
  h.magic = Word(bytes, 20);
  h.sequence = Word(bytes, 24);
  h.type = Word(bytes, 28);
  return h;
}

std::string CheckA2AReceived(const A2AHeader& header, std::uint32_t lastReceived) {
  if (header.magic != kA2AMagic)
    return "A2AThread: tag mismatch on received msg from client";
  // Unsigned arithmetic wraps, so 0 is expected after 0xffffffff.
  const std::uint32_t expected = lastReceived + 1;
  if (header.sequence != expected)
    return "A2AThread: SeqNum mismatch. rx= " + std::to_string(header.sequence) +
           ", expected= " + std::to_string(expected) + ".";
  return {};
}

void WriteA2AHeader(const A2AHeader& header, std::uint8_t* out) {
  PutWord(out, header.length);
  std::memcpy(out + 4, header.iv, sizeof header.iv);
  PutWord(out + 20, header.magic);
  PutWord(out + 24, header.sequence);
  PutWord(out + 28, header.type);
}

bool IsA2ASendable(std::uint32_t type, std::string_view payload) {
  switch (type) {
    case kA2AChangeNotice:
    case kA2ASeedNotice: {
      if (payload.size() < 4)
        return false;
      const std::uint32_t kind = Word(payload, 0);
      return kind >= 1 && kind <= 5;
    }
    case kA2APassthroughAnswered:
    case kA2APassthroughUnanswered:
      return true;
    default:
      return false;
  }
}

A2AHandshakeRequest ReadA2AHandshakeRequest(std::string_view p) {
  A2AHandshakeRequest r;
  if (p.size() < 4 || p.substr(0, 4) != "a2am") {
    r.error = "A2AThread: handshake magic check failure";
    return r;
  }
  // 22 is the 20 fixed bytes plus the capability length, so the fixed reads below stay within the
  // payload.
  if (p.size() < 22) {
    r.error = "A2AThread: invalid capability string";
    return r;
  }
  r.lowestVersion = Half(p, 4);
  r.highestVersion = Half(p, 6);
  r.nonce = Word(p, 8) | (static_cast<std::uint64_t>(Word(p, 12)) << 32);
  r.capabilityMask = Half(p, 16);
  r.alternativeHighest = Half(p, 18);
  std::size_t at = 20;
  // The order matters: each call moves at on to the next length field, and the first failure stops
  // the chain with its text in r.error and the earlier fields filled.
  if (!TakeCounted(p, at, r.capabilities, "A2AThread: invalid capability string", r.error) ||
      !TakeCounted(p, at, r.product, "A2AThread: invalid product id", r.error) ||
      !TakeCounted(p, at, r.clientId, "A2AThread: invalid client id", r.error))
    return r;
  r.signedLength = at;
  if (!TakeCounted(p, at, r.signature, "A2AThread: invalid signature length", r.error))
    return r;
  // The other fields are already set when this error is given; PerformA2AHandshake relies on that
  // to do its version check and logging first.
  if (at >= p.size()) {
    r.error = "A2AThread: invalid BIO length";
    return r;
  }
  r.certificates.assign(p.substr(at));
  return r;
}

// A request of 1 to 3 gives 2 to 2. One with both highest fields zero counts as highest 1, which
// gives 2 to 1 and is not acceptable.
A2AVersionRange NegotiateA2AVersions(const A2AHandshakeRequest& request) {
  std::uint16_t highest = request.highestVersion;
  if (highest == 0)
    highest = request.alternativeHighest;
  if (highest == 0)
    highest = 1;
  A2AVersionRange range;
  range.lowest = std::max<std::uint16_t>(request.lowestVersion, 2);
  range.highest = std::min<std::uint16_t>(highest, 2);
  range.acceptable = range.lowest <= range.highest;
  return range;
}

A2ACapabilities ParseA2ACapabilities(std::string_view text) {
  A2ACapabilities caps;
  if (text.empty())
    return caps;
  const std::vector<std::string_view> fields = Split(text, '!');
  // Text without a "!" still counts as given but yields no names. In "a!b,c!d" the names are b and
  // c.
  if (fields.size() > 1)
    for (std::string_view name : Split(Trim(fields[1]), ','))
      caps.names.push_back(Lower(Trim(name)));
  caps.quarantineCapable =
      std::find(caps.names.begin(), caps.names.end(), "quarantine") != caps.names.end();
  caps.given = true;
  return caps;
}

std::optional<A2AAnswer> ReadA2AAnswer(std::string_view p) {
  if (p.size() < 8)
    return std::nullopt;
  A2AAnswer a;
  a.result = static_cast<std::int32_t>(Word(p, 0));
  const std::uint32_t length = Word(p, 4);
  // Compared with what is left after the eight fixed bytes, so a length of 0xffffffff is refused
  // without an addition that could overflow. Bytes after the text are ignored.
  if (p.size() - 8 < length)
    return std::nullopt;
  a.text.assign(p.substr(8, length));
  return a;
}

std::optional<std::uint32_t> ParseQuarantineText(std::string_view text) {
  const std::string lower = Lower(text);
  static constexpr std::string_view words[] = {"off", "velkor", "all"};
  std::optional<std::uint32_t> mode;
  for (std::uint32_t i = 0; i < 3; ++i) {
    // A word matches anywhere in the text, so "official" counts as "off". A second word found
    // makes the text ambiguous and gives no mode.
    if (lower.find(words[i]) == std::string::npos)
      continue;
    if (mode)
      return std::nullopt;
    mode = i;
  }
  return mode;
}

bool AppendA2AHandshakeResponse(const A2AVersionRange& range, std::string_view encryptedKey,
                                std::string_view signature, std::string_view chain,
                                std::string& payload) {
  // 32767 is the largest length a signed 16-bit field can hold. Checking before the first append
  // leaves payload untouched on refusal. The chain needs no length because it runs to the end.
  if (encryptedKey.empty() || encryptedKey.size() > 32767 || signature.size() > 32767)
    return false;
  AppendHalf(payload, range.lowest);
  AppendHalf(payload, range.highest);
  AppendHalf(payload, static_cast<std::uint16_t>(encryptedKey.size()));
  payload.append(encryptedKey);
  AppendHalf(payload, static_cast<std::uint16_t>(signature.size()));
  payload.append(signature);
  payload.append(chain);
  return true;
}

}  // namespace orv::queries
