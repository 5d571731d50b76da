#pragma once

// Streaming byte codecs for text that carries binary data.
//
//   HexDecoder       DataFilter: pairs of hex digits (either case) to bytes; anything else,
//                    white space included, and an odd number of digits throw InvalidHexDigit
//   Base64Encoder    DataFilter: bytes to RFC 4648 Base64 (standard alphabet, padded with
//                    "=", never any line break)
//   Base64Decoder    DataFilter: Base64 to bytes; every byte outside the alphabet (line
//                    breaks, spaces, "=") is skipped without error, and fewer than 8
//                    leftover bits at the end are dropped
//   HexDecode, Base64Encode, Base64Decode: one-shot forms over a whole range
//
// Each codec keeps only the few bits or bytes of an incomplete group between calls, so the
// result does not depend on how the input is cut. The filters serve one stream each (run
// them in a DataFilterer, foundation/base/bytes/stream.h); HexDecoder can be rearmed with
// operator()(). A codec object is used by one thread at a time; the shared tables are constant and
// may be read by any thread.
//
// Example:
//   Base64Encode(ConstData("hi"));                  // "aGk="
//   Base64Decode(ConstData("aG\r\nk="));            // the bytes 'h' 'i'
//   HexDecode(ConstData("4a4B"));                   // "JK"

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/bytes/byte_set.h"
#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/debuggable_exception.h"

namespace orv::base {

// A byte that is not a hex digit, or an odd number of digits at the end.
class InvalidHexDigit : public DebuggableException {};

class HexDecoder : public DataFilter {
 public:
  using DataFilter::operator();

  // Forgets a pending digit; returns the decoder, ready for a new stream.
  DataFilter& operator()();

  // high * 16 + low; both must be hex digits.
  static unsigned char Decode(unsigned char high, unsigned char low);
  // 0 when in is exhausted; otherwise takes one byte and returns it when it belongs to
  // allowed, else throws InvalidHexDigit (the byte is consumed).
  static unsigned char GetFiltered(ConstBuffer& in, const ByteSet& allowed);

  // Decodes pairs while input and room remain; a lone high digit stays pending. The bytes
  // decoded before an invalid one have been put.
  void operator()(ConstBuffer& in, Buffer& out) override;
  bool Flushed() const override { return pending_ == 0; }
  // Throws InvalidHexDigit when a digit is pending; writes nothing.
  void Flush(Buffer& out) override;

 private:
  unsigned char pending_ = 0;  // high digit of the next byte; 0 (never a digit) when none
};

class Base64Encoder : public DataFilter {
 public:
  using DataFilter::operator();

  void operator()(ConstBuffer& in, Buffer& out) override;
  bool Flushed() const override { return count_ == 0; }
  // Writes the last group with its padding (at most 4 characters). With less room than that
  // it throws DataOverflow and writes nothing.
  void Flush(Buffer& out) override;

 private:
  std::uint32_t bits_ = 0;
  std::uint8_t count_ = 0;  // valid low bits in bits_
};

class Base64Decoder : public DataFilter {
 public:
  using DataFilter::operator();

  void operator()(ConstBuffer& in, Buffer& out) override;
  // No Flush: leftover bits (fewer than 8) are dropped.

  // Self-check of the decoding table against its rule (A-Z 0-25, a-z 26-51, 0-9 52-61,
  // "+" 62, "/" 63, every other byte -1).
  static bool TableIsCorrect();

 private:
  std::uint32_t bits_ = 0;
  std::uint8_t count_ = 0;
};

// The hex digits of d decoded; throws InvalidHexDigit.
std::string HexDecode(ConstData d);
// d in padded Base64, without line breaks.
std::string Base64Encode(ConstData d);
// The bytes of the Base64 characters in d; never fails.
std::vector<unsigned char> Base64Decode(ConstData d);

}  // namespace orv::base
