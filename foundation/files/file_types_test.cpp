/*
 * Checks the lookups between extensions and kinds in both directions against tables of expected
 * values, then the unusual comparison rule of VelkorFileType. Kinds are compared as numbers where
 * Miscellany may occur, because its == is false even against itself.
 */
#include "foundation/files/file_types.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/base/text/text_ops.h"
#include "testing/foundation/test_support.h"

namespace orv::files {

using namespace orv::base;

TEST(AdviceFileTypes, TypeOfExtension) {
  // The rows with kind 13 are near misses: a lacking dot, a trailing blank and a further suffix
  // must all fail, so neither prefixes nor trimmed texts match.
  struct Case {
    const char* extension;
    int32_t kind;
  } cases[] = {
      {".zqm", 1},  {".zqg", 2}, {".zqf", 3}, {".ZQF", 3},   {".htm", 4},     {".html", 4},
      {".HtMl", 4}, {".txt", 5}, {".log", 6}, {".bkg", 7},   {".so", 8},      {".dat", 9},
      {".xyz", 13}, {"", 13},    {"zqf", 13}, {".zqf ", 13}, {".html.x", 13},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AdviceFileTypes::TypeOfExtension(TextRef(c.extension)).Kind(), c.kind) << c.extension;
}

TEST(AdviceFileTypes, ExtensionOfType) {
  struct Case {
    VelkorFileType type;
    const char* extension;
  } cases[] = {
      {AdviceFileTypes::Masthead(), ".zqm"}, {AdviceFileTypes::Pool(), ".zqg"},
      {AdviceFileTypes::Advice(), ".zqf"},   {AdviceFileTypes::HTML(), ".htm"},
      {AdviceFileTypes::Text(), ".txt"},     {AdviceFileTypes::Log(), ".log"},
      {AdviceFileTypes::BackLog(), ".bkg"},  {AdviceFileTypes::Inspector(), ".so"},
      {AdviceFileTypes::Notation(), ".dat"}, {AdviceFileTypes::Site(), ""},
      {AdviceFileTypes::Profile(), ""},      {AdviceFileTypes::Preferences(), ""},
      {AdviceFileTypes::Miscellany(), ""},   {VelkorFileType(99), ""},
  };
  // The last row uses 99, a number that no kind has; it must yield an empty text rather than run
  // past the table.
  for (const Case& c : cases)
    EXPECT_EQ(StringOf(AdviceFileTypes::ExtensionOfType(c.type)), c.extension) << c.type.Kind();
}

TEST(AdviceFileTypes, EveryExtensionLeadsBackToItsKind) {
  // Stops at 9 because kinds 10 to 12 have no extension to look up. Kind 4 goes out as ".htm" and
  // comes back as 4.
  for (int32_t kind = 1; kind <= 9; ++kind) {
    VelkorFileType type(kind);
    EXPECT_TRUE(AdviceFileTypes::TypeOfExtension(AdviceFileTypes::ExtensionOfType(type)) == type);
  }
}

TEST(VelkorFileType, MiscellanyEqualsNothing) {
  EXPECT_FALSE(AdviceFileTypes::Miscellany() == AdviceFileTypes::Miscellany());
  EXPECT_TRUE(AdviceFileTypes::Miscellany() != AdviceFileTypes::Miscellany());
  EXPECT_TRUE(AdviceFileTypes::Log() == AdviceFileTypes::Log());
  EXPECT_FALSE(AdviceFileTypes::Log() != AdviceFileTypes::Log());
  EXPECT_TRUE(AdviceFileTypes::Log() != AdviceFileTypes::BackLog());
  // Site has no extension either but still equals itself; the exception is for Miscellany alone.
  EXPECT_TRUE(AdviceFileTypes::Site() == AdviceFileTypes::Site());
}

TEST(AdviceFileTypes, Examples) {
  EXPECT_TRUE(AdviceFileTypes::TypeOfExtension(U8(".ZQF")) == AdviceFileTypes::Advice());
  EXPECT_EQ(StringOf(AdviceFileTypes::ExtensionOfType(AdviceFileTypes::HTML())), ".htm");
  EXPECT_FALSE(AdviceFileTypes::Miscellany() == AdviceFileTypes::Miscellany());
}

}  // namespace orv::files
