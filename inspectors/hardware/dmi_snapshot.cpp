/*
 * Turns a raw DMI table into a snapshot file: a 30-byte header, the structures back to back, then
 * the table of contents. WriteDmiInfoFile writes the header first to reserve its place, and
 * WriteTOC writes it again at the end, when the table's position is known. Structures are first
 * measured by scanning for the double zero that ends them; if that pass fails, EmptyTOC resets the
 * rows and a second pass also uses what is known about each type. After a failure the partial file
 * is removed where possible and the result is false.
 */
#include "inspectors/hardware/dmi_snapshot.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "foundation/files/file_operations.h"

namespace orv::hardware {

using namespace orv::base;
using namespace orv::files;

namespace {

constexpr size_t kHeaderSize = 30;
constexpr size_t kVersionOffset = 20;
constexpr size_t kModeOffset = 21;
constexpr size_t kTocOffsetOffset = 22;
constexpr size_t kTocCountOffset = 26;

struct TypeFlag {
  unsigned char type;
  bool usesStrings;
};

// Read only when scanAll is 0. The rows are types 0 to 41, then 126 and 127, 44 together; a type
// not listed counts as using strings.
constexpr TypeFlag dmiTypes[] = {
    {0, true},    {1, true},    {2, true},   {3, true},   {4, true},   {5, false},  {6, true},
    {7, true},    {8, true},    {9, true},   {10, true},  {11, true},  {12, true},  {13, true},
    {14, true},   {15, false},  {16, false}, {17, true},  {18, false}, {19, false}, {20, false},
    {21, false},  {22, true},   {23, false}, {24, false}, {25, false}, {26, true},  {27, false},
    {28, true},   {29, true},   {30, true},  {31, true},  {32, false}, {33, false}, {34, true},
    {35, true},   {36, false},  {37, false}, {38, false}, {39, true},  {40, false}, {41, true},
    {126, false}, {127, false},
};
static_assert(sizeof(dmiTypes) / sizeof(dmiTypes[0]) == 44);

void PutU32(unsigned char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<unsigned char>(value >> (8 * i));
}

void PutU16(unsigned char* at, uint16_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}

struct TocRow {
  unsigned char type;
  unsigned char index;
  uint32_t offset;
  uint16_t length;
};

// One write of a snapshot file: the header image, the per-type counters and the rows.
class DmiInfoWriter {
 public:
  DmiInfoWriter(FILE* file, unsigned char version) : outfp(file), version_(version) {
    std::memset(header, 0, sizeof header);
    PutU32(header, 1);
    header[kVersionOffset] = version;
    header[kModeOffset] = 2;
  }

  bool WriteDmiHeader() {
    return std::fseek(outfp, 0, SEEK_SET) == 0 &&
           std::fwrite(header, 1, kHeaderSize, outfp) == kHeaderSize;
  }

  // Copies the table one structure at a time and notes a row for each. The file must stand at byte
  // 30, where WriteDmiHeader and EmptyTOC leave it, because offsets are counted from there and not
  // asked of the file.
  bool GetDMITableStructure(const unsigned char* table, unsigned tableLength, int scanAll) {
    // Set again because EmptyTOC clears both bytes after a failed pass.
    header[kVersionOffset] = version_;
    header[kModeOffset] = scanAll ? 2 : 3;
    size_t position = 0;
    long fileOffset = kHeaderSize;
    while (position < tableLength) {
      const unsigned char* structure = table + position;
      size_t length = getLengthOfStructure(structure, tableLength - position, scanAll);
      // A zero length would never advance the loop, and one above 0xFFFF does not fit the row's
      // 16-bit length.
      if (length == 0 || length > 0xFFFF) {
        EmptyTOC();
        return false;
      }
      unsigned char type = structure[0];
      tocHead.push_back(TocRow{type, ord[type]++, static_cast<uint32_t>(fileOffset),
                               static_cast<uint16_t>(length)});
      if (std::fwrite(structure, 1, length, outfp) != length) {
        EmptyTOC();
        return false;
      }
      fileOffset += static_cast<long>(length);
      position += length;
    }
    return true;
  }

