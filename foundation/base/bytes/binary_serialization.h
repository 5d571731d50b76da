#pragma once

// Binary serialisation: the system's compact little-endian form for values written to a
// byte stream and read back later (stored site data, versions, digests, evaluation data).
//
//   DataSerialize(writer, value)     appends the value's encoding to any DataWriter
//   DataSerialize(reader, variable)  reads the same encoding back from any DataReader and
//                                    replaces the variable's value
//   DataSerializeEnum<T>(...)        the same for enumerations: one byte, the low byte
//   LittleEndian<N>(variable)        a fixed-width little-endian field of N bytes, usable on
//                                    a writer, a reader, a Data or a ConstData range
//
// The encoding has no tags and no framing: a reader must know which types follow, and
// records are composed field by field in declaration order.
//
//   bool                      1 byte: 01 true, 00 false (reading: any non-zero byte is true)
//   signed/unsigned char      1 byte
//   uint16_t                  2 bytes
//   int32_t, uint32_t         4 bytes (two's complement)
//   64-bit integers           8 bytes
//   double                    8 bytes: the IEEE 754 binary64 bit pattern
//   text (UTF8, Local8Bit, IANANamedTextEncoding), std::string
//                             4-byte byte length L, then the L bytes as stored (the
//                             encoding is not written; lengths keep their low 32 bits)
//   URL                       its UTF-8 text, as text above
//   (foundation/base_services/url_serialization.h) Instant, TimeInterval     signed 64-bit
//   microseconds TimeObject                its Instant (8), its zone offset in seconds (signed, 4)
//   DateRecord                day (1), month (1), year (4, unsigned)
//   TimeOfDay                 hour, minute, second (1 each)
//   Month, DayOfWeek          1 byte, read back widened without a range check
//
// Failures:
// - A reader that ends early throws NoMoreData (from its `>> (Data)`); a partly read value
//   is abandoned and the stream is unusable. Exceptions of a writer propagate unchanged.
// - A text length of 0xFFFFFFFF throws RequiredValueWouldOverflow; so does writing a text or
//   string of 0xFFFFFFFF bytes or more, before anything is written.
// - Lengths come from stored bytes and are not trusted: a text or string is filled in
//   rounds (64 KiB first, then doubling) as its bytes actually arrive, and a length that
//   runs past the end of a file is refused before anything is allocated. A hostile length
//   therefore fails with NoMoreData (or the file reader's EndOfFileError) and never takes
//   more memory than about twice the bytes really present.
// - `Data << LittleEndian` throws DataTooSmall when fewer than N bytes of room are left,
//   `ConstData >> LittleEndian` ConstDataTooSmall when fewer than N bytes remain; nothing is
//   written or read then.
//
// A LittleEndianRef refers to its variable and must not outlive it (use it within the
// expression that makes it). Nothing here keeps state; calls are safe on any thread that
// owns the stream.
//
// Example:
//   std::string bytes;
//   StringReceiver out(bytes);                        // foundation/base/text/text_receivers.h
//   DataSerialize(out, uint32_t{0x01020304});         // 04 03 02 01
//   DataSerialize(out, U8("abc"));                    // 03 00 00 00 61 62 63
//   ConstDataReader in{ConstData(bytes.data(), bytes.size())};
//   uint32_t n;
//   AutoUString<UTF8> text;
//   DataSerialize(in, n);
//   DataSerialize(in, text);                          // "abc"

#include <cstdint>
#include <string>
#include <type_traits>

#include "foundation/base/bytes/big_endian.h"  // DataTooSmall, ConstDataTooSmall
#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/required_value_would_overflow.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"

namespace orv::base {

// A reference to an integer variable with the width N, in bytes, of its encoding. Values
// wider than N bytes keep only their low N bytes.
template <class T, unsigned N>
class LittleEndianRef {
  static_assert(std::is_integral_v<std::remove_const_t<T>>, "LittleEndian fields hold integers");
  static_assert(N >= 1 && N <= 8, "LittleEndian fields are 1 to 8 bytes");

 public:
  explicit LittleEndianRef(T& variable) : variable_(&variable) {}

