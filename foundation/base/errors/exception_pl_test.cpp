#include "foundation/base/errors/exception_pl.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/base/text/local8bit.h"
#include "testing/foundation/test_support.h"

namespace orv::base {

class QuietError : public ExceptionPL {
 public:
  QuietError() : ExceptionPL(UStringRef<UTF8>()) {}
};

namespace {

std::string Text(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

// Each test starts in C.UTF-8; Latin1() switches to an ISO-8859-1 locale built with
// localedef in a temporary folder (false when that cannot be done: see REQUIRE_LATIN1).
class ExceptionPLTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<TempFolder>();
    latin1Built_ =
        RunCommand("localedef -i en_US -f ISO-8859-1 " +
                   ShellQuote(folder_->File("en_US.ISO-8859-1")) + " >/dev/null 2>&1") == 0;
    setenv("LOCPATH", folder_->Path().c_str(), 1);
  }
  static void TearDownTestSuite() {
    std::setlocale(LC_ALL, "C.UTF-8");
    unsetenv("LOCPATH");
    folder_.reset();
  }
  void SetUp() override { std::setlocale(LC_ALL, "C.UTF-8"); }
  void TearDown() override { std::setlocale(LC_ALL, "C.UTF-8"); }
  static bool Latin1() {
    return latin1Built_ && std::setlocale(LC_ALL, "en_US.ISO-8859-1") != nullptr;
  }
  static inline std::unique_ptr<TempFolder> folder_;
  static inline bool latin1Built_ = false;
};

// Switches to the ISO-8859-1 locale, a peer made by localedef from the locales package.
#define REQUIRE_LATIN1()                                                                        \
  do {                                                                                          \
    ORV_REQUIRE_TOOL("localedef");                                                              \
    ORV_REQUIRE_PEER(Latin1(),                                                                  \
                     "the locale en_US.ISO-8859-1 made by localedef from the locales package"); \
  } while (0)

TEST_F(ExceptionPLTest, EmptyMessageAnswersTheClassName) {
  ExceptionPL empty(U8(""));
  EXPECT_STREQ(empty.what(), "ExceptionPL");
  EXPECT_EQ(Text(empty.uwhat()), "ExceptionPL");
  QuietError derived;
  EXPECT_STREQ(derived.what(), "QuietError");
  EXPECT_EQ(Text(derived.uwhat()), "QuietError");
  EXPECT_STREQ(ExceptionPL(static_cast<const char*>(nullptr)).what(), "ExceptionPL");
  EXPECT_STREQ(ExceptionPL(std::string()).what(), "ExceptionPL");
}

TEST_F(ExceptionPLTest, MessageIsBothTexts) {
  ExceptionPL e(U8("Unable to read caf\xC3\xA9"));
  EXPECT_EQ(Text(e.uwhat()), "Unable to read caf\xC3\xA9");
  EXPECT_STREQ(e.what(), "Unable to read caf\xC3\xA9");
  EXPECT_EQ(Text(ExceptionPL("plain").uwhat()), "plain");
  EXPECT_EQ(Text(ExceptionPL(std::string("a\0b", 3)).uwhat()), std::string("a\0b", 3));
}

TEST_F(ExceptionPLTest, LocalTextIsConvertedBothWays) {
  REQUIRE_LATIN1();
  ExceptionPL e("caf\xE9");
  EXPECT_EQ(Text(e.uwhat()), "caf\xC3\xA9");
  EXPECT_STREQ(e.what(), "caf\xE9");
  ExceptionPL s(std::string("na\xEFve"));
  EXPECT_EQ(Text(s.uwhat()), "na\xC3\xAFve");
}

TEST_F(ExceptionPLTest, WhatFallsBackToTheClassNameWhenTheTextCannotBeLocal) {
  ExceptionPL euro(U8("price \xE2\x82\xAC"));
  ExceptionPL broken(U8("\xC3"));
  EXPECT_STREQ(broken.what(), "\xC3");  // a UTF-8 locale copies the bytes unchecked
  REQUIRE_LATIN1();
  EXPECT_STREQ(euro.what(), "ExceptionPL");
  EXPECT_STREQ(broken.what(), "ExceptionPL");  // ill-formed UTF-8
  EXPECT_EQ(Text(euro.uwhat()), "price \xE2\x82\xAC");
}

TEST_F(ExceptionPLTest, InvalidLocalBytesMakeTheConstructorThrow) {
  std::setlocale(LC_ALL, "C");
  if (std::mbstowcs(nullptr, "\xE9", 0) != size_t(-1))
    GTEST_SKIP() << "this C library's C locale accepts high bytes";
  EXPECT_THROW(ExceptionPL("caf\xE9"), UnixPlatform::MultiByteToWideConvertError);
}

TEST_F(ExceptionPLTest, CopiesComputeTheirOwnNarrowText) {
  ExceptionPL original(U8("disk quota"));
  const char* first = original.what();
  ExceptionPL copy(original);
  const char* copied = copy.what();
  EXPECT_STREQ(copied, "disk quota");
  EXPECT_NE(copied, first);  // its own cache, not the original's
  EXPECT_STREQ(original.what(), "disk quota");
}

TEST_F(ExceptionPLTest, AssignmentCopiesTheMessage) {
  ExceptionPL a(U8("a")), b(U8("b"));
  a = b;
  EXPECT_STREQ(a.what(), "b");
  ExceptionPL& self = a;
  a = self;
  EXPECT_STREQ(a.what(), "b");
}

TEST_F(ExceptionPLTest, FormatErrorIsNamed) {
  FormatError e;
  EXPECT_STREQ(e.what(), "FormatError");
  EXPECT_EQ(Text(e.uwhat()), "FormatError");
}

}  // namespace

}  // namespace orv::base
