// Access lists as the file system stores them (inspectors/files/posix_acl.h): the bytes of
// one attribute value.
//
// The input is the value. Checks: the answer is that of a plain reading written here (a
// version-2 header and whole 8-byte entries, one of which names a user, a group or a mask);
// a value is never read beyond its end (the sanitizers see to that).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "inspectors/files/posix_acl.h"

using namespace orv::file_inspectors;
using namespace orv::base;

namespace {

bool Expected(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || (size - 4) % 8 != 0)
    return false;
  if (data[0] != 2 || data[1] != 0 || data[2] != 0 || data[3] != 0)
    return false;
  for (std::size_t at = 4; at < size; at += 8) {
    unsigned tag = unsigned(data[at]) | unsigned(data[at + 1]) << 8;
    if (tag == 0x02 || tag == 0x08 || tag == 0x10)
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact copy, so that a read past the value's end is a read past the allocation.
  std::vector<std::uint8_t> value(data, data + size);
  bool extended = IsExtendedPosixAcl(ConstData(value.data(), value.size()));
  fuzz::Check(extended == Expected(value.data(), value.size()), "the plain reading");
  return 0;
}
