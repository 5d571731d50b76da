/*
 * Builds byte-string values from text, numbers and other values, then compares, joins and converts
 * them. Conversions take a borrowed range of bytes or text, run a converter over it and wrap the
 * result in a new value, so operands never change. The UTF-8 test and conversion go through the
 * member functions, which read the whole bytes field, while relations and the other conversions
 * read the view. The two functions that take encoding lists share one splitting helper and one
 * attempt per name, which keeps their answers in step.
 */
#include "relevance/types/binary_string.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/charsets/encoding_validation.h"
#include "foundation/base/text/local8bit.h"
#include "foundation/base/text/named_encoding.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base/text/transcode.h"
#include "foundation/files/percent_coding.h"
#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/parser.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "foundation/charsets/encoding_startup.h"
#include "foundation/base/text/icu_result.h"

namespace orv::types {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;

const UStringRef<UTF8> ENCODING_SEPARATOR = U8(";");

namespace {

// Relabels the bytes without copying or checking them. The result points into the caller's
// storage, and a caller that needs well-formed text must test for it first, as GetInspectorString
// does.
UStringRef<UTF8> AsUTF8(const UStringRef<Binary8Bit>& bytes) {
  return UStringRef<UTF8>(bytes.begin(), bytes.begin() + bytes.SizeInUnits());
}

inspector_string UnnormalisedString(const UStringRef<UTF8>& text) {
  return inspector_string(MakeUString(text));
}

// Collects a URLDecoder's output.
class BytesSink final : public URLDecoder::Sink {
 public:
  // The largest possible answer, because bytes_ grows as needed and the decoder never has to stop
  // for a full sink.
  std::uint64_t Room() const override { return UINT64_MAX; }
  void Run(ConstData literal) override {
    bytes_ += UStringRef<Binary8Bit>(literal.Start(), literal.Start() + literal.Length());
  }
  void Byte(unsigned char b) override { bytes_ += b; }
  // A mutable reference, so that binary_string_of can move the bytes out once decoding and
  // flushing are done.
  AutoUString<Binary8Bit>& Bytes() { return bytes_; }

