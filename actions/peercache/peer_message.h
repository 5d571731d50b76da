#pragma once

// The datagrams that agents of one subnet exchange about files of the peer download cache.
//
// Layout (integers big-endian, unsigned 32-bit):
//   "ORVXK" | message id | 29 | L1 | L2 | command text (L1) | payload (L2) | "DONE"
// The command text is the command number in decimal without sign or leading zeros; the
// payload is "{hash},{priority},{clientId},{deploymentId},". The whole datagram fits in
// 512 bytes; a larger one is never built.
//
// A file is named by its digest: lower- or upper-case hex of a sha1 (40) or sha256 (64)
// digest. Anything else (a path, a short or long text) makes the payload invalid, so a
// peer can never make this agent look up or announce a file outside its cache folder.
//
// Example:
//   auto datagram = BuildPeerDatagram(RequestEligibility, BuildPeerPayload(hash, 100, 7, 42));
//   auto parsed = ParsePeerDatagram(datagram->data(), datagram->size());
//   UDPPeerMessagePayload p = ReadPeerMessage(parsed->payload);   // p.m_valid

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::peercache {

enum KestrinTargetRequestStatus : std::uint32_t {
  RequestEligibility = 1,
  RequestWaitingRemote = 2,
  RequestDownloading = 3,
  RequestAvailable = 4,
};

inline constexpr std::size_t kPeerDatagramCapacity = 512;
inline constexpr std::size_t kPeerPayloadLimit = 384;  // bytes of payload handed on
inline constexpr std::uint32_t kPeerCommandId = 29;

struct UDPPeerMessagePayload {
  std::string m_hash;
  std::uint32_t m_priority = 0;
  std::uint64_t m_clientId = 0;
  std::uint32_t m_deploymentId = 0;
  bool m_valid = false;
};

// Hex of a sha1 or sha256 digest.
bool IsPeerFileDigest(std::string_view text);
// Hex of the digest length of the named algorithm ("sha1", "sha256", any case).
bool IsDigestOfAlgorithm(std::string_view text, std::string_view algorithm);

std::string BuildPeerPayload(std::string_view hash, std::uint32_t priority, std::uint64_t clientId,
                             std::uint32_t deploymentId);

// Invalid (empty hash, zeros) unless hash, priority and client id each end with a comma,
// the numbers parse and the hash is a digest. A missing or bad deployment id reads as 0.
UDPPeerMessagePayload ReadPeerMessage(std::string_view payload);

// Empty when the datagram would not fit in kPeerDatagramCapacity bytes.
std::optional<std::vector<std::uint8_t>> BuildPeerDatagram(std::uint32_t command,
                                                           std::string_view payload);

struct PeerDatagram {
  std::uint32_t command = 0;
  std::string payload;  // at most kPeerPayloadLimit bytes
};
// The command and payload of a well-formed datagram: tag, command id, lengths that add up
// exactly to the datagram, a decimal command text and the trailer; empty otherwise.
std::optional<PeerDatagram> ParsePeerDatagram(const std::uint8_t* data, std::size_t size);

}  // namespace orv::peercache
