// Serialised data (foundation/base/bytes/binary_serialization.h).
//
// The input is a stream of records, each a tag byte that names a type followed by that
// type's encoding; it is read record by record until the bytes run out or a read fails.
// Each value read is serialised again. Checks:
// - the stream read through a reader that yields it in the pieces of a cut plan (each read
//   returns at most the rest of one piece) gives the same values and the same failure as
//   the whole stream read at once;
// - the values serialised again read back as the same values: the bytes written for them
//   are a fixed point (bool's non-zero bytes and a time's instant are normalised by the
//   first read, never by a later one; a time is checked where the calendar holds it);
// - a hostile text length fails without taking memory beyond the bytes present (libFuzzer's
//   malloc limit catches a large allocation).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "foundation/base/bytes/binary_serialization.h"
#include "foundation/base_services/url_serialization.h"
#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/url.h"
#include "fuzz/fuzz_support.h"

using namespace orv::base;
using namespace orv::files;

namespace {

// Yields the bytes in the pieces of a cut plan: each read gives at most the rest of the
// current piece.
class PieceReader : public DataReader {
 public:
  using DataReader::operator>>;
  PieceReader(const std::uint8_t* data, std::size_t size, std::vector<std::size_t> cuts)
      : data_(data), size_(size), cuts_(std::move(cuts)) {}

  void Reset() override { position_ = 0; }
  bool Finished() const override { return position_ >= size_; }
  DataReader& operator>>(Buffer& out) override {
    std::size_t pieceEnd = size_;
    for (std::size_t cut : cuts_)
      if (cut > position_) {
        pieceEnd = cut;
        break;
      }
    std::size_t n = std::min<std::uint64_t>(pieceEnd - position_, out.RoomLength());
    out << ConstData(data_ + position_, n);
    position_ += n;
    return *this;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::vector<std::size_t> cuts_;
  std::size_t position_ = 0;
};

template <class T>
void Record(DataReader& in, DataWriter& out) {
  T value{};
  DataSerialize(in, value);
  DataSerialize(out, value);
}

void RecordNamedText(DataReader& in, DataWriter& out) {
  AutoUString<IANANamedTextEncoding> text(
      UStringBody<IANANamedTextEncoding>(IANANamedTextEncoding("UTF-16LE"), 0, 0));
  DataSerialize(in, text);
  DataSerialize(out, text.Ref());
}

// Microseconds since 1970 of 1 January of the year.
std::int64_t StartOfYear(std::uint32_t year) {
  return (std::int64_t(DateRecord::DaysBefore(year)) - 719528) * 86400 * 1000000;
}

// A time is its instant broken down in its zone. The calendar starts at year 0, so only
// instants well inside it (a stored zone may be 68 years away) are checked to read back;
// others are passed on as they were read.
void RecordTime(DataReader& in, DataWriter& out) {
  unsigned char bytes[12];
  in >> Data(bytes, sizeof bytes);
  std::int64_t microseconds = 0;
  ConstData(bytes, sizeof bytes) >> LittleEndian<8>(microseconds);
  if (microseconds < StartOfYear(100) || microseconds >= StartOfYear(9800)) {
    out << ConstData(bytes, sizeof bytes);
    return;
  }
  ConstDataReader stored{ConstData(bytes, sizeof bytes)};
  TimeObject value;
  DataSerialize(stored, value);
  DataSerialize(out, value);
}

template <class E>
void RecordText(DataReader& in, DataWriter& out) {
  AutoUString<E> text;
  DataSerialize(in, text);
  DataSerialize(out, text.Ref());
}

constexpr unsigned kTypes = 23;

// One record: the tag, then its value, both written to out.
void ReadRecord(DataReader& in, DataWriter& out) {
  unsigned char tag = 0;
  in >> LittleEndian<1>(tag);
  out << LittleEndian<1>(tag);
  switch (tag % kTypes) {
    case 0:
      return Record<bool>(in, out);
    case 1:
      return Record<signed char>(in, out);
    case 2:
      return Record<unsigned char>(in, out);
    case 3:
      return Record<std::uint16_t>(in, out);
    case 4:
      return Record<std::int32_t>(in, out);
    case 5:
      return Record<std::uint32_t>(in, out);
    case 6:
      return Record<long>(in, out);
    case 7:
      return Record<unsigned long>(in, out);
    case 8:
      return Record<long long>(in, out);
    case 9:
      return Record<unsigned long long>(in, out);
    case 10:
      return Record<double>(in, out);
    case 11:
      return RecordText<UTF8>(in, out);
    case 12:
      return RecordText<Local8Bit>(in, out);
    case 13:
      return RecordNamedText(in, out);
    case 14:
      return Record<std::string>(in, out);
    case 15:
      return Record<URL>(in, out);
    case 16:
      return Record<Instant>(in, out);
    case 17:
      return Record<TimeInterval>(in, out);
    case 18:
      return RecordTime(in, out);
    case 19:
      return Record<DateRecord>(in, out);
    case 20:
      return Record<TimeOfDay>(in, out);
    case 21:
      return Record<Month>(in, out);
    case 22:
      return Record<DayOfWeek>(in, out);
  }
}

// The bytes written for every record read, then how reading ended.
std::string ReadAll(DataReader& in, std::string& written) {
  StringReceiver out(written);
  out.Start();
  std::string end = "end";
  try {
    while (in.Unfinished()) {
      std::size_t before = written.size();
      try {
        ReadRecord(in, out);
      } catch (...) {
        written.resize(before);  // the partial record is abandoned
        throw;
      }
    }
  } catch (const std::exception& e) {
    end = fuzz::Kind(e);
  }
  out.ReceiveEnd();
  return end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string whole;
  ConstDataReader wholeReader{ConstData(data, size)};
  std::string wholeEnd = ReadAll(wholeReader, whole);

  std::string pieces;
  PieceReader pieceReader(data, size, fuzz::CutsFor(data, size));
  std::string piecesEnd = ReadAll(pieceReader, pieces);
  fuzz::CheckEqual(wholeEnd, piecesEnd, "serialization: pieces end otherwise than the whole");
  fuzz::CheckEqual(whole, pieces, "serialization: pieces read other values");

  // What was written reads back to itself.
  std::string again;
  ConstDataReader writtenReader{ConstData(whole.data(), whole.size())};
  std::string againEnd = ReadAll(writtenReader, again);
  fuzz::CheckEqual("end", againEnd, "serialization: written values do not read back");
  fuzz::CheckEqual(whole, again, "serialization: written values read back otherwise");
  return 0;
}
