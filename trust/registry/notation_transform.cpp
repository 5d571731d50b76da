// Conversions of the notations of older site data into the current record form.

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/base/bytes/binary_serialization.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base_services/sqlite.h"
#include "trust/registry/notation_file.h"

namespace orv::registry {

using namespace orv::base;
using namespace orv::base_services;

namespace {

// Records are read and written in chunks of this many.
constexpr uint32_t kChunkRecords = 39;

uint32_t ReadCount(DataReader& in) {
  uint32_t n = 0;
  in >> LittleEndian<4>(n);
  return n;
}

// Lays the value out low byte first before summing it, so the checksum does not depend on the
// host's byte order: 0x01020304 goes in as 04 03 02 01.
void Feed32(ChecksumReceiver& crc, uint32_t v) {
  unsigned char b[4];
  Data(b, 4) << LittleEndian<4>(v);
  crc.Receive(ConstData(b, 4));
}

// A 96-byte record widened to the current form: bytes 44 to 47 and the last word are 0.
NotationBuffer Widen(const unsigned char* record5) {
  NotationBuffer b;
  std::memcpy(b.bytes, record5, kNotationBuffer5Size);
  // The copy above brings over whatever the old record held in these four bytes, so they are
  // cleared after it, not before.
  b.Set<uint32_t>(44, 0);
  return b;
}

// Copies the bytes out instead of casting the pointer, since a field in a packed byte buffer need
// not be aligned for T. Nothing checks bounds: offset plus the size of T must stay within the
// record.
template <class T>
T At(const unsigned char* p, unsigned offset) {
  T v;
  std::memcpy(&v, p + offset, sizeof v);
  return v;
}

// Gives both the read length and the step through a chunk. Types 3 and 5 are equally long but laid
// out differently, so the type, not the size, must choose the conversion. A type above 6 throws.
unsigned LegacyRecordSize(NotationBufferType type) {
  switch (type) {
    case 0:
    case 1:
    case 2:
      return 80;
    case 3:
      return 96;
    case 4:
      return 104;
    case 5:
    case 6:
      return kNotationBuffer5Size;
  }
  throw NotationBufferError();
}

// One older record (types 0 to 4) in the current form; the report sequence, bytes 44 to 47,
// the word and the last word stay 0.
NotationBuffer ConvertLegacyRecord(const unsigned char* r, NotationBufferType type) {
  NotationBuffer b;
  // Type 0 has a single byte here: r[0] = 5 gives the word 5, and bytes 1 to 3 are ignored.
  b.Set<uint32_t>(0, type == 0 ? uint32_t{r[0]} : At<uint32_t>(r, 0));
  for (unsigned o : {4u, 8u, 12u})
    b.Set<uint32_t>(o, At<uint32_t>(r, o));
  // Source offset of the four date words. Type 1 moves it to 20, because its value at 16 takes
  // four bytes instead of eight; the words land at 24, 28, 32 and 36 for all types.
  unsigned dates = 24;
  if (type == 0) {
    b.Set<uint64_t>(16, At<uint32_t>(r, 20));
  } else if (type == 1) {
    b.Set<uint64_t>(16, At<uint32_t>(r, 16));
    dates = 20;
  } else {
    b.Set<uint64_t>(16, At<uint64_t>(r, 16));
  }
  for (unsigned i = 0; i < 4; ++i)
    b.Set<uint32_t>(24 + 4 * i, At<uint32_t>(r, dates + 4 * i));
  if (type <= 2) {
    // One source byte fills a 16-bit field, so the high byte becomes 0. Bytes 51 and 88 to 95 have
    // no source in these types and are not set.
    b.Set<uint16_t>(48, r[40]);
    b.Set<uint8_t>(50, r[41]);
    b.Set<uint16_t>(52, At<uint16_t>(r, 42));
    b.Set<uint16_t>(54, At<uint16_t>(r, 44));
    b.Set<uint16_t>(56, At<uint16_t>(r, 46));
    b.Set<uint64_t>(64, At<uint64_t>(r, 48));
    // This 16-bit value follows the 64-bit one in the old record but precedes it in the new: 56
    // goes to 58, while 48 goes to 64.
    b.Set<uint16_t>(58, At<uint16_t>(r, 56));
    b.Set<uint64_t>(72, At<uint64_t>(r, 64));
    b.Set<uint64_t>(80, At<uint64_t>(r, 72));
  } else if (type == 3) {
    b.Set<uint16_t>(48, At<uint16_t>(r, 40));
    b.Set<uint8_t>(50, r[42]);
    b.Set<uint8_t>(51, r[43]);
    b.Set<uint16_t>(52, At<uint16_t>(r, 44));
    b.Set<uint16_t>(54, At<uint16_t>(r, 46));
    b.Set<uint16_t>(56, At<uint16_t>(r, 48));
    b.Set<uint64_t>(64, At<uint64_t>(r, 56));
    b.Set<uint16_t>(58, At<uint16_t>(r, 64));
    b.Set<uint64_t>(72, At<uint64_t>(r, 72));
    b.Set<uint64_t>(80, At<uint64_t>(r, 80));
    b.Set<uint64_t>(88, At<uint64_t>(r, 88));
  } else {
    // From here each source offset is the type 3 one plus 8, for example 96 instead of 88 for the
    // last field. Source bytes 40 to 47 are not carried over.
    b.Set<uint16_t>(48, At<uint16_t>(r, 48));
    b.Set<uint8_t>(50, r[50]);
    b.Set<uint8_t>(51, r[51]);
    b.Set<uint16_t>(52, At<uint16_t>(r, 52));
    b.Set<uint16_t>(54, At<uint16_t>(r, 54));
    b.Set<uint16_t>(56, At<uint16_t>(r, 56));
    b.Set<uint64_t>(64, At<uint64_t>(r, 64));
    b.Set<uint16_t>(58, At<uint16_t>(r, 72));
    b.Set<uint64_t>(72, At<uint64_t>(r, 80));
    b.Set<uint64_t>(80, At<uint64_t>(r, 88));
    b.Set<uint64_t>(88, At<uint64_t>(r, 96));
  }
  return b;
}

}  // namespace

void NotationFile::TransformNotations(sqlite3* db, ChecksumReceiver& checksum,
                                      const UStringRef<UTF8>& site, NotationBufferType type,
                                      uint32_t fileId, bool& badDates, bool& badState,
                                      bool& badId) {
  uint32_t count = 0;
  {
    SQLite::AutoStmt select = SQLite::prepare(
        db, "SELECT COUNT(*) FROM NOTATION_FILE WHERE Site_Name = ? AND File_Id = ?");
    SQLite::bind(select, 1, site);
    SQLite::bind(select, 2, fileId);
    SQLite::Stepper step(select);
    count = SQLite::column<uint32_t>(select, 0);
  }
  // All rows are read before any is rewritten, so that the updates cannot disturb the
  // select.
  struct Row {
    NotationBuffer record;
    uint32_t sequence;
  };
  std::vector<Row> rows;
  {
    SQLite::AutoStmt select = SQLite::prepare(
        db,
        "SELECT NotationBuffer, Sequence_Number FROM NOTATION_FILE WHERE Site_Name = ? AND "
        "File_Id = ? ORDER BY Sequence_Number");
    SQLite::bind(select, 1, site);
    SQLite::bind(select, 2, fileId);
    for (SQLite::Stepper step(select); step.HasRow(); step.step()) {
      ConstData blob = SQLite::column_blob(select, 0);
      unsigned expected = type == 5 ? kNotationBuffer5Size : kNotationBufferSize;
      // A record of the wrong size is not a notation of this layout: the conversion stops
      // rather than turning it into zeros.
      if (blob.Length() != expected)
        throw NotationBufferError();
      NotationBuffer record = type == 5 ? Widen(blob.Start()) : NotationBuffer::From(blob);
      rows.push_back(Row{record, SQLite::column<uint32_t>(select, 1)});
    }
  }
  // Sums this file's records alone; just the 4-byte result reaches the caller's checksum. The sum
  // depends on the order of the records, so the select must keep sorting by Sequence_Number.
  ChecksumReceiver local;
  SQLite::AutoStmt update = SQLite::prepare(
      db,
      "UPDATE NOTATION_FILE SET NotationBuffer = ? where File_Id = ? and Sequence_Number = ? "
      "and Site_Name = ?");
  for (const Row& row : rows) {
    ValidateNotationBuffer(row.record, count, badDates, badState, badId);
    SQLite::bind_blob(update, 1, row.record.Ref(), SQLITE_TRANSIENT);
    SQLite::bind(update, 2, fileId);
    SQLite::bind(update, 3, row.sequence);
    SQLite::bind(update, 4, site);
    SQLite::Stepper step(update);
    local.Receive(row.record.Ref());
  }
  Feed32(checksum, local.Checksum());
}

void NotationFile::TransformFileNotations(sqlite3* db, DataReader& in, ChecksumReceiver& checksum,
                                          const UStringRef<UTF8>& site, uint32_t fileId,
                                          bool& badDates, bool& badState, bool& badId) {
  uint32_t count = ReadCount(in);
  ChecksumReceiver local;
  SQLite::AutoStmt insert = SQLite::prepare(
      db,
      "INSERT INTO NOTATION_FILE ( Site_Name, File_Id, Sequence_Number, NotationBuffer ) "
      "values                    (         ?,       ?,               ?,              ? )");
  // The buffer holds one full chunk whatever the count says. A count of 100 is read as 39, 39 and
  // 22 records.
  std::vector<unsigned char> chunk(kChunkRecords * kNotationBuffer5Size);
  for (uint32_t first = 0; first < count; first += kChunkRecords) {
    uint32_t records = std::min(kChunkRecords, count - first);
    in >> Data(chunk.data(), uint64_t{records} * kNotationBuffer5Size);
    for (uint32_t i = 0; i < records; ++i) {
      const unsigned char* r = chunk.data() + i * kNotationBuffer5Size;
      // The widened copy serves the check alone. The row and the checksum take the 96 bytes as
      // read, which is the size TransformNotations expects of a type 5 row.
      ValidateNotationBuffer(Widen(r), count, badDates, badState, badId);
      ConstData record(r, kNotationBuffer5Size);
      SQLite::bind(insert, 1, site);
      SQLite::bind(insert, 2, fileId);
      SQLite::bind(insert, 3, first + i);
      SQLite::bind_blob(insert, 4, record, SQLITE_TRANSIENT);
      SQLite::Stepper step(insert);
      local.Receive(record);
    }
  }
  Feed32(checksum, local.Checksum());
}

// Writes the count and then 96-byte records, the layout TransformFileNotations reads. One record
// goes out for each one read, so the count passes through as it came.
void NotationFile::TransformLegacyNotations(DataWriter& out, DataReader& in,
                                            NotationBufferType type, bool maskActionFlags,
                                            bool& badDates, bool& badState, bool& badId) {
  uint32_t count = ReadCount(in);
  unsigned char countBytes[4];
  Data(countBytes, 4) << LittleEndian<4>(count);
  out << ConstData(countBytes, 4);
  unsigned size = LegacyRecordSize(type);
  std::vector<unsigned char> chunk(kChunkRecords * size);
  for (uint32_t first = 0; first < count; first += kChunkRecords) {
    uint32_t records = std::min(kChunkRecords, count - first);
    in >> Data(chunk.data(), uint64_t{records} * size);
    for (uint32_t i = 0; i < records; ++i) {
      const unsigned char* r = chunk.data() + i * size;
      NotationBuffer b;
      if (type >= 5)
        std::memcpy(b.bytes, r, kNotationBuffer5Size);  // copied unchanged
      else
        b = ConvertLegacyRecord(r, type);
      // Checked before the two changes below, so validation sees the flags as they were converted
      // or copied.
      ValidateNotationBuffer(b, count, badDates, badState, badId);
      // Older records with a first date or with bit 0x8 also get bit 0x100: flags 0x8 become
      // 0x108. Types 5 and 6 keep their flags.
      if (type < 5 && (b.DateSeconds(0) != 0 || (b.Flags() & 0x8) != 0))
        b.Set<uint32_t>(0, b.Flags() | 0x100);
      // Keeps bits 0 to 2 and 11 to 14, so 0x1234 becomes 0x1004. This applies to types 5 and 6
      // too.
      if (maskActionFlags)
        b.Set<uint16_t>(48, static_cast<uint16_t>(b.ActionFlags() & 0x7807));
      out << ConstData(b.bytes, kNotationBuffer5Size);
    }
  }
}

}  // namespace orv::registry
