// The uuid type end to end (testing/relevance/expression_table.h): the text forms it reads and
// rejects, its casts, the byte order of the numeric groups on this (little-endian) machine,
// the relations with uuids and strings, and the aggregates.
#include <gtest/gtest.h>

#include "inspectors/hardware/uuid.h"
#include "inspectors/network/operating_system.h"
#include "relevance/engine/as_inspector_string.h"
#include "testing/relevance/expression_table.h"

using namespace orv::network;
using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::hardware {

namespace {

using namespace expression_table;  // Row, kNone

#define ID "\"00112233-4455-6677-8899-aabbccddeeff\""
const char kBad[] =
    "error: Invalid UUID string specified. Expected format: "
    "\"xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx\", \"{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}\", or "
    "\"xx xx xx xx xx xx xx xx-xx xx xx xx xx xx xx xx\", where 'x' represents a hexadecimal "
    "digit.";

const Row kUuidRows[] = {
    // Texts read, all the same value.
    {"read-1", "uuid " ID, "uuid: 00112233-4455-6677-8899-aabbccddeeff"},
    {"read-2", "uuid \"{00112233-4455-6677-8899-AABBCCDDEEFF}\" = uuid " ID, "boolean: True"},
    {"read-3", "uuid \"00 11 22 33 44 55 66 77-88 99 aa bb cc dd ee ff\" = uuid " ID,
     "boolean: True"},
    {"read-4", "uuid \"0011223344556677 8899aabbccddeeff\" = uuid " ID, "boolean: True"},
    {"read-5", "uuid \"-0-0-1-1-2233445566778899aabbccddeeff\" = uuid " ID, "boolean: True"},
    {"read-6", "uuid \"id={00112233-4455-6677-8899-aabbccddeeff}.\" = uuid " ID, "boolean: True"},
    {"read-7", "uuid \"00112233445566778899aabbccddeeff   \" = uuid " ID, "boolean: True"},
    {"read-8", "uuid \"00112233445566778899aabbccddeeffg and more\" = uuid " ID, "boolean: True"},
    {"read-9", "uuid \"00112233445566778899aabbccddeeff}\"", kBad},
    // Texts rejected.
    {"bad-1", "uuid \"00112233445566778899aabbccddeeff 0\"", kBad},
    {"bad-2", "uuid \"00112233445566778899aabbccddeef\"", kBad},
    {"bad-3", "uuid \"\"", kBad},
    {"bad-4", "uuid \"0011:2233445566778899aabbccddeeff\"", kBad},
    {"bad-5", "uuid \"{00112233445566778899aabbccddeeff\"", kBad},
    {"bad-6", "uuid \"}00112233445566778899aabbccddeeff{\"", kBad},
    {"bad-7", "uuid \"{{00112233445566778899aabbccddeeff}\"", kBad},
    {"bad-8", "uuid \"{00112233445566778899aabbccddeeff}}\"", kBad},
    {"bad-9", "uuid \"{00112233445566778899aabbccddeeff}{\"", kBad},
    {"bad-10", "uuid (binary_string \"000102030405060708090a0b0c0d0e\")", kBad},
    {"bad-11", "uuid (binary_string \"000102030405060708090a0b0c0d0e0f10\")", kBad},
    // Casts and byte order.
    {"cast-1", "uuid " ID " as string", "string: 00112233-4455-6677-8899-aabbccddeeff"},
    {"cast-2", "uuid " ID " as hexadecimal", "string: 33221100554477668899aabbccddeeff"},
    {"cast-3",
     "(uuid " ID " as binary_string) = binary_string \"33221100554477668899aabbccddeeff\"",
     "boolean: True"},
    {"cast-4", "uuid (uuid " ID " as binary_string) = uuid " ID, "boolean: True"},
    {"cast-5", "uuid (binary_string \"000102030405060708090a0b0c0d0e0f\")",
     "uuid: 03020100-0504-0706-0809-0a0b0c0d0e0f"},
    // Order: the groups compare as numbers.
    {"order-1",
     "uuid \"01000000-0000-0000-0000-000000000000\" < uuid "
     "\"00000001-0000-0000-0000-000000000000\"",
     "boolean: True"},
    {"order-2", "uuid " ID " = " ID, "boolean: True"},
    {"order-3", ID " = uuid " ID, "boolean: True"},
    {"order-4", "uuid " ID " < \"00112233-4455-6677-8899-aabbccddef00\"", "boolean: True"},
    {"order-5", "\"00112233-4455-6677-8899-aabbccddef00\" <= uuid " ID, "boolean: False"},
    {"order-6", "uuid " ID " = \"not one\"", kBad},
    {"order-7", "uuid " ID " != uuid \"00112233-4455-6677-8899-aabbccddeefe\"", "boolean: True"},
    // Aggregates.
    {"agg-1",
     "minimum of (uuid \"02000000-0000-0000-0000-000000000000\"; uuid "
     "\"00000001-0000-0000-0000-000000000000\")",
     "uuid: 02000000-0000-0000-0000-000000000000"},
    {"agg-2", "maximum of (uuid " ID "; uuid \"000000ff-0000-0000-0000-000000000000\")",
     "uuid: 000000ff-0000-0000-0000-000000000000"},
    {"agg-3", "minimum of ((uuid " ID "; uuid " ID ") whose (false))", kNone},
    {"agg-4", "multiplicities of unique values of (uuid " ID "; uuid " ID "; uuid " ID ")",
     "plural integer: 3"},
    {"agg-5",
     "number of unique values of (uuid " ID "; uuid "
     "\"00000000-0000-0000-0000-000000000000\")",
     "integer: 2"},
    {"agg-6", "extrema of (uuid " ID "; uuid \"00000000-0000-0000-0000-000000000000\")",
     "( uuid, uuid ): 00000000-0000-0000-0000-000000000000, "
     "00112233-4455-6677-8899-aabbccddeeff"},
};
ORV_EXPRESSION_TABLE(Uuids, kUuidRows);

inspector_string Text(const char* s) {
  return AsInspectorString(
      UStringRef<UTF8>(reinterpret_cast<const unsigned char*>(s),
                       reinterpret_cast<const unsigned char*>(s) + std::strlen(s)));
}

TEST(UuidFields, TheFlagSaysHowTheGroupsBecomeNumbers) {
  ASSERT_TRUE(OSIsLittleEndian());
  uuid little = StringAsUuid(Text("00112233-4455-6677-8899-aabbccddeeff"), true);
  EXPECT_EQ(little.time_low, 0x33221100u);
  EXPECT_EQ(little.time_mid, 0x5544u);
  EXPECT_EQ(little.time_hi_and_version, 0x7766u);
  EXPECT_EQ(little.clock_seq_and_node[0], 0x88u);
  EXPECT_EQ(little.clock_seq_and_node[7], 0xffu);
  uuid big = StringAsUuid(Text("00112233-4455-6677-8899-aabbccddeeff"), false);
  EXPECT_EQ(big.time_low, 0x00112233u);
  EXPECT_EQ(big.time_mid, 0x4455u);
  EXPECT_EQ(big.time_hi_and_version, 0x6677u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(UuidAsString(little, false).Begin()), 36),
            "33221100-5544-7766-8899-aabbccddeeff");
  EXPECT_TRUE(bool(uuid() != little));
  EXPECT_FALSE(bool(uuid() != uuid()));
}

}  // namespace

}  // namespace orv::hardware
