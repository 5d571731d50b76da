/*
 * Checks how a URL path is split into segments, compared, edited and written as a URL. Forwards
 * and Backwards walk a path with URLPathLoop and gather the segment texts in a vector, so that a
 * whole walk is compared as one list. S copies a UTF-8 reference into a std::string, which the
 * test macros can compare and print. The other tests call the components and free functions
 * directly and pin down the edge cases: empty paths, missing components, escapes and leading
 * slashes.
 */
#include "foundation/files/url_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/files/url.h"
#include "foundation/files/url_builder.h"

namespace orv::files {

using namespace orv::base;

namespace {

std::string S(const UStringRef<UTF8>& t) {
  return std::string(t.begin(), t.begin() + t.SizeInUnits());
}

std::vector<std::string> Forwards(const char* text) {
  std::vector<std::string> out;
  URLPath path(EncodingCast<UStringRef<UTF8>>(text));
  for (URLPathLoop loop(path, AtStart()); !loop.AtEnd(); ++loop)
    out.push_back(S(loop.Current().Text()));
  return out;
}

std::vector<std::string> Backwards(const char* text) {
  std::vector<std::string> out;
  URLPath path(EncodingCast<UStringRef<UTF8>>(text));
  // AtEnd() starts the loop on the last segment, not behind it, and the loop's own AtEnd() turns
  // true once -- has left the first one: "/a/b/c" gives c, b, a.
  for (URLPathLoop loop(path, AtEnd()); !loop.AtEnd(); --loop)
    out.push_back(S(loop.Current().Text()));
  return out;
}

using V = std::vector<std::string>;

TEST(URLPathLoop, WalksBothWays) {
  EXPECT_EQ(Forwards(""), V{});
  EXPECT_EQ(Forwards("/"), V{});
  // A slash in front opens no segment of its own, but a slash at the end is followed by an empty
  // segment.
  EXPECT_EQ(Forwards("a/"), (V{"a", ""}));
  EXPECT_EQ(Forwards("/a"), V{"a"});
  EXPECT_EQ(Forwards("/a//b"), (V{"a", "", "b"}));
  EXPECT_EQ(Backwards("/a/b/c"), (V{"c", "b", "a"}));
  EXPECT_EQ(Backwards("a/"), (V{"", "a"}));
  EXPECT_EQ(Backwards("/"), V{});
}

TEST(URLPathLoop, LoopsCompareByPosition) {
  URLPath path(U8("/a/b"));
  URLPathLoop first(path, AtStart());
  URLPathLoop last(path, AtEnd());
  EXPECT_FALSE(first == last);
  ++first;
  EXPECT_TRUE(first == last);
  ++first;
  // last stood on b, so this step takes it off the path, where first already is.
  ++last;
  EXPECT_TRUE(first == last);
}

TEST(URLPathComponent, NameAndParameters) {
  URLPathComponent last = LastComponent(URLPath(U8("/dir/file;type=a")));
  EXPECT_EQ(S(last.Name().Text()), "file");
  // The parameters keep their delimiter, ";" here and "?" below, so name and parameters put
  // together give the component again.
  EXPECT_EQ(std::string(last.Parameters().begin(), last.Parameters().end()), ";type=a");
  URLPathComponent q(U8("a?b"));
  EXPECT_EQ(S(q.Name().Text()), "a");
  EXPECT_EQ(std::string(q.Parameters().begin(), q.Parameters().end()), "?b");
  // Components compare decoded, and %2e is the escape of a dot.
  EXPECT_EQ(URLPathComponent(U8("%2e")), URLPathComponent::dot);
  EXPECT_EQ(URLPathComponent(U8("..")), URLPathComponent::dotDot);
  EXPECT_NE(URLPathComponent(U8("a;x")), URLPathComponent(U8("a;X")));
}

TEST(URLPath, FreeFunctions) {
  URLPath abc(U8("/a/b/c"));
  EXPECT_EQ(S(FirstComponent(abc).Text()), "a");
  EXPECT_EQ(S(PathComponent(2, abc).Text()), "c");
  EXPECT_THROW(PathComponent(3, abc), NoSuchURLPathComponent);
  EXPECT_TRUE(HasPathComponent(2, abc));
  EXPECT_FALSE(HasPathComponent(3, abc));
  // "/" has no segments, so even index 0 is missing.
  EXPECT_FALSE(HasPathComponent(0, URLPath(U8("/"))));
  EXPECT_THROW(FirstComponent(URLPath(U8(""))), NoSuchURLPathComponent);
  EXPECT_THROW(LastComponent(URLPath(U8("/"))), NoSuchURLPathComponent);
  EXPECT_EQ(S(PopLastComponent(abc).Text()), "a/b");
  // A path of one component comes back as it is instead of becoming empty.
  EXPECT_EQ(S(PopLastComponent(URLPath(U8("a"))).Text()), "a");
  EXPECT_EQ(S(PopLastComponent(URLPath(U8(""))).Text()), "");
  EXPECT_EQ(S(PopLastComponent(URLPath(U8("/x y/b"))).Text()), "x%20y");
  EXPECT_EQ(S(PopLastPathComponent(URL(U8("http://h/a/b/c?q"))).Text()), "http://h/a/b?q");
  EXPECT_EQ(S(ReplacePathComponent(URLPath(U8("a/x/b/x")), URLPathComponent(U8("x")),
                                   URLPathComponent(U8("y")))
                  .Text()),
            "a/y/b/y");
  // %78 decodes to x, so the component matches although its text differs.
  EXPECT_EQ(S(ReplacePathComponent(URL(U8("http://h/a/%78")), URLPathComponent(U8("x")),
                                   URLPathComponent(U8("y")))
                  .Text()),
            "http://h/a/y");
  EXPECT_EQ(S(URLPath(U8("/p")).URL().Text()), "/p");
}

// A path made into a URL, or into a builder, stays a path: no host out of "//", no scheme
// out of a colon in the first segment.
TEST(URLPath, StaysAPathInAURL) {
  EXPECT_EQ(S(URLPath(U8("//evil.example/p")).URL().Text()), "/.//evil.example/p");
  EXPECT_FALSE(URLInfo(URLPath(U8("//evil.example/p")).URL()).HasAuthority());
  EXPECT_EQ(S(CopiedURLPath(U8("//evil.example/p")).URL().Text()), "/.//evil.example/p");
  // Unescaped, the a before the colon would be read as a scheme.
  EXPECT_EQ(S(URLPath(U8("a:b/c")).URL().Text()), "a%3ab/c");
  EXPECT_EQ(S(URLPath(U8("a/b")).URL().Text()), "a/b");
  const URLPathComponent x(U8("x"));
  const URLPathComponent y(U8("y"));
  EXPECT_EQ(S(ReplacePathComponent(URLPath(U8("//a/x")), x, y).Text()), "a/y");
  // The result here is a path and not yet a URL, so its colon stays unescaped.
  EXPECT_EQ(S(ReplacePathComponent(URLPath(U8("a:b/x")), x, y).Text()), "a:b/y");
  EXPECT_EQ(S(ReplacePathComponent(URLPath(U8("/a/x")), x, y).Text()), "a/y");
}

TEST(URLPath, Comparison) {
  EXPECT_EQ(URLPath(U8("/a/b%2E")), URLPath(U8("/a/b.")));
  EXPECT_NE(URLPath(U8("a;x")), URLPath(U8("a;y")));
  EXPECT_EQ(URLPath(U8("a%41")), URLPath(U8("aA")));
  // A leading or a trailing slash counts in the comparison, though the loop shows no segment for
  // the leading one.
  EXPECT_NE(URLPath(U8("/a")), URLPath(U8("a")));
  EXPECT_NE(URLPath(U8("/a")), URLPath(U8("/a/")));
  EXPECT_LT(Compare(URLPath(U8("/a")), URLPath(U8("/a/b"))), 0);
  EXPECT_GT(Compare(URLPath(U8("/b")), URLPath(U8("/a/b"))), 0);
}

}  // namespace

}  // namespace orv::files
