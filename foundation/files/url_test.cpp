/*
 * Checks URL, URLInfo and the functions around them: scanning a text into components, resolving a
 * reference against a base, comparing and ordering, escaping and decoding. Several tests run a
 * table of cases through one operation and compare the text it gives. The S overloads turn library
 * texts into std::string, T goes the other way, and Describe puts the components of a text on one
 * line. In a resolution the reference stands left of + and the base right of it. A random test
 * adds two properties to the tables: which results have an authority, and that resolving twice
 * gives the same as resolving once.
 */
#include "foundation/files/url.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/base_services/last_component_name.h"
#include "foundation/base/numbers/small_utils.h"
#include "foundation/files/url_builder.h"

namespace orv::files {

using namespace orv::base;
using namespace orv::base_services;

namespace {

std::string S(const UStringRef<UTF8>& t) {
  return std::string(t.begin(), t.begin() + t.SizeInUnits());
}
std::string S(const URLEncodedData& d) {
  return S(d.Text());
}
std::string S(const URL& u) {
  return S(u.Text());
}
// The reference is built from pointers into s, so s must live and stay unchanged while it is used.
// A call such as T(c.text) on a char pointer makes a temporary string that lasts to the end of the
// full expression, long enough to construct a URL from it.
UStringRef<UTF8> T(const std::string& s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

// Every component, "-" for an absent one.
std::string Describe(const std::string& text) {
  URLInfo u(T(text));
  std::string d;
  // The brackets tell a component that is present but empty, "[]", from an absent one, "-". Each
  // part ends in a blank, which is why the expected strings do too.
  auto part = [&](const char* name, bool present, const std::string& value) {
    d += std::string(name) + "=" + (present ? "[" + value + "]" : "-") + " ";
  };
  part("scheme", u.HasScheme(), u.HasScheme() ? S(u.Scheme()) : "");
  part("auth", u.HasAuthority(), u.HasAuthority() ? S(u.Authority()) : "");
  part("user", u.HasUserInfo(), u.HasUserInfo() ? S(u.UserInfo()) : "");
  part("host", u.HasAuthority(), u.HasAuthority() ? S(u.UHost()) : "");
  part("port", u.HasPort(), u.HasPort() ? std::to_string(u.Port()) : "");
  part("path", u.HasPath(), u.HasPath() ? S(u.Path().Text()) : "");
  part("query", u.HasQuery(), u.HasQuery() ? S(u.Query()) : "");
  part("frag", u.HasFragment(), u.HasFragment() ? S(u.Fragment()) : "");
  if (u.IsOpaque())
    d += "opaque";
  return d;
}

TEST(URLInfo, ScanFindsTheComponents) {
  // The rows fix where the scan cuts. The first colon ends the scheme even behind a slash, so
  // "./a:b" has the scheme "./a", but a "?" before it stops the search, as in "a?b/c:d". The last
  // "@" ends the user info, and colons inside brackets start no port. A "#" takes all that follows
  // it. A scheme with no slash behind it makes the text opaque, and then "?" is part of the path.
  struct Case {
    const char* text;
    const char* parts;
  } cases[] = {
      {"http://relay:52311/cgi-bin/x.exe?a=1#top",
       "scheme=[http] auth=[relay:52311] user=- host=[relay] port=[52311] "
       "path=[/cgi-bin/x.exe] query=[a=1] frag=[top] "},
      {"http://us:er@[fe80::1]:8080/",
       "scheme=[http] auth=[us:er@[fe80::1]:8080] user=[us:er] host=[[fe80::1]] port=[8080] "
       "path=[/] query=- frag=- "},
      {"", "scheme=- auth=- user=- host=- port=- path=- query=- frag=- "},
      {"//host", "scheme=- auth=[host] user=- host=[host] port=- path=- query=- frag=- "},
      {"http:///p", "scheme=[http] auth=[] user=- host=[] port=- path=[/p] query=- frag=- "},
      {"http:", "scheme=[http] auth=- user=- host=- port=- path=- query=- frag=- opaque"},
      {"?q", "scheme=- auth=- user=- host=- port=- path=- query=[q] frag=- "},
      {"#f", "scheme=- auth=- user=- host=- port=- path=- query=- frag=[f] "},
      {"a?b/c:d", "scheme=- auth=- user=- host=- port=- path=[a] query=[b/c:d] frag=- "},
      {"http://a@b@c:1/",
       "scheme=[http] auth=[a@b@c:1] user=[a@b] host=[c] port=[1] path=[/] query=- frag=- "},
      {"http://[::1]:80/",
       "scheme=[http] auth=[[::1]:80] user=- host=[[::1]] port=[80] path=[/] query=- frag=- "},
      {"http://h:/x", "scheme=[http] auth=[h:] user=- host=[h] port=- path=[/x] query=- frag=- "},
      {"./a:b", "scheme=[./a] auth=- user=- host=- port=- path=[b] query=- frag=- opaque"},
      {"a/b:c", "scheme=[a/b] auth=- user=- host=- port=- path=[c] query=- frag=- opaque"},
      {"mailto:a@b?c",
       "scheme=[mailto] auth=- user=- host=- port=- path=[a@b?c] query=- frag=- opaque"},
      {"file:///tmp/x",
       "scheme=[file] auth=[] user=- host=[] port=- path=[/tmp/x] query=- frag=- "},
      {"file:/tmp/x", "scheme=[file] auth=- user=- host=- port=- path=[/tmp/x] query=- frag=- "},
      {"http://h/a#b?c/d:e",
       "scheme=[http] auth=[h] user=- host=[h] port=- path=[/a] query=- frag=[b?c/d:e] "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Describe(c.text), c.parts) << c.text;
}

TEST(URLInfo, AbsentComponentsThrowTheirErrors) {
  URLInfo empty(U8(""));
  // Opaque needs a scheme, so a text without one is not opaque even when it is empty.
  EXPECT_FALSE(empty.IsOpaque());
  EXPECT_FALSE(empty.HasBracketedHost());
  EXPECT_FALSE(empty.HasRelativePath());
  // The text without its fragment can be asked for when there is no fragment; it is then the whole
  // text.
  EXPECT_EQ(S(empty.UTextWithoutFragment()), "");
  EXPECT_THROW(empty.Scheme(), NoSchemeError);
  EXPECT_THROW(empty.SchemeSpecificPart(), NoSchemeError);
  EXPECT_THROW(empty.Authority(), NoAuthorityError);
  EXPECT_THROW(empty.UserInfo(), NoUserInfoError);
  EXPECT_THROW(empty.UHost(), NoHostError);
  EXPECT_THROW(empty.Port(), NoPortError);
  EXPECT_THROW(empty.Path(), NoPathError);
  EXPECT_THROW(empty.Query(), NoQueryError);
  EXPECT_THROW(empty.Fragment(), NoFragmentError);
  // That Path() throws is settled above. The try is there to read the message, and it catches by
  // the base class that the error for a missing path derives from.
  try {
    empty.Path();
  } catch (const InvalidURLInfoUse& e) {
    EXPECT_EQ(S(e.uwhat()), "URLInfo: Attempt to use missing Path.");
  }
  EXPECT_STREQ(NoPortError().what(), "URLInfo: Attempt to use missing Port.");
  EXPECT_STREQ(InvalidPortNumber().what(), "URLInfo: Invalid port number.");
}

TEST(URLInfo, Ports) {
  // A port is not held to 65535. It has to fit 32 bits: 99999 is accepted, while 4294967296, which
  // is 2 to the power 32, is refused like a port with a letter in it.
  EXPECT_EQ(URLInfo(U8("http://h:99999/")).Port(), 99999u);
  EXPECT_THROW(URLInfo(U8("http://h:8x0/")).Port(), InvalidPortNumber);
  EXPECT_THROW(URLInfo(U8("http://h:4294967296/")).Port(), InvalidPortNumber);
  // A colon with nothing behind it counts as no port, not as an invalid one.
  EXPECT_THROW(URLInfo(U8("http://h:/x")).Port(), NoPortError);
  URLInfo v6(U8("http://[::1]:80/"));
  EXPECT_TRUE(v6.HasBracketedHost());
  // The brackets belong to the host text; this getter gives the address without them.
  EXPECT_EQ(S(v6.UnbracketedHost()), "::1");
}

TEST(URLInfo, NonAsciiBytesAreRefusedOnlyFromBytes) {
  // ConstData hands over bytes of no stated encoding, and a byte above 0x7F is refused there. The
  // same bytes given as UTF-8 text are accepted, as the last line of the test shows.
  EXPECT_THROW(URLInfo(ConstData("http://h/\xc3\xa9")), URLInfoNonAscii);
  EXPECT_THROW(URL(ConstData("http://h/\xc3\xa9")), URLNonAscii);
  URL kept(U8("http://h/a"));
  // A failed assignment leaves the old value in place, which the next line checks.
  EXPECT_THROW(kept = ConstData("\xff"), URLNonAscii);
  EXPECT_EQ(S(kept), "http://h/a");
  EXPECT_EQ(S(URLInfo(U8("http://h/\xc3\xa9")).Path().Text()), "/\xc3\xa9");
}

// RFC 3986 section 5.4 against its base, then the rows where this resolver differs on
// purpose.
TEST(URLResolution, RFC3986Examples) {
  // A relative reference replaces what follows the last slash of the base path, and dot segments
  // are removed afterwards. For "../g" the base path /b/c/d;p is cut to /b/c/, the merge gives
  // /b/c/../g, and the result path is /b/g. A ".." that would climb above the root is dropped, so
  // "../../../g" ends at /g. Dots in a query or fragment are left alone.
  struct Case {
    const char* reference;
    const char* result;
  } cases[] = {
      // 5.4.1 normal examples
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // 5.4.2 abnormal examples
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
      // Deliberate differences from the RFC:
      // an empty query is dropped (the RFC gives http://a/b/c/d;p?)
      {"?", "http://a/b/c/d;p"},
      // an empty fragment is kept
      {"#", "http://a/b/c/d;p?q#"},
      // an empty segment before ".." goes with it (the RFC gives http://a/b/c/a/b)
      {"a//../b", "http://a/b/c/b"},
      // an opaque reference keeps its scheme-specific part, dot segments removed
      {"urn:a/../b", "urn:/b"},
      {"mailto:a@b?c", "mailto:a@b?c"},
  };
  // In this base "a" is the host and /b/c/d;p the path, so no row may climb past the "a".
  URL base(U8("http://a/b/c/d;p?q"));
  for (const Case& c : cases)
    EXPECT_EQ(S(URL(T(c.reference)) + base), c.result) << c.reference;
}

TEST(URLResolution, BasesWithoutAuthorityOrPath) {
  // A base without authority and path merges to the reference's path alone.
  EXPECT_EQ(S(URL(U8("g")) + URL(U8("x:"))), "x:g");
  // A base with an authority and no path merges under "/".
  EXPECT_EQ(S(URL(U8("g")) + URL(U8("http://h"))), "http://h/g");
  URL u(U8("../x?y"));
  // The object on the left is the reference and is overwritten by the result: /dir/../x becomes
  // /x, and the reference's own query stays.
  u += URL(U8("http://relay:52311/dir/list.txt"));
  EXPECT_EQ(S(u), "http://relay:52311/x?y");
}

// Without an authority a path may not begin with "//", or the text would name a host: such
// a path is written with "/." in front, which dot removal takes away again.
// An opaque base keeps "?" in its path as data; once the result is hierarchical that "?"
// is written escaped, so it never takes the reference's query or starts one of its own.
TEST(URLResolution, AQuestionMarkFromAnOpaquePathNeverStartsAQuery) {
  // In the second row the base path is x/../a?b/c, with the "?" as data. The cut at its last slash
  // leaves x/../a?b/, adding d and removing the dots gives /a?b/d, and the "?" is then written as
  // %3F. In the first row the ".." behind an empty segment removes the "?" segment in front of it
  // as well, so one %3F is left and not two.
  struct Case {
    const char* base;
    const char* reference;
    const char* result;
    const char* query;  // nullptr: none
  } cases[] = {
      {"hp:0/../y/../b/?//../b/?/d;p?q", "g;8=/?//1/../y", "hp:/b/b/%3F/g;8=/?//1/../y",
       "//1/../y"},
      {"s:x/../a?b/c", "d", "s:/a%3Fb/d", nullptr},
      {"s:x/../a?b/c", "d?q", "s:/a%3Fb/d?q", "q"},
      {"s:x?y", "/z?q", "s:/z?q", "q"},
      {"mailto:a@b?c", "", "mailto:a@b?c", nullptr},  // an opaque result keeps its data
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reference) + " against " + c.base);
    URL result = URL(T(c.reference)) + URL(T(c.base));
    EXPECT_EQ(S(result), c.result);
    URLInfo info(result);
    EXPECT_EQ(info.HasQuery(), c.query != nullptr);
    // A failed EXPECT does not end the test, so HasQuery is asked again; Query() would throw if
    // there were none.
    if (c.query != nullptr && info.HasQuery()) {
      EXPECT_EQ(S(info.Query().Text()), c.query);
    }
    EXPECT_EQ(S(result + URL(T(c.base))), c.result);  // resolving again changes nothing
  }
}

TEST(URLResolution, APathNeverBecomesAHost) {
  // With the base s:/x/y and a reference that begins with "..//", the merged path /x/..// shrinks
  // to "//", and as there is no authority it is written "/.//". The rows with "http:" in the
  // reference show that a scheme of its own keeps the base's host out, even when both schemes are
  // the same.
  struct Case {
    const char* base;
    const char* reference;
    const char* result;
  } cases[] = {
      {"http://a/b/c/d;p?q", "http:/.//evil.example/p", "http:/.//evil.example/p"},
      {"http://a/b/c/d;p?q", "http:a/..//evil.example/p", "http:/.//evil.example/p"},
      {"http://a/b/c/d;p?q", "http:.///evil.example/p", "http:/.//evil.example/p"},
      {"http://a/b/c/d;p?q", "http:/.//evil.example/p?q#f", "http:/.//evil.example/p?q#f"},
      {"http://a/b/c/d;p?q", "http:/.//", "http:/.//"},
      {"s:/x/y", "/.//evil.example/p", "s:/.//evil.example/p"},
      {"s:/x/y", "..//evil.example/p", "s:/.//evil.example/p"},
      {"s:x/y", "..//evil.example/p", "s:/.//evil.example/p"},
      {"s:/.//evil.example/p", "a", "s:/.//evil.example/a"},
      {"s:/.//evil.example/p", "", "s:/.//evil.example/p"},
      {"s:/.//evil.example/p", "?q", "s:/.//evil.example/p?q"},
      {"x/y", "..//evil.example/p", "/.//evil.example/p"},
      {"/x", "/.//evil.example/p", "/.//evil.example/p"},
      // With an authority a path of "//" is unambiguous and stays.
      {"http://a/b/c/d;p?q", "/.//x", "http://a//x"},
      {"http://a/b/c/d;p?q", "http://h//x", "http://h//x"},
      {"http://a/b/c/d;p?q", "//evil.example/p", "http://evil.example/p"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reference) + " against " + c.base);
    URL base{T(c.base)};
    URL result = URL(T(c.reference)) + base;
    EXPECT_EQ(S(result), c.result);
    // Compares how the result is parsed, not just how it reads: the expected text is scanned again
    // and must agree on whether there is a host.
    EXPECT_EQ(URLInfo(result).HasAuthority(), URLInfo(T(c.result)).HasAuthority());
    // A result against a base without a scheme may be relative itself, so resolving it again is
    // not required to leave it as it is.
    if (URLInfo(base).HasScheme()) {
      EXPECT_EQ(S(result + base), c.result);
    }
  }
  EXPECT_FALSE(URLInfo(URL(U8("http:a/..//evil.example/p")) + URL(U8("http://a/"))).HasAuthority());
}

// Random references against bases: the result has an authority exactly when the reference
// or (for a reference without scheme) the base has one, and against an absolute base,
// resolving the result again changes nothing. The exception is an opaque base ("s:x/y")
// with a reference that brings a query: written after an opaque path the "?" is no
// delimiter, so the query is read back as part of the path, whose dot segments the second
// resolution removes; only the authority property is checked there.
TEST(URLResolution, ResolvingTwiceChangesNothingAndMakesNoHost) {
  const char* const bases[] = {"http://a/b/c/d;p?q",
                               "http://a",
                               "s:/x/y",
                               "file:///tmp/a",
                               "s:/.//e/p",
                               "s:x/y",
                               "s:",
                               "",
                               "x/y",
                               "/x",
                               "//h"};
  // Repeated empty entries weight the draw: three of five references have no scheme, and four of
  // the seven authority choices are empty, so most references depend on the base.
  const char* const schemes[] = {"", "", "", "http:", "s:"};
  const char* const authorities[] = {"", "", "", "", "//h", "//", "//u@h:1"};
  const char* const segments[] = {"", "", ".", "..", "a", "b", "%2e", "g:h", "a;x"};
  // The seed is fixed, so a failure does not come and go from one run of the same build to the
  // next.
  std::mt19937 random(20240611);
  // The list is taken by reference so that it stays an array and std::size can count it.
  auto pick = [&](const auto& list) { return std::string(list[random() % std::size(list)]); };
  // Stops after the first reference that fails, instead of repeating a failure for thousands of
  // others.
  for (int i = 0; i < 20000 && !HasFailure(); ++i) {
    std::string reference = pick(schemes) + pick(authorities);
    // From none to five segments. Empty ones are among the choices, which is how runs of slashes
    // come about.
    unsigned n = unsigned(random() % 6);
    if (random() % 2 != 0)
      reference += "/";
    for (unsigned k = 0; k < n; ++k)
      reference += (k == 0 ? "" : "/") + pick(segments);
    if (random() % 4 == 0)
      reference += "?q/..//x";
    if (random() % 4 == 0)
      reference += "#f//y";
    URL r{T(reference)};
    // The authority is asked of the parsed text and not of the pick above. With no authority
    // picked, a "/" followed by an empty segment and then "a" reads "//a", which does name a host.
    URLInfo ri(r);
    for (const char* baseText : bases) {
      SCOPED_TRACE(reference + " against " + baseText);
      URL base{T(baseText)};
      URLInfo bi(base);
      URL once = r + base;
      // The base's authority counts only when the reference has no scheme; with a scheme the
      // reference stands by itself.
      bool authority = ri.HasAuthority() || (!ri.HasScheme() && bi.HasAuthority());
      EXPECT_EQ(URLInfo(once).HasAuthority(), authority) << S(once);
      if (!bi.HasScheme())
        continue;  // a relative base merges its path in again
      // The authority is checked again on the second result before the opaque exception is
      // skipped, since that property must hold there too.
      URL twice = once + base;
      EXPECT_EQ(URLInfo(twice).HasAuthority(), authority) << S(twice);
      if (bi.IsOpaque() && !ri.HasScheme() && ri.HasQuery())
        continue;
      EXPECT_EQ(S(twice), S(once));
      EXPECT_TRUE(twice == once) << S(once);
    }
  }
}

TEST(URLResolution, DotSegmentHelpers) {
  EXPECT_EQ(S(RemoveDotSegments(URLPath(U8("/a/b/c/./../../g"))).Text()), "/a/g");
  // A relative path stays relative: no slash is put in front when "content=5" is removed.
  EXPECT_EQ(S(RemoveDotSegments(URLPath(U8("mid/content=5/../6"))).Text()), "mid/6");
  // The ".." takes the empty segment and the a before it together.
  EXPECT_EQ(S(RemoveDotSegments(URLPath(U8("/a//../b"))).Text()), "/b");
  CopiedUString<UTF8> out(U8("/a/b/"));
  // Edits the string in place. The slash at the end is not a segment of its own here: "/a/b/"
  // loses "b/" and the slash before it in one call.
  RemoveLastURLPathSegment(out);
  EXPECT_EQ(S(out.Ref()), "/a");
  // The leading slash is kept as part of the first component, unlike in the segments that
  // URLPathLoop gives.
  EXPECT_EQ(S(FirstURLPathComponent(U8("/a/b")).Ref()), "/a");
  EXPECT_EQ(S(FirstURLPathComponent(U8("a/b")).Ref()), "a");
}

TEST(URLComparison, EqualityIsComponentWise) {
  // An escape equals the character it stands for, in either letter case of its hex digits. A %2f
  // in a path is still no separator, so it differs from "/", while in a query the two are equal.
  // The scheme is compared with its letter case, and an empty fragment differs from none.
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"http://h/a%7Eb", "http://h/a~b", true},
      {"http://h/a%7eb", "http://h/a%7Eb", true},
      {"HTTP://h/", "http://h/", false},
      {"http://h/a%2fb", "http://h/a/b", false},  // a path component is not split by %2f
      {"http://h?a%2fb", "http://h?a/b", true},
      {"http://h/a;x", "http://h/a;y", false},
      {"http://h/a%41", "http://h/aA", true},
      {"mailto:a%40b", "mailto:a@b", true},
      {"http://h/a", "http://h/a#", false},
      {"http://h/", "http://h", false},
  };
  for (const Case& c : cases) {
    URL a(T(c.a)), b(T(c.b));
    EXPECT_EQ(a == b, c.equal) << c.a << " " << c.b;
    EXPECT_EQ(b == a, c.equal) << c.a << " " << c.b;
    if (c.equal) {
      // Equal URLs must not be ordered either way, and for unequal ones exactly one direction must
      // hold.
      EXPECT_FALSE(a < b || b < a) << c.a << " " << c.b;
    } else {
      EXPECT_NE(a < b, b < a) << c.a << " " << c.b;
    }
  }
}

