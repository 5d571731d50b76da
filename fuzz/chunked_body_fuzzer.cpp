// Bodies sent with the chunked transfer coding: the data, whether the body ended and what
// follows it must be the same whether the bytes arrive whole, in pieces chosen from the
// input, or one byte at a time; the data is never longer than the input; the only failures
// are the decoder's own and those of the hexadecimal numeral reader.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/numbers/numeral.h"
#include "fuzz/fuzz_support.h"
#include "net/http/chunked_body.h"

using namespace orv::http;
using namespace orv::base;

namespace {

std::string Read(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& cuts) {
  ChunkedBodyDecoder decoder;
  std::string body;
  std::string outcome = "open";
  try {
    fuzz::ForEachPiece(data, size, cuts, [&](const std::uint8_t* from, const std::uint8_t* to) {
      if (decoder.Finished())
        return;
      ConstBuffer in(ConstData(from, to));
      while (!in.IsEmpty() && !decoder.Finished()) {
        const ConstData piece = decoder.Next(in);
        body.append(reinterpret_cast<const char*>(piece.Start()), piece.Length());
      }
      if (decoder.Finished())
        outcome = "end, " + std::to_string(in.Position() - data) + " bytes read";
    });
  } catch (const ChunkSizeLineTooLong& e) {
    outcome = fuzz::Outcome(e);
  } catch (const ChunkedBodyMalformed& e) {
    outcome = fuzz::Outcome(e);
  } catch (const NotANumeral& e) {
    outcome = fuzz::Outcome(e);
  } catch (const NumeralTooLarge& e) {
    outcome = fuzz::Outcome(e);
  }
  fuzz::Check(body.size() <= size, "data longer than the input");
  return outcome + "|" + body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string whole = Read(data, size, {});
  fuzz::CheckEqual(Read(data, size, fuzz::CutsFor(data, size)), whole, "read in pieces");
  fuzz::CheckEqual(Read(data, size, fuzz::EveryByte(size)), whole, "read byte by byte");
  return 0;
}
