// multipart/signed messages as they arrive from outside: the splitter must give the same
// parts, micalg and events whether the message arrives whole, in pieces chosen from the
// input, or one byte at a time, and must never fail in any other way than refusing a
// message that is not multipart/signed.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/bytes/lines.h"
#include "base/bytes/message_maker.h"
#include "fuzz/fuzz_support.h"
#include "trust/multipart_signed.h"

namespace {

class PartText : public LineReceiver {
 public:
  explicit PartText(std::string& out) : out_(out) {}
  void Start(std::uint64_t at) override { out_ += "<" + std::to_string(at) + ":"; }
  void Receive(ConstData d) override { out_.append(reinterpret_cast<const char*>(d.Start()), d.Length()); }
  void ReceiveLineBreak(Range<unsigned long long> r) override {
    out_ += "|" + std::to_string(r.first);
  }
  void ReceiveEnd(std::uint64_t at) override { out_ += ":" + std::to_string(at) + ">"; }

 private:
  std::string& out_;
};

class Transcript : public MultipartSignedReceiver {
 public:
  std::string text;
  Transcript() : part_(text) {}
  void Start() override { text += "[start]"; }
  LineReceiver& StartSignedPart(HashAlgorithmSet micalg) override {
    text += "[signed";
    for (int nid : micalg)
      text += " " + std::to_string(nid);
    text += "]";
    return part_;
  }
  LineReceiver& StartSignaturePart() override {
    text += "[signature]";
    return part_;
  }
  void ReceiveEnd() override { text += "[end]"; }

 private:
  PartText part_;
};

std::string Split(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& cuts) {
  Transcript transcript;
  MultipartSignedSplitter splitter;
  MessageMaker maker(splitter(transcript));
  LineMaker lines(maker);
  try {
    lines.Start();
    fuzz::ForEachPiece(data, size, cuts, [&](const std::uint8_t* from, const std::uint8_t* to) {
      lines.Receive(ConstData(from, to));
    });
    lines.ReceiveEnd();
  } catch (const NotASignedMessage& e) {
    return transcript.text + fuzz::Kind(e);
  }
  return transcript.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string whole = Split(data, size, {});
  fuzz::CheckEqual(Split(data, size, fuzz::CutsFor(data, size)), whole, "split in pieces");
  fuzz::CheckEqual(Split(data, size, fuzz::EveryByte(size)), whole, "split byte by byte");
  return 0;
}