// Byte order of the texts would not be a strict weak order here: %7E sorts after "a" and
// "~" after "b", yet the two are equal.
TEST(URLComparison, OrderIsAStrictWeakOrderAgreeingWithEquality) {
  // The texts hold several spellings of the same URL, such as %7E, ~ and %7e, or x and %78, so
  // that the order meets equal keys with different texts.
  std::vector<URL> urls;
  for (const char* t : {"http://h/%7E", "http://h/a", "http://h/~", "http://h/b", "http://h/%7e",
                        "HTTP://h/", "http://h/a?x", "http://h/a?%78", "http://h/a#f", "//h/a",
                        "mailto:x", "mailto:%78", "", "a", "http://h:80/a", "http://h/a/b"})
    urls.emplace_back(T(t));
  for (const URL& a : urls) {
    EXPECT_FALSE(a < a);
    for (const URL& b : urls) {
      bool equivalent = !(a < b) && !(b < a);
      EXPECT_EQ(equivalent, a == b) << S(a) << " " << S(b);
      // Tries all triples, 16 times 16 times 16, because a failure to be transitive needs three
      // values to show.
      for (const URL& c : urls) {
        if (a < b && b < c) {
          EXPECT_TRUE(a < c) << S(a) << " " << S(b) << " " << S(c);
        }
      }
    }
  }
  std::map<URL, int> keyed;
  keyed[URL(U8("http://h/%7E"))] = 1;
  // The map finds the first key equal to this one, so the value is replaced and no second entry is
  // made.
  keyed[URL(U8("http://h/~"))] = 2;
  EXPECT_EQ(keyed.size(), 1u);
  EXPECT_EQ(keyed.begin()->second, 2);
}

