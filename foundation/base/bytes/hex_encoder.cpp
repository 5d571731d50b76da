#include "foundation/base/bytes/hex_encoder.h"

namespace orv::base {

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

unsigned char HexEncoder::Digit1(unsigned char b) {
  return static_cast<unsigned char>(kDigits[b >> 4]);
}

unsigned char HexEncoder::Digit0(unsigned char b) {
  return static_cast<unsigned char>(kDigits[b & 0x0F]);
}

AutoUString<UTF8> HexEncodeU(ConstData d) {
  const std::string text = HexEncode(d);
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  return MakeUString(UStringRef<UTF8>(p, p + text.size()));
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

}  // namespace orv::base
