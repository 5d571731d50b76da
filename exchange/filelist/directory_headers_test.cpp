/*
 * Checks the directory request's header handler by feeding it literal header text and comparing
 * exact strings and numbers. The request tests set the caller fields and compare the lines that
 * OwnLines cuts out from behind the base handler's. The response tests pass one complete head to
 * ProcessResponseHeader and read the public fields afterwards. The merge test works from a request
 * URL and stored values alone, without a response. No state passes between tests, since each
 * builds its own handlers.
 */
#include "exchange/filelist/directory_headers.h"

#include <gtest/gtest.h>

#include "testing/foundation/test_support.h"

#include <string>

using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace orv::filelist {

namespace {

// The lines this handler adds after the common ones of every request.
std::string OwnLines(DirectoryHeaderHandler& h) {
  // The same handler fills two buffers: the first through the qualified call, which bypasses the
  // override and writes the base lines alone, the second through the override. The base text must
  // be a prefix of the full one, so what follows its length is what the override added, whatever
  // the common lines contain.
  CopiedUString<UTF8> common;
  h.HeaderHandler::ProcessRequestHeader(common);
  CopiedUString<UTF8> all;
  h.ProcessRequestHeader(all);
  std::string a = StringOf(all.Ref());
  EXPECT_EQ(a.substr(0, common.SizeInUnits()), StringOf(common.Ref()));
  return a.substr(common.SizeInUnits());
}

const char* const kFixed =
    "x_velkor_directory: signed\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n";

TEST(DirectoryHeaderHandler, Examples) {
  DirectoryHeaderHandler h(U8("ORVClient"));
  h.clientSiteVersion = 12;
  h.ProcessResponseHeader(
      U8("HTTP/1.1 200 OK\r\nx-orvgather-fullsite-url: http://other:1/full/12\r\n\r\n"));
  EXPECT_EQ(StringOf(h.GetFullsiteUrlString(URL(U8("http://relay:52311/cgi-bin/g?x"))).Ref()),
            "http://relay:52311/full/12");
}

// With the caller fields at their defaults each optional line has its own reason to be left out:
// the sentinel version, two empty texts, a zero and a false flag.
TEST(DirectoryHeaderHandler, FirstGatherSendsOnlyTheFixedLines) {
  DirectoryHeaderHandler h(U8("ORVClient"));
  EXPECT_EQ(OwnLines(h), kFixed);
}

TEST(DirectoryHeaderHandler, RequestLinesInOrder) {
  DirectoryHeaderHandler h(U8("ORVClient"));
  // Zero is a real client version and is sent; only noSiteVersion suppresses the line.
  h.clientSiteVersion = 0;
  h.clientSiteManyVersion = U8("3,0,17");
  // The child version uses 0 as its unsent value, so the number that means "no version" in the
  // client field is an ordinary one here.
  h.childSiteVersion = 4294967295u;
  h.lastServerDate = U8("Sun, 06 Nov 1994 08:49:37 GMT");
  h.clientValid = true;
  EXPECT_EQ(OwnLines(h), std::string(kFixed) +
                             "x_velkor_client_site_version: 0\r\n"
                             "x_velkor_client_site_many_version: 3,0,17\r\n"
                             "x_velkor_child_site_version: 4294967295\r\n"
                             "x_velkor_last_server_date: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
                             "x_velkor_client_valid: true\r\n");

  DirectoryHeaderHandler v(U8("ORVClient"));
  // One below noSiteVersion, so the largest client version that still gives a line.
  v.clientSiteVersion = 4294967294u;
  EXPECT_EQ(OwnLines(v), std::string(kFixed) + "x_velkor_client_site_version: 4294967294\r\n");
}

TEST(DirectoryHeaderHandler, ResponseFields) {
  DirectoryHeaderHandler h;
  // The tab and spaces in front of 4096 must be skipped before digits are read, and
  // 18446744073709551615 is 2^64 - 1, the largest value a 64-bit size holds.
  h.ProcessResponseHeader(
      U8("HTTP/1.1 200 OK\r\n"
         "x-velkor-directory-server-date: Mon, 28 Dec 2026 02:00:00 GMT\r\n"
         "x-velkor-directory-server-site-version: 44\r\n"
         "x-orv-http-local-addr: http://10.0.0.1:52311/\r\n"
         "x-orvgather-diffsite-url: /diff/40-44\r\n"
         "x-orvgather-diffsite-size: 123\r\n"
         "x-orvgather-fullsite-url: /full/44\r\n"
         "x-orvgather-fullsite-size: \t 4096\r\n"
         "x-orvgather-mdirlist-url: /m\r\n"
         "x-orvgather-alldiffs-url: /a\r\n"
         "x-orvgather-single-fullsite-url: /s\r\n"
         "x-orvgather-single-fullsite-size: 18446744073709551615\r\n"
         "\r\n"));
  EXPECT_EQ(h.httpStatus, 200u);
  EXPECT_EQ(StringOf(h.serverDate.Ref()), "Mon, 28 Dec 2026 02:00:00 GMT");
  EXPECT_EQ(h.serverSiteVersion, 44u);
  // The field keeps the address as sent, host included; the host is replaced only in
  // GetHttpLocalAddrString.
  EXPECT_EQ(StringOf(h.relayLocalAddress.Ref()), "http://10.0.0.1:52311/");
  EXPECT_EQ(StringOf(h.differenceArchiveURL.Ref()), "/diff/40-44");
  EXPECT_EQ(h.differenceArchiveSize, 123u);
  EXPECT_EQ(StringOf(h.fullArchiveURL.Ref()), "/full/44");
  EXPECT_EQ(h.fullArchiveSize, 4096u);
  EXPECT_EQ(StringOf(h.directoryListURL.Ref()), "/m");
  EXPECT_EQ(StringOf(h.allDifferencesURL.Ref()), "/a");
  EXPECT_EQ(StringOf(h.singleFullArchiveURL.Ref()), "/s");
  EXPECT_EQ(h.singleFullArchiveSize, 18446744073709551615ull);
}

TEST(DirectoryHeaderHandler, NumberValues) {
  struct Case {
    const char* value;
    std::uint64_t size;
  } cases[] = {{"4096", 4096},
               {"  4096", 4096},
               {"12ab", 12},
               {"ab12", 0},
               {"", 0},
               {"7 8", 7},
               {"-3", 0},
               {"18446744073709551615", 18446744073709551615ull},
               {"18446744073709551616", 0},  // too large: unknown, not wrapped
               {"99999999999999999999999", 0}};
  for (const Case& c : cases) {
    DirectoryHeaderHandler h;
    // The preset 99 tells a header without digits, which must give 0, from an absent header, which
    // would leave 99 in place.
    h.fullArchiveSize = 99;
    h.ProcessResponseHeader(TextRef(std::string("HTTP/1.1 200 OK\r\nx-orvgather-fullsite-size: ") +
                                    c.value + "\r\n\r\n"));
    // 2^64 would also wrap to 0, so the row of 23 nines is the one that tells a rejected number
    // from a wrapped one.
    EXPECT_EQ(h.fullArchiveSize, c.size) << c.value;
  }
  DirectoryHeaderHandler v;
  v.ProcessResponseHeader(
      U8("HTTP/1.1 200 OK\r\nx-velkor-directory-server-site-version: 4294967296\r\n\r\n"));
  EXPECT_EQ(v.serverSiteVersion, 0u);
}

TEST(DirectoryHeaderHandler, NamesMatchOnlyAtLineStartsAndFirstOneCounts) {
  DirectoryHeaderHandler h;
  // The preset text must survive: neither the longer single-fullsite name nor the full name inside
  // the value of x-note may count as this header.
  h.fullArchiveURL = U8("kept");
  h.ProcessResponseHeader(
      U8("HTTP/1.1 200 OK\r\nx-orvgather-single-fullsite-url: /s\r\n"
         "x-note: x-orvgather-fullsite-url: /in-a-value\r\n"
         "x-orvgather-diffsite-url: /first\r\nx-orvgather-diffsite-url: /second\r\n\r\n"));
  EXPECT_EQ(StringOf(h.fullArchiveURL.Ref()), "kept");
  EXPECT_EQ(StringOf(h.singleFullArchiveURL.Ref()), "/s");
  EXPECT_EQ(StringOf(h.differenceArchiveURL.Ref()), "/first");
}

// HTTP header names are case-insensitive; a proxy may rewrite their case.
TEST(DirectoryHeaderHandler, NamesInCapitalsAreRead) {
  DirectoryHeaderHandler h;
  h.ProcessResponseHeader(
      U8("HTTP/1.1 200 OK\r\nX-OrvGather-FullSite-URL: /full/3\r\nX-ORVGATHER-FULLSITE-SIZE: "
         "5\r\n\r\n"));
  EXPECT_EQ(StringOf(h.fullArchiveURL.Ref()), "/full/3");
  EXPECT_EQ(h.fullArchiveSize, 5u);
}

TEST(DirectoryHeaderHandler, MergeKeepsTheRequestHostAndTakesOnlyThePath) {
  const URL request(U8("http://relay:52311/cgi-bin/gather.exe?url=http://site/x"));
  struct Case {
    const char* value;
    const char* merged;
  } cases[] = {
      {"", ""},
      {"/full/12", "http://relay:52311/full/12"},
      {"http://evil:8080/full/12?x=1#f", "http://relay:52311/full/12"},
      {"https://other/a/b/../c", "http://relay:52311/a/c"},
  };
  // In the third row the value's host, port, query and fragment are dropped. In the fourth, https
  // gives way to the request's http and the dot segment is resolved, so /a/b/../c becomes /a/c.
  for (const Case& c : cases) {
    EXPECT_EQ(StringOf(DirectoryHeaderHandler::MergeHostWithPath(request, TextRef(c.value)).Ref()),
              c.merged)
        << c.value;
  }
  DirectoryHeaderHandler h;
  h.differenceArchiveURL = U8("http://other/diff/9");
  h.relayLocalAddress = U8("http://10.1.1.1:52311/local");
  EXPECT_EQ(StringOf(h.GetDiffsiteUrlString(request).Ref()), "http://relay:52311/diff/9");
  EXPECT_EQ(StringOf(h.GetHttpLocalAddrString(request).Ref()), "http://relay:52311/local");
  // fullArchiveURL was not set on this handler; the result must be empty rather than the bare
  // relay address, so that a caller can tell that no archive is offered.
  EXPECT_EQ(StringOf(h.GetFullsiteUrlString(request).Ref()), "");
}

}  // namespace

}  // namespace orv::filelist