TEST(URL, EndsWith) {
  URL u(U8("http://h/dir/a%20b.txt"));
  // The name is given unescaped and compared with the decoded end of the URL: "a b.txt" matches
  // a%20b.txt.
  EXPECT_TRUE(u.EndsWith(U8("a b.txt")));
  EXPECT_FALSE(u.EndsWith(U8("dir")));
  EXPECT_TRUE(URL(U8("name")).EndsWith(U8("name")));
}

TEST(URL, Helpers) {
  URL base(U8("http://relay:52311/dir/list.txt"));
  // Whatever follows the last slash is replaced, here list.txt, and the name is escaped on the way
  // in. With a slash at the end, as in the next line, nothing is lost.
  EXPECT_EQ(S(AddFileName(base, U8("a b"))), "http://relay:52311/dir/a%20b");
  EXPECT_EQ(S(AddFileName(URL(U8("http://relay/dir/")), U8("x"))), "http://relay/dir/x");
  // A directory name gets a slash at its end, so that a later AddFileName goes into the directory
  // instead of replacing it.
  EXPECT_EQ(S(AddDirectoryName(base, U8("sub"))), "http://relay:52311/dir/sub/");
  EXPECT_EQ(S(AddFileName(base, U8("a:b"))), "http://relay:52311/dir/a%3ab");
  // Without the escape the name would read as the scheme "a" followed by "b".
  EXPECT_EQ(S(MakeRelativeURLFromFileName(U8("a:b"))), "a%3ab");
  EXPECT_EQ(S(MakeRelativeURLFromDirectoryName(U8("d"))), "d/");
  EXPECT_EQ(S(MakeURLHttpsIfRequested(base, true)), "https://relay:52311/dir/list.txt");
  // When https is not requested the URL keeps its scheme; it is not turned into http by force.
  EXPECT_EQ(S(MakeURLHttpsIfRequested(base, false)), "http://relay:52311/dir/list.txt");
  EXPECT_EQ(S(MakeURLHttp(URL(U8("https://h/x")))), "http://h/x");
}

