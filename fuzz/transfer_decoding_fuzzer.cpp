// Encoded bodies and header values as they arrive from outside: every transfer decoding and
// the encoded-word decoder must give the same bytes (and the same character-set runs) whether
// the input arrives whole, in pieces chosen from the input, or one byte at a time; a decoded
// body is never longer than its input needs; and the only failure is an encoded word of an
// unknown encoding.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/bytes/lines.h"
#include "fuzz/fuzz_support.h"
#include "trust/mime/transfer_decoding.h"

using namespace orv::mime;
using namespace orv::base;

namespace {

class Collect : public DataReceiver {
 public:
  using DataReceiver::Receive;
  explicit Collect(std::string& s) : s_(s) {}
  void Start() override { s_ += "<"; }
  void Receive(ConstData d) override {
    s_.append(reinterpret_cast<const char*>(d.Start()), d.Length());
  }
  void ReceiveEnd() override { s_ += ">"; }

 private:
  std::string& s_;
};

class Runs : public MulticharsetTextReceiver {
 public:
  std::string text;
  Runs() : run_(text) {}
  DataReceiver& UseDefaultCharacterSet() override {
    text += "*";
    return run_;
  }
  DataReceiver& UseCharacterSet(ConstData name) override {
    fuzz::Check(name.Length() <= 80, "charset name longer than 80 bytes");
    text += "[" + std::string(reinterpret_cast<const char*>(name.Start()), name.Length()) + "]";
    return run_;
  }

 private:
  Collect run_;
};

void Push(DataReceiver& r, const std::uint8_t* data, std::size_t size,
          const std::vector<std::size_t>& cuts) {
  r.Start();
  fuzz::ForEachPiece(data, size, cuts, [&](const std::uint8_t* from, const std::uint8_t* to) {
    r.Receive(ConstData(from, to));
  });
  r.ReceiveEnd();
}

std::string Read(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& cuts) {
  std::string out;
  for (const char* encoding : {"base64", "Quoted-Printable", "7bit"}) {
    std::string decoded;
    Collect collect(decoded);
    TransferDecodingDataMaker decoding;
    LineMaker lines(
        decoding(ConstData(encoding, std::char_traits<char>::length(encoding)), collect));
    Push(lines, data, size, cuts);
    // Line breaks may grow from one byte to two; nothing else grows.
    fuzz::Check(decoded.size() <= 2 * size + 2, "decoded body longer than its input allows");
    out += decoded + "#";
  }
  Runs runs;
  TextHeaderDecoder header;
  try {
    Push(header(runs), data, size, cuts);
  } catch (const TextHeaderDecoder::UnknownTransferEncodingTag& e) {
    return out + runs.text + fuzz::Kind(e);
  }
  return out + runs.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string whole = Read(data, size, {});
  fuzz::CheckEqual(Read(data, size, fuzz::CutsFor(data, size)), whole, "read in pieces");
  fuzz::CheckEqual(Read(data, size, fuzz::EveryByte(size)), whole, "read byte by byte");
  return 0;
}
