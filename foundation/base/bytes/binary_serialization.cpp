/*
 * Encodes values as untagged little-endian bytes and decodes them again. Each writer has a reader
 * that must take the same fields in the same order and widths, since nothing in the stream would
 * reveal a mismatch. Numbers go straight through LittleEndian fields, composite values are built
 * from the simpler overloads, and text shares WriteText and ReadText. Text and string bodies are
 * read in growing rounds, so memory follows the bytes that arrive and not the stored length.
 */
#include "foundation/base/bytes/binary_serialization.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "foundation/base/errors/overflow.h"

namespace orv::base {

namespace {

// Bytes taken on trust before the reader has shown that more exist.
constexpr std::uint64_t kFirstRound = 64 * 1024;

// A file knows how many bytes are left after its position; other readers do not.
void RefuseLengthBeyondFile(DataReader& in, std::uint64_t length) {
  // Used only when KnownRemaining returns true. With 10 bytes left, a length of 10 passes and 11
  // throws. For other readers the length goes unchecked here, and the growing rounds limit what it
  // can cost.
  std::uint64_t remaining = 0;
  if (in.KnownRemaining(remaining) && length > remaining)
    throw NoMoreData();
}

// Fills length units into a body of the given encoding, growing only as the bytes arrive.
template <class E>
UStringBody<E> ReadBody(DataReader& in, const E& encoding, std::uint64_t length) {
  RefuseLengthBeyondFile(in, length);
  // A length of 200000 is filled in rounds that end at 65536, 131072 and 200000. A length up to
  // 65536 takes a single read and skips the loop.
  std::uint64_t size = std::min(length, kFirstRound);
  UStringBody<E> body(encoding, size_t(size), size);
  in >> Data(body.Get(), size);
  while (size < length) {
    const std::uint64_t next = std::min(length, size * 2);
    UStringBody<E> grown(encoding, size_t(next), next);
    // The reader has already moved past the first size units, so they are carried over from the
    // old body and only next - size more are requested.
    UStringBody<E>::CopyUnits(grown.Get(), body.Get(), size_t(size));
    in >> Data(grown.Get() + size, next - size);
    body.Seize(grown);
    size = next;
  }
  return body;
}

// The 4-byte length of a text, refused before anything is written when it does not fit (or
// would be the all-ones length that reading refuses).
std::uint32_t TextLength(std::uint64_t n) {
  // The largest length let through is 0xFFFFFFFE. The test must come before the cast, which would
  // silently drop the high bits of a longer size.
  if (n >= 0xFFFFFFFFu)
    throw RequiredValueWouldOverflow();
  return static_cast<std::uint32_t>(n);
}

template <class E>
void WriteText(DataWriter& out, const UStringRef<E>& text) {
  const std::uint64_t n = text.SizeInUnits();
  out << LittleEndian<4>(TextLength(n));
  // An empty text is its four zero length bytes and nothing more.
  if (n != 0)
    out << ConstData(text.begin(), n);
}

// The text is assigned only after the whole body has been read, so a failed read leaves the
// caller's old text in place.
template <class E>
void ReadText(DataReader& in, AutoUString<E>& text) {
  std::uint32_t length = 0;
  in >> LittleEndian<4>(length);
  if (length == 0) {
    // The new empty text takes over the encoding of the old one, because the stream does not
    // record any.
    text = AutoUString<E>(text.Encoding());
    return;
  }
  // Tested ahead of ReadBody, so this length raises the overflow error even on a file that is also
  // too short for it.
  if (CanOverflowWithAdd(length))
    throw RequiredValueWouldOverflow();
  text = AutoUString<E>(ReadBody(in, text.Encoding(), length));
}

}  // namespace

void DataSerialize(DataWriter& out, bool value) {
  // Goes through unsigned char because the field code uses std::make_unsigned, which does not
  // accept bool.
  out << LittleEndian<1>(static_cast<unsigned char>(value ? 1 : 0));
}
void DataSerialize(DataWriter& out, signed char value) {
  out << LittleEndian<1>(value);
}
void DataSerialize(DataWriter& out, unsigned char value) {
  out << LittleEndian<1>(value);
}
void DataSerialize(DataWriter& out, std::uint16_t value) {
  out << LittleEndian<2>(value);
}
void DataSerialize(DataWriter& out, std::int32_t value) {
  out << LittleEndian<4>(value);
}
void DataSerialize(DataWriter& out, std::uint32_t value) {
  out << LittleEndian<4>(value);
}
// long and long long are distinct types even where both have 64 bits, so each needs its own
// overload to keep calls unambiguous.
void DataSerialize(DataWriter& out, long value) {
  out << LittleEndian<8>(value);
}
void DataSerialize(DataWriter& out, unsigned long value) {
  out << LittleEndian<8>(value);
}
void DataSerialize(DataWriter& out, long long value) {
  out << LittleEndian<8>(value);
}
void DataSerialize(DataWriter& out, unsigned long long value) {
  out << LittleEndian<8>(value);
}
void DataSerialize(DataWriter& out, double value) {
  // The bits are copied, not converted, so -0.0 and NaN patterns survive. 1.0 is
  // 0x3FF0000000000000 and is written as 00 00 00 00 00 00 F0 3F.
  out << LittleEndian<8>(std::bit_cast<std::uint64_t>(value));
}
void DataSerialize(DataWriter& out, const UStringRef<UTF8>& text) {
  WriteText(out, text);
}
void DataSerialize(DataWriter& out, const UStringRef<Local8Bit>& text) {
  WriteText(out, text);
}
void DataSerialize(DataWriter& out, const UStringRef<IANANamedTextEncoding>& text) {
  WriteText(out, text);
}
void DataSerialize(DataWriter& out, const std::string& text) {
  out << LittleEndian<4>(TextLength(text.size()));
  if (!text.empty())
    out << ConstData(text.data(), text.size());
}
void DataSerialize(DataWriter& out, Instant value) {
  out << LittleEndian<8>(value.Microseconds());
}
void DataSerialize(DataWriter& out, TimeInterval value) {
  out << LittleEndian<8>(value.Microseconds());
}
void DataSerialize(DataWriter& out, const TimeObject& value) {
  // Only the instant and the offset are stored, 12 bytes in all. The broken-down date and time are
  // left out, as reading derives them again from these two.
  DataSerialize(out, Instant(value));
  out << LittleEndian<4>(value.zone.offsetSeconds);
}
void DataSerialize(DataWriter& out, const DateRecord& value) {
  out << LittleEndian<1>(value.day);
  DataSerialize(out, value.month);
  // The year 2024 is 0x7E8 and is written as E8 07 00 00, which brings the record to six bytes.
  out << LittleEndian<4>(value.year);
}
void DataSerialize(DataWriter& out, const TimeOfDay& value) {
  out << LittleEndian<1>(value.hour) << LittleEndian<1>(value.minute)
      << LittleEndian<1>(value.second);
}
void DataSerialize(DataWriter& out, Month value) {
  DataSerializeEnum(out, value);
}
void DataSerialize(DataWriter& out, DayOfWeek value) {
  DataSerializeEnum(out, value);
}

void DataSerialize(DataReader& in, bool& value) {
  // Read into a byte first and then compared, so that a stored 02 gives a proper true.
  unsigned char b = 0;
  in >> LittleEndian<1>(b);
  value = b != 0;
}
void DataSerialize(DataReader& in, signed char& value) {
  in >> LittleEndian<1>(value);
}
void DataSerialize(DataReader& in, unsigned char& value) {
  in >> LittleEndian<1>(value);
}
void DataSerialize(DataReader& in, std::uint16_t& value) {
  in >> LittleEndian<2>(value);
}
void DataSerialize(DataReader& in, std::int32_t& value) {
  in >> LittleEndian<4>(value);
}
void DataSerialize(DataReader& in, std::uint32_t& value) {
  in >> LittleEndian<4>(value);
}
void DataSerialize(DataReader& in, long& value) {
  in >> LittleEndian<8>(value);
}
void DataSerialize(DataReader& in, unsigned long& value) {
  in >> LittleEndian<8>(value);
}
void DataSerialize(DataReader& in, long long& value) {
  in >> LittleEndian<8>(value);
}
void DataSerialize(DataReader& in, unsigned long long& value) {
  in >> LittleEndian<8>(value);
}
void DataSerialize(DataReader& in, double& value) {
  std::uint64_t bits = 0;
  in >> LittleEndian<8>(bits);
  value = std::bit_cast<double>(bits);
}
void DataSerialize(DataReader& in, AutoUString<UTF8>& text) {
  ReadText(in, text);
}
void DataSerialize(DataReader& in, AutoUString<Local8Bit>& text) {
  ReadText(in, text);
}
void DataSerialize(DataReader& in, AutoUString<IANANamedTextEncoding>& text) {
  ReadText(in, text);
}
// Works in the same rounds as ReadBody, but a std::string can grow in place, since resize keeps
// the bytes already read.
void DataSerialize(DataReader& in, std::string& text) {
  std::uint32_t length = 0;
  in >> LittleEndian<4>(length);
  RefuseLengthBeyondFile(in, length);
  // Collects the bytes apart from text, which is swapped in only at the end and so keeps its old
  // value when a read throws.
  std::string result;
  std::uint64_t size = std::min<std::uint64_t>(length, kFirstRound);
  result.resize(size);
  if (size != 0)
    in >> Data(result.data(), size);
  while (size < length) {
    const std::uint64_t next = std::min<std::uint64_t>(length, size * 2);
    result.resize(next);
    in >> Data(result.data() + size, next - size);
    size = next;
  }
  text.swap(result);
}
void DataSerialize(DataReader& in, Instant& value) {
  std::int64_t us = 0;
  in >> LittleEndian<8>(us);
  value = Instant(us);
}
void DataSerialize(DataReader& in, TimeInterval& value) {
  std::int64_t us = 0;
  in >> LittleEndian<8>(us);
  value = TimeInterval(us);
}
void DataSerialize(DataReader& in, TimeObject& value) {
  // Both parts are read into locals before value is replaced, so a stream that ends between them
  // does not leave a mixed result.
  Instant instant;
  std::int32_t offset = 0;
  DataSerialize(in, instant);
  in >> LittleEndian<4>(offset);
  value = TimeObject(instant, TimeZone(offset));
}
void DataSerialize(DataReader& in, DateRecord& value) {
  // Filled field by field in the writer's order, day, month, year, and copied to value only when
  // complete.
  DateRecord date;
  in >> LittleEndian<1>(date.day);
  DataSerialize(in, date.month);
  in >> LittleEndian<4>(date.year);
  value = date;
}
void DataSerialize(DataReader& in, TimeOfDay& value) {
  TimeOfDay time;
  in >> LittleEndian<1>(time.hour) >> LittleEndian<1>(time.minute) >> LittleEndian<1>(time.second);
  value = time;
}
void DataSerialize(DataReader& in, Month& value) {
  DataSerializeEnum(in, value);
}
void DataSerialize(DataReader& in, DayOfWeek& value) {
  DataSerializeEnum(in, value);
}

}  // namespace orv::base
