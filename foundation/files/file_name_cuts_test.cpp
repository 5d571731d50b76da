/*
 * Checks the methods that cut a file name at a prefix, an extension or its leading digits, and the
 * one that derives a file type from the name. Each result is turned into a plain string for
 * comparison, and the exceptions separate a part that does not match from a cut that leaves no
 * name.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/files/file_errors.h"
#include "foundation/files/file_location.h"
#include "foundation/files/file_types.h"

namespace orv::files {

using namespace orv::base;

namespace {

// The length comes from SizeInUnits, so nothing depends on a closing zero.
std::string Text(const FileName& name) {
  UStringRef<UTF8> t = name.NameURef();
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

FileName Name(const char* text) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  return FileName(UStringRef<UTF8>(p, p + strlen(text)));
}

UStringRef<UTF8> Ref(const char* text) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  return UStringRef<UTF8>(p, p + strlen(text));
}

// A prefix equal to the whole name matches but leaves nothing, hence IllegalFileName; a longer one
// does not match at all.
TEST(FileNameCuts, NameAfterPrefix) {
  EXPECT_EQ(Text(Name("report").NameAfterPrefix(Ref("rep"), false)), "ort");
  EXPECT_EQ(Text(Name("Report").NameAfterPrefix(Ref("rEP"), true)), "ort");
  EXPECT_EQ(Text(Name("report").NameAfterPrefix(Ref(""), false)), "report");
  EXPECT_THROW(Name("report").NameAfterPrefix(Ref("report"), false), IllegalFileName);
  EXPECT_THROW(Name("Report").NameAfterPrefix(Ref("rep"), false), PrefixDoesNotMatch);
  EXPECT_THROW(Name("re").NameAfterPrefix(Ref("report"), false), PrefixDoesNotMatch);
}

// Only the given text is cut: "zip" leaves "a." and ".zip" leaves "a". Given without its dot, the
// extension must still follow one, so "azip" is refused.
TEST(FileNameCuts, NameBeforeExtension) {
  EXPECT_EQ(Text(Name("a.zip").NameBeforeExtension(Ref("zip"), false)), "a.");
  EXPECT_EQ(Text(Name("a.zip").NameBeforeExtension(Ref(".zip"), false)), "a");
  EXPECT_EQ(Text(Name("a.ZIP").NameBeforeExtension(Ref("zip"), true)), "a.");
  EXPECT_THROW(Name("a.ZIP").NameBeforeExtension(Ref("zip"), false), ExtensionDoesNotMatch);
  EXPECT_THROW(Name("azip").NameBeforeExtension(Ref("zip"), false), ExtensionDoesNotMatch);
  EXPECT_THROW(Name(".zip").NameBeforeExtension(Ref(".zip"), false), IllegalFileName);
}

// Leading zeros are kept, as the result is text.
TEST(FileNameCuts, PrefixDigits) {
  EXPECT_EQ(Text(Name("0042_upload").PrefixDigits()), "0042");
  EXPECT_EQ(Text(Name("7").PrefixDigits()), "7");
  EXPECT_THROW(Name("upload").PrefixDigits(), IllegalFileName);
  EXPECT_THROW(Name("").PrefixDigits(), IllegalFileName);
}

// The last extension decides, in either case of letters; without a dot, "htm" is just a name.
TEST(FileNameCuts, ExtensionType) {
  EXPECT_TRUE(Name("site.ZQF").ExtensionType() == AdviceFileTypes::Advice());
  EXPECT_TRUE(Name("archive.tar.htm").ExtensionType() == AdviceFileTypes::HTML());
  EXPECT_TRUE(Name(".log").ExtensionType() == AdviceFileTypes::Log());
  EXPECT_EQ(Name("README").ExtensionType().Kind(), AdviceFileTypes::Miscellany().Kind());
  EXPECT_EQ(Name("htm").ExtensionType().Kind(), AdviceFileTypes::Miscellany().Kind());
}

}  // namespace

}  // namespace orv::files
