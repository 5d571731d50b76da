// Any bytes as one SMBIOS structure (its first byte the type, as in a snapshot), read field
// by field, by position and by name, in every form. A value must come from inside the
// formatted area, and its hexadecimal form must fit its kind.

#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "fuzz/fuzz_support.h"
#include "inspectors/hardware/smbios_values.h"
#include "relevance/types/binary_string.h"

using namespace orv::hardware;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

// Bytes taken by a value, indexed by v.kind, so the order must follow the kind enumeration. Forms
// takes a kBinaryString's length from the value itself instead, and a zero entry leaves just the
// offset to be compared with the bound.
constexpr unsigned kSizes[] = {1, 2, 4, 8, 1, 0, 0};

void Forms(const smbios_value& v, uint32_t bound) {
  // The sum is made in 64 bits so that a large offset cannot wrap round and pass. A
  // kMultipleString is exempt from the bound.
  if (v.kind != kMultipleString)
    fuzz::Check(v.offset + std::uint64_t(v.kind == kBinaryString ? v.raw.Ref().SizeInUnits()
                                                                 : kSizes[v.kind]) <=
                    bound,
                "a field from outside the formatted area");
  try {
    inspector_string hex = v.GetHexValue();
    std::uint64_t digits = std::uint64_t(hex.End() - hex.Begin());
    // A number may drop leading zeros, so a 2-byte one gives 1 to 4 digits, while raw bytes give
    // exactly two digits each.
    if (v.IsIntegerKind())
      fuzz::Check(digits >= 1 && digits <= 2 * kSizes[v.kind], "hexadecimal of a number");
    else if (v.kind == kBinaryString)
      fuzz::Check(digits == 2 * v.raw.Ref().SizeInUnits(), "hexadecimal of bytes");
  } catch (const NoSuchObject&) {
  }
  try {
    (void)v.GetStringValue();
  } catch (const NoSuchObject&) {
  } catch (const UnrepresentableBinaryStringU8&) {
  }
  try {
    (void)v.GetIntegerValue();
  } catch (const NoSuchObject&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size >= 4096)
    return 0;
  smbios_structure s;
  try {
    s.row = &GetSMBiosTableFromType(data[0]);
  } catch (const NoSuchObject&) {
    return 0;
  }
  s.bytes = data;
  s.length = uint32_t(size);
  // The second byte is the structure's own claim of its formatted length, capped by the input: a
  // claim of 200 in 20 bytes gives 20.
  const uint32_t bound = data[1] < size ? data[1] : uint32_t(size);
  // Stops before the last entry of the row: 5 entries give positions 0 to 3, and 0 entries give
  // none.
  for (std::uint64_t position = 0; position + 1 < s.row->entries; ++position) {
    for (std::uint32_t element = 0; element < 256; ++element) {
      try {
        Forms(smbiosValueByPosition(s, position, element, kSMBAnyKind), bound);
      } catch (const NoSuchObject&) {
        // Forms handles NoSuchObject itself, so one arriving here comes from the lookup and ends
        // this position's elements.
        break;
      }
    }
    const char* name = s.row->values[position].name;
    const UStringRef<UTF8> ref(reinterpret_cast<const uint8_t*>(name),
                               reinterpret_cast<const uint8_t*>(name) + std::strlen(name));
    for (SMBStringOrInteger filter : {kSMBStringKinds, kSMBIntegerKinds, kSMBAnyKind}) {
      try {
        Forms(smbiosValueByNameAndIndex(ref, s, 0, filter), bound);
      } catch (const NoSuchObject&) {
      }
    }
  }
  return 0;
}
