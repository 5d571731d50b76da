#include "base/bytes/hex_encoder.h"

namespace {
constexpr char kDigits[] = "0123456789abcdef";
}  // namespace

void HexEncoder::operator()(ConstBuffer& in, Buffer& out) {
  while (!in.IsEmpty() && out.RoomLength() >= 2) {
    unsigned char b = in.Get();
    out.Put(static_cast<unsigned char>(kDigits[b >> 4]));
    out.Put(static_cast<unsigned char>(kDigits[b & 0x0F]));
  }
}

std::string HexEncode(ConstData d) {
  std::string text;
  text.reserve(d.Length() * 2);
  for (unsigned char b : d) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}
