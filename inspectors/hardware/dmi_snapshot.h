#pragma once

// The SMBIOS snapshot file "info.dmi": the machine's SMBIOS structure table byte for byte,
// with a table of contents, so that the DMI and SMBIOS inspectors find the n-th structure of
// a type without parsing the table again. Little-endian throughout:
//
//   0   header, 30 bytes: marker 1 (4 bytes), 16 zero bytes, the SMBIOS version byte, the
//       length mode (2 or 3), the offset of the table of contents (4), its row count (4)
//   30  the structures, in table order, each with its stored length (below)
//   TOC rows of 8 bytes in reverse table order: type, index among the structures of that
//       type (8 bits, so the 257th of a type is 0 again), file offset (4), stored length (2)
//
// Stored length: in mode 2 every structure runs up to and including the first two
// consecutive zero bytes at or after the end of its formatted area (the end of its string
// set). Mode 3, tried when mode 2 cannot be written, measures only the types that use
// strings that way; the others are their formatted length, plus 2 when two zero bytes
// follow. A structure whose end lies past the end of the table is cut at the table's end:
// nothing outside the table is read or written.
//
// WriteDmiInfoFile writes the whole file and is true only when it is complete; a file it
// cannot complete is deleted. The header's table-of-contents fields stay zero until the
// very end, so a reader of a file cut short sees no structures. A structure longer than
// 65535 bytes (only a damaged table has one) fails the write.
//
// Threads: each call keeps its state to itself; two calls must not write the same file.
//
// Example:
//   FileLocation snapshot(folder, U8(cDMI_INFO_FILE));
//   if (!WriteDmiInfoFile(snapshot, 0x32, table, tableLength)) ...;   // nothing left there

#include <cstddef>

#include "foundation/files/file_location.h"

namespace orv::hardware {

inline constexpr char cDMI_INFO_FILE[] = "info.dmi";

bool WriteDmiInfoFile(const files::FileLocation& snapshot, unsigned char version,
                      const unsigned char* table, unsigned tableLength);

// The stored length of the structure at `structure`, of which `available` bytes lie within
// the table (at most `available`); scanAll non-zero for mode 2. 0 when nothing is available.
size_t getLengthOfStructure(const unsigned char* structure, size_t available, int scanAll);

// Whether structures of the type carry strings; a type the table does not know does.
bool dmiTypeUsesStrings(unsigned char type);

}  // namespace orv::hardware