 private:
  CopiedUString<Binary8Bit> bytes_;
};

// Converts the text between NUL units piece by piece and joins the pieces with NULs: the
// C library's local conversions stop at a NUL, and NUL stands for itself in every local
// encoding.
template <class To, class From, class Convert>
AutoUString<To> ConvertAroundNuls(const UStringRef<From>& text, Convert convert) {
  const typename From::Unit* p = text.begin();
  const typename From::Unit* e = text.begin() + text.SizeInUnits();
  const typename From::Unit* nul = std::find(p, e, typename From::Unit(0));
  // Text without a NUL, empty text included, goes to the converter whole and skips the joining
  // buffer.
  if (nul == e)
    return convert(text);
  CopiedUString<To> joined;
  for (;;) {
    AutoUString<To> piece = convert(UStringRef<From>(p, nul));
    joined += piece.Ref();
    // The end is tested after the piece is added and before the NUL is, so each NUL of the input
    // is written once. "A", NUL, "B" gives two pieces with one NUL between them; "A", NUL gives
    // "A", the NUL and an empty piece, so convert must accept empty text.
    if (nul == e)
      break;
    joined += typename To::Unit(0);
    p = nul + 1;
    nul = std::find(p, e, typename From::Unit(0));
  }
  return AutoUString<To>(joined.Release());
}

// The bytes read in the named encoding, the converter stopping at the first invalid
// sequence; false (nothing made) on any failure of this one name, also when what came out
// is not well-formed UTF-8.
bool ConvertFromNamedEncoding(const UStringRef<UTF8>& name, const binary_string& b,
                              AutoUString<UTF8>& out) {
  try {
    // Opening the encoding stays inside the try, since an unknown name may already fail here and
    // must count as a failure of this name only.
    IANANamedTextEncoding encoding(ConstData(name.begin(), name.SizeInUnits()));
    UStringRef<IANANamedTextEncoding> text(b.Begin(), b.End(), encoding);
    AutoUString<UTF8> converted =
        Transcoder<UTF8, IANANamedTextEncoding>()(text, CharacterSet::StopOnInvalidCharacter);
    // A converter for UTF-8 under another name ("cp1208") copies the bytes unchecked.
    if (!IsUTF8(MakeBinary8Bit8Ref(converted.Ref())))
      return false;
    out = std::move(converted);
    return true;
  } catch (const DebuggableException&) {
    return false;
  }
}

// The names are views into the text of the list, not copies, so the list has to outlive the
// returned vector.
std::vector<UStringRef<UTF8>> EncodingNames(const inspector_string& list) {
  return Split(list.Ref(), ENCODING_SEPARATOR, true, false);
}

}  // namespace

// ---- binary_string ---------------------------------------------------------------------

binary_string::binary_string(AutoUString<Binary8Bit>&& bytes) {
  bytes_ = bytes;  // takes the body over
  // Must follow the assignment: SetView computes the pointers and the end offset from bytes_ as it
  // stands at that moment.
  SetView(0, bytes_.Ref().SizeInUnits());
}

inspector_string binary_string::GetInspectorString() const {
  // The test and the text returned below both cover the whole bytes field, so exactly the bytes
  // that were checked are handed out.
  if (!IsValidUTF8())
    throw UnrepresentableBinaryStringU8();
  return UnnormalisedString(GetBinaryUTF8Ref());
}

binary_string binary_string::GetBinaryString() const {
  // A full view shares the buffer. A partial view is copied, so that field and view agree in the
  // result: viewing bytes 2 to 4 of five gives a two-byte value, whose UTF-8 test and fingerprint
  // no longer see the other three.
  if (ViewsAll())
    return binary_string(bytes_, 0, endByte_);
  return binary_string(Bytes());
}

bool binary_string::IsValidUTF8() const {
  return IsUTF8(bytes_.Ref());
}

UStringRef<UTF8> binary_string::GetBinaryUTF8Ref() const {
  return AsUTF8(bytes_.Ref());
}

// ---- Making values ---------------------------------------------------------------------

binary_string binary_string_of(const inspector_string& text) {
  // One "%" anywhere switches the whole text to percent-decoding: "4865" gives the two bytes of
  // "He", but "48%20" gives three, "4", "8" and a blank. The hexadecimal path lies outside the try
  // below, so NotValidHEX leaves unchanged.
  if (std::memchr(text.Begin(), '%', text.ByteLength()) == nullptr)
    return AsHexadecimalBinaryString(text);
  BytesSink sink;
  try {
    URLDecoder decoder;
    ConstBuffer in(text.Begin(), text.End());
    decoder.Decode(in, sink);
    // A "%" (and a digit) left at the end passes through as it stood.
    decoder.FlushTo(sink);
  } catch (const DebuggableException&) {
    throw StringEncodingError();
  }
  return binary_string(std::move(sink.Bytes()));
}

binary_string AsHexadecimalBinaryString(const inspector_string& text) {
  return binary_string(MakeBinary8BitFromHex(text.Ref()));
}

binary_string byte_of(unsigned long long n) {
  // Tested before the cast, which would otherwise wrap 256 round to byte 0.
  if (n > 255)
    throw NoSuchObject();
  std::uint8_t byte = static_cast<std::uint8_t>(n);
  return binary_string(UStringRef<Binary8Bit>(&byte, &byte + 1));
}

integer length_of(const binary_string& b) {
  std::uint64_t n = b.ByteLength();
  // Compared as unsigned numbers before the cast, so a length too great for an integer gives no
  // value rather than a wrong one.
  if (n > static_cast<std::uint64_t>(kGreatestInteger))
    throw NoSuchObject();
  return integer(static_cast<long long>(n));
}

// ---- Relations -------------------------------------------------------------------------

boolean operator==(const binary_string& a, const binary_string& b) {
  std::uint64_t n = a.ByteLength();
  // Equal lengths are settled first, so memcmp never reads past the shorter value, and it is not
  // called for zero bytes.
  return n == b.ByteLength() && (n == 0 || std::memcmp(a.Begin(), b.Begin(), n) == 0);
}

boolean operator!=(const binary_string& a, const binary_string& b) {
  return !(a == b);
}

boolean operator<(const binary_string& a, const binary_string& b) {
  std::uint64_t na = a.ByteLength(), nb = b.ByteLength();
  if (na == 0 || nb == 0)
    return na < nb;
  int c = std::memcmp(a.Begin(), b.Begin(), std::min(na, nb));  // unsigned bytes
  // When the common part is equal the shorter value is less: 61 against 6100 compares one byte,
  // finds it equal, and then 1 < 2 decides.
  return c < 0 || (c == 0 && na < nb);
}

boolean operator<=(const binary_string& a, const binary_string& b) {
  return !(b < a);
}

boolean Contains(const binary_string& text, const binary_string& part) {
  return text.Bytes().Contains(part.Bytes());
}

boolean StartsWith(const binary_string& text, const binary_string& start) {
  std::uint64_t n = start.ByteLength();
  return n <= text.ByteLength() && (n == 0 || std::memcmp(text.Begin(), start.Begin(), n) == 0);
}

boolean EndsWith(const binary_string& text, const binary_string& end) {
  std::uint64_t n = end.ByteLength(), size = text.ByteLength();
  // The length test must come first, because End() - n would otherwise point before the start of
  // the text. For 616263 and 6263 the comparison starts at the second byte.
  return n <= size && (n == 0 || std::memcmp(text.End() - n, end.Begin(), n) == 0);
}

binary_string Concatenate(const binary_string& a, const binary_string& b) {
  AutoUString<Binary8Bit> joined = MakeUString(a.Bytes());
  joined += b.Bytes();
  return binary_string(std::move(joined));
}

// ---- Validity --------------------------------------------------------------------------

boolean IsValidString(const binary_string& b) {
  return b.IsValidUTF8();
}

boolean IsValidUTF8(const binary_string& b) {
  return b.IsValidUTF8();
}

boolean IsValidUTF16(const binary_string& b) {
  // Tests the view, unlike the UTF-8 tests above; for a value that views part of its bytes the
  // ranges differ.
  return IsUTF16(b.Bytes());
}

bool IsUTF8Encoding(const UStringRef<UTF8>& name) {
  return CompareIgnoreCase(name, U8("UTF-8")) == 0 || CompareIgnoreCase(name, U8("UTF8")) == 0;
}

boolean TestMultiEncoding(const inspector_string& encodings, const binary_string& b) {
  for (const UStringRef<UTF8>& name : EncodingNames(encodings)) {
    if (IsUTF8Encoding(name)) {
      if (b.IsValidUTF8())
        return true;
      continue;
    }
    AutoUString<UTF8> converted;
    if (ConvertFromNamedEncoding(name, b, converted))
      return true;
  }
  return false;
}

// ---- To text ---------------------------------------------------------------------------

inspector_string TranscodingMulti(const inspector_string& encodings, const binary_string& b) {
  for (const UStringRef<UTF8>& name : EncodingNames(encodings)) {
    if (IsUTF8Encoding(name)) {
      // Tested first because the conversion throws on bad UTF-8, which would end the search
      // instead of moving on to the next name. Order matters: with "UTF-8;ISO-8859-1", byte e9
      // fails the first name and becomes é by the second, while c3a9 is é by the first.
      if (b.IsValidUTF8())
        return BinaryStringAsUTF8String(b);
      continue;
    }
    AutoUString<UTF8> converted;
    if (ConvertFromNamedEncoding(name, b, converted))
      return inspector_string(std::move(converted));
  }
  // Also reached when the list holds no names at all, since the loop then has nothing to try.
  throw UnrepresentableBinaryString();
}

inspector_string BinaryStringAsString(const binary_string& b) {
  // A virtual call, so a derived type that views part of its bytes answers with its own text.
  return b.GetInspectorString();
}

inspector_string BinaryStringAsUTF8String(const binary_string& b) {
  return b.GetInspectorString();
}

inspector_string BinaryStringAsUTF16String(const binary_string& b) {
  UStringRef<Binary8Bit> bytes = b.Bytes();
  if (bytes.SizeInUnits() == 0)
    return inspector_string();
  if (bytes.SizeInUnits() % 2 != 0)
    throw UnrepresentableBinaryStringU16();
  try {
    return inspector_string(ConvertFromUTF16(bytes));
  } catch (const InvalidTextEncoding&) {
    // Only InvalidTextEncoding is translated; any other exception from the converter passes
    // through.
    throw UnrepresentableBinaryStringU16();
  }
}

inspector_string BinaryStringAsLocalString(const binary_string& b) {
  UStringRef<Binary8Bit> bytes = b.Bytes();
  if (bytes.SizeInUnits() == 0)
    return inspector_string();
  if (base::UnixPlatform::Local8BitIsUTF8())
    return UnnormalisedString(AsUTF8(bytes));
  try {
    UStringRef<Local8Bit> local(bytes.begin(), bytes.begin() + bytes.SizeInUnits());
    // A failure in any one piece fails the whole conversion, so no partly converted text is
    // returned.
    return inspector_string(ConvertAroundNuls<UTF8>(local, [](const UStringRef<Local8Bit>& piece) {
      return base::UnixPlatform::ToUTF8(piece);
    }));
  } catch (const DebuggableException&) {
    throw UnrepresentableBinaryString();
  }
}

inspector_string BinaryStringAsZqfString(const binary_string& b) {
  if (b.ByteLength() == 0)
    return inspector_string();
  try {
    UStringRef<IANANamedTextEncoding> text(b.Begin(), b.End(), GetZQFNamedTextEncoding());
    return inspector_string(
        Transcoder<UTF8, IANANamedTextEncoding>()(text, CharacterSet::SubstituteInvalidCharacters));
  } catch (const DebuggableException&) {
    throw UnrepresentableBinaryString();
  }
}

// ---- From text -------------------------------------------------------------------------

binary_string AsBinaryString(const inspector_string& s) {
  return binary_string(MakeBinary8Bit8Ref(s.Ref()));
}

binary_string AsBinaryUTF8String(const inspector_string& s) {
  return binary_string(MakeBinary8Bit8Ref(s.Ref()));
}

binary_string AsBinaryUTF16String(const inspector_string& s) {
  if (s.ByteLength() == 0)
    return binary_string();
  // Characters beyond U+FFFF take two units, so U+1F600 becomes four bytes.
  AutoUString<UTF16> units = Transcode<UTF16, UTF8>(s.Ref());
  return binary_string(ToBinary8Bit(units.Ref()));
}

binary_string AsBinaryLocalString(const inspector_string& s) {
  AutoUString<Local8Bit> local = ConvertAroundNuls<Local8Bit>(
      s.Ref(),
      [](const UStringRef<UTF8>& piece) { return base::UnixPlatform::ToLocal8Bit(piece); });
  return binary_string(UStringRef<Binary8Bit>(local.begin(), local.end()));
}

binary_string AsBinaryZqfString(const inspector_string& s) {
  if (s.ByteLength() == 0)
    return binary_string();
  AutoUString<IANANamedTextEncoding> converted = Transcoder<IANANamedTextEncoding, UTF8>(
      GetZQFNamedTextEncoding())(s.Ref(), CharacterSet::StopOnInvalidCharacter);
  // Copies the converted bytes into the value before the local buffer goes away.
  return binary_string(UStringRef<Binary8Bit>(converted.begin(), converted.end()));
}

}  // namespace orv::types
