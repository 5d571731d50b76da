#pragma once

// ChecksumReceiver: the system's checksum of a byte stream.
//
// ChecksumReceiver computes CRC-32/BZIP2: polynomial 0x04C11DB7, MSB first (no reflection),
// register 0xFFFFFFFF at Start(), the checksum the complement of the register. It is the
// CRC of bzip2 streams and of POSIX cksum before cksum appends the length. "123456789" gives
// 0xFC891918; no bytes give 0. A receiver fed without Start() continues from its register.
//
// Threads: the checksum table is a constant; receivers on different threads need no lock,
// each is used by one thread.
//
// Example:
//   ChecksumReceiver crc;
//   crc.Start();
//   crc.Receive(ConstData("123456789"));   // crc.Checksum() == 0xFC891918

#include <array>
#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"

namespace orv::base {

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

}  // namespace orv::base
