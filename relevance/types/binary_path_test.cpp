// A file location's path as a binary_string, for text and byte locations.
#include "relevance/types/binary_path.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::types {

using namespace orv::base;
using namespace orv::files;

namespace {

std::string Bytes(const binary_string& b) {
  return std::string(b.Begin(), b.End());
}
UStringRef<Binary8Bit> Raw(const std::string& bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return UStringRef<Binary8Bit>(p, p + bytes.size());
}
UStringRef<UTF8> Text(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  return UStringRef<UTF8>(p, p + text.size());
}

TEST(BinaryPath, Examples) {
  FileLocation odd(EncodingCast<UStringRef<Binary8Bit>>(ConstData("/tmp/x\xff")));
  EXPECT_EQ(Bytes(UnixPlatform::BinaryPath(odd)), "/tmp/x\xff");
  EXPECT_EQ(Bytes(UnixPlatform::BinaryPath(FileLocation(U8("/a/")))), "/a");
}

TEST(BinaryPath, HoldsTheBytesOfEveryKindOfLocation) {
  const std::string bytePath = "/var/\xfe\xff/x";
  const FileLocation byteParent{Raw(bytePath)};
  struct Case {
    const char* what;
    FileLocation location;
    std::string bytes;
  } cases[] = {
      {"text", FileLocation(U8("/var/opt/ORVClient")), "/var/opt/ORVClient"},
      {"root", FileLocation(U8("//")), "/"},
      {"empty", FileLocation(), ""},
      {"non-ASCII text", FileLocation(Text("/tmp/\xc3\xa9t\xc3\xa9")), "/tmp/\xc3\xa9t\xc3\xa9"},
      {"bytes", byteParent, bytePath},
      {"bytes with a trailing slash", FileLocation(Raw("/a/")), "/a/"},
      {"child of bytes", byteParent.Child(U8("__ORVData")), bytePath + "/__ORVData"},
      {"bytes child of text",
       FileLocation::CreateBinaryLocation(FileLocation(U8("/tmp")), Raw("\x80\x81")),
       "/tmp/\x80\x81"},
      {"parent of a bytes child", byteParent.Child(U8("a")).Parent(), bytePath},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    binary_string b = UnixPlatform::BinaryPath(c.location);
    EXPECT_EQ(Bytes(b), c.bytes);
    EXPECT_EQ(length_of(b).Value(), std::int64_t(c.bytes.size()));
  }
}

TEST(BinaryPath, OwnsItsCopy) {
  // Longer than the bytes a value keeps inside itself, so the copy is on the heap.
  const std::string path = "/var/opt/ORVClient/__ORVData/" + std::string(100, 'n') + "\xff";
  auto location = std::make_unique<FileLocation>(Raw(path));
  binary_string b = UnixPlatform::BinaryPath(*location);
  location.reset();
  EXPECT_EQ(Bytes(b), path);
  EXPECT_FALSE(b.IsValidUTF8());
  EXPECT_THROW(b.GetInspectorString(), UnrepresentableBinaryStringU8);
}

}  // namespace

}  // namespace orv::types