TEST(URLEncodedData, DecodingAndComparison) {
  EXPECT_EQ(S(URLEncodedData(U8("a%20b%2Fc")).DecodedUText().Ref()), "a b/c");
  // An escape cut off at the end of the text is no escape and stays as it is.
  EXPECT_EQ(S(URLEncodedData(U8("abc%4")).DecodedUText().Ref()), "abc%4");
  // The three escaped bytes are one UTF-8 character, so they are put together before they are read
  // as text.
  EXPECT_EQ(S(URLEncodedData(U8("%e2%82%ac")).DecodedUText().Ref()), "\xe2\x82\xac");
  EXPECT_EQ(S(URLEncodedData(U8("caf%e9"))
                  .DecodedUTextWithEncoding(IANANamedTextEncoding("ISO-8859-1"))
                  .Ref()),
            "caf\xc3\xa9");
  // As plain data %2f and "/" are equal; it is the split into path segments that tells them apart
  // in a URL.
  EXPECT_EQ(URLEncodedData(U8("a%2fb")), URLEncodedData(U8("a/b")));
  // X is no hex digit, so "%2X" stays three characters and is not the "*" that %2A would be.
  EXPECT_NE(URLEncodedData(U8("a%2Xb")), URLEncodedData(U8("a*b")));
  EXPECT_EQ(URLEncodedData(U8("%7E")), URLEncodedData(U8("~")));
  EXPECT_EQ(URLEncodedData(U8("%4")), URLEncodedData(U8("%4")));
  EXPECT_NE(URLEncodedData(U8("")), URLEncodedData(U8("a")));
  EXPECT_EQ(URLEncodedData(U8("")), URLEncodedData(U8("")));
  EXPECT_THROW(URLEncodedData::FromAsciiBytes(ConstData("\x80")), URLEncodedDataNonAscii);
}