  // Byte i = (value >> 8i) & 0xFF for i = 0 .. N-1.
  void Put(unsigned char* out) const {
    const auto v = static_cast<std::uint64_t>(
        static_cast<std::make_unsigned_t<std::remove_const_t<T>>>(*variable_));
    for (unsigned i = 0; i < N; ++i)
      out[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
  }
  // value := value * 256 + byte, from the last byte to the first.
  void Get(const unsigned char* in) const requires(!std::is_const_v<T>) {
    std::uint64_t v = 0;
    for (unsigned i = N; i-- > 0;)
      v = (v << 8) | in[i];
    *variable_ = static_cast<T>(v);
  }

 private:
  T* variable_;
};

// LittleEndian<4>(x): the field for x. A temporary may be written (it lives until the end
// of the full expression).
template <unsigned N, class T>
LittleEndianRef<std::remove_reference_t<T>, N> LittleEndian(T&& variable) {
  return LittleEndianRef<std::remove_reference_t<T>, N>(variable);
}

// Formats the N bytes on the stack and writes them with one `<<`.
template <class T, unsigned N>
DataWriter& operator<<(DataWriter& out, const LittleEndianRef<T, N>& field) {
  unsigned char area[N];
  field.Put(area);
  return out << ConstData(area, N);
}

// Reads exactly N bytes with `>> (Data)` (NoMoreData when the reader ends), then decodes.
template <class T, unsigned N>
DataReader& operator>>(DataReader& in, const LittleEndianRef<T, N>& field) {
  unsigned char area[N];
  in >> Data(area, N);
  field.Get(area);
  return in;
}

// Writes at the front of the range; returns the rest after the N bytes.
template <class T, unsigned N>
Data operator<<(Data out, const LittleEndianRef<T, N>& field) {
  if (out.Length() < N)
    throw DataTooSmall();
  field.Put(out.Start());
  return Data(out.Start() + N, out.Start() + out.Length());
}

// Reads from the front of the range; returns the rest after the N bytes.
template <class T, unsigned N>
ConstData operator>>(ConstData in, const LittleEndianRef<T, N>& field) {
  if (in.Length() < N)
    throw ConstDataTooSmall();
  field.Get(in.Start());
  return ConstData(in.Start() + N, in.Start() + in.Length());
}

// ---- Writing --------------------------------------------------------------------------

void DataSerialize(DataWriter& out, bool value);
void DataSerialize(DataWriter& out, signed char value);
void DataSerialize(DataWriter& out, unsigned char value);
void DataSerialize(DataWriter& out, std::uint16_t value);
void DataSerialize(DataWriter& out, std::int32_t value);
void DataSerialize(DataWriter& out, std::uint32_t value);
void DataSerialize(DataWriter& out, long value);
void DataSerialize(DataWriter& out, unsigned long value);
void DataSerialize(DataWriter& out, long long value);
void DataSerialize(DataWriter& out, unsigned long long value);
void DataSerialize(DataWriter& out, double value);
void DataSerialize(DataWriter& out, const UStringRef<UTF8>& text);
void DataSerialize(DataWriter& out, const UStringRef<Local8Bit>& text);
void DataSerialize(DataWriter& out, const UStringRef<IANANamedTextEncoding>& text);
void DataSerialize(DataWriter& out, const std::string& text);
// A C string would otherwise convert to bool; write std::string or a text instead.
void DataSerialize(DataWriter& out, const char* text) = delete;
void DataSerialize(DataWriter& out, Instant value);
void DataSerialize(DataWriter& out, TimeInterval value);
void DataSerialize(DataWriter& out, const TimeObject& value);
void DataSerialize(DataWriter& out, const DateRecord& value);
void DataSerialize(DataWriter& out, const TimeOfDay& value);
void DataSerialize(DataWriter& out, Month value);
void DataSerialize(DataWriter& out, DayOfWeek value);

// ---- Reading --------------------------------------------------------------------------

void DataSerialize(DataReader& in, bool& value);
void DataSerialize(DataReader& in, signed char& value);
void DataSerialize(DataReader& in, unsigned char& value);
void DataSerialize(DataReader& in, std::uint16_t& value);
void DataSerialize(DataReader& in, std::int32_t& value);
void DataSerialize(DataReader& in, std::uint32_t& value);
void DataSerialize(DataReader& in, long& value);
void DataSerialize(DataReader& in, unsigned long& value);
void DataSerialize(DataReader& in, long long& value);
void DataSerialize(DataReader& in, unsigned long long& value);
void DataSerialize(DataReader& in, double& value);
// Also for CopiedUString. The text keeps the encoding the variable already has.
void DataSerialize(DataReader& in, AutoUString<UTF8>& text);
void DataSerialize(DataReader& in, AutoUString<Local8Bit>& text);
void DataSerialize(DataReader& in, AutoUString<IANANamedTextEncoding>& text);
void DataSerialize(DataReader& in, std::string& text);
void DataSerialize(DataReader& in, Instant& value);
void DataSerialize(DataReader& in, TimeInterval& value);
// The instant broken down in the zone of the stored offset.
void DataSerialize(DataReader& in, TimeObject& value);
void DataSerialize(DataReader& in, DateRecord& value);
void DataSerialize(DataReader& in, TimeOfDay& value);
void DataSerialize(DataReader& in, Month& value);
void DataSerialize(DataReader& in, DayOfWeek& value);

// ---- Enumerations ---------------------------------------------------------------------

template <class T>
requires std::is_enum_v<T>
void DataSerializeEnum(DataWriter& out, T value) {
  out << LittleEndian<1>(static_cast<std::underlying_type_t<T>>(value));
}

template <class T>
requires std::is_enum_v<T>
void DataSerializeEnum(DataReader& in, T& value) {
  unsigned char b = 0;
  in >> LittleEndian<1>(b);
  value = static_cast<T>(b);
}

}  // namespace orv::base
