/*
 * Converts strings to and from Base64 and percent escapes by way of a named encoding. Encoding
 * goes from UTF-8 to the target encoding and then to escapes; decoding yields bytes first, which
 * ToUTF8 reads back into checked UTF-8. The caller's choice of substituting or stopping decides
 * whether an unconvertible character is replaced or raises a CharacterSetResult.
 */
#include "inspectors/values/string_coding.h"

#include <string>
#include <vector>

#include "foundation/base/bytes/encoders.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/percent_coding.h"
#include "relevance/engine/as_inspector_string.h"
#include "foundation/charsets/character_set.h"
#include "foundation/charsets/encoding_startup.h"
#include "foundation/charsets/encoding_validation.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;

namespace {

inspector_string Fresh(const unsigned char* begin, const unsigned char* end) {
  return inspector_string(MakeUString(UStringRef<UTF8>(begin, end)));
}

// The length comes from size() and not from a terminator, so a zero byte stays part of the text.
inspector_string Fresh(const std::string& text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  return Fresh(p, p + text.size());
}

AutoUString<IANANamedTextEncoding> FromUTF8(const UStringRef<UTF8>& text,
                                            const IANANamedTextEncoding& encoding,
                                            CharacterSet::InvalidCharacterAction action) {
  CharacterSet set(encoding.CName(), action, true);
  AutoUString<IANANamedTextEncoding> out;
  CharacterSetResult result = set.ConvertFromUTF8(text, out);
  if (!result.IsSuccess())
    throw result;
  return out;
}

AutoUString<UTF8> ToUTF8(const unsigned char* begin, const unsigned char* end,
                         const IANANamedTextEncoding& encoding,
                         CharacterSet::InvalidCharacterAction action) {
  CharacterSet set(encoding.CName(), action, true);
  AutoUString<UTF8> out;
  CharacterSetResult result =
      set.ConvertToUTF8(UStringRef<IANANamedTextEncoding>(begin, end, encoding), out);
  if (!result.IsSuccess())
    throw result;
  // A UTF-8 set copies its input unchecked: bytes that are not UTF-8 must not become a
  // string.
  CharacterSetResult valid = ValidateEncoding(out.Ref());
  if (!valid.IsSuccess())
    throw valid;
  return out;
}

// Collects the decoder's output; an unfinished escape at the end is kept as written.
class StringSink : public URLDecoder::Sink {
 public:
  // The string grows as needed, so the decoder is told there is no limit on its output.
  std::uint64_t Room() const override { return UINT64_MAX; }
  void Run(ConstData literal) override { bytes.append(literal.begin(), literal.end()); }
  void Byte(unsigned char b) override { bytes.push_back(char(b)); }
  std::string bytes;
};

}  // namespace

// In a local encoding that contains ASCII, "a" is the byte 0x61 and gives "YQ==".
inspector_string Base64Encoded(const inspector_string& s) {
  AutoUString<IANANamedTextEncoding> local =
      FromUTF8(s.Ref(), GetLocalEncoding(), CharacterSet::SubstituteInvalidCharacters);
  std::string encoded = Base64Encode(ConstData(local.begin(), local.begin() + local.SizeInUnits()));
  const unsigned char* p = reinterpret_cast<const unsigned char*>(encoded.data());
  return AsInspectorString(ConstData(p, p + encoded.size()));
}

inspector_string Base64Decoded(const inspector_string& s) {
  // "YQ" carries the values 24 and 16, 12 bits in all: the upper 8 are 0x61, and the last 4 are
  // dropped.
  std::vector<unsigned char> bytes = Base64Decode(s.Bytes());
  AutoUString<UTF8> text = ToUTF8(bytes.data(), bytes.data() + bytes.size(), GetLocalEncoding(),
                                  CharacterSet::SubstituteInvalidCharacters);
  return inspector_string(std::move(text));
}

inspector_string PercentEncoded(const inspector_string& s) {
  if (s.ByteLength() == 0)
    return inspector_string();
  // Stopping here makes a character the encoding lacks an error instead of a silent "?". Of the
  // converted bytes, "50%" becomes "50%25" and a tab becomes "%09".
  AutoUString<IANANamedTextEncoding> zqf =
      FromUTF8(s.Ref(), GetZQFNamedTextEncoding(), CharacterSet::StopOnInvalidCharacter);
  return Fresh(PercentEncode(ConstData(zqf.begin(), zqf.begin() + zqf.SizeInUnits()),
                             URLEncoder::PlainTextNoPercent()));
}

inspector_string PercentDecoded(const inspector_string& s) {
  // The bytes of s are UTF-8 while decoded bytes are read in the zqf encoding. A non-ASCII byte
  // passed through the decoder would be read in the wrong encoding, so such text is returned
  // before decoding.
  for (const unsigned char* p = s.Begin(); p != s.End(); ++p)
    if (*p >= 0x80)
      return Fresh(s.Begin(), s.End());
  try {
    URLDecoder decoder;
    StringSink sink;
    ConstBuffer in(s.Begin(), s.End());
    decoder.Decode(in, sink);
    // Has to follow Decode: it hands over an escape still held back at the end, so "ab%4" keeps
    // its "%4".
    decoder.FlushTo(sink);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(sink.bytes.data());
    // Stopping matters here: the exception for bytes the encoding cannot read leads to the handler
    // below, which returns s. Substitution would return altered text instead.
    return inspector_string(ToUTF8(p, p + sink.bytes.size(), GetZQFNamedTextEncoding(),
                                   CharacterSet::StopOnInvalidCharacter));
  } catch (...) {
    // Text that does not decode is taken as it was written.
    return Fresh(s.Begin(), s.End());
  }
}

// No character encoding is involved; the bytes are escaped as they are. The bytes 0x41 0x20 0xff
// give "A%20%ff", whereas PercentEncoded leaves a space alone.
inspector_string PercentEncodedBinary(const binary_string& b) {
  return Fresh(
      PercentEncode(ConstData(b.Begin(), b.Begin() + b.ByteLength()), URLEncoder::Unreserved()));
}

}  // namespace orv::values
