#pragma once

// Hexadecimal text of bytes: the counterpart of HexDecoder (foundation/base/bytes/encoders.h).
//
//   HexEncoder   DataFilter: two lower-case hexadecimal digits per byte, high digit first
//   HexEncode    the same over a whole range, as text (HexEncodeU: as UTF-8 text)
//
// The encoder keeps nothing between calls: a byte is encoded only when both of its digits
// fit into the output, so the result does not depend on how input or output is cut. It
// serves any number of streams; an object is used by one thread at a time.
//
// Example:
//   HexEncode(ConstData("\x01\xab"));   // "01ab"

#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/text/ustring.h"

namespace orv::base {

class HexEncoder : public DataFilter {
 public:
  using DataFilter::operator();

  // The encoder holds nothing, so it is always ready for a new stream; returns it.
  DataFilter& operator()() { return *this; }
  // Encodes bytes while input is left and two digits fit.
  void operator()(ConstBuffer& in, Buffer& out) override;

  // The high and the low digit of b.
  static unsigned char Digit1(unsigned char b);
  static unsigned char Digit0(unsigned char b);
};

// The bytes of d as lower-case hexadecimal text.
std::string HexEncode(ConstData d);
AutoUString<UTF8> HexEncodeU(ConstData d);

}  // namespace orv::base