TEST(URLEncodedData, DecodeIntoCutsShortWithoutError) {
  unsigned char area[3];
  Buffer out(area, area + 3);
  // Four decoded characters meet room for three: the D is dropped, nothing is thrown, and
  // Position() marks the end of what was written.
  URLEncodedData(U8("%41%42%43%44")).DecodeInto(out);
  EXPECT_EQ(std::string(area, out.Position()), "ABC");
  unsigned char room[8];
  Buffer all(room, room + 8);
  URLEncodedData(U8("x%4")).DecodeInto(all);
  EXPECT_EQ(std::string(room, all.Position()), "x%4");
}

TEST(LastComponentName, DecodesTheLastComponent) {
  EXPECT_EQ(S(LastComponentName(URL(U8("http://h/a/b%20c"))).Ref()), "b c");
  // Parameters are part of the name here, while URLPathComponent::Name() leaves them out.
  EXPECT_EQ(S(LastComponentName(URLInfo(U8("http://h/f;type=a"))).Ref()), "f;type=a");
  EXPECT_THROW(LastComponentName(URL(U8("http://h"))), URLHasNoLastComponent);
  // A path of "/" has no component, so it fails like a URL without a path.
  EXPECT_THROW(LastComponentName(URL(U8("http://h/"))), URLHasNoLastComponent);
  std::string fits = "http://h/" + std::string(256, 'x');
  EXPECT_EQ(LastComponentName(URL(T(fits))).SizeInUnits(), 256u);
  // The limit of 256 counts decoded units: 255 letters and %41 are 258 characters in the URL but
  // 256 in the name. One more, as below, throws instead of cutting the name short.
  std::string escapedFits = "http://h/" + std::string(255, 'x') + "%41";
  EXPECT_EQ(LastComponentName(URL(T(escapedFits))).SizeInUnits(), 256u);
  EXPECT_THROW(LastComponentName(URL(T(fits + "x"))), DataOverflow);
}

}  // namespace

}  // namespace orv::files
