// The functions beside the verbs that the running agent uses: the transcoding hooks and the
// self-restart.
#include <gtest/gtest.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "programs/agent/command_line_verbs.h"
#include "agent/service/neighbour_services.h"
#include "trust/transcoding/client_transcode.h"
#include "testing/agent/client_log_fixture.h"
#include "foundation/settings/platform_defaults.h"
#include "testing/foundation/death_tests.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/masthead_fixtures.h"
#include "testing/trust/transcode_services.h"

using namespace orv::service;

namespace orv::orvclient {

using namespace orv::transcoding;
using namespace orv::base;

namespace {

class TranscodingHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    client_transcode_internal::ResetForTesting();
    SetClientTranscodeServices(&services);
  }
  void TearDown() override {
    SetClientTranscodeServices(nullptr);
    client_transcode_internal::ResetForTesting();
  }
  TestTranscodeServices services;
};

// Before the transcoding is configured only US-ASCII converts: enough to see the hooks'
// results, their emptied output and their logging by context.
TEST_F(TranscodingHooks, ReportFailuresByResultAndLogThemOnlyWithAContext) {
  AutoUString<Local8Bit> local =
      MakeUString(UStringRef<Local8Bit>(reinterpret_cast<const unsigned char*>("old"),
                                        reinterpret_cast<const unsigned char*>("old") + 3));
  EXPECT_TRUE(ClientUTF8ToLocal(U8("plain"), local, "hooks test"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(local.begin()), local.SizeInUnits()),
            "plain");

  AutoUString<UTF8> utf8 = MakeUString(U8("old"));
  const std::string accented = "caf\xc3\xa9";
  EXPECT_FALSE(ClientUTF8ToLocal(TextRef(accented), local, "hooks test"));
  EXPECT_EQ(services.UILinesMentioning("transcoding UTF8ToLocal in hooks test"), 1u)
      << ::testing::PrintToString(services.uiLines);

  const std::string bytes = "caf\xe9";
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  EXPECT_FALSE(ClientLocalToUTF8(UStringRef<Local8Bit>(p, p + bytes.size()), utf8, nullptr));
  EXPECT_EQ(services.UILinesMentioning("transcoding "), 1u)
      << ::testing::PrintToString(services.uiLines);
  EXPECT_FALSE(ClientLocalToUTF8(UStringRef<Local8Bit>(p, p + bytes.size()), utf8, "second"));
  EXPECT_EQ(services.UILinesMentioning("transcoding LocalToUTF8 in second"), 1u);
}

class SelfRestart : public ClientLogFixture {
 protected:
  void TearDown() override {
    NeighbourServices::The().actions.clientRestart = nullptr;
    ClientLogFixture::TearDown();
  }
};

TEST_F(SelfRestart, RunsTheActionEngineRestartAndSaysSo) {
  NeighbourServices::The().actions.clientRestart = [] { return false; };
  EXPECT_FALSE(ClientRestart());  // the engine's restart requested no stop
  int runs = 0;
  NeighbourServices::The().actions.clientRestart = [&] {
    ++runs;
    return true;
  };
  EXPECT_TRUE(ClientRestart());
  EXPECT_EQ(runs, 1);
  const std::vector<std::string> lines = BodyLines();
  size_t said = 0;
  for (const std::string& line : lines)
    said += line == "   Starting self imposed client restart.";
  EXPECT_EQ(said, 2u) << ::testing::PrintToString(lines);
}

// The restart action is the engine's to install: a restart without it is a programming fault.
TEST_F(SelfRestart, WithoutTheActionEngineAbortsNamingItsSeam) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ORV_EXPECT_DEATH(ClientRestart(), "seam actions.clientRestart called but not installed");
}

// The relay URL of the certificate verbs: the operand with a "/" at its end, or the
// masthead's gather scheme and authority.
class RelayUrl : public ClientLogFixture {
 protected:
  void SetUp() override {
    ClientLogFixture::SetUp();
    StartCryptoForTests();  // the verbs bind the crypto library before they read a masthead
    ::setenv("ORVClientActionMastheadPath", masthead.c_str(), 1);
    settings::UnixPlatform::ForgetPlatformDefaults();
  }
  void TearDown() override {
    ::unsetenv("ORVClientActionMastheadPath");
    settings::UnixPlatform::ForgetPlatformDefaults();
    ClientLogFixture::TearDown();
  }
  std::string masthead = MastheadFixtures::The().File("action.masthead");
};

TEST_F(RelayUrl, IsTheOperandEndingInASlashOrTheMastheadsGatherAuthority) {
  struct Case {
    const char* operand;
    const char* url;
  } const cases[] = {
      {"http://relay.example:52311", "http://relay.example:52311/"},
      {"https://relay.example/", "https://relay.example/"},
      {"relay.example", "relay.example/"},  // no other completion
      {"", "http://relay.example.test:52311/"},
  };
  for (const Case& c : cases) {
    AutoUString<UTF8> url;
    ASSERT_TRUE(BuildRelayUrl(TextRef(std::string(c.operand)), url)) << c.operand;
    EXPECT_EQ(StringOf(url), c.url) << c.operand;
  }
  // A masthead that cannot be read: no URL to derive, an operand still serves.
  ::setenv("ORVClientActionMastheadPath", "/nonexistent/action.masthead", 1);
  settings::UnixPlatform::ForgetPlatformDefaults();
  AutoUString<UTF8> url;
  EXPECT_FALSE(BuildRelayUrl(U8(""), url));
  EXPECT_TRUE(BuildRelayUrl(U8("http://given"), url));
}

}  // namespace

}  // namespace orv::orvclient
