#include "foundation/files/url_builder.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/base/text/icu_result.h"

namespace orv::files {

using namespace orv::base;

namespace {

std::string S(const UStringRef<UTF8>& t) {
  return std::string(t.begin(), t.begin() + t.SizeInUnits());
}
std::string S(const URL& u) {
  return S(u.Text());
}

TEST(URLBuilder, Examples) {
  URLBuilder b;
  b.Scheme("http").Authority(URLEncodedData(U8("relay:52311"))).Path(U8("/cgi-bin/x.exe"));
  URLQueryBuilder q = b.Query();
  q.Add(q.Encode(U8("RequestType")), q.Encode(U8("RegisterMe"))).End();
  EXPECT_EQ(S(b.Finish()), "http://relay:52311/cgi-bin/x.exe?RequestType=RegisterMe");
  EXPECT_EQ(S(URLQueryBuilder().Encode(U8("a b&c=d+e")).Text().Ref()), "a+b%26c%3dd%2be");
}

TEST(URLBuilder, Finish) {
  EXPECT_EQ(S(URLBuilder().Finish()), "");
  EXPECT_EQ(S(URLBuilder().Fragment(U8("f")).Finish()), "#f");
  EXPECT_EQ(S(URLBuilder().Fragment(U8("")).Finish()), "#");
  EXPECT_EQ(S(URLBuilder().Path(U8("/p")).Port(8).Finish()), "/p");
  EXPECT_EQ(S(URLBuilder().Path(U8("/p")).UserInfo(U8("u")).Finish()), "/p");
  EXPECT_EQ(S(URLBuilder().Host(U8("h")).Path(U8("/a/../b")).Finish()), "//h/b");
  EXPECT_EQ(S(URLBuilder().Host(U8("h")).Path(U8("a/b")).Finish()), "//h/a/b");
  EXPECT_EQ(S(URLBuilder().Scheme("s").Path(U8("/a/../b")).Finish()), "s:/a/../b");
  EXPECT_EQ(S(URLBuilder().Path(U8("a:b/c")).Finish()), "a%3ab/c");
  EXPECT_EQ(S(URLBuilder().Host(U8("h")).Query(URLEncodedData(U8(""))).Finish()), "//h");
  EXPECT_EQ(S(URLBuilder(URL(U8("mailto:a@b?c#f"))).Finish()), "mailto:a@b?c#f");
  EXPECT_EQ(S(URLBuilder(URL(U8("http://u@h:1/p?q#f"))).Finish()), "http://u@h:1/p?q#f");
  EXPECT_THROW(URLBuilder(URL(U8("http://h:x/"))), InvalidPortNumber);
}

TEST(URLBuilder, APathWithoutHostNeverStartsWithTwoSlashes) {
  struct Case {
    URLBuilder builder;
    const char* text;
  } cases[] = {
      {URLBuilder().Scheme("s").Path(U8("//evil.example/p")), "s:/.//evil.example/p"},
      {URLBuilder().Path(U8("//evil.example/p")), "/.//evil.example/p"},
      {URLBuilder().Path(U8("//")).Query(U8("q")), "/.//?q"},
      {URLBuilder().Scheme("s").Path(U8("/.//p")), "s:/.//p"},
      {URLBuilder(URL(U8("http://h//p"))).RemoveAuthority(), "http:/.//p"},
      {URLBuilder().Host(U8("h")).Path(U8("//p")), "//h//p"},
      {URLBuilder().Scheme("s").Path(U8("/p")), "s:/p"},
  };
  for (const Case& c : cases) {
    URL url = c.builder.Finish();
    EXPECT_EQ(S(url), c.text);
    EXPECT_EQ(URLInfo(url).HasAuthority(), !c.builder.HostPart().IsNull()) << c.text;
  }
  EXPECT_EQ(S(MakeURLHttp(URL(U8("file:/.//x")))), "http:/.//x");
}

TEST(URLBuilder, Host) {
  struct Case {
    const char* in;
    const char* stored;
  } cases[] = {
      {"::1", "[::1]"},
      {"[::1]", "[::1]"},
      {"relay.example", "relay.example"},
      {"[fe80::1%25eth0]", "[fe80::1%25eth0]"},
      {"b\xc3\xbc"
       "cher.de",
       "b\xc3\xbc"
       "cher.de"},
      {"evil.com/x?y#z@w", "evil.com%2fx%3fy%23z%40w"},
  };
  for (const Case& c : cases) {
    URLBuilder b;
    b.Host(EncodingCast<UStringRef<UTF8>>(c.in));
    EXPECT_EQ(S(b.HostPart()->Ref()), c.stored) << c.in;
  }
}

TEST(URLBuilder, Authority) {
  URLBuilder b;
  b.Authority(URLEncodedData(U8("u@h:99999")));
  EXPECT_EQ(S(b.UserInfoPart()->Ref()), "u");
  EXPECT_EQ(S(b.HostPart()->Ref()), "h");
  EXPECT_EQ(*b.PortPart(), 99999u);
  b.Authority(URLEncodedData(U8("h:x")));
  EXPECT_TRUE(b.UserInfoPart().IsNull());
  EXPECT_TRUE(b.PortPart().IsNull());
  b.Authority(URLEncodedData(U8("[fe80::1]:80")));
  EXPECT_EQ(S(b.HostPart()->Ref()), "[fe80::1]");
  EXPECT_EQ(*b.PortPart(), 80u);
  b.Authority(URLEncodedData(U8("@h")));
  EXPECT_EQ(S(b.UserInfoPart()->Ref()), "");
  EXPECT_THROW(b.Authority(URLEncodedData(U8("\xc3\xa9@h"))), URLEncodedDataNonAscii);
}

// Plain text given to the text setters cannot add delimiters of its own.
TEST(URLBuilder, TextSettersEncodeDelimiters) {
  URLBuilder b;
  b.Scheme("http").Host(U8("relay")).Path(U8("/cgi-bin/x.exe"));
  b.Query(U8("a=1&admin=1?#@"));
  b.UserInfo(U8("u:p@evil&"));
  b.Fragment(U8("f&?#@"));
  EXPECT_EQ(S(b.Finish()),
            "http://u:p%40evil%26@relay/cgi-bin/x.exe?a=1%26admin=1%3f%23%40#f%26%3f%23%40");
  URL built = b.Finish();
  URLInfo back(built);
  EXPECT_EQ(S(back.UHost()), "relay");
  EXPECT_EQ(S(back.Query().DecodedUText().Ref()), "a=1&admin=1?#@");
  // Existing escapes survive.
  EXPECT_EQ(S(URLBuilder().Query(U8("a%20b")).Finish()), "?a%20b");
  // The encoded forms take the text as it is.
  EXPECT_EQ(S(URLBuilder().Query(URLEncodedData(U8("a&b"))).Finish()), "?a&b");
}

TEST(URLBuilder, EncodeColonInFirstComponent) {
  EXPECT_EQ(S(URLBuilder::EncodeColonInFirstComponent(URLPath(U8("a:b/c:d"))).Ref()), "a%3ab/c:d");
  EXPECT_EQ(S(URLBuilder::EncodeColonInFirstComponent(URLPath(U8("ab/c:d"))).Ref()), "ab/c:d");
}

TEST(URLPathBuilder, AddsEncodedSegments) {
  URLPathBuilder p;
  p.Add(U8("a b")).Add(U8("c/d"));
  EXPECT_EQ(S(p.Result().Text()), "a%20b/c%2fd");
  URLPathBuilder q;
  q.Add(U8("x%y;z"), U8("t=1 2"));
  EXPECT_EQ(S(q.Result().Text()), "x%y;z;t=1%202");
  URLPathBuilder r;
  r.Absolute().Add(URLPath(U8("/e/f"))).Add(URLPath(U8("/g")));
  EXPECT_EQ(S(r.Result().Text()), "/e/f/g");
  r.Relative();
  EXPECT_EQ(S(r.Result().Text()), "e/f/g");
  EXPECT_THROW(URLBuilder().Path("/\xc3\xa9"), URLPathNonAscii);
}

TEST(URLQueryBuilder, JoinsElements) {
  URLQueryBuilder q;
  q.Add(q.Encode(U8("a"))).Add(q.Encode(U8("b")), q.Encode(U8("c")));
  EXPECT_EQ(S(q.Result().Text()), "a&b=c");
  EXPECT_EQ(S(q.Encode(U8("!$%'()*,-./:@_~")).Text().Ref()), "!$%'()*,-./:@_~");
  EXPECT_EQ(S(q.Encode(U8("?&=;+ #")).Text().Ref()), "%3f%26%3d%3b%2b+%23");
  EXPECT_FALSE(q.Empty());
  EXPECT_TRUE(q.Reset().Empty());
}

TEST(URLPathReencoding, SegmentsComeOutCanonical) {
  EXPECT_EQ(S(PercentEncodeURL(URL(U8("http://h?q")))), "http://h?q");
  EXPECT_EQ(S(PercentEncodeURL(URL(U8("http://h/a%2fb/c d/%7e?q=1#f")))),
            "http://h/a%2fb/c%20d/~?q=1#f");
  EXPECT_EQ(S(PercentEncodeURL(URL(U8("http://h/a;b")))), "http://h/a%3bb");
  // Without a host the path stays absolute.
  EXPECT_EQ(S(PercentEncodeURL(URL(U8("file:/x y")))), "file:/x%20y");
  IANANamedTextEncoding latin("ISO-8859-1");
  EXPECT_EQ(S(PercentEncodeURLWithEncoding(URL(U8("http://h/caf%C3%A9/%2541")), latin)),
            "http://h/caf%e9/A");
  EXPECT_EQ(S(PercentEncodeURLWithEncoding(URL(U8("http://h?q")), latin)), "http://h?q");
  EXPECT_THROW(PercentEncodeURLWithEncoding(URL(U8("http://h/%e2%82%ac")), latin),
               CharacterSetResult);
}

}  // namespace

}  // namespace orv::files
