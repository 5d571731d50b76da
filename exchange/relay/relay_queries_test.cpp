/*
 * Checks the relay queries against scripted HTTP peers on the loopback address, comparing both the
 * returned value and the exact client log entries. Most tests run a table of cases, each with a
 * new peer whose answer is built by Answer, and then look at the request line the peer received.
 * The fixture's Entries hands out just the log lines added since its last call, so each case sees
 * its own entries. Further tests cover the clear-text retry after a failed TLS try and the way
 * through a proxy.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/control/control_manager.h"
#include "runtime/control/options_manager.h"
#include "exchange/relay/relay_queries.h"
#include "testing/agent/client_log_fixture.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/net/loopback_peers.h"

using namespace orv::control;
using namespace orv::http;

namespace orv::relay {

using namespace orv::credentials;
using namespace orv::base;
using namespace orv::files;

namespace {

// Holds the leading slash, unlike the setting the queries read, so it can be appended directly to
// a host and port.
const char kPath[] = "/cgi-bin/vkenterprise/clientregister.exe";

// One answer of the scripted peer with these extra headers (JSON pairs) and status.
std::string Answer(const std::string& headers, int status = 200) {
  // Content-Length 0 comes first in each answer and tells the client that no body follows. Extra
  // headers are appended after a comma, so the caller passes complete JSON pairs without one at
  // either end.
  std::string list = R"(["Content-Length", "0"])";
  if (!headers.empty())
    list += ", " + headers;
  return R"({"connections": [{"exchanges": [{"status": )" + std::to_string(status) +
         R"(, "headers": [)" + list + "]}]}]}";
}

// Needs python3 for the scripted peers, and starts the crypto library because some tests make TLS
// attempts.
class RelayQueriesTest : public ClientLogFixture {
 protected:
  void SetUp() override {
    ClientLogFixture::SetUp();
    ORV_REQUIRE_TOOL("python3");
    StartCryptoForTests();
  }

  // The entry texts written to the client log since the last call.
  std::vector<std::string> Entries() {
    std::vector<std::string> entries;
    // The day's log file does not exist until something has been logged, so its absence means that
    // there are no entries rather than an error.
    if (!std::filesystem::exists(DayFile("20261215")))
      return entries;
    std::vector<std::string> lines = BodyLines();
    // Entry texts are the lines indented by three blanks; other lines are skipped. seen_ counts
    // all body lines, skipped ones included, so that it stays a valid index into the next
    // BodyLines result.
    for (size_t i = seen_; i < lines.size(); ++i)
      if (lines[i].rfind("   ", 0) == 0)
        entries.push_back(lines[i].substr(3));
    seen_ = lines.size();
    return entries;
  }

  // Used with rfind(text, 0) == 0, which is true just when the received request starts with this
  // line.
  static std::string Head(const std::string& target) { return "GET " + target + " HTTP/1.0\r\n"; }

 private:
  size_t seen_ = 0;
};

// The site URL carries a query part, so the "other case" row shows that the whole URL is compared
// without regard to case, "?A=1" against "?a=1" included. The "server error" row sends both
// correct headers with status 500 and still expects false, as the transfer itself has failed.
TEST_F(RelayQueriesTest, GetRelayInfoOutcomes) {
  const std::string site = "http://server:52311/cgi-bin/vkenterprise/ORVGatherSite.exe?a=1";
  URL siteUrl{TextRef(site)};
  struct Case {
    const char* what;
    std::string headers;
    int status;
    bool expected;
    const char* outcome;
  } cases[] = {
      {"valid",
       R"(["x-velkor-devuvazi-status", "1"], ["x-pragle-site-gather-url", ")" + site + "\"]", 200,
       true, "GetRelayInfo: Valid Relay"},
      {"gather url in other case",
       R"(["x-velkor-devuvazi-status", "1"], ["x-pragle-site-gather-url", "HTTP://SERVER:52311/cgi-bin/vkenterprise/ORVGatherSite.exe?A=1"])",
       200, true, "GetRelayInfo: Valid Relay"},
      {"no status header", R"(["x-pragle-site-gather-url", ")" + site + "\"]", 200, false,
       "GetRelayInfo: GetURL failed"},
      {"no gather url", R"(["x-velkor-devuvazi-status", "1"])", 200, false,
       "GetRelayInfo: Old Relay without control - Not Supported"},
      {"other deployment",
       R"(["x-velkor-devuvazi-status", "1"], ["x-pragle-site-gather-url", "http://other:52311/g"])",
       200, false, "GetRelayInfo: Mismatched gather url"},
      {"server error",
       R"(["x-velkor-devuvazi-status", "1"], ["x-pragle-site-gather-url", ")" + site + "\"]", 500,
       false, "GetRelayInfo: GetURL failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Answer scripts a single connection, so each case needs a peer of its own, and with it a new
    // port in the expected URL.
    ScriptedHttpPeer peer(Answer(c.headers, c.status));
    const std::string relay = "127.0.0.1:" + std::to_string(peer.Port());
    EXPECT_EQ(GetRelayInfo(TextRef(relay), URLInfo(siteUrl)), c.expected);
    const std::string url = "http://" + relay + kPath + "?RequestType=Version";
    EXPECT_EQ(Entries(),
              (std::vector<std::string>{"GetRelayInfo: checking '" + url + "'", c.outcome}));
    EXPECT_EQ(peer.Head(0, 0).rfind(Head(std::string(kPath) + "?RequestType=Version"), 0), 0u);
  }
}

TEST_F(RelayQueriesTest, RelayTextThatIsNotAnAuthorityIsNotSent) {
  ScriptedHttpPeer peer(Answer(R"(["x-velkor-devuvazi-getcomputerid-result", "5"])"));
  URL url{U8("http://server:52311/")};
  // GetRelayInfo turns an empty relay down without logging, whereas GetIdOfRelay writes "Empty
  // address" for it.
  EXPECT_FALSE(GetRelayInfo(U8(""), URLInfo(url)));
  EXPECT_TRUE(Entries().empty());
  const std::string port = std::to_string(peer.Port());
  // Between them the three texts hold a path with query and fragment, a blank, and a user part.
  // Each has the peer's real port, so a request sent by mistake would arrive there and be counted.
  for (const std::string& relay : {"127.0.0.1:" + port + "/x?RequestType=GetComputerID#",
                                   "127.0.0.1:" + port + " x", "user@127.0.0.1:" + port}) {
    EXPECT_EQ(GetIdOfRelay(TextRef(relay), URLInfo(url)), 0u) << relay;
    std::vector<std::string> entries = Entries();
    // Two entries are expected, "checking" and "GetURL failed", because the text is logged before
    // it is refused. ASSERT is used since the next line indexes the second entry.
    ASSERT_EQ(entries.size(), 2u) << relay;
    EXPECT_EQ(entries[1], "GetIdOfRelay: GetURL failed");
  }
  // No accepted connection proves that the texts were refused before sending and not merely
  // answered badly.
  EXPECT_EQ(peer.Accepted(), 0);
}

// The number cases mark the edges of the parsing. Outer blanks are gone before logging, and a
// blank between digits is skipped, so "1 23" reads as 123. 18446744073709551615 is the largest
// 64-bit value and is kept, while the next number gives 0. The last row sends a header with a
// similar name, which must not match the watched one.
TEST_F(RelayQueriesTest, GetIdOfRelayValues) {
  URL url{U8("http://server:52311/")};
  struct Case {
    std::string headers;
    uint64_t expected;
    std::string outcome;
  } cases[] = {
      {R"(["x-velkor-devuvazi-getcomputerid-result", " 123 "])", 123, "GetIdOfRelay: id = 123"},
      {R"(["x-velkor-devuvazi-getcomputerid-result", "1 23"])", 123, "GetIdOfRelay: id = 1 23"},
      {R"(["x-velkor-devuvazi-getcomputerid-result", "12a"])", 0, "GetIdOfRelay: id = 12a"},
      {R"(["x-velkor-devuvazi-getcomputerid-result", "18446744073709551616"])", 0,
       "GetIdOfRelay: id = 18446744073709551616"},
      {R"(["x-velkor-devuvazi-getcomputerid-result", "18446744073709551615"])",
       18446744073709551615ull, "GetIdOfRelay: id = 18446744073709551615"},
      {R"(["x-velkor-devuvazi-computerid", "9"])", 0, "GetIdOfRelay: Missing computer id header"},
  };
  EXPECT_EQ(GetIdOfRelay(U8(""), URLInfo(url)), 0u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"GetIdOfRelay: Empty address"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    ScriptedHttpPeer peer(Answer(c.headers));
    const std::string relay = "127.0.0.1:" + std::to_string(peer.Port());
    EXPECT_EQ(GetIdOfRelay(TextRef(relay), URLInfo(url)), c.expected);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"GetIdOfRelay: checking 'http://" + relay +
                                                       kPath + "?RequestType=GetComputerID'",
                                                   c.outcome}));
  }
}

// The result is the reverse of the header text: "FALSE" gives true and "true" gives false. The 404
// row carries "false" too and shows that a failed transfer overrides the header.
TEST_F(RelayQueriesTest, IsDescendantSense) {
  struct Case {
    std::string headers;
    int status;
    bool expected;
    const char* outcome;
  } cases[] = {
      {R"(["x-velkor-devuvazi-isdescendant-result", "FALSE"])", 200, true,
       "IsDescendant: returning true"},
      {R"(["x-velkor-devuvazi-isdescendant-result", "true"])", 200, false,
       "IsDescendant: returning false"},
      {"", 200, false, "IsDescendant: Missing descendant header"},
      {R"(["x-velkor-devuvazi-isdescendant-result", "false"])", 404, false,
       "IsDescendant: GetURL failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    ScriptedHttpPeer peer(Answer(c.headers, c.status));
    URL url{TextRef("http://localhost:" + std::to_string(peer.Port()) + "/x")};
    EXPECT_EQ(IsDescendant(77, URLInfo(url)), c.expected);
    const std::string target = std::string(kPath) + "?RequestType=IsDescendant&ComputerID=77";
    EXPECT_EQ(Entries(), (std::vector<std::string>{"IsDescendant: checking 'http://127.0.0.1:" +
                                                       std::to_string(peer.Port()) + target + "'",
                                                   c.outcome}));
    EXPECT_EQ(peer.Head(0, 0).rfind(Head(target), 0), 0u);
  }
}

TEST_F(RelayQueriesTest, IsDescendantWithoutPortHasNoPortInUrl) {
  URL url{U8("http://server/")};
  // No peer is started and the result is ignored, because whatever answers on the default port of
  // this machine is outside the test. The first entry is written before the transfer and so does
  // not depend on it.
  IsDescendant(5, URLInfo(url));
  std::vector<std::string> entries = Entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0], std::string("IsDescendant: checking 'http://127.0.0.1") + kPath +
                            "?RequestType=IsDescendant&ComputerID=5'");
}

// A relay that speaks only clear text: the TLS try fails, one clear retry, logged once.
TEST_F(RelayQueriesTest, ClearTextRetryAfterTls) {
  // A clear-text HTTP answer where the client expects a TLS handshake, which makes the first try
  // end with SSLProtocolNotSupported.
  const std::string plain =
      R"({"no_request": true, "raw": "HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n"})";
  const std::string answer =
      R"({"status": 200, "headers": [["Content-Length", "0"], ["x-velkor-devuvazi-status", "7"]]})";
  struct Case {
    const char* what;
    bool requireVerified;
    bool retried;
  } cases[] = {{"tls wanted", false, true}, {"verified relay required", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first connection gets the plain text and the second the real answer, so the status value
    // "7" can be reached just by a retry.
    ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [)" + plain + R"(]}, {"exchanges": [)" +
                          answer + "]}]}");
    ClientAuthenticationCredentials credentials;
    credentials.useTls = true;
    credentials.verifyRelay = true;
    credentials.requireVerifiedRelay = c.requireVerified;
    DEVuvaziHeaderHandler handler;
    handler.watched[0] = U8("x-velkor-devuvazi-status:");
    TransportStatus status =
        GetURLTrySslFirst(URL(TextRef(peer.Url("/q"))), handler, U8("GetRelayInfo"), credentials);
    // Success and retry go together here: the first connection cannot succeed, so c.retried also
    // serves as the expected outcome.
    EXPECT_EQ(status.GetSuccess(), c.retried) << StringOf(status.GetText());
    EXPECT_EQ(StringOf(handler.values[0]), c.retried ? "7" : "");
    std::vector<std::string> expected;
    if (c.retried)
      expected.push_back("GetRelayInfo: backing off from SSL, attempting in clear text");
    EXPECT_EQ(Entries(), expected);
    if (c.retried) {
      EXPECT_EQ(peer.Head(1, 0).rfind("GET /q HTTP/1.0\r\n", 0), 0u);
    } else {
      EXPECT_EQ(status.Code(), TransportStatusCode::SSLProtocolNotSupported);
      // A single accepted connection shows that no clear-text request was tried when a verified
      // relay is required.
      EXPECT_EQ(peer.Accepted(), 1);
    }
    // A relay without TLS is an ordinary failure; just a hung socket may ask the agent to stop.
    EXPECT_FALSE(ControlManager::The().GetStopRequest());
  }
}

// The proxy in use reaches each query: the request goes to the proxy with the absolute URL.
TEST_F(RelayQueriesTest, QueriesGoThroughTheProxyInUse) {
  ScriptedHttpPeer proxy(Answer(R"(["x-velkor-devuvazi-getcomputerid-result", "31"])"));
  // Set before the query, which reads the proxy settings anew each time. Names under ".invalid"
  // never resolve, so the id 31 can come just through the proxy.
  OptionsManager::The().LockProxyConfiguration(U8("127.0.0.1"), proxy.Port());
  URL url{U8("http://server:52311/")};
  EXPECT_EQ(GetIdOfRelay(U8("relay.invalid:52311"), URLInfo(url)), 31u);
  // The options are shared by the whole process, so the proxy is taken out before later tests run.
  // The check above is an EXPECT, so this line is reached even when it fails.
  OptionsManager::The().LockProxyConfiguration(U8(""), 0);
  EXPECT_EQ(proxy.Head(0, 0).rfind(Head(std::string("http://relay.invalid:52311") + kPath +
                                        "?RequestType=GetComputerID"),
                                   0),
            0u)
      << proxy.Head(0, 0);
}

}  // namespace

}  // namespace orv::relay
