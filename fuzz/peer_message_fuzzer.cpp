// Peer cache datagrams: any bytes through the framing and the payload reader; a payload read
// as valid always names a digest, and a datagram built from it parses back the same.
#include <cstdint>
#include <cstdlib>

#include "actions/peercache/peer_message.h"
#include "trust/crypto/startup.h"

using namespace orv::peercache;
using namespace orv::crypto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool crypto = (InitializeOpenSSL(false), true);
  (void)crypto;
  auto datagram = ParsePeerDatagram(data, size);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  UDPPeerMessagePayload p = ReadPeerMessage(datagram ? std::string_view(datagram->payload) : text);
  if (p.m_valid) {
    if (!IsPeerFileDigest(p.m_hash))
      std::abort();
    auto built =
        BuildPeerDatagram(datagram ? datagram->command : 1,
                          BuildPeerPayload(p.m_hash, p.m_priority, p.m_clientId, p.m_deploymentId));
    if (!built)
      std::abort();
    auto again = ParsePeerDatagram(built->data(), built->size());
    if (!again)
      std::abort();
    UDPPeerMessagePayload q = ReadPeerMessage(again->payload);
    if (!q.m_valid || q.m_hash != p.m_hash || q.m_clientId != p.m_clientId ||
        q.m_priority != p.m_priority || q.m_deploymentId != p.m_deploymentId)
      std::abort();
  }
  return 0;
}
