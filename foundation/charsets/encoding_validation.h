#pragma once

// Whether text is valid where it is going: well-formed UTF-8, or representable in a named
// character set such as the content (zqf) encoding; and the texts that explain a failure.
//
//   ValidateEncoding(utf8)                    well-formed UTF-8 (strict: no overlong forms,
//                                             no surrogates, nothing above U+10FFFF;
//                                             non-characters such as U+FFFE are fine)
//   ValidateEncoding(text, target)            text converts without loss into the set
//                                             named target
//   GetInvalidEncodingMessage(set)            "This text is restricted to the <set>
//                                             character set." (overridable format)
//   GetInvalidEncodingCharacter(text, set)    "'€' (U+20AC)": the first character the set
//                                             cannot hold, or empty
//   ThrowIfNotZQF(text, prefix)               ZQFEncodingRestrictionError unless the text
//                                             fits the content encoding
//   Transcoder<UTF8, IANANamedTextEncoding>,
//   Transcoder<IANANamedTextEncoding, UTF8>   conversions through CharacterSet with a policy
//                                             for characters that do not convert
//
// CharacterSetResult and ICUResult are in foundation/base/text/icu_result.h: a success has code 0;
// a failure carries ICU's code and, where there is one, the offending input as "\xHH" escapes.
//
// Contracts:
// - Validation returns its verdict; it throws no ICUResult (an unknown set name gives a
//   failed result with the context "ucnv_open"). Other exceptions pass through:
//   ConstDataCapacityExceeded for a set name beyond 48 bytes, NamedNotIANAUTF8Encoding
//   for a UTF-8 set under a name that is not "UTF-8" and text that is not pure ASCII.
// - Text validated into a set of its own name is copied unchecked, except that UTF-8 text
//   is always checked as UTF-8.
// - GetInvalidEncodingCharacter never throws for an unknown set or unconvertible text.
// - The transcoders throw the CharacterSetResult of a failed conversion.
//
// Threads: no shared state; each call opens and closes its own converters.
//
// Example:
//   ValidateEncoding(U8("\xc0\xaf")).what();
//       // CharacterSetResult: UErrorCode=10 [U_INVALID_CHAR_FOUND] ["\xC0\xAF"]
//   ValidateEncoding(U8("caf\xc3\xa9"), std::string("us-ascii")).IsSuccess();   // false
//   GetInvalidEncodingCharacter(U8("5 \xe2\x82\xac"), "iso-8859-1");  // "'€' (U+20AC)"

#include <string>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/named_encoding.h"
#include "foundation/base/text/transcode.h"
#include "foundation/base/text/ustring.h"
#include "foundation/charsets/character_set.h"
#include "foundation/base/text/icu_result.h"

namespace orv::charsets {

base::CharacterSetResult ValidateEncoding(const base::UStringRef<base::UTF8>& text);
base::CharacterSetResult ValidateEncoding(const base::UStringRef<base::IANANamedTextEncoding>& text,
                                          const std::string& target);
base::CharacterSetResult ValidateEncoding(const base::UStringRef<base::IANANamedTextEncoding>& text,
                                          const base::IANANamedTextEncoding& target);
// Local text is in the process's local encoding (GetLocalEncoding).
base::CharacterSetResult ValidateEncoding(const base::UStringRef<base::Local8Bit>& text,
                                          const std::string& target);
base::CharacterSetResult ValidateEncoding(const base::UStringRef<base::Local8Bit>& text,
                                          const base::IANANamedTextEncoding& target);
base::CharacterSetResult ValidateEncoding(const base::UStringRef<base::UTF8>& text,
                                          const std::string& target);
base::CharacterSetResult ValidateEncoding(const base::UStringRef<base::UTF8>& text,
                                          const base::IANANamedTextEncoding& target);

base::AutoUString<base::UTF8> GetInvalidEncodingMessage(const std::string& setName);
base::AutoUString<base::UTF8> GetInvalidEncodingMessage(const base::IANANamedTextEncoding& set);

base::AutoUString<base::UTF8> GetInvalidEncodingCharacter(const base::UStringRef<base::UTF8>& text,
                                                          const std::string& setName);
base::AutoUString<base::UTF8> GetInvalidEncodingCharacter(const base::UStringRef<base::UTF8>& text,
                                                          const base::IANANamedTextEncoding& set);

// Text that cannot be written in the content encoding; its message is the caller's prefix
// followed by " " and GetInvalidEncodingMessage of that encoding.
class ZQFEncodingRestrictionError : public base::DebuggableException {
 public:
  explicit ZQFEncodingRestrictionError(const base::UStringRef<base::UTF8>& message)
      : message_(message) {}
  const base::CopiedUString<base::UTF8>& Message() const { return message_; }

 private:
  base::CopiedUString<base::UTF8> message_;
};

void ThrowIfNotZQF(const base::UStringRef<base::UTF8>& text,
                   const base::UStringRef<base::UTF8>& prefix);

}  // namespace orv::charsets

// The transcoders of named encodings specialise the base library's Transcoder.
namespace orv::base {

// Named-encoding text into UTF-8, the text's own encoding name choosing the converter.
template <>
struct Transcoder<UTF8, IANANamedTextEncoding> {
  AutoUString<UTF8> operator()(UStringRef<IANANamedTextEncoding> text,
                               charsets::CharacterSet::InvalidCharacterAction action =
                                   charsets::CharacterSet::SubstituteInvalidCharacters) const;
};

// UTF-8 into the transcoder's target encoding.
template <>
struct Transcoder<IANANamedTextEncoding, UTF8> {
  explicit Transcoder(const IANANamedTextEncoding& target) : target_(target) {}
  AutoUString<IANANamedTextEncoding> operator()(
      UStringRef<UTF8> text, charsets::CharacterSet::InvalidCharacterAction action =
                                 charsets::CharacterSet::SubstituteInvalidCharacters) const;

 private:
  IANANamedTextEncoding target_;
};

}  // namespace orv::base
