#pragma once

// Percent coding (RFC 3986 section 2.1): a byte written as "%" and two hexadecimal digits,
// and such escapes read back. This is the one percent coder of the system; every caller
// chooses the set of bytes that stays unchanged (the URL part profiles are below).
//
//   URLEncoder, URLDecoder    streaming DataFilters doing the byte work; they keep their
//                             state across steps, so input and output may come in pieces
//   PercentEncodedLength,
//   PercentDecodedLength      exact output lengths (the decoded one of a flushed decoder)
//   PercentEncode...,
//   PercentDecode...          whole values over bytes, UTF-8 text and named text
//   ...WithEncoding, PercentEncodedUTF8ToEncoding
//                             the same with a transcoding to or from a named encoding
//
// Rules:
// - The encoder writes lower-case digits (" " is %20, "/" is %2f); the decoder accepts both
//   cases. "+" is an ordinary byte both ways (escaped %2b unless the set holds it).
// - Malformed escapes pass through unchanged: %4g stays %4g, %%41 decodes to %A.
// - The whole-value decoders do not flush: a trailing "%" or "%" and one digit is dropped
//   (abc% and abc%4 both give abc). A flushed URLDecoder (as URLEncodedData uses it) writes
//   it out as it stood.
// - Nothing here fails on content. Writing past the end of a filter's output raises
//   DataOverflow; the transcoding forms raise the CharacterSetResult of a failed conversion
//   under the stop action, and the converter's error for an unknown encoding name.
//
// Profiles (Unreserved ... PlainTextNoPercent) are built on first use, are never changed and
// may be read from any thread; a filter object is used by one thread at a time.
//
// Example:
//   PercentEncodeUTF8(U8("a b/c"));                          // "a%20b%2fc"
//   PercentEncodeUTF8(U8("a b/c"), URLEncoder::PChar());     // "a%20b%2fc" ("/" not in PChar)
//   PercentDecode(ConstData("%41%4a+%4g"));                   // "AJ+%4g"
//   PercentEncodeToUTF8WithEncoding(U8("caf\xc3\xa9"), IANANamedTextEncoding("ISO-8859-1"),
//                                   URLEncoder::Unreserved(),
//                                   CharacterSet::StopOnInvalidCharacter);   // "caf%e9"

#include <cstdint>
#include <string>

#include "foundation/base/bytes/byte_set.h"
#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/text/named_encoding.h"
#include "foundation/base/text/ustring.h"
#include "foundation/charsets/character_set.h"

namespace orv::files {

class URLEncoder : public base::DataFilter {
 public:
  using base::DataFilter::operator();

  // The set is borrowed and must outlive the encoder.
  explicit URLEncoder(const base::ByteSet& unchanged = Unreserved()) : set_(&unchanged) {}

  // Bytes of the set are copied, every other byte becomes "%" and two digits. Takes input
  // only while the output has room; an escape cut by a full output is finished by the next
  // step or by Flush.
  void operator()(base::ConstBuffer& in, base::Buffer& out) override;
  bool Flushed() const override { return owed_ == 0; }
  void Flush(base::Buffer& out) override;

  // PercentEncodedLength over the text's bytes.
  static std::uint64_t EncodedLength(const base::UStringRef<base::UTF8>& text,
                                     const base::ByteSet& unchanged = Unreserved());
  // Every byte is in the set or is "%" (the digits after a "%" are not examined).
  static bool IsEncoded(const base::UStringRef<base::UTF8>& text,
                        const base::ByteSet& unchanged = Unreserved());

  // Byte-set profiles of the URL parts (RFC 3986 names; the part sets hold "%" in place of
  // the pct-encoded rule, so existing escapes survive encoding with them):
  static const base::ByteSet& Unreserved();          // letters digits - . _ ~
  static const base::ByteSet& SubDelims();           // ! $ & ' ( ) * + , ; =
  static const base::ByteSet& GenDelims();           // # / : ? @ [ ]
  static const base::ByteSet& Reserved();            // GenDelims and SubDelims
  static const base::ByteSet& PChar();               // Unreserved, SubDelims, % : @
  static const base::ByteSet& Query();               // PChar and / ?
  static const base::ByteSet& Fragment();            // the bytes of Query
  static const base::ByteSet& SegmentNc();           // PChar without ":"
  static const base::ByteSet& Regname();             // Unreserved, SubDelims, %
  static const base::ByteSet& UserInfo();            // Regname and ":"
  static const base::ByteSet& PlainTextNoPercent();  // 0x20..0x7E without "%"

