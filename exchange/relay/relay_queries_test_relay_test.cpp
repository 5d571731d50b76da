// The relay queries against the test relay, through the real HTTP client.
#include <filesystem>
#include <string>
#include <vector>

#include "exchange/relay/relay_queries.h"
#include "testing/agent/client_log_fixture.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/net/loopback_peers.h"
#include "testing/relay/test_relay_peer.h"

using namespace orv::http;

namespace orv::relay {

using namespace orv::credentials;
using namespace orv::base;
using namespace orv::files;

namespace {

// Makes the TLS files on the first call and reuses them for the rest of the process. The folder is
// declared before the path because the lambda writes into it, and being static it stays until the
// program ends.
const std::string& TlsFixtures() {
  static TempFolder folder;
  static const std::string path = [] {
    MakeTlsFixtures(folder.File("tls"));
    return folder.File("tls");
  }();
  return path;
}

// Runs against a test relay that computes its answers from a JSON description, so python3 and
// openssl must both be present.
class RelayQueriesAgainstTestRelay : public ClientLogFixture {
 protected:
  void SetUp() override {
    ClientLogFixture::SetUp();
    ORV_REQUIRE_TOOL("python3", "openssl");
    StartCryptoForTests();
  }
  // Returns all entries since the test began, not just the new ones, so each test calls it once at
  // the end.
  std::vector<std::string> Entries() {
    std::vector<std::string> entries;
    if (!std::filesystem::exists(DayFile("20261215")))
      return entries;
    for (const std::string& line : BodyLines())
      if (line.rfind("   ", 0) == 0)
        entries.push_back(line.substr(3));
    return entries;
  }
  static std::string Fixture(const std::string& name) { return TlsFixtures() + "/" + name; }
};

TEST_F(RelayQueriesAgainstTestRelay, EachQuery) {
  const std::string site = "http://server:52311/cgi-bin/vkenterprise/ORVGatherSite.exe";
  // The same site text goes to the relay and into siteUrl, since GetRelayInfo returns true just
  // when the two match.
  TestRelay relay(R"({"gather_url": ")" + site +
                  R"(", "relay_computer_id": 4242, "descendants": [77]})");
  const std::string authority = "127.0.0.1:" + std::to_string(relay.Port());
  URL siteUrl{TextRef(site)};
  // IsDescendant takes its port from the URL argument, so it needs one with the test relay's port.
  // The other two queries name the relay separately and use siteUrl for its scheme.
  URL relayUrl{TextRef(relay.Url("http", "/"))};
  EXPECT_TRUE(GetRelayInfo(TextRef(authority), URLInfo(siteUrl)));
  EXPECT_EQ(GetIdOfRelay(TextRef(authority), URLInfo(siteUrl)), 4242u);
  EXPECT_TRUE(IsDescendant(77, URLInfo(relayUrl)));
  EXPECT_FALSE(IsDescendant(78, URLInfo(relayUrl)));
  std::vector<std::string> entries = Entries();
  std::vector<std::string> outcomes;
  // The "checking" entries hold the relay's changing port and are left out, which keeps the
  // expected list fixed.
  for (const std::string& e : entries)
    if (e.find("checking") == std::string::npos)
      outcomes.push_back(e);
  EXPECT_EQ(outcomes, (std::vector<std::string>{
                          "GetRelayInfo: Valid Relay", "GetIdOfRelay: id = 4242",
                          "IsDescendant: returning true", "IsDescendant: returning false"}));
  // Requests count from 0, so this is the fourth one, the query for id 78.
  EXPECT_EQ(
      relay.Head(3).rfind(
          "GET /cgi-bin/vkenterprise/clientregister.exe?RequestType=IsDescendant&ComputerID=78 "
          "HTTP/1.0\r\n",
          0),
      0u)
      << relay.Head(3);
}

// A relay without TLS: the TLS try fails, one clear-text retry, logged.
TEST_F(RelayQueriesAgainstTestRelay, ClearTextOnlyRelay) {
  TestRelay relay(R"({"clear_text_only": true})", Fixture("server.pem"), Fixture("server.key"));
  ClientAuthenticationCredentials credentials;
  credentials.useTls = true;
  // Verification is wanted but not required, as requireVerifiedRelay is left unset, and so the
  // clear-text retry stays allowed.
  credentials.verifyRelay = true;
  DEVuvaziHeaderHandler handler;
  handler.watched[0] = U8("x-velkor-devuvazi-status:");
  const std::string url =
      relay.Url("http", "/cgi-bin/vkenterprise/clientregister.exe?RequestType=Version");
  TransportStatus status =
      GetURLTrySslFirst(URL(TextRef(url)), handler, U8("GetRelayInfo"), credentials);
  ASSERT_TRUE(status.GetSuccess()) << StringOf(status.GetText());
  EXPECT_EQ(StringOf(handler.values[0]), "1");
  EXPECT_EQ(Entries(), std::vector<std::string>{
                           "GetRelayInfo: backing off from SSL, attempting in clear text"});
  // The one recorded request came in without TLS: the failed handshake does not count as a
  // request.
  EXPECT_NE(relay.Record(0).find("\"tls\": false"), std::string::npos) << relay.Record(0);
  EXPECT_EQ(relay.Requests(), 1);
}

}  // namespace

}  // namespace orv::relay
