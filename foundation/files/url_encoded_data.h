#pragma once

// Percent-encoded text as the URL model carries it.
//
//   URLEncodedData     a view of encoded UTF-8 text (an authority, user info, query, fragment,
//                      path segment name); it owns nothing and must not outlive the text. It
//                      decodes itself on demand and compares escape-aware.
//   URLEncodedString   an owning copy of encoded text; Data() views it.
//
// Comparison: each side is read in steps; a "%" with two hex digits (either case) after it
// stands for the byte it encodes, every other byte for itself. So %7E, %7e and ~ are equal,
// %4 at the end is the two bytes "%" "4", and %zz the three bytes "%" "z" "z". Compare orders
// by the same steps (bytes unsigned, a prefix first), so it agrees with operator==.
//
// Decoding flushes: an escape left unfinished at the end ("%" or "%" and one digit) is kept
// as it stood (abc%4 decodes to abc%4), unlike the whole-value PercentDecode functions.
//
// Plain values; no locks.
//
// Example:
//   URLEncodedData q(U8("a%20b%2Fc"));
//   q.DecodedUText();                         // "a b/c"
//   q == URLEncodedData(U8("a b%2fc"));       // true
//   URLEncodedString kept(q);                 // owns a copy
//   kept.Data().Text();                       // "a%20b%2Fc"

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/named_encoding.h"
#include "foundation/base/text/ustring.h"

namespace orv::files {

// Encoded data made from bytes that had to be US-ASCII held a byte of 0x80 or more.
class URLEncodedDataNonAscii : public base::DebuggableException {};

class URLEncodedData {
 public:
  URLEncodedData() = default;
  // No check: the text is taken as encoded.
  explicit URLEncodedData(const base::UStringRef<base::UTF8>& text) : text_(text) {}
  URLEncodedData(const unsigned char* begin, const unsigned char* end) : text_(begin, end) {}
  // Every byte must be below 0x80, else URLEncodedDataNonAscii.
  static URLEncodedData FromAsciiBytes(base::ConstData bytes);

  base::UStringRef<base::UTF8> Text() const { return text_; }
  const unsigned char* begin() const { return text_.begin(); }
  const unsigned char* end() const { return text_.begin() + text_.SizeInUnits(); }
  std::uint64_t Length() const { return text_.SizeInUnits(); }
  bool IsEmpty() const { return text_.SizeInUnits() == 0; }

  // Decodes the whole view into out and flushes when room is left. A buffer too small gets
  // as many decoded bytes as fit; the rest stays undecoded and no error is raised. Decoding
  // never needs more bytes than Length().
  void DecodeInto(base::Buffer& out) const;
  // The decoded bytes, taken as UTF-8 without validation.
  base::AutoUString<base::UTF8> DecodedUText() const;
  // The decoded bytes read as text of the encoding and transcoded to UTF-8; fails as the
  // transcoder fails.
  base::AutoUString<base::UTF8> DecodedUTextWithEncoding(
      const base::IANANamedTextEncoding& encoding) const;

 private:
  base::UStringRef<base::UTF8> text_;
};

// Negative, zero or positive by the escape-aware steps described above.
int Compare(const URLEncodedData& a, const URLEncodedData& b);
bool operator==(const URLEncodedData& a, const URLEncodedData& b);
inline bool operator!=(const URLEncodedData& a, const URLEncodedData& b) {
  return !(a == b);
}

class URLEncodedString {
 public:
  URLEncodedString() = default;
  explicit URLEncodedString(const URLEncodedData& data) : text_(data.Text()) {}
  // No check: the text is taken as encoded.
  explicit URLEncodedString(const base::UStringRef<base::UTF8>& text) : text_(text) {}
  explicit URLEncodedString(base::AutoUString<base::UTF8>&& text) : text_(text.Ref()) {}

  URLEncodedData Data() const { return URLEncodedData(text_.Ref()); }
  operator URLEncodedData() const { return Data(); }
  const base::CopiedUString<base::UTF8>& Text() const { return text_; }

 private:
  base::CopiedUString<base::UTF8> text_;
};

}  // namespace orv::files