  bool WriteTOC() {
    long offset = std::ftell(outfp);
    if (offset < 0)
      return false;
    PutU32(header + kTocOffsetOffset, static_cast<uint32_t>(offset));
    uint32_t count = 0;
    PutU32(header + kTocCountOffset, count);
    // The rows were collected in table order; the file holds them last first.
    for (auto row = tocHead.rbegin(); row != tocHead.rend(); ++row) {
      unsigned char bytes[8];
      bytes[0] = row->type;
      bytes[1] = row->index;
      PutU32(bytes + 2, row->offset);
      PutU16(bytes + 6, row->length);
      if (std::fwrite(bytes, 1, sizeof bytes, outfp) != sizeof bytes) {
        EmptyTOC();
        return false;
      }
      PutU32(header + kTocCountOffset, ++count);
    }
    // A first pass that was given up may have written further than the second one.
    long end = std::ftell(outfp);
    // The end is taken before WriteDmiHeader moves the position to the start, and the flush puts
    // the buffered bytes in the file before it is cut to that size.
    return end >= 0 && WriteDmiHeader() && std::fflush(outfp) == 0 &&
           ::ftruncate(::fileno(outfp), end) == 0;
  }

  // Forgets the rows and rewrites the header without them, which also puts the file
  // position back at the first structure for another pass.
  void EmptyTOC() {
    std::memset(ord, 0, sizeof ord);
    tocHead.clear();
    std::memset(header + kVersionOffset, 0, kHeaderSize - kVersionOffset);
    WriteDmiHeader();
  }

 private:
  FILE* outfp;
  unsigned char version_;
  unsigned char header[kHeaderSize];
  unsigned char ord[256] = {};
  std::vector<TocRow> tocHead;
};

}  // namespace

bool dmiTypeUsesStrings(unsigned char type) {
  for (const TypeFlag& row : dmiTypes)
    if (row.type == type)
      return row.usesStrings;
  return true;
}

// Gives the bytes a structure occupies together with its string set. With a formatted length of 8
// and the strings A and B, the closing zeros sit at 11 and 12, so the result is 13. A formatted
// length beyond the table is cut to what is available.
size_t getLengthOfStructure(const unsigned char* structure, size_t available, int scanAll) {
  if (available == 0)
    return 0;
  size_t formatted = available > 1 ? structure[1] : available;
  if (formatted > available)
    return available;
  if (!scanAll && !dmiTypeUsesStrings(structure[0])) {
    // A type without strings may still carry the two closing zeros; when they are absent, the next
    // structure begins right after the formatted area.
    if (formatted + 2 <= available && structure[formatted] == 0 && structure[formatted + 1] == 0)
      return formatted + 2;
    return formatted;
  }
  for (size_t at = formatted; at + 1 < available; ++at)
    if (structure[at] == 0 && structure[at + 1] == 0)
      return at + 2;
  return available;  // the string set runs past the table: cut at its end
}

bool WriteDmiInfoFile(const FileLocation& snapshot, unsigned char version,
                      const unsigned char* table, unsigned tableLength) {
  FILE* file = nullptr;
  try {
    AutoUString<Local8Bit> path = snapshot.LibPath();
    file = std::fopen(reinterpret_cast<const char*>(path.begin()), "wbe");
  } catch (...) {
    return false;
  }
  if (file == nullptr)
    return false;
  bool result = false;
  {
    DmiInfoWriter writer(file, version);
    if (writer.WriteDmiHeader()) {
      bool written = writer.GetDMITableStructure(table, tableLength, 1) ||
                     writer.GetDMITableStructure(table, tableLength, 0);
      result = written && writer.WriteTOC();
    }
  }
  // Closing can still fail on buffered data, so success is settled only here, before the removal
  // is decided.
  if (std::fclose(file) != 0)
    result = false;
  if (!result) {
    try {
      ForceNonexistence(snapshot);
    } catch (...) {
      // Best-effort removal of a partial snapshot; the result is already false.
    }
  }
  return result;
}

}  // namespace orv::hardware
