#pragma once

// Reading full and difference archives (the content of a compressed site file):
//
//   entry   ["2"] kind ("_": 4-byte size; "1": 8-byte size, full archives only)
//           name length (0 ends the archive), name, date length (not 0), date, size, data
//   data of a "__dif_" entry (difference archives): commands until the entry's count is used
//           command byte: operation 0x10 insert, 0x20 skip, 0x40 copy in the high four bits,
//           k = 1..4 length bytes in the low four; the length L (little-endian, below 2^31);
//           an insert's L literal bytes
//
// Every malformation raises FormatError: an unknown kind or operation, k outside 1..4, a
// length of 2^31 or more, an empty date, a command that runs past its entry's count (the
// count is checked per command, so an entry ends exactly at its count or fails), a skip or
// copy past the end of the current file. A source that ends early raises the reader's
// NoMoreData. All integers are little-endian.
//
// Lifetimes: the reader borrows its source. Main thread.

#include <cstdint>
#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/files/open_file.h"

namespace orv::gather {

struct ArchiveEntryHead {
  std::string name;   // as written, without "__dif_" for a difference entry
  bool utf8 = false;  // the name was marked UTF-8
  bool difference = false;
  std::uint64_t size = 0;
};

// Reads one entry head; false at the end mark. full: 64-bit sizes are allowed and "__dif_"
// is an ordinary name.
bool ReadArchiveEntryHead(base::DataReader& source, bool full, ArchiveEntryHead& head);

// Passes count bytes of the source to out (in pieces of at most 32768 bytes).
void CopyArchiveBytes(base::DataReader& source, std::uint64_t count, base::DataReceiver& out);

// Applies the commands of a difference entry of count bytes to the current file (null: a
// file that is not there, which only an entry of inserts can use); the new bytes go to out,
// which must already be started.
void UnDiffFile(std::uint64_t count, files::FileReader* current, base::DataReader& source,
                base::DataReceiver& out);

}  // namespace orv::gather
