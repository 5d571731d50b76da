#pragma once
// uuid: the relevance "uuid" value, a 128-bit identifier in four fields held in this
// machine's integer byte order (time_low, time_mid, time_hi_and_version as numbers, then
// the 8 bytes of clock_seq_and_node in text order). A default uuid is all zero: "not set".
//
//   StringAsUuid        text to uuid. Hexadecimal digits, two a byte, 16 bytes; spaces and
//                       hyphens may stand anywhere among them; the text may be wrapped in one
//                       pair of braces (text before "{" is ignored, the scan ends at the
//                       first character after the 32nd digit that is not a digit, space or
//                       hyphen). The flag says how each of the first three groups maps onto
//                       its number: false most significant byte first, true least first;
//                       the one-argument form passes OSIsLittleEndian()
//   BinaryStringAsUuid  exactly 16 bytes, the first three groups read most significant first
//   uuidToString        the 8-4-4-4-12 form with a separator between groups, lower case
//   UuidAsString        with "-" in the machine's order (or, given false, numbers shown most
//                       significant digit first); UuidAsHexadecimal the 32 digits of the
//                       numbers; UuidAsBinaryString their 16 bytes
//   compare / operators the three numbers unsigned, then the node bytes from the first
//
// Every malformed input raises InvalidUUID (an InspectorDefinedError whose Message() tells the
// accepted forms); nothing partial is ever given. Pure functions: any thread.
//
// Example:
//   uuid u = StringAsUuid(AsInspectorString(U8("{00112233-4455-6677-8899-aabbccddeeff}")));
//   UuidAsHexadecimal(u);   // "33221100554477668899aabbccddeeff" on a little-endian machine

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/types/binary_string.h"
#include "relevance/types/inspector_defined_error.h"

namespace orv::hardware {

struct uuid {
  std::uint32_t time_low = 0;
  std::uint16_t time_mid = 0;
  std::uint16_t time_hi_and_version = 0;
  std::uint8_t clock_seq_and_node[8] = {};

  int compare(const uuid& other) const;

  static const char* TypeName() { return "uuid"; }
};
static_assert(sizeof(uuid) == 16);

class InvalidUUID : public types::InspectorDefinedError {
 public:
  base::ConstData Message() const override;
};

relevance_engine::boolean operator==(const uuid& a, const uuid& b);
relevance_engine::boolean operator!=(const uuid& a, const uuid& b);
relevance_engine::boolean operator<(const uuid& a, const uuid& b);
relevance_engine::boolean operator<=(const uuid& a, const uuid& b);
relevance_engine::boolean operator==(const uuid& a, const relevance_engine::inspector_string& b);
relevance_engine::boolean operator<(const uuid& a, const relevance_engine::inspector_string& b);
relevance_engine::boolean operator<=(const uuid& a, const relevance_engine::inspector_string& b);
relevance_engine::boolean operator==(const relevance_engine::inspector_string& a, const uuid& b);
relevance_engine::boolean operator<(const relevance_engine::inspector_string& a, const uuid& b);
relevance_engine::boolean operator<=(const relevance_engine::inspector_string& a, const uuid& b);

uuid StringAsUuid(const relevance_engine::inspector_string& text);
uuid StringAsUuid(const relevance_engine::inspector_string& text, bool littleEndian);
uuid BinaryStringAsUuid(const types::binary_string& bytes);
relevance_engine::inspector_string uuidToString(const uuid& value, const char* separator,
                                                bool littleEndian);
relevance_engine::inspector_string UuidAsString(const uuid& value);
relevance_engine::inspector_string UuidAsString(const uuid& value, bool machineOrder);
relevance_engine::inspector_string UuidAsHexadecimal(const uuid& value);
types::binary_string UuidAsBinaryString(const uuid& value);
uuid uuidOfWorld(const relevance_engine::inspector_string& text);
uuid uuidOfWorldBinaryString(const types::binary_string& bytes);

}  // namespace orv::hardware
