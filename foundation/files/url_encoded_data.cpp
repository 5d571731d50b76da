#include "foundation/files/url_encoded_data.h"

#include "foundation/base/numbers/ascii.h"
#include "foundation/charsets/encoding_validation.h"
#include "foundation/files/percent_coding.h"

namespace orv::files {

using namespace orv::base;

URLEncodedData URLEncodedData::FromAsciiBytes(ConstData bytes) {
  for (unsigned char b : bytes) {
    if (b >= 0x80)
      throw URLEncodedDataNonAscii();
  }
  return URLEncodedData(bytes.begin(), bytes.end());
}

void URLEncodedData::DecodeInto(Buffer& out) const {
  URLDecoder decoder;
  ConstBuffer in(begin(), end());
  decoder(in, out);
  if (!out.IsFull())
    decoder.Flush(out);
}

AutoUString<UTF8> URLEncodedData::DecodedUText() const {
  std::uint64_t n = Length();
  UStringBody<UTF8> body(UTF8(), size_t(n), n);
  Buffer out(body.Get(), body.Get() + n);
  DecodeInto(out);
  body.SetEnd(out.Position());
  return AutoUString<UTF8>(std::move(body));
}

AutoUString<UTF8> URLEncodedData::DecodedUTextWithEncoding(
    const IANANamedTextEncoding& encoding) const {
  AutoUString<UTF8> decoded = DecodedUText();
  UStringRef<IANANamedTextEncoding> named(decoded.begin(), decoded.end(), encoding);
  return Transcoder<UTF8, IANANamedTextEncoding>()(named);
}

namespace {

// The byte the step at p stands for; advances p past the step.
inline unsigned char Step(const unsigned char*& p, const unsigned char* end) {
  if (p[0] == '%' && end - p >= 3 && Ascii::HexDigits().Contains(p[1]) &&
      Ascii::HexDigits().Contains(p[2])) {
    unsigned char b =
        static_cast<unsigned char>(Ascii::HexDigitValue(p[1]) * 16 + Ascii::HexDigitValue(p[2]));
    p += 3;
    return b;
  }
  return *p++;
}

}  // namespace

int Compare(const URLEncodedData& a, const URLEncodedData& b) {
  const unsigned char* p = a.begin();
  const unsigned char* pe = a.end();
  const unsigned char* q = b.begin();
  const unsigned char* qe = b.end();
  while (p < pe && q < qe) {
    unsigned char x = Step(p, pe);
    unsigned char y = Step(q, qe);
    if (x != y)
      return int(x) - int(y);
  }
  if (p < pe)
    return 1;
  if (q < qe)
    return -1;
  return 0;
}

bool operator==(const URLEncodedData& a, const URLEncodedData& b) {
  return Compare(a, b) == 0;
}

}  // namespace orv::files
