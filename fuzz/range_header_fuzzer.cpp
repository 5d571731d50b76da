// The byte range of a "Range" header against a file length: the first 8 bytes of the input
// are the length (big-endian), the rest the header's value.
//
// Checks: a satisfiable answer lies inside the file (first <= last < length, or the whole
// file); the same value with a header name in other letter case gives the same range; a
// value written back from a plain range reads as that range.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/server/writing_pool.h"

using namespace orv::server;
using namespace orv::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8)
    return 0;
  std::uint64_t length = 0;
  for (int i = 0; i < 8; ++i)
    length = (length << 8) | data[i];
  const std::string value = fuzz::Bytes(data + 8, size - 8);
  HTTPHeaders a, b;
  a.Add("Range", value);
  b.Add("rANGE", value);
  std::uint64_t first = 0, last = 0, first2 = 0, last2 = 0;
  bool whole = false, whole2 = false;
  const bool ok = ResolveRange(RangeHeader(a), length, first, last, whole);
  const bool ok2 = ResolveRange(RangeHeader(b), length, first2, last2, whole2);
  fuzz::Check(ok == ok2 && first == first2 && last == last2 && whole == whole2,
              "the header name's case changed the range", value);
  if (!ok)
    return 0;
  if (whole) {
    fuzz::Check(first == 0 && (length == 0 ? last == 0 : last == length - 1), "whole is not whole",
                std::to_string(first), std::to_string(last));
    return 0;
  }
  fuzz::Check(first <= last && last < length, "range outside the file", std::to_string(first),
              std::to_string(last));
  HTTPHeaders c;
  c.Add("Range", "bytes=" + std::to_string(first) + "-" + std::to_string(last));
  std::uint64_t f3 = 0, l3 = 0;
  bool w3 = true;
  fuzz::Check(ResolveRange(RangeHeader(c), length, f3, l3, w3) && f3 == first && l3 == last && !w3,
              "the range written back reads differently", std::to_string(f3), std::to_string(l3));
  return 0;
}
