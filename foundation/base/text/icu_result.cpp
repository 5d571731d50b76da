#include "foundation/base/text/icu_result.h"

#include <unicode/utypes.h>

#include "foundation/base/numbers/numeral.h"

namespace orv::base {

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

void AppendEscapedUnit(std::string& out, unsigned value, int digits) {
  out += "\\x";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out += kHexDigits[(value >> shift) & 0xF];
}

}  // namespace

ICUResult::ICUResult(UErrorCode code, const char* function)
    : code_(code), context_(function ? function : "") {}

std::string ICUResult::ErrorName() const {
  return u_errorName(code_);
}

std::string ICUResult::MakeErrorMessage() const {
  std::string text = "UErrorCode=";
  text += MakeString(ConstData(MakeAsciiDecimalNumeral(unsigned(code_), 1)));
  text += " [";
  text += ErrorName();
  text += "]";
  if (!context_.empty()) {
    text += " in ";
    text += context_;
  }
  return text;
}

const char* ICUResult::BuildMessage() const noexcept {
  try {
    message_ = MakeErrorMessage();
    return message_.c_str();
  } catch (...) {
    return DebuggableException::what();
  }
}

const char* ICUResult::what() const noexcept {
  return BuildMessage();
}

UStringRef<UTF8> ICUResult::uwhat() const noexcept {
  const char* text = what();
  return EncodingCast<UStringRef<UTF8>>(text);
}

CharacterSetResult::CharacterSetResult(const ICUResult& result, const char* bytes, int count)
    : ICUResult(result) {
  for (int i = 0; i < count; ++i)
    AppendEscapedUnit(invalidText_, static_cast<unsigned char>(bytes[i]), 2);
}

CharacterSetResult::CharacterSetResult(const ICUResult& result, const unsigned short* units,
                                       int count)
    : ICUResult(result) {
  for (int i = 0; i < count; ++i)
    AppendEscapedUnit(invalidText_, units[i], 4);
}

std::string CharacterSetResult::MakeErrorMessage() const {
  std::string text = "CharacterSetResult:";
  if (!setName_.empty()) {
    text += ' ';
    text += setName_;
    text += ':';
  }
  text += ' ';
  text += ICUResult::MakeErrorMessage();
  if (!invalidText_.empty()) {
    text += " [\"";
    text += invalidText_;
    text += "\"]";
  }
  return text;
}

const char* CharacterSetResult::what() const noexcept {
  return BuildMessage();
}

UStringRef<UTF8> CharacterSetResult::uwhat() const noexcept {
  const char* text = what();
  return EncodingCast<UStringRef<UTF8>>(text);
}

}  // namespace orv::base
