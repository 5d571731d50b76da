/*
 * Checks the conversions between file locations and "file" URLs, and the test of whether a URL is
 * local. Small helpers turn C strings into locations or URLs, call the function under test and
 * return a std::string, so that gtest can compare and print the results. The cases sit mostly in
 * tables, and a round trip ties both directions together.
 */
#include "foundation/files/local_file_url.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::files {

using namespace orv::base;

namespace {

// Copies the bytes by length, so the result needs no terminating NUL and outlives the temporary
// that the text points into.
std::string S(const UStringRef<UTF8>& t) {
  return std::string(t.begin(), t.begin() + t.SizeInUnits());
}

std::string FileURL(const char* path) {
  return S(
      UnixPlatform::MakeFileURL(UnixPlatform::FileLocation(EncodingCast<UStringRef<UTF8>>(path)))
          .Text());
}

std::string Resolve(const char* url) {
  return S(
      UnixPlatform::ResolveFileURL(URLInfo(EncodingCast<UStringRef<UTF8>>(url))).PathRef().Ref());
}

// Expected paths pass through FileLocation as well, so both sides of a comparison have the form it
// gives them.
std::string Location(const char* path) {
  return S(UnixPlatform::FileLocation(EncodingCast<UStringRef<UTF8>>(path)).PathRef().Ref());
}

TEST(LocalFileURL, MakeFileURL) {
  EXPECT_EQ(FileURL("/var/opt/x y/z.txt"), "file:///var/opt/x%20y/z.txt");
  EXPECT_EQ(FileURL("/tmp/dir/"), "file:///tmp/dir");
  EXPECT_EQ(FileURL("a//b"), "file:///a/b");
  EXPECT_EQ(FileURL("/"), "file:///");
  EXPECT_EQ(FileURL("/a/./b/../c"), "file:///a/c");
  // "%" is left alone while the two bytes of the last letter are escaped one by one, hence
  // "%%c3%a9".
  EXPECT_EQ(FileURL("/#?:@;=&%\xc3\xa9"), "file:///%23%3f:@;=&%%c3%a9");
  UnixPlatform::FileLocation dir(U8("/tmp/d"));
  EXPECT_EQ(UnixPlatform::MakeDirectoryURL(dir).Text().SizeInUnits(),
            UnixPlatform::MakeFileURL(dir).Text().SizeInUnits());
}

TEST(LocalFileURL, ResolveFileURL) {
  // In "a%4" fewer than three bytes remain at the "%", so decoding stops there and keeps only "a".
  struct Case {
    const char* url;
    const char* path;
  } cases[] = {
      {"file:///tmp/a%20b", "/tmp/a b"},
      {"file:///tmp/dir/", "/tmp/dir/"},
      {"file://host/x", "/x"},
      {"file:x/y", "/x/y"},
      {"file:///a%25", "/a%"},
      {"file:///a%4", "/a"},
      // Dot segments are removed, also when escaped, and never climb above the root.
      {"file:///tmp/../etc/passwd", "/etc/passwd"},
      {"file:///../../etc/passwd", "/etc/passwd"},
      {"file:///tmp/%2e%2e/%2E%2E/etc", "/etc"},
      {"file:///a/./b/.", "/a/b/"},
      // An escaped "/" or NUL stays escaped: it adds no separator and cuts nothing off.
      {"file:///a%2fb", "/a%2fb"},
      {"file:///x/..%2F..%2Fetc%2Fpasswd", "/x/..%2F..%2Fetc%2Fpasswd"},
      {"file:///etc/passwd%00.txt", "/etc/passwd%00.txt"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Resolve(c.url), Location(c.path)) << c.url;
  EXPECT_THROW(UnixPlatform::ResolveFileURL(URLInfo(U8("file:"))), NoPathError);
}

TEST(LocalFileURL, RoundTrip) {
  // "%zz" survives because "z" is no hex digit; a name holding "%41" would come back with "A".
  for (const char* path : {"/var/opt/x y/z.txt", "/a/b#c?d", "/caf\xc3\xa9/%zz"}) {
    URL url =
        UnixPlatform::MakeFileURL(UnixPlatform::FileLocation(EncodingCast<UStringRef<UTF8>>(path)));
    EXPECT_EQ(S(UnixPlatform::ResolveFileURL(URLInfo(url)).PathRef().Ref()), path);
  }
}

TEST(LocalFileURL, IsLocalFile) {
  // "file:/x" is not local because it has no authority, although its path resolves.
  struct Case {
    const char* url;
    bool local;
  } cases[] = {
      {"FILE:///x", true},
      {"file://localhost/x", true},
      {"file://LocalHost/x", true},
      {"file://host/x", false},
      {"file:/x", false},
      {"http://h/x", false},
      {"file://evil.example/etc/passwd", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsLocalFile(URLInfo(EncodingCast<UStringRef<UTF8>>(c.url))), c.local) << c.url;
}

}  // namespace

}  // namespace orv::files
