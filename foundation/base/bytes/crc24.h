#pragma once

// CRC24: the 24-bit checksum of OpenPGP (the "=XXXX" line of ASCII armour): polynomial
// 0x864CFB, initial value 0xB704CE, most significant bit first, no final XOR. The relevance
// engine folds it into its evaluation fingerprints.
//
// CRC24 is a terminal DataReceiver: Start resets it, Receive folds bytes in, ReceiveEnd does
// nothing, Value() reads the checksum at any time. The result does not depend on how the
// input is cut. One object is used by one thread at a time; the shared table is built during
// static initialisation and is read-only afterwards, so any thread may use it.
//
// Example:
//   CRC24 crc;
//   StartReceiveAndEnd(crc, ConstData("123456789"));
//   crc.Value();                                    // 0x21CF02

#include <array>
#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"

namespace orv::base {

class CRC24 : public DataReceiver {
 public:
  using DataReceiver::Receive;

  static constexpr std::uint32_t initialValue = 0xB704CE;
  static constexpr std::uint32_t polynomial = 0x864CFB;

  CRC24() : table_(Table()) {}

  void Start() override { register_ = initialValue; }
  void Receive(ConstData d) override;
  void ReceiveEnd() override {}

  // The checksum: the low 24 bits of the register.
  std::uint32_t Value() const { return register_ & 0xFFFFFF; }

  // The shared table of 256 entries, built on first use.
  static const std::uint32_t* Table();
  // Computes the table: entry i is the register change for the byte i.
  static std::array<std::uint32_t, 256> MakeTable();

 private:
  std::uint32_t register_ = initialValue;  // only the low 24 bits are meaningful
  const std::uint32_t* table_;
};

}  // namespace orv::base
