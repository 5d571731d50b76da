#pragma once
// The security of the agent-to-agent channel as pure code: the handshake in which the peer
// (the co-installed endpoint-security agent) proves who it is and receives a session key,
// and the sealing and opening of every message after it. The thread that would carry these
// messages calls these functions; on this platform no transport exists, so nothing in the
// agent calls them yet.
//
// Trust material (A2ATrustMaterial): the trusted store (the deployment's root, registrar and
// owner certificates of the action-site masthead's signers under the built-in 4096-bit
// root), the agent's private key (may be empty: the response then goes unsigned) and the
// agent's certificate chain as PEM text. LoadA2ATrustMaterial builds it from the masthead
// file and the key-storage folder.
//
// PerformA2AHandshake(payload, trust, log) checks a handshake request, in this order, and
// logs each step as the channel's diagnostic lines ("A2AThread: ..."):
//   - the request's fields (a2a_messages.h) and the interface versions (2 must be in range);
//   - the peer's PEM certificates: the last is the leaf, a "Client ID:" certificate (then
//     the one before it is the product certificate) or a "Client Product Certificate:" one;
//   - the leaf's chain, verified against the trusted store with the built-in root and the
//     peer's other certificates as untrusted helpers, the system's issuer check, then the
//     revocation store; a certificate of the peer must be valid now (only the deployment's
//     own certificates, which sign content that outlives them, keep the time rule of
//     trust/signatures/verified_chain.h); a leaf that carries a key usage must allow
//     digital signatures and key encipherment, which the handshake uses it for;
//   - the names: the client id and the product name the certificates carry after their
//     prefixes must equal the request's exactly;
//   - the request's signature: PKCS #1 v1.5 with the leaf's RSA key over a DigestInfo that
//     names the X.500 RSA algorithm (2.5.8.1.1, NULL parameter) and carries the signed bytes
//     themselves as its digest;
//   - then a fresh 32-byte session key, encrypted to the leaf's key (PKCS #1 v1.5), and the
//     response payload: versions, the encrypted key, the agent's signature (the same
//     DigestInfo form over the SHA-256 digest of what precedes it; length 0 without a key)
//     and the agent's chain.
// Every failure gives ok false with the failing step's line logged last; nothing throws.
//
// Sealing and opening (A2AChannelState: the session key while a session is active, and the
// two sequence counters, which restart at 0 with every connection):
//   SealA2AMessage(state, type, payload)   the whole message: header with the magic, the
//                        next send sequence and the type; bytes 20 on encrypted with
//                        AES-256-CBC under the session key and a fresh random IV (at offset
//                        4) while a session is active, else plaintext with a zero IV. A
//                        protected part shorter than one cipher block cannot be sealed (the
//                        peer's cipher gives nothing for it either), and the handshake
//                        response is always plaintext (SealA2AHandshakeResponse)
//   OpenA2AMessage(state, bytes)           the reverse for a received message: the length
//                        field within the bytes, decryption (a wrong key, damaged cipher text
//                        or bad padding fails), the magic, and the sequence number, which
//                        must be one more than the last received (so a replayed or reordered
//                        message is refused); the counter moves only for a message that
//                        passes
// The cipher text carries no integrity check of its own (the peer's format has none): damage
// outside the last block and the block holding the magic can go unnoticed by these checks,
// and the handshake's signatures are what authenticate the peer.
//
// Threads: no shared state; each call works on its arguments (the channel's one thread).
//
// Example:
//   A2AChannelState channel;
//   A2AHandshakeResult hs = PerformA2AHandshake(payload, trust, log);
//   if (hs.ok) {
//     write(SealA2AHandshakeResponse(channel, hs.response));
//     channel.Activate(hs.sessionKey);
//   }
//   A2AOpened in = OpenA2AMessage(channel, received);    // in.error empty: in.payload

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "actions/queries/a2a_messages.h"
#include "trust/crypto/keys.h"
#include "trust/crypto/x509_store.h"
#include "foundation/files/file_location.h"
#include "trust/signatures/revocation_store.h"

namespace orv::queries {

using A2ALog = std::function<void(const std::string& line)>;
using A2ASessionKey = std::array<std::uint8_t, 32>;

struct A2ATrustMaterial {
  crypto::AutoX509_STORE trusted;
  crypto::AutoEVP_PKEY privateKey;
  std::string chain;
};

// An empty trusted store with the channel's time rule (above) as its verify callback.
crypto::AutoX509_STORE NewA2ATrustedStore();

// The channel's verify callback: time errors pass only for certificates the store holds.
extern "C" int A2AIgnoreTimeErrorsOfTrustedCertificates(int ok, X509_STORE_CTX* context);

// Builds the trust material: the store from the masthead's signers under the built-in
// 4096-bit root, the chain text from "__ClientCertificate.crt" and
// "__ClientCACertificate.crt" of the key-storage folder followed by every certificate of
// such a signer's chain but its root (the last qualifying signer wins), and the key from
// "__ClientKey.pvk". A failure of the store logs "A2AThread: Failed to set up trusted
// certificate store" and keeps the previous material; a failure of the key logs "A2AThread:
// Failed to read private key from {file}" and keeps the previous key. false after either.
bool LoadA2ATrustMaterial(const files::FileLocation& masthead,
                          const files::FileLocation& keyStorage, A2ATrustMaterial& trust,
                          const A2ALog& log);

struct A2AHandshakeResult {
  bool ok = false;
  A2AHandshakeRequest request;
  A2AVersionRange range;
  A2ACapabilities capabilities;
  A2ASessionKey sessionKey{};
  std::string response;  // the response payload (type 4)
};

A2AHandshakeResult PerformA2AHandshake(
    std::string_view payload, const A2ATrustMaterial& trust, const A2ALog& log,
    const signatures::X509RevocationStore& revocations = signatures::X509RevocationStore::The());

// The DigestInfo both sides sign: SEQUENCE { SEQUENCE { 2.5.8.1.1, NULL }, OCTET STRING }.
std::string A2ADigestInfo(std::string_view digest);

struct A2AChannelState {
  bool active = false;
  A2ASessionKey key{};
  std::uint32_t sendSequence = 0;
  std::uint32_t receiveSequence = 0;

  void Activate(const A2ASessionKey& sessionKey) {
    key = sessionKey;
    active = true;
  }
  // A new connection: no session, counters from 0, the key wiped.
  void Reset() { *this = A2AChannelState(); }
};

// The whole message, or nullopt with the failure's log line in `error` (empty for a type
// that is not sent: only notices of kinds 1 to 5 and pass-through commands are).
std::optional<std::string> SealA2AMessage(A2AChannelState& state, std::uint32_t type,
                                          std::string_view payload, std::string& error);
std::string SealA2AHandshakeResponse(A2AChannelState& state, std::string_view payload);

struct A2AOpened {
  A2AHeader header;
  std::string payload;
  std::string error;  // empty when the message passed
};

A2AOpened OpenA2AMessage(A2AChannelState& state, std::string_view bytes);

}  // namespace orv::queries
