#include "actions/queries/formatted_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace orv::queries {

using namespace orv::base;

namespace {

std::string Of(const AutoUString<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.Ref().begin()), text.Ref().SizeInUnits());
}

}  // namespace

// Texts that need one, two and three passes, with arguments after the long one: each pass
// must read the arguments from their start.
TEST(MakeFormattedString, EveryPassReadsTheWholeArgumentList) {
  for (std::size_t length : {0u, 120u, 126u, 127u, 255u, 300u, 2000u}) {
    const std::string filler(length, 'f');
    const std::string text = Of(MakeFormattedString("%s|%d|%s|%ld", filler.c_str(), 7, "end", 9L));
    EXPECT_EQ(text, filler + "|7|end|9") << length;
  }
}

TEST(MakeFormattedString, ATextThatNeverFitsEndsInAFailure) {
  // "%ls" of a character the "C" locale cannot write is an encoding error: the formatter
  // answers -1 at every size.
  const char* saved = std::setlocale(LC_CTYPE, nullptr);
  const std::string previous = saved ? saved : "C";
  std::setlocale(LC_CTYPE, "C");
  const wchar_t wide[] = {0x4e2d, 0};
  EXPECT_THROW(MakeFormattedString("%ls", wide), FormattedTextTooLong);
  std::setlocale(LC_CTYPE, previous.c_str());
}

TEST(MakeFormattedString, LongerThanTheBoundFails) {
  EXPECT_THROW(MakeFormattedString("%*d", static_cast<int>(kFormattedTextLimit), 1),
               FormattedTextTooLong);
  EXPECT_EQ(Of(MakeFormattedString("%*d", 5000, 1)).size(), 5000u);
}

}  // namespace orv::queries
