// The relay-chain question against the test relay, through the real HTTP client.
#include <gtest/gtest.h>

#include <string>

#include "net/http/authentication_handler.h"
#include "exchange/relay/registration_authentication.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/net/loopback_peers.h"
#include "testing/relay/test_relay_peer.h"

using namespace orv::http;
using namespace orv::files;

namespace orv::relay {

namespace {

class RelayChainQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("python3", "openssl");
    StartCryptoForTests();
  }
  static std::string Fixture(const std::string& name) {
    return TestRelayTlsFixtures() + "/" + name;
  }
};

TEST_F(RelayChainQuery, OnlyAStatusOfOneMeansTheChainIsReady) {
  struct Case {
    const char* status;
    bool expected;
  };
  const Case cases[] = {{"1", true},   {"01", true},    {"0", false}, {"2", false},
                        {"11", false}, {"true", false}, {"", false},  {"1x", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("status '") + c.status + "'");
    TestRelay relay(std::string(R"({"relay_chain_refresh": ")") + c.status + R"("})",
                    Fixture("server.pem"), Fixture("server.key"));
    AuthenticationHandler authentication;
    authentication.credentials.relayVerified = true;  // a mark that must come back
    EXPECT_EQ(WholeRelayChainCanHandleRefreshableClient(authentication,
                                                        URL(TextRef(relay.Url("http", "/")))),
              c.expected);
    EXPECT_TRUE(authentication.credentials.relayVerified);
    EXPECT_FALSE(authentication.credentials.useTls);
    EXPECT_EQ(relay.Head(0).rfind("GET /relay-chain-version?Version=10.0.7 HTTP/1.", 0), 0u)
        << relay.Head(0);
  }
}

TEST_F(RelayChainQuery, NoRelayMeansNotReady) {
  std::string url;
  {
    TestRelay gone;
    url = gone.Url("http", "/");
  }  // stopped: nothing listens there now
  AuthenticationHandler authentication;
  EXPECT_FALSE(WholeRelayChainCanHandleRefreshableClient(authentication, URL(TextRef(url))));
}

}  // namespace

}  // namespace orv::relay