 private:
  const base::ByteSet* set_;
  std::uint8_t held_ = 0;  // the byte being escaped
  std::uint8_t owed_ = 0;  // digits still to write for it: 0, 2 or 1
};

class URLDecoder : public base::DataFilter {
 public:
  using base::DataFilter::operator();

  void operator()(base::ConstBuffer& in, base::Buffer& out) override;
  bool Flushed() const override { return state_ == plain; }
  // Writes an unfinished escape as it stood ("%" or "%" and its digit), as room allows.
  void Flush(base::Buffer& out) override;

  // Where Decode and FlushTo put their output: each literal run of the input comes in one
  // Run (a view into the input, valid during the call), every other byte (a decoded byte,
  // or the "%" and digit of a malformed or unfinished escape) alone in a Byte. Room bounds
  // the bytes the decoder may still put. This lets a push stage hand literal runs on
  // without copying them (PercentDecoder, foundation/base/bytes/encoders.h).
  class Sink {
   public:
    virtual std::uint64_t Room() const = 0;
    virtual void Run(base::ConstData literal) = 0;
    virtual void Byte(unsigned char b) = 0;

   protected:
    ~Sink() = default;
  };
  // The filter step and Flush with a sink for output; the filter forms are these over a
  // sink that writes into the output buffer.
  void Decode(base::ConstBuffer& in, Sink& out);
  void FlushTo(Sink& out);

 private:
  enum State : std::uint8_t {
    plain,      // outside an escape
    percent,    // "%" read
    digit,      // "%" and one digit read; the digit is held
    owesDigit,  // "%" written for a malformed escape; the held digit still owed
  };
  State state_ = plain;
  std::uint8_t held_ = 0;
};

// The exact length of the encoding of [begin, end).
std::uint64_t PercentEncodedLength(const unsigned char* begin, const unsigned char* end,
                                   const base::ByteSet& unchanged = URLEncoder::Unreserved());
// The output length of a URLDecoder over [begin, end) that is flushed at the end.
std::uint64_t PercentDecodedLength(const unsigned char* begin, const unsigned char* end);

std::string PercentEncode(base::ConstData bytes,
                          const base::ByteSet& unchanged = URLEncoder::Unreserved());
std::string PercentDecode(base::ConstData bytes);
base::AutoUString<base::UTF8> PercentEncodeUTF8(
    const base::UStringRef<base::UTF8>& text,
    const base::ByteSet& unchanged = URLEncoder::Unreserved());
// The decoded bytes, not validated as UTF-8.
base::AutoUString<base::UTF8> PercentDecodeUTF8(const base::UStringRef<base::UTF8>& text);
// The result carries the input's encoding (none when the input is empty).
base::AutoUString<base::IANANamedTextEncoding> PercentEncodeNamed(
    const base::UStringRef<base::IANANamedTextEncoding>& text,
    const base::ByteSet& unchanged = URLEncoder::Unreserved());
base::AutoUString<base::IANANamedTextEncoding> PercentDecodeNamed(
    const base::UStringRef<base::IANANamedTextEncoding>& text);

// The escapes of the text's bytes in the named encoding.
base::AutoUString<base::UTF8> PercentEncodeToUTF8WithEncoding(
    const base::UStringRef<base::UTF8>& text, const base::IANANamedTextEncoding& encoding,
    const base::ByteSet& unchanged, charsets::CharacterSet::InvalidCharacterAction action);
// Text whose escapes are bytes of the named encoding, decoded and read as that encoding.
base::AutoUString<base::UTF8> PercentDecodeToUTF8WithEncoding(
    const base::UStringRef<base::UTF8>& text, const base::IANANamedTextEncoding& encoding,
    charsets::CharacterSet::InvalidCharacterAction action);
// A percent-encoded UTF-8 text re-expressed in the named encoding, escapes included: plain
// runs are transcoded with the action, escape runs are decoded, transcoded with substitution
// and escaped again byte by byte (caf%C3%A9 in ISO-8859-1 is caf%e9).
base::AutoUString<base::IANANamedTextEncoding> PercentEncodedUTF8ToEncoding(
    const base::UStringRef<base::UTF8>& text, const base::IANANamedTextEncoding& encoding,
    charsets::CharacterSet::InvalidCharacterAction action);

}  // namespace orv::files
