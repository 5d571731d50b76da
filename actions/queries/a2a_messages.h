#pragma once
// The messages of the agent-to-agent channel as pure code: the 32-byte header, the peer's
// handshake request, the version range the agent agrees to, the capability string, the
// peer's answers and the quarantine text they carry, and the handshake response payload.
// Nothing here touches a transport (none exists on this platform); the thread that would
// carry these messages calls these readers on the bytes it receives.
//
//   ReadA2AHeader(bytes)          the header of a received message; nullopt when the bytes
//                                 are shorter than a header plus one cipher block (36) or
//                                 than the length the header gives
//   CheckA2AReceived(h, seq)      the magic and the sequence number (one more than the last
//                                 received); the failure's log text, or empty
//   WriteA2AHeader(h, out)        the 32 header bytes at the start of out (at least 32)
//   IsA2ASendable(type, payload)  whether a queued message of that type may be sent: notices
//                                 (1, 2) of kinds 1 to 5 and pass-through commands (11, 12)
//   ReadA2AHandshakeRequest(p)    the request fields, every length checked against the
//                                 payload; the failure's log text in `error`
//   NegotiateA2AVersions(req)     the agreed range: lowest at least 2, highest at most 2
//   ParseA2ACapabilities(text)    the names of the second "!" field, trimmed and lowercased
//   ReadA2AAnswer(p)              a type 11 or 12 payload: result and text, the text's
//                                 length checked against the payload
//   ParseQuarantineText(text)     0 "off", 1 "velkor" or 2 "all" when exactly one occurs
//   AppendA2AHandshakeResponse    the response payload: versions, encrypted key, signature,
//                                 certificate chain; false when a length cannot be encoded
//
// Integers are little-endian, as the peer on x86-64 writes them.
//
// Threads: any; no state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::queries {

constexpr std::uint32_t kA2AMagic = 0xbf0770bf;
constexpr std::size_t kA2AHeaderSize = 32;
// A header plus the smallest encrypted block of the protected part.
constexpr std::size_t kA2AShortestMessage = 36;
// Bytes 20 on (magic, sequence, type, payload) are what the session key protects.
constexpr std::size_t kA2AProtectedOffset = 20;

enum A2AMessageType : std::uint32_t {
  kA2AChangeNotice = 1,
  kA2ASeedNotice = 2,
  kA2AHandshakeRequest = 3,
  kA2AHandshakeResponse = 4,
  kA2AQuarantineRequest = 5,
  kA2ASyncRemediationRequest = 9,
  kA2APassthroughAnswered = 11,
  kA2APassthroughUnanswered = 12,
};

struct A2AHeader {
  std::uint32_t length = 0;
  std::uint8_t iv[16] = {};
  std::uint32_t magic = 0;
  std::uint32_t sequence = 0;
  std::uint32_t type = 0;
};

std::optional<A2AHeader> ReadA2AHeader(std::string_view bytes);
std::string CheckA2AReceived(const A2AHeader& header, std::uint32_t lastReceived);
void WriteA2AHeader(const A2AHeader& header, std::uint8_t* out);
bool IsA2ASendable(std::uint32_t type, std::string_view payload);

struct A2AHandshakeRequest {
  std::uint16_t lowestVersion = 0;
  std::uint16_t highestVersion = 0;
  std::uint16_t alternativeHighest = 0;
  std::uint64_t nonce = 0;
  std::uint16_t capabilityMask = 0;
  std::string capabilities;
  std::string product;
  std::string clientId;
  // The bytes the peer signed: every field before the signature length.
  std::size_t signedLength = 0;
  std::string signature;
  std::string certificates;
  std::string error;
};

A2AHandshakeRequest ReadA2AHandshakeRequest(std::string_view payload);

struct A2AVersionRange {
  std::uint16_t lowest = 0;
  std::uint16_t highest = 0;
  bool acceptable = false;
};

A2AVersionRange NegotiateA2AVersions(const A2AHandshakeRequest& request);

struct A2ACapabilities {
  std::vector<std::string> names;
  bool quarantineCapable = false;
  bool given = false;
};

A2ACapabilities ParseA2ACapabilities(std::string_view text);

struct A2AAnswer {
  std::int32_t result = 0;
  std::string text;
};

std::optional<A2AAnswer> ReadA2AAnswer(std::string_view payload);
std::optional<std::uint32_t> ParseQuarantineText(std::string_view text);

bool AppendA2AHandshakeResponse(const A2AVersionRange& range, std::string_view encryptedKey,
                                std::string_view signature, std::string_view chain,
                                std::string& payload);

}  // namespace orv::queries
