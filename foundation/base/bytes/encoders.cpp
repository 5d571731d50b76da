/*
 * Converts between bytes and their hex or Base64 text, one buffer at a time. The filters hold an
 * incomplete group in their members and stop when input or room runs out, so the next call
 * continues where the last one ended. Flush then settles what is left at the end of the stream.
 * The one-shot functions run a fresh filter over a whole range.
 */
#include "foundation/base/bytes/encoders.h"

#include <array>
#include <cstdint>

#include "foundation/base/numbers/ascii.h"
#include "foundation/base/bytes/vector_appender.h"

namespace orv::base {

namespace {

constexpr char base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<signed char, 256> MakeDecodingTable() {
  std::array<signed char, 256> table{};
  // Bytes outside the alphabet need -1, because 0 is the value of "A".
  for (signed char& entry : table)
    entry = -1;
  for (int i = 0; i < 64; ++i) {
    table[static_cast<unsigned char>(base64Alphabet[i])] = static_cast<signed char>(i);
  }
  return table;
}

constexpr std::array<signed char, 256> base64Decoding = MakeDecodingTable();

}  // namespace

// ---------------------------------------------------------------------------------------
// Hex

DataFilter& HexDecoder::operator()() {
  pending_ = 0;
  return *this;
}

// For example '4' and 'A' give 4 * 16 + 10 = 74, the letter "J".
unsigned char HexDecoder::Decode(unsigned char high, unsigned char low) {
  return static_cast<unsigned char>(Ascii::HexDigitValue(high) * 16 + Ascii::HexDigitValue(low));
}

unsigned char HexDecoder::GetFiltered(ConstBuffer& in, const ByteSet& allowed) {
  if (in.IsEmpty())
    return 0;
  unsigned char b = in.Get();
  if (!allowed.Contains(b))
    throw InvalidHexDigit();
  return b;
}

void HexDecoder::operator()(ConstBuffer& in, Buffer& out) {
  const ByteSet& digits = Ascii::HexDigits();
  if (pending_ == 0)
    pending_ = GetFiltered(in, digits);
  // Room is checked before the low digit is taken, so a digit is never consumed without a place
  // for its byte.
  while (pending_ != 0 && !out.IsFull()) {
    unsigned char low = GetFiltered(in, digits);
    if (low == 0)
      return;  // the high digit waits for more input
    out.Put(Decode(pending_, low));
    // This may take the next high digit although out is now full; it then waits in pending_ for
    // the next call.
    pending_ = GetFiltered(in, digits);
  }
}

void HexDecoder::Flush(Buffer&) {
  if (pending_ != 0)
    throw InvalidHexDigit();
}

std::string HexDecode(ConstData d) {
  HexDecoder decoder;
  return ApplyFilter(d, decoder);
}

// ---------------------------------------------------------------------------------------
// Base64

void Base64Encoder::operator()(ConstBuffer& in, Buffer& out) {
  for (;;) {
    if (count_ < 6) {
      // Room is needed before a byte is read, so that its first character can be put at once. That
      // takes at most 4 + 8 = 12 bits down to 6.
      if (in.IsEmpty() || out.IsFull())
        return;
      // Older bits may fall off the top; only the low count_ bits still matter.
      bits_ = (bits_ << 8) | in.Get();
      count_ += 8;
    } else {
      if (out.IsFull())
        return;
      count_ -= 6;
      out.Put(static_cast<unsigned char>(base64Alphabet[(bits_ >> count_) & 63]));
    }
  }
}

void Base64Encoder::Flush(Buffer& out) {
  // The step leaves at most 6 bits when it stops for lack of room, else 0, 2 or 4.
  unsigned full = count_ >= 6 ? 1 : 0;
  unsigned rest = count_ - 6 * full;
  unsigned padding = rest == 2 ? 2 : rest == 4 ? 1 : 0;
  // The room for all remaining characters is checked before the first Put, so a throw leaves the
  // encoder unchanged.
  if (out.RoomLength() < full + (rest != 0 ? 1 + padding : 0))
    throw DataOverflow();
  if (full != 0) {
    count_ -= 6;
    out.Put(static_cast<unsigned char>(base64Alphabet[(bits_ >> count_) & 63]));
  }
  if (count_ != 0) {
    // The missing low bits are filled with zeros. For "hi" the last 4 bits 1001 become 100100 =
    // 36, "k", and one "=" follows.
    out.Put(static_cast<unsigned char>(base64Alphabet[(bits_ << (6 - count_)) & 63]));
    for (unsigned i = 0; i < padding; ++i)
      out.Put('=');
  }
  count_ = 0;
}

void Base64Decoder::operator()(ConstBuffer& in, Buffer& out) {
  // The loop checks for room only after a Put, so a full buffer has to be turned away here.
  if (out.IsFull())
    return;
  while (!in.IsEmpty()) {
    signed char value = base64Decoding[in.Get()];
    if (value < 0)
      continue;
    bits_ = (bits_ << 6) | static_cast<std::uint32_t>(value);
    count_ += 6;
    // At most 6 bits wait between characters, so one character completes at most one byte: 6 + 6 =
    // 12 leaves 4.
    if (count_ >= 8) {
      count_ -= 8;
      out.Put(static_cast<unsigned char>((bits_ >> count_) & 0xFF));
      if (out.IsFull())
        return;
    }
  }
}

bool Base64Decoder::TableIsCorrect() {
  for (int b = 0; b < 256; ++b) {
    int expected = -1;
    if (b >= 'A' && b <= 'Z') {
      expected = b - 'A';
    } else if (b >= 'a' && b <= 'z') {
      expected = b - 'a' + 26;
    } else if (b >= '0' && b <= '9') {
      expected = b - '0' + 52;
    } else if (b == '+') {
      expected = 62;
    } else if (b == '/') {
      expected = 63;
    }
    if (base64Decoding[b] != expected)
      return false;
  }
  return true;
}

std::string Base64Encode(ConstData d) {
  Base64Encoder encoder;
  return ApplyFilter(d, encoder);
}

std::vector<unsigned char> Base64Decode(ConstData d) {
  std::vector<unsigned char> bytes;
  // An upper bound for any length: 7 characters hold 5 whole bytes, and 7 / 4 * 3 + 3 = 6.
  bytes.reserve(d.Length() / 4 * 3 + 3);
  VectorAppender append;
  Base64Decoder decoder;
  StartReceiveAndEnd(append(bytes), d, decoder);
  return bytes;
}

}  // namespace orv::base
