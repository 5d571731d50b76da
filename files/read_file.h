#pragma once

// Whole-file reading and the system's checksum.
//
//   ReadFile(location, receiver, from, budget)       pushes bytes [from, end of file)
//   ReadFile(location, receiver, from, to, budget)   pushes bytes [from, to)
//   ReadFile(location, lineReceiver, from[, to])     the same bytes cut into lines
//   ReadFile(location, messageReceiver, from[, to])  the same bytes as one structured message
//   ChecksumReceiver                                 CRC-32 of the bytes it receives
//
// ReadFile calls the receiver's Start(), opens the file, hands it the bytes in chunks of at
// most 2048 bytes in file order (calling budget->Balance() after each chunk when a budget is
// given), closes the file and calls ReceiveEnd(). When anything raises, the file is closed,
// the error propagates and ReceiveEnd() is not called; Start() has been called even when the
// file cannot be opened. Opening and reading raise the errors of files/open_file.h
// (FileNotFoundError for a missing file). A range reaching past the end of the file raises
// FileReadingLoopEndOfFileError after every byte that exists was delivered; so does every
// whole read of a stream (a device whose length is unknown), where callers catch it as the
// normal end. from equal to the length delivers nothing.
//
// The line forms start their line maker at offset 0: line offsets count from the first byte
// read (from), not from the start of the file.
//
// ChecksumReceiver computes CRC-32/BZIP2: polynomial 0x04C11DB7, MSB first (no reflection),
// register 0xFFFFFFFF at Start(), the checksum the complement of the register. It is the
// CRC of bzip2 streams and of POSIX cksum before cksum appends the length. "123456789" gives
// 0xFC891918; no bytes give 0. A receiver fed without Start() continues from its register.
//
// Threads: ReadFile runs on the calling thread (the budget may sleep it). The checksum table
// is a constant; receivers on different threads need no lock, each is used by one thread.
//
// Example:
//   ChecksumReceiver crc;
//   ReadFile(location, crc, 0, nullptr);
//   uint32_t sum = crc.Checksum();
//   crc.Start();
//   crc.Receive(ConstData("123456789"));   // crc.Checksum() == 0xFC891918

#include <array>
#include <cstdint>

#include "base/bytes/data.h"
#include "base/bytes/lines.h"
#include "base/bytes/stream.h"
#include "files/cpu_budget.h"
#include "files/file_location.h"

class MessageReceiver;

class ChecksumReceiver : public DataReceiver {
 public:
  using DataReceiver::Receive;
  static constexpr uint32_t kPolynomial = 0x04C11DB7;

  ChecksumReceiver() : register_(0xFFFFFFFF), table_(Table()) {}

  void Start() override { register_ = 0xFFFFFFFF; }
  void Receive(ConstData d) override;
  void ReceiveEnd() override {}

  uint32_t Register() const { return register_; }
  // The checksum of the bytes since the last Start(): the complement of the register.
  uint32_t Checksum() const { return ~register_; }

  // The shared table of 256 entries: entry i is i << 24 shifted through the polynomial
  // eight times; entries 0 and 1 are 0 and 0x04C11DB7.
  static const uint32_t* Table();
  static constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i << 24;
      for (int bit = 0; bit < 8; ++bit)
        c = (c & 0x80000000u) ? (c << 1) ^ kPolynomial : c << 1;
      table[i] = c;
    }
    return table;
  }

 private:
  uint32_t register_;
  const uint32_t* table_;
};

void ReadFile(const FileLocation& location, DataReceiver& receiver, uint64_t from,
              CpuBudget* budget);
void ReadFile(const FileLocation& location, DataReceiver& receiver, uint64_t from, uint64_t to,
              CpuBudget* budget);
void ReadFile(const FileLocation& location, LineReceiver& receiver, uint64_t from);
void ReadFile(const FileLocation& location, LineReceiver& receiver, uint64_t from, uint64_t to);
void ReadFile(const FileLocation& location, MessageReceiver& receiver, uint64_t from);
void ReadFile(const FileLocation& location, MessageReceiver& receiver, uint64_t from, uint64_t to);
