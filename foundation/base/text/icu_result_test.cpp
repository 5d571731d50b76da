#include "foundation/base/text/icu_result.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::base {

TEST(ICUResult, SuccessIsZeroOrAWarning) {
  EXPECT_TRUE(ICUResult().IsSuccess());
  EXPECT_TRUE(ICUResult(U_STRING_NOT_TERMINATED_WARNING, "ucnv_toUChars").IsSuccess());
  EXPECT_FALSE(ICUResult(U_ILLEGAL_ARGUMENT_ERROR, nullptr).IsSuccess());
}

TEST(ICUResult, MessageNamesCodeAndFunction) {
  struct Case {
    UErrorCode code;
    const char* function;
    const char* message;
  } cases[] = {
      {U_BUFFER_OVERFLOW_ERROR, nullptr, "UErrorCode=15 [U_BUFFER_OVERFLOW_ERROR]"},
      {U_ILLEGAL_ARGUMENT_ERROR, "ucasemap_open",
       "UErrorCode=1 [U_ILLEGAL_ARGUMENT_ERROR] in ucasemap_open"},
      // Warnings are negative (this one -127); the code is written as an unsigned 32-bit value.
      {U_USING_DEFAULT_WARNING, "ucnv_open",
       "UErrorCode=4294967169 [U_USING_DEFAULT_WARNING] in ucnv_open"},
  };
  for (const Case& c : cases) {
    ICUResult r(c.code, c.function);
    EXPECT_EQ(r.MakeErrorMessage(), c.message);
    EXPECT_STREQ(r.what(), c.message);
    UStringRef<UTF8> u = r.uwhat();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(u.begin()), u.SizeInUnits()), c.message);
  }
}

TEST(ICUResult, StatusIsHandedToICU) {
  ICUResult r(U_ZERO_ERROR, "ucnv_open");
  r.Status() = U_FILE_ACCESS_ERROR;
  EXPECT_EQ(r.ErrorCode(), U_FILE_ACCESS_ERROR);
  EXPECT_EQ(r.ErrorName(), "U_FILE_ACCESS_ERROR");
  EXPECT_EQ(r.Context(), "ucnv_open");
}

TEST(CharacterSetResult, InvalidBytesAndUnitsAreEscaped) {
  CharacterSetResult bytes(ICUResult(U_INVALID_CHAR_FOUND, nullptr), "\xC0\xAF", 2);
  EXPECT_EQ(bytes.InvalidText(), "\\xC0\\xAF");
  EXPECT_STREQ(bytes.what(),
               "CharacterSetResult: UErrorCode=10 [U_INVALID_CHAR_FOUND] [\"\\xC0\\xAF\"]");

  const unsigned short units[] = {0x20AC, 0xD83D};
  CharacterSetResult wide(ICUResult(U_INVALID_CHAR_FOUND, "ucnv_fromUChars"), units, 2);
  EXPECT_EQ(wide.InvalidText(), "\\x20AC\\xD83D");
  EXPECT_EQ(wide.Context(), "ucnv_fromUChars");
  EXPECT_FALSE(wide.IsSuccess());
}

TEST(CharacterSetResult, SetNameAndCopies) {
  CharacterSetResult r(ICUResult(U_ILLEGAL_CHAR_FOUND, "ucnv_toUChars"), "\x81", 1);
  r.SetCharacterSetName("Shift_JIS");
  CharacterSetResult copy;
  copy = r;
  EXPECT_EQ(std::string(copy.what()),
            "CharacterSetResult: Shift_JIS: UErrorCode=12 [U_ILLEGAL_CHAR_FOUND] in "
            "ucnv_toUChars [\"\\x81\"]");
  EXPECT_TRUE(CharacterSetResult().IsSuccess());
  EXPECT_EQ(std::string(CharacterSetResult().what()),
            "CharacterSetResult: UErrorCode=0 [U_ZERO_ERROR]");
}

TEST(CharacterSetResult, ThrownAndCaughtAsDebuggableException) {
  try {
    throw CharacterSetResult(ICUResult(U_INVALID_CHAR_FOUND, nullptr), "\xE9", 1);
  } catch (const DebuggableException& e) {
    EXPECT_STREQ(e.what(), "CharacterSetResult: UErrorCode=10 [U_INVALID_CHAR_FOUND] [\"\\xE9\"]");
  }
}

}  // namespace orv::base
