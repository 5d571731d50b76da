#include "base/system/file_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "files/file_errors.h"

namespace {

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

TEST(FileNames, NameAfterPrefix) {
  EXPECT_EQ(Text(NameAfterPrefix(Name("report"), Ref("rep"), false)), "ort");
  EXPECT_EQ(Text(NameAfterPrefix(Name("Report"), Ref("rEP"), true)), "ort");
  EXPECT_EQ(Text(NameAfterPrefix(Name("report"), Ref(""), false)), "report");
  EXPECT_THROW(NameAfterPrefix(Name("report"), Ref("report"), false), IllegalFileName);
  EXPECT_THROW(NameAfterPrefix(Name("Report"), Ref("rep"), false), PrefixDoesNotMatch);
  EXPECT_THROW(NameAfterPrefix(Name("re"), Ref("report"), false), PrefixDoesNotMatch);
}

TEST(FileNames, NameBeforeExtension) {
  EXPECT_EQ(Text(NameBeforeExtension(Name("a.zip"), Ref("zip"), false)), "a.");
  EXPECT_EQ(Text(NameBeforeExtension(Name("a.zip"), Ref(".zip"), false)), "a");
  EXPECT_EQ(Text(NameBeforeExtension(Name("a.ZIP"), Ref("zip"), true)), "a.");
  EXPECT_THROW(NameBeforeExtension(Name("a.ZIP"), Ref("zip"), false), ExtensionDoesNotMatch);
  EXPECT_THROW(NameBeforeExtension(Name("azip"), Ref("zip"), false), ExtensionDoesNotMatch);
  EXPECT_THROW(NameBeforeExtension(Name(".zip"), Ref(".zip"), false), IllegalFileName);
}

TEST(FileNames, PrefixDigits) {
  EXPECT_EQ(Text(PrefixDigits(Name("0042_upload"))), "0042");
  EXPECT_EQ(Text(PrefixDigits(Name("7"))), "7");
  EXPECT_THROW(PrefixDigits(Name("upload")), IllegalFileName);
  EXPECT_THROW(PrefixDigits(Name("")), IllegalFileName);
}

TEST(FileNames, ExtensionType) {
  EXPECT_TRUE(ExtensionType(Name("site.ZQF")) == AdviceFileTypes::Advice());
  EXPECT_TRUE(ExtensionType(Name("archive.tar.htm")) == AdviceFileTypes::HTML());
  EXPECT_TRUE(ExtensionType(Name(".log")) == AdviceFileTypes::Log());
  EXPECT_EQ(ExtensionType(Name("README")).Kind(), AdviceFileTypes::Miscellany().Kind());
  EXPECT_EQ(ExtensionType(Name("htm")).Kind(), AdviceFileTypes::Miscellany().Kind());
}

}  // namespace
