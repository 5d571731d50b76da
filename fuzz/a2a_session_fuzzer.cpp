// What the peer of the agent-to-agent channel sends, handled as the agent would: any bytes
// opened as a received message (plaintext before a session, AES-256-CBC under a fixed key in
// one), and any bytes checked as a handshake request against a store holding the built-in
// root, which reads the PEM certificates the request carries.
//
// Checks:
// - an opened message's payload lies within the bytes and the receive counter moves only
//   for a message that opened, to the sequence number it carried;
// - a handshake of arbitrary bytes never succeeds (nothing here holds a key the built-in
//   root certified), logs its failing step last, and gives no response.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "actions/queries/a2a_session.h"
#include "trust/crypto/startup.h"
#include "fuzz/fuzz_support.h"
#include "trust/signatures/builtin_certificates.h"

using namespace orv::queries;
using namespace orv::crypto;
using namespace orv::signatures;

namespace {

const A2ATrustMaterial& Trust() {
  static const A2ATrustMaterial* trust = [] {
    InitializeOpenSSL(false);
    auto* t = new A2ATrustMaterial;
    t->trusted = NewA2ATrustedStore();
    AddToX509_STOREIfNecessary(t->trusted, Velkor4096Certificate());
    return t;
  }();
  return *trust;
}

void Open(A2AChannelState state, std::string_view bytes) {
  const std::uint32_t before = state.receiveSequence;
  const A2AOpened o = OpenA2AMessage(state, bytes);
  if (o.error.empty()) {
    fuzz::Check(o.payload.size() + kA2AHeaderSize <= bytes.size() + 16, "payload past the bytes",
                std::to_string(o.payload.size()), std::to_string(bytes.size()));
    fuzz::Check(state.receiveSequence == o.header.sequence, "counter not at the message",
                std::to_string(state.receiveSequence), std::to_string(o.header.sequence));
  } else {
    fuzz::Check(state.receiveSequence == before, "counter moved for a refused message",
                std::to_string(state.receiveSequence), std::to_string(before));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const A2ATrustMaterial& trust = Trust();

  A2AChannelState plain;
  Open(plain, bytes);
  A2AChannelState session;
  A2ASessionKey key;
  for (std::size_t i = 0; i < key.size(); ++i)
    key[i] = static_cast<std::uint8_t>(i * 13 + 5);
  session.Activate(key);
  session.receiveSequence = size ? data[0] : 0;
  Open(session, bytes);

  std::string last;
  X509RevocationStore revocations(4);
  const A2AHandshakeResult r = PerformA2AHandshake(
      bytes, trust, [&](const std::string& line) { last = line; }, revocations);
  fuzz::Check(!r.ok && r.response.empty(), "a handshake of unknown bytes passed", last,
              std::to_string(r.response.size()));
  fuzz::Check(!last.empty(), "a refused handshake named no step", last, "");
  return 0;
}
