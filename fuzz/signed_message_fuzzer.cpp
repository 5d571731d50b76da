// S/MIME signed messages as they arrive from outside, read by the signed-message reader: the
// content it passes on, the signatures it collects and the signers it verifies must be the
// same whether the message arrives whole, in pieces chosen from the input, or one byte at a
// time, and it must fail only with the system's own exceptions. The first byte chooses the
// message: odd (as "C" and "M" are), the input itself; even, the template message whose
// signature verifies (fuzz/signed_content_templates.h) edited by the rest.

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/signed_content_templates.h"
#include "trust/signatures/signature_policy.h"
#include "trust/signatures/signed_message.h"

using namespace orv::signatures;
using namespace orv::base;

namespace {

class ContentText : public LineReceiver {
 public:
  explicit ContentText(std::string& out) : out_(out) {}
  void Start(std::uint64_t at) override { out_ += "<" + std::to_string(at) + ":"; }
  void Receive(ConstData d) override {
    out_.append(reinterpret_cast<const char*>(d.Start()), d.Length());
  }
  void ReceiveLineBreak(Range<unsigned long long> r) override {
    out_ += "|" + std::to_string(r.first) + "-" + std::to_string(r.second);
  }
  void ReceiveEnd(std::uint64_t at) override { out_ += ":" + std::to_string(at) + ">"; }

 private:
  std::string& out_;
};

std::string Read(const std::string& message, const std::vector<std::size_t>& cuts) {
  std::string text;
  ContentText content(text);
  SignatureSet set;
  SignedMessageMaker maker;
  MessageMaker parser(maker(content, set));
  LineMaker lines(parser);
  const auto* data = reinterpret_cast<const std::uint8_t*>(message.data());
  try {
    lines.Start();
    fuzz::ForEachPiece(data, message.size(), cuts,
                       [&](const std::uint8_t* from, const std::uint8_t* to) {
                         lines.Receive(ConstData(from, to));
                       });
    lines.ReceiveEnd();
  } catch (const DebuggableException& e) {
    text += fuzz::Kind(e);
  }
  text += " signatures " + std::to_string(set.SignatureCount()) + " verified " +
          std::to_string(set.VerifiedSignerCount());
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  std::string message = data[0] & 1 ? fuzz::Bytes(data, size)
                                    : fuzz::Edited(fuzz::Templates().message, data + 1, size - 1);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.data());
  std::string whole = Read(message, {});
  fuzz::CheckEqual(Read(message, fuzz::CutsFor(bytes, message.size())), whole, "read in pieces");
  fuzz::CheckEqual(Read(message, fuzz::EveryByte(message.size())), whole, "read byte by byte");
  return 0;
}
