#pragma once

// Results of ICU calls, usable both as values and as exceptions.
//
//   ICUResult           an ICU status code and the name of the ICU function that set it
//   CharacterSetResult  an ICUResult of a character-set conversion, with the name of the set
//                       and the offending input written out as escapes
//
// A caller makes an ICUResult with code 0 and the name of the function it is about to call,
// and hands `Status()` to ICU as the call's status argument. Zero and negative codes (ICU's
// warnings) are success. Both classes are DebuggableExceptions: they are returned by the
// conversions and thrown where a constructor or a transcoder cannot return them.
//
// what() builds the message into the object and returns it; the text stays valid until the
// object changes or dies. An object is used by one thread at a time.
//
// Example:
//   ICUResult r(U_ZERO_ERROR, "ucnv_open");
//   UConverter* c = ucnv_open("no-such-set", &r.Status());
//   if (!r.IsSuccess())
//     throw r;   // what(): "UErrorCode=4 [U_FILE_ACCESS_ERROR] in ucnv_open"
//
//   CharacterSetResult bad(ICUResult(U_INVALID_CHAR_FOUND, nullptr), "\xC0\xAF", 2);
//   bad.what();  // CharacterSetResult: UErrorCode=10 [U_INVALID_CHAR_FOUND] ["\xC0\xAF"]

#include <unicode/utypes.h>

#include <string>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"

namespace orv::base {

class ICUResult : public DebuggableException {
 public:
  // function may be null: no context.
  explicit ICUResult(UErrorCode code = U_ZERO_ERROR, const char* function = nullptr);
  ICUResult(const ICUResult&) = default;
  ICUResult& operator=(const ICUResult&) = default;
  ~ICUResult() override = default;

  const char* what() const noexcept override;
  UStringRef<UTF8> uwhat() const noexcept override;

  virtual bool IsSuccess() const { return U_SUCCESS(code_); }
  virtual UErrorCode ErrorCode() const { return code_; }
  // ICU's symbolic name of the code, "U_BUFFER_OVERFLOW_ERROR" for example.
  virtual std::string ErrorName() const;
  // "UErrorCode=<code> [<name>]", then " in <context>" when there is a context.
  virtual std::string MakeErrorMessage() const;

  // The status field, handed to ICU calls.
  UErrorCode& Status() { return code_; }
  const std::string& Context() const { return context_; }
  void SetContext(const char* function) { context_ = function ? function : ""; }

 protected:
  // what() and uwhat() of a message built by MakeErrorMessage (the virtual one).
  const char* BuildMessage() const noexcept;

 private:
  UErrorCode code_;
  std::string context_;
  mutable std::string message_;
};

class CharacterSetResult : public ICUResult {
 public:
  CharacterSetResult() = default;
  explicit CharacterSetResult(const ICUResult& result) : ICUResult(result) {}
  // The offending bytes, written as "\xHH" each (upper-case digits).
  CharacterSetResult(const ICUResult& result, const char* bytes, int count);
  // The offending UTF-16 units, written as "\xHHHH" each.
  CharacterSetResult(const ICUResult& result, const unsigned short* units, int count);
  CharacterSetResult(const CharacterSetResult&) = default;
  CharacterSetResult& operator=(const CharacterSetResult&) = default;

  const char* what() const noexcept override;
  UStringRef<UTF8> uwhat() const noexcept override;
  // "CharacterSetResult:", then " <set name>:" when there is one, a space and the
  // ICUResult message, then ` ["<invalid text>"]` when there is invalid text.
  std::string MakeErrorMessage() const override;

  const std::string& CharacterSetName() const { return setName_; }
  void SetCharacterSetName(const std::string& name) { setName_ = name; }
  const std::string& InvalidText() const { return invalidText_; }

 private:
  std::string setName_;
  std::string invalidText_;
};

}  // namespace orv::base
