/*
 * Decides whether text can be represented in an encoding, and words the messages for text that
 * cannot. The check of bare UTF-8 scans the bytes in place; the checks against a target set label
 * their input with its encoding and end in one overload, which converts it and drops the output.
 * ThrowIfNotZQF joins the two halves for the process-wide content encoding. The transcoders use
 * the same CharacterSet conversion, but return the output and throw on failure.
 */
#include "foundation/charsets/encoding_validation.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

#include "foundation/base/bytes/data.h"
#include "foundation/base/format/format_override.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/charsets/encoding_startup.h"

namespace orv::charsets {

using namespace orv::base;

namespace {

// The result points into s and copies nothing, so s must outlive it unchanged.
UStringRef<UTF8> ViewOf(const std::string& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

UStringRef<IANANamedTextEncoding> AsNamed(const uint8_t* begin, const uint8_t* end,
                                          const IANANamedTextEncoding& encoding) {
  return UStringRef<IANANamedTextEncoding>(begin, end, encoding);
}

// The continuation bytes that a byte announces when it starts a sequence, by its bit
// pattern alone (the old, up to six-byte forms included).
int AnnouncedContinuations(uint8_t lead) {
  // C0 and C1 can begin nothing but overlong forms, yet they count as leads, so that C0 AF is
  // reported as a pair.
  if (lead >= 0xC0 && lead <= 0xDF)
    return 1;
  if (lead >= 0xE0 && lead <= 0xEF)
    return 2;
  if (lead >= 0xF0 && lead <= 0xF7)
    return 3;
  if (lead >= 0xF8 && lead <= 0xFB)
    return 4;
  if (lead == 0xFC || lead == 0xFD)
    return 5;
  // ASCII, 80 to BF, FE and FF announce nothing: FF 80 is reported as FF alone.
  return 0;
}

}  // namespace

CharacterSetResult ValidateEncoding(const UStringRef<UTF8>& text) {
  const uint8_t* s = text.begin();
  // ICU's macro takes any index type; a 64-bit one covers texts beyond 2 GiB.
  const size_t length = text.SizeInUnits();
  size_t i = 0;
  while (i < length) {
    // Runs of ASCII, the common case, are passed over eight bytes at a time.
    for (uint64_t word; length - i >= 8; i += 8) {
      std::memcpy(&word, s + i, 8);
      // The mask has the top bit of each of the eight bytes, so the test does not depend on byte
      // order.
      if (word & 0x8080808080808080u)
        break;
    }
    // The word loop can stop exactly at the end, as with 16 ASCII bytes; U8_NEXT would then read
    // past the text.
    if (i == length)
      break;
    // U8_NEXT moves i even when it fails, so the start of a bad sequence is kept for the report.
    const size_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      // The report covers the lead and those announced continuation bytes that are really there:
      // F4 90 80 80 is reported whole, E2 followed by x as E2 alone.
      size_t end = start + 1;
      for (int n = AnnouncedContinuations(s[start]);
           n > 0 && end < length && s[end] >= 0x80 && s[end] <= 0xBF; --n)
        ++end;
      return CharacterSetResult(ICUResult(U_INVALID_CHAR_FOUND),
                                reinterpret_cast<const char*>(s + start), int(end - start));
    }
  }
  return CharacterSetResult();
}

CharacterSetResult ValidateEncoding(const UStringRef<IANANamedTextEncoding>& text,
                                    const std::string& target) {
  CharacterSetResult result;
  try {
    CharacterSet from(std::string(text.Encoding().Name()), CharacterSet::StopOnInvalidCharacter,
                      true);
    CharacterSet to(target, CharacterSet::StopOnInvalidCharacter, true);
    // Made after both converters, so a 60-letter name that ICU does not know has already failed as
    // an unknown set before the name's capacity limit can matter.
    AutoUString<IANANamedTextEncoding> converted{IANANamedTextEncoding(target)};
    result = from.Convert(text, to, converted);
    // Text whose source and target have the same name is copied unchecked, so UTF-8 output goes
    // through the strict scan before it counts as valid.
    if (result.IsSuccess() && to.IsUTF8())
      result = ValidateEncoding(MakeUTF8Ref(converted.Ref()));
  } catch (const ICUResult& failure) {
    // An unknown set name arrives here from a CharacterSet constructor and becomes a failed
    // result.
    result = CharacterSetResult(failure);
  }
  return result;
}

CharacterSetResult ValidateEncoding(const UStringRef<IANANamedTextEncoding>& text,
                                    const IANANamedTextEncoding& target) {
  return ValidateEncoding(text, std::string(target.Name()));
}

CharacterSetResult ValidateEncoding(const UStringRef<Local8Bit>& text, const std::string& target) {
  return ValidateEncoding(AsNamed(text.begin(), text.end(), GetLocalEncoding()), target);
}

CharacterSetResult ValidateEncoding(const UStringRef<Local8Bit>& text,
                                    const IANANamedTextEncoding& target) {
  return ValidateEncoding(text, std::string(target.Name()));
}

CharacterSetResult ValidateEncoding(const UStringRef<UTF8>& text, const std::string& target) {
  return ValidateEncoding(AsNamed(text.begin(), text.end(), GetUTF8Encoding()), target);
}

CharacterSetResult ValidateEncoding(const UStringRef<UTF8>& text,
                                    const IANANamedTextEncoding& target) {
  return ValidateEncoding(text, std::string(target.Name()));
}

AutoUString<UTF8> GetInvalidEncodingMessage(const std::string& setName) {
  std::string shown = setName;
  const std::string& description = GetIANACharacterSetDescription(setName);
  if (!description.empty())
    shown += " (" + description + ")";
  static const UStringRef<UTF8> kFormat =
      U8("This text is restricted to the {setName} character set.");
  return MakeUString(UFormat(kFormat, kFormat) + ViewOf(shown));
}

AutoUString<UTF8> GetInvalidEncodingMessage(const IANANamedTextEncoding& set) {
  return GetInvalidEncodingMessage(std::string(set.Name()));
}

// Lets the converter find the character: what the set cannot hold is converted to an escape, and
// the first escape is read back. For "5 €" and iso-8859-1 the escape has U+20AC before a closing
// brace, which gives '€' (U+20AC). With no escape the result is empty.
AutoUString<UTF8> GetInvalidEncodingCharacter(const UStringRef<UTF8>& text,
                                              const std::string& setName) {
  std::string escaped;
  try {
    CharacterSet set(setName, CharacterSet::EscapeInvalidCharacters, true);
    AutoUString<Local8Bit> inSet;
    if (set.ConvertFromUTF8(text, inSet).IsSuccess()) {
      AutoUString<UTF8> back;
      // The escapes are in the set's own bytes; back in UTF-8 they can be searched for as ASCII.
      set.ConvertToUTF8(inSet.Ref(), back);
      escaped.assign(reinterpret_cast<const char*>(back.begin()), back.SizeInUnits());
    }
  } catch (const DebuggableException& e) {
    // The exception's text is copied, since e ends with the handler, and is then searched like
    // converted text.
    UStringRef<UTF8> what = e.uwhat();
    escaped.assign(reinterpret_cast<const char*>(what.begin()), what.SizeInUnits());
  }

  for (size_t at = escaped.find("U+"); at != std::string::npos; at = escaped.find("U+", at + 2)) {
    size_t close = escaped.find('}', at);
    if (close == std::string::npos)
      continue;
    unsigned codePoint = 0;
    ConstData digits(escaped.data() + at + 2, escaped.data() + close);
    if (TryReadAsciiHexNumeral(digits, codePoint) != ReadNumeralResult::Success)
      continue;
    // Only a scalar value can be written as UTF-8; anything else is not a character.
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
      continue;
    uint8_t bytes[4];
    int32_t n = 0;
    // The macro checks no bounds; the range test above keeps its output within four bytes. 20AC
    // becomes E2 82 AC, with n at 3.
    U8_APPEND_UNSAFE(bytes, n, codePoint);
    std::string out = "'";
    out.append(reinterpret_cast<const char*>(bytes), size_t(n));
    out += "' (";
    out.append(escaped, at, close - at);
    out += ")";
    return MakeUString(ViewOf(out));
  }
  return AutoUString<UTF8>();
}

AutoUString<UTF8> GetInvalidEncodingCharacter(const UStringRef<UTF8>& text,
                                              const IANANamedTextEncoding& set) {
  return GetInvalidEncodingCharacter(text, std::string(set.Name()));
}

void ThrowIfNotZQF(const UStringRef<UTF8>& text, const UStringRef<UTF8>& prefix) {
  const std::string& setName = GetZQFEncodingName();
  if (ValidateEncoding(text, setName).IsSuccess())
    return;
  static const UStringRef<UTF8> kFormat = U8(" {invalidEncodingMessage}");
  AutoUString<UTF8> explanation = GetInvalidEncodingMessage(setName);
  AutoUString<UTF8> message = MakeUString(prefix);
  message += MakeUString(UFormat(kFormat, kFormat) + explanation.Ref()).Ref();
  throw ZQFEncodingRestrictionError(message.Ref());
}

}  // namespace orv::charsets

namespace orv::base {

using namespace orv::charsets;

AutoUString<UTF8> Transcoder<UTF8, IANANamedTextEncoding>::operator()(
    UStringRef<IANANamedTextEncoding> text, CharacterSet::InvalidCharacterAction action) const {
  CharacterSet set(std::string(text.Encoding().Name()), action, true);
  AutoUString<UTF8> out;
  CharacterSetResult result = set.ConvertToUTF8(text, out);
  // ICU's errors are positive and its warnings negative, so a conversion that ends with a warning
  // still returns its text.
  if (result.ErrorCode() > 0)
    throw result;
  return out;
}

AutoUString<IANANamedTextEncoding> Transcoder<IANANamedTextEncoding, UTF8>::operator()(
    UStringRef<UTF8> text, CharacterSet::InvalidCharacterAction action) const {
  CharacterSet set(std::string(target_.Name()), action, true);
  AutoUString<IANANamedTextEncoding> out{target_};
  CharacterSetResult result = set.ConvertFromUTF8(text, out);
  if (result.ErrorCode() > 0)
    throw result;
  // The converter labels its output with its standard name; the caller asked for its own.
  out.Body().SetEncoding(target_);
  return out;
}

}  // namespace orv::base
