#include "inspectors/hardware/uuid.h"

#include <cstring>
#include <string>

#include "foundation/base/bytes/byte_set.h"
#include "foundation/base/numbers/ascii.h"
#include "inspectors/network/operating_system.h"
#include "relevance/engine/as_inspector_string.h"

using namespace orv::network;
using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;

namespace orv::hardware {

namespace {

const char kInvalidMessage[] =
    "Invalid UUID string specified. Expected format: \"xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx\", "
    "\"{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}\", or \"xx xx xx xx xx xx xx xx-xx xx xx xx xx xx "
    "xx xx\", where 'x' represents a hexadecimal digit.";

// Skips spaces and hyphens; the next character must be a digit. False at the end or at any
// other character, p then pointing at it.
bool NextDigit(const unsigned char*& p, const unsigned char* end) {
  while (p != end && (*p == ' ' || *p == '-'))
    ++p;
  return p != end && Ascii::HexDigits().Contains(*p);
}

std::uint32_t Number(const std::uint8_t* b, int count, bool littleEndian) {
  std::uint32_t n = 0;
  for (int i = 0; i < count; ++i)
    n |= std::uint32_t(b[i]) << (8 * (littleEndian ? i : count - 1 - i));
  return n;
}

void Bytes(std::uint32_t n, int count, bool littleEndian, std::uint8_t* out) {
  for (int i = 0; i < count; ++i)
    out[i] = std::uint8_t(n >> (8 * (littleEndian ? i : count - 1 - i)));
}

uuid FromBytes(const std::uint8_t (&b)[16], bool littleEndian) {
  uuid u;
  u.time_low = Number(b, 4, littleEndian);
  u.time_mid = std::uint16_t(Number(b + 4, 2, littleEndian));
  u.time_hi_and_version = std::uint16_t(Number(b + 6, 2, littleEndian));
  std::memcpy(u.clock_seq_and_node, b + 8, 8);
  return u;
}

}  // namespace

ConstData InvalidUUID::Message() const {
  return ConstData(
      reinterpret_cast<const unsigned char*>(kInvalidMessage),
      reinterpret_cast<const unsigned char*>(kInvalidMessage) + sizeof kInvalidMessage - 1);
}

int uuid::compare(const uuid& other) const {
  if (time_low != other.time_low)
    return time_low < other.time_low ? -1 : 1;
  if (time_mid != other.time_mid)
    return time_mid < other.time_mid ? -1 : 1;
  if (time_hi_and_version != other.time_hi_and_version)
    return time_hi_and_version < other.time_hi_and_version ? -1 : 1;
  return std::memcmp(clock_seq_and_node, other.clock_seq_and_node, 8);
}

boolean operator==(const uuid& a, const uuid& b) {
  return boolean(a.compare(b) == 0);
}
boolean operator!=(const uuid& a, const uuid& b) {
  return boolean(a.compare(b) != 0);
}
boolean operator<(const uuid& a, const uuid& b) {
  return boolean(a.compare(b) < 0);
}
boolean operator<=(const uuid& a, const uuid& b) {
  return boolean(a.compare(b) <= 0);
}
boolean operator==(const uuid& a, const inspector_string& b) {
  return a == StringAsUuid(b);
}
boolean operator<(const uuid& a, const inspector_string& b) {
  return a < StringAsUuid(b);
}
boolean operator<=(const uuid& a, const inspector_string& b) {
  return a <= StringAsUuid(b);
}
boolean operator==(const inspector_string& a, const uuid& b) {
  return StringAsUuid(a) == b;
}
boolean operator<(const inspector_string& a, const uuid& b) {
  return StringAsUuid(a) < b;
}
boolean operator<=(const inspector_string& a, const uuid& b) {
  return StringAsUuid(a) <= b;
}

uuid StringAsUuid(const inspector_string& text) {
  return StringAsUuid(text, OSIsLittleEndian());
}

uuid StringAsUuid(const inspector_string& text, bool littleEndian) {
  const unsigned char* p = text.Begin();
  const unsigned char* end = text.End();
  const void* open = std::memchr(p, '{', std::size_t(end - p));
  const void* close = std::memchr(p, '}', std::size_t(end - p));
  if ((open == nullptr) != (close == nullptr))
    throw InvalidUUID();
  if (open != nullptr) {
    auto o = static_cast<const unsigned char*>(open);
    auto c = static_cast<const unsigned char*>(close);
    if (o > c || std::memchr(o + 1, '{', std::size_t(end - o - 1)) != nullptr ||
        std::memchr(c + 1, '}', std::size_t(end - c - 1)) != nullptr)
      throw InvalidUUID();
    p = o + 1;
  }
  std::uint8_t bytes[16] = {};
  int count = 0;
  // The groups end early only at the very end of the text; the count then decides.
  while (count < 16 && p != end) {
    if (!NextDigit(p, end))
      throw InvalidUUID();
    unsigned high = Ascii::HexDigitValue(*p++);
    if (!NextDigit(p, end))
      throw InvalidUUID();
    unsigned low = Ascii::HexDigitValue(*p++);
    bytes[count++] = std::uint8_t(high << 4 | low);
  }
  if (count < 16 || NextDigit(p, end))
    throw InvalidUUID();
  return FromBytes(bytes, littleEndian);
}

uuid BinaryStringAsUuid(const binary_string& bytes) {
  if (bytes.ByteLength() != 16)
    throw InvalidUUID();
  std::uint8_t b[16];
  std::memcpy(b, bytes.Begin(), 16);
  return FromBytes(b, false);
}

inspector_string uuidToString(const uuid& value, const char* separator, bool littleEndian) {
  std::uint8_t b[16];
  Bytes(value.time_low, 4, littleEndian, b);
  Bytes(value.time_mid, 2, littleEndian, b + 4);
  Bytes(value.time_hi_and_version, 2, littleEndian, b + 6);
  std::memcpy(b + 8, value.clock_seq_and_node, 8);
  std::string text;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10)
      text += separator;
    text += char(Ascii::HexDigit(b[i] >> 4));
    text += char(Ascii::HexDigit(b[i] & 15));
  }
  return SystemText(text);
}

inspector_string UuidAsString(const uuid& value) {
  return uuidToString(value, "-", OSIsLittleEndian());
}

inspector_string UuidAsString(const uuid& value, bool machineOrder) {
  return uuidToString(value, "-", machineOrder && OSIsLittleEndian());
}

inspector_string UuidAsHexadecimal(const uuid& value) {
  return uuidToString(value, "", false);
}

binary_string UuidAsBinaryString(const uuid& value) {
  return AsHexadecimalBinaryString(UuidAsHexadecimal(value));
}

uuid uuidOfWorld(const inspector_string& text) {
  return StringAsUuid(text);
}

uuid uuidOfWorldBinaryString(const binary_string& bytes) {
  return BinaryStringAsUuid(bytes);
}

}  // namespace orv::hardware
