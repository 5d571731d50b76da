#pragma once

// Whole-file reading and the system's checksum.
//
//   ReadFile(location, receiver, from, budget)       pushes bytes [from, end of file)
//   ReadFile(location, receiver, from, to, budget)   pushes bytes [from, to)
//   ReadFile(location, lineReceiver, from[, to])     the same bytes cut into lines
//   ReadFile(location, messageReceiver, from[, to])  the same bytes as one structured message
//   ChecksumReceiver                                 CRC-32 of the bytes it receives
//                                                    (foundation/base/bytes/checksum.h)
//
// ReadFile calls the receiver's Start(), opens the file, hands it the bytes in chunks of at
// most 2048 bytes in file order (calling budget->Balance() after each chunk when a budget is
// given), closes the file and calls ReceiveEnd(). The file itself is read in blocks of many
// chunks, so bytes already read into a block are delivered even when the file shrinks
// under the reader before they are. When anything raises, the file is closed,
// the error propagates and ReceiveEnd() is not called; Start() has been called even when the
// file cannot be opened. Opening and reading raise the errors of foundation/files/open_file.h
// (FileNotFoundError for a missing file). A range reaching past the end of the file raises
// FileReadingLoopEndOfFileError after every byte that exists was delivered; a whole read of
// a stream (a file whose length the system cannot tell, foundation/files/open_file.h) ends where
// the file gives no more. from equal to the length delivers nothing.
//
// The line forms start their line maker at offset 0: line offsets count from the first byte
// read (from), not from the start of the file.
//
// Threads: ReadFile runs on the calling thread (the budget may sleep it).
//
// Example:
//   ChecksumReceiver crc;
//   ReadFile(location, crc, 0, nullptr);
//   uint32_t sum = crc.Checksum();

#include <cstdint>

#include "foundation/base/bytes/checksum.h"
#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/files/cpu_budget.h"
#include "foundation/files/file_location.h"

namespace orv::base {
class MessageReceiver;
}  // namespace orv::base

namespace orv::files {

void ReadFile(const FileLocation& location, base::DataReceiver& receiver, uint64_t from,
              CpuBudget* budget);
void ReadFile(const FileLocation& location, base::DataReceiver& receiver, uint64_t from,
              uint64_t to, CpuBudget* budget);
void ReadFile(const FileLocation& location, base::LineReceiver& receiver, uint64_t from);
void ReadFile(const FileLocation& location, base::LineReceiver& receiver, uint64_t from,
              uint64_t to);
void ReadFile(const FileLocation& location, base::MessageReceiver& receiver, uint64_t from);
void ReadFile(const FileLocation& location, base::MessageReceiver& receiver, uint64_t from,
              uint64_t to);

}  // namespace orv::files
