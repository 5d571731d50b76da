// A message as the peer of the agent-to-agent channel would send it, read as the agent's
// thread reads one after decryption: the header, then the handshake request or the answer.
//
// Checks:
// - a header is only read from at least 36 bytes and never claims more than were given;
// - a handshake request that reads without error writes back to exactly its payload, and
//   its signed part ends where the signature length begins;
// - an answer's text never runs past the payload, and writes back to its first bytes;
// - the capability names and the quarantine mode of any text are read without fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "actions/queries/a2a_messages.h"
#include "fuzz/fuzz_support.h"

using namespace orv::queries;

namespace {

void Half(std::string& out, std::size_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}

std::string Rewrite(const A2AHandshakeRequest& r) {
  std::string p = "a2am";
  Half(p, r.lowestVersion);
  Half(p, r.highestVersion);
  for (int i = 0; i < 8; ++i)
    p.push_back(static_cast<char>((r.nonce >> (8 * i)) & 0xff));
  Half(p, r.capabilityMask);
  Half(p, r.alternativeHighest);
  for (const std::string* f : {&r.capabilities, &r.product, &r.clientId}) {
    Half(p, f->size());
    p += *f;
  }
  fuzz::Check(p.size() == r.signedLength, "signed part ends elsewhere", std::to_string(p.size()),
              std::to_string(r.signedLength));
  Half(p, r.signature.size());
  return p + r.signature + r.certificates;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const auto header = ReadA2AHeader(bytes);
  if (header) {
    fuzz::Check(size >= kA2AShortestMessage && header->length >= kA2AShortestMessage &&
                    header->length <= size,
                "a header outside the bytes", std::to_string(header->length), std::to_string(size));
    (void)CheckA2AReceived(*header, header->sequence);
  }
  // The payload as the thread would hand it on, or all bytes when no header was read.
  const std::string_view payload =
      header ? bytes.substr(kA2AHeaderSize, header->length - kA2AHeaderSize) : bytes;

  const A2AHandshakeRequest request = ReadA2AHandshakeRequest(payload);
  if (request.error.empty()) {
    const std::string again = Rewrite(request);
    fuzz::Check(again == payload, "a handshake request reads back otherwise", again,
                std::string(payload));
    (void)NegotiateA2AVersions(request);
    (void)ParseA2ACapabilities(request.capabilities);
  }

  if (const auto answer = ReadA2AAnswer(payload)) {
    fuzz::Check(answer->text.size() + 8 <= payload.size(), "answer text past the payload",
                std::to_string(answer->text.size()), std::to_string(payload.size()));
    fuzz::Check(payload.substr(8, answer->text.size()) == answer->text, "answer text moved",
                answer->text, std::string(payload));
    (void)ParseQuarantineText(answer->text);
  }
  (void)ParseA2ACapabilities(payload);
  return 0;
}
