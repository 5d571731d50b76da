#include "actions/downloads/download_availability.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "actions/downloads/client_download_services.h"
#include "actions/downloads/internal/plain_files.h"
#include "trust/crypto/startup.h"
#include "foundation/settings/setting_value.h"
#include "testing/actions/download_job_fixture.h"
#include "testing/net/loopback_peers.h"
#include "testing/relay/test_relay_peer.h"

using namespace orv::http;

namespace orv::downloads {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

using download_files::Str;

const std::string kHex(64, 'c');

RelevantDownloadItem Ordinal(std::uint32_t ordinal) {
  RelevantDownloadItem item;
  item.url = TextRef("http://vendor.invalid/f" + std::to_string(ordinal));
  item.size = 10;
  item.name = TextRef("f" + std::to_string(ordinal));
  item.byOrdinal = true;
  item.ordinal = ordinal;
  return item;
}

RelevantDownloadItem ByHash(const std::string& hex, const char* algorithm = "sha256") {
  RelevantDownloadItem item;
  item.url = U8("http://vendor.invalid/h");
  item.hashValue = TextRef(hex);
  item.hashAlgorithm = TextRef(algorithm);
  item.size = 5;
  item.name = U8("h");
  return item;
}

std::vector<std::uint32_t> Ordinals(const std::vector<RelevantDownloadItem>& items) {
  std::vector<std::uint32_t> out;
  for (const RelevantDownloadItem& item : items)
    out.push_back(item.ordinal);
  return out;
}

class DownloadAvailabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("python3");
    if (!IsOpenSSLInitialized())
      InitializeOpenSSL(false);
    DownloadAvailability() = DownloadAvailabilityHooks();
    DownloadAvailability().log = [this](const UStringRef<UTF8>& line) {
      log_.push_back(Str(line));
    };
    DownloadAvailability().isUnregistered = [this] { return unregistered_; };
  }
  void TearDown() override { DownloadAvailability() = DownloadAvailabilityHooks(); }
  void Serve(const std::string& plan) {
    relay_ = std::make_unique<TestRelay>(plan);
    const URL base(TextRef(relay_->Url("http", "/mirror")));
    const URL request(TextRef(relay_->Url("http", "/DownloadRequest")));
    DownloadAvailability().relayDownloadUrl = [base] { return base; };
    DownloadAvailability().dynamicFileUrl = [base] { return base; };
    DownloadAvailability().dynamicRequestUrl = [request] { return request; };
  }
  URL RequestUrl() const { return URL(TextRef(relay_->Url("http", "/DownloadRequest"))); }
  bool Logged(const std::string& text) const {
    for (const std::string& line : log_)
      if (line.find(text) != std::string::npos)
        return true;
    return false;
  }

  DownloadJobRoot root_;
  std::unique_ptr<TestRelay> relay_;
  std::vector<std::string> log_;
  bool unregistered_ = false;
};

TEST_F(DownloadAvailabilityTest, WholeActionAnswerIsOneByteOr507) {
  Serve(R"({"download_available_root": "/mirror", "download_available_actions": [42]})");
  const URL base(TextRef(relay_->Url("http", "/mirror")));
  DownloadManager::Status status = DownloadManager::JobNeeded;
  EXPECT_TRUE(DownloadsAvailable(42, base, status));
  EXPECT_EQ(status, DownloadManager::JobNeeded);
  EXPECT_TRUE(Logged("DownloadsAvailable: true (action id 42)"));
  EXPECT_EQ(relay_->Head(0).substr(0, 18), "GET /mirror/42/0 H");
  EXPECT_FALSE(DownloadsAvailable(43, base, status));
  EXPECT_EQ(status, DownloadManager::JobNeeded);

  relay_->SetPlan(R"({"download_available_root": "/mirror", "download_available_nospace": true})");
  EXPECT_FALSE(DownloadsAvailable(42, base, status));
  EXPECT_EQ(status, DownloadManager::ActiveDownloadsNoSpace);
  EXPECT_TRUE(Logged("no space in the relay active downloads folder"));

  log_.clear();
  EXPECT_FALSE(DownloadsAvailable(42, URL(), status));
  EXPECT_TRUE(log_.empty());
}

TEST_F(DownloadAvailabilityTest, ItemizedAnswersRemoveWhatTheRelayHasAndAskAgainForTheRest) {
  Serve(R"({"download_request_available": ["1", ")" + kHex + R"("]})");
  std::vector<RelevantDownloadItem> items = {ByHash(kHex), Ordinal(1), Ordinal(2)};
  DownloadManager::Status status = DownloadManager::JobNeeded;
  EXPECT_FALSE(ItemizedDownloadsAvailable(7, RequestUrl(), items, status));
  EXPECT_EQ(Ordinals(items), std::vector<std::uint32_t>{2});
  EXPECT_EQ(status, DownloadManager::JobNeeded);
  const std::string first = relay_->Body(0);
  EXPECT_EQ(first.substr(0, 2), "0\n");
  EXPECT_NE(first.find("sha256=" + kHex), std::string::npos);

  relay_->SetPlan(R"({"download_request_available": ["2"]})");
  EXPECT_TRUE(ItemizedDownloadsAvailable(7, RequestUrl(), items, status));
  const std::string second = relay_->Body(1);
  EXPECT_EQ(second.substr(0, 2), "0\n");
  EXPECT_EQ(second.find("index=1,"), std::string::npos);
  EXPECT_NE(second.find("aid=7,index=2,sha1=null,size=10,url="), std::string::npos);
}

TEST_F(DownloadAvailabilityTest, AnswersCountOnlyForTheFilesTheyName) {
  struct Case {
    const char* what;
    std::string plan;
    bool result;
    std::vector<std::uint32_t> left;
    DownloadManager::Status status;
  };
  const Case cases[] = {
      {"answers for other files answer nothing",
       R"({"download_request_extra": ["aid=7,index=8,sha1=null,status=Available",
           "aid=7,index=9,sha1=null,status=Available",
           "aid=7,index=10,sha1=null,status=Available"]})",
       false,
       {1, 2, 3},
       DownloadManager::JobNeeded},
      {"answers in another order still match",
       R"({"download_request_available": ["1", "2", "3"], "download_request_reverse": true})",
       true,
       {1, 2, 3},
       DownloadManager::JobNeeded},
      {"a bad line loses only its own file",
       R"({"download_request_available": ["1", "2", "3"], "download_request_garble": ["2"],
           "download_request_bad_lines": ["not an answer"]})",
       false,
       {2},
       DownloadManager::JobNeeded},
      {"one no-space answer among available ones",
       R"({"download_request_available": ["1", "3"], "download_request_nospace": ["2"]})",
       false,
       {2},
       DownloadManager::ActiveDownloadsNoSpace},
      {"a relay that does not answer 200 has nothing",
       R"({"download_request_path": "/elsewhere"})",
       false,
       {1, 2, 3},
       DownloadManager::JobNeeded},
  };
  Serve("{}");
  for (const Case& c : cases) {
    relay_->SetPlan(c.plan);
    std::vector<RelevantDownloadItem> items = {Ordinal(1), Ordinal(2), Ordinal(3)};
    DownloadManager::Status status = DownloadManager::JobNeeded;
    EXPECT_EQ(ItemizedDownloadsAvailable(7, RequestUrl(), items, status), c.result) << c.what;
    if (!c.result) {
      EXPECT_EQ(Ordinals(items), c.left) << c.what;
    }
    EXPECT_EQ(status, c.status) << c.what;
  }
}

TEST_F(DownloadAvailabilityTest, AFileWithoutAUsableHashCannotBeAskedAbout) {
  Serve("{}");
  for (const char* hex : {"null", "", "xyz"}) {
    std::vector<RelevantDownloadItem> items = {ByHash(hex), Ordinal(1)};
    DownloadManager::Status status = DownloadManager::JobNeeded;
    EXPECT_THROW(ItemizedDownloadsAvailable(7, RequestUrl(), items, status),
                 ErrorPreparingDownloadRequestPostFile)
        << hex;
  }
  EXPECT_EQ(relay_->Requests(), 0);
}

TEST_F(DownloadAvailabilityTest, SourceDecisionRecordsTheRelayOrRefusesWithoutIt) {
  Serve(R"({"download_available_root": "/mirror", "download_available_actions": [42]})");
  std::vector<RelevantDownloadItem> items = {Ordinal(1)};
  DownloadManager::Status status = DownloadManager::JobNeeded;
  {
    DownloadConfiguration configuration;
    EXPECT_TRUE(DownloadsAvailable(42, configuration, items, status));
    EXPECT_EQ(Str(configuration.m_mirrorUrl.Text()), relay_->Url("http", "/mirror"));
    EXPECT_EQ(configuration.m_mirrorActionId, 42u);
  }
  // Not available while direct-on-failure is on: no fall-back while a relay answers.
  SetSettingValueBoolean(U8("_ORVClient_Download_DirectOnFail"), true);
  {
    DownloadConfiguration configuration;
    EXPECT_FALSE(DownloadsAvailable(43, configuration, items, status));
    EXPECT_FALSE(configuration.m_downloadDirect);
  }
  // Unregistered: direct on failure.
  unregistered_ = true;
  {
    DownloadConfiguration configuration;
    EXPECT_TRUE(DownloadsAvailable(43, configuration, items, status));
    EXPECT_TRUE(configuration.m_downloadDirect);
    EXPECT_TRUE(configuration.m_mirrorUrl.IsEmpty());
  }
  // Direct for every file, recovery wanted, but unregistered: no recovery source, false.
  SetSettingValueBoolean(U8("_ORVClient_Download_DirectRecovery"), true);
  {
    DownloadConfiguration configuration;
    configuration.m_downloadDirect = true;
    configuration.m_recoveryRetryCount = 3;
    EXPECT_FALSE(DownloadsAvailable(42, configuration, items, status));
  }
}

TEST_F(DownloadAvailabilityTest, SubnetListHoldsAddressesStrictlyInsideASubnet) {
  struct Case {
    const char* address;
    const char* list;
    bool result;
  };
  const Case cases[] = {
      {"10.1.2.3", "10.0.0.0/8", true},        {"10.0.0.0", "10.0.0.0/8", false},
      {"10.255.255.255", "10.0.0.0/8", false}, {"11.0.0.1", "10.0.0.0/8", false},
      {"10.1.2.3", "bogus; 10.0.0.0/8", true}, {"10.1.2.3", "", true},
  };
  for (const Case& c : cases) {
    log_.clear();
    SetSettingValueString(U8("_ORVClient_Download_Direct_SubnetList"), TextRef(c.list));
    const std::string text = c.address;
    DownloadAvailability().connectedAddress = [text] {
      return TextToIPAddress(ConstData(text.data(), text.data() + text.size()));
    };
    EXPECT_EQ(CheckDownloadDirectSubnetList(), c.result) << c.address << " " << c.list;
    if (std::string(c.list).find("bogus") != std::string::npos) {
      EXPECT_TRUE(Logged("Error reading subnet bogus, wrong format")) << c.list;
    }
  }
}

TEST_F(DownloadAvailabilityTest, RelayControlFetchFallsBackToClearTextOnlyWhenTlsIsMissing) {
  ORV_REQUIRE_TOOL("openssl");
  Serve(R"({"clear_text_only": true})");
  HeaderHandler headers;
  GetURLTrySslFirst(URL(TextRef(relay_->Url("http", "/mirror/1/0"))), headers, U8("Probe"));
  EXPECT_TRUE(Logged("Probe: backing off from SSL, attempting in clear text"));
  EXPECT_EQ(relay_->Head(0).substr(0, 19), "GET /mirror/1/0 HTT");

  log_.clear();
  relay_ = std::make_unique<TestRelay>("{}", TestRelayTlsFixtures() + "/server.pem",
                                       TestRelayTlsFixtures() + "/server.key");
  HeaderHandler again;
  const TransportStatus status =
      GetURLTrySslFirst(URL(TextRef(relay_->Url("http", "/mirror/1/0"))), again, U8("Probe"));
  EXPECT_NE(status.Code(), TransportStatusCode::SSLProtocolNotSupported);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(relay_->Requests(), 1);
}

TEST_F(DownloadAvailabilityTest, TheAgentsSubnetHookReadsTheAddressItIsGiven) {
  SetSettingValueString(U8("_ORVClient_Download_Direct_SubnetList"), U8("10.0.0.0/8"));
  EXPECT_TRUE(CheckDownloadDirectSubnetListFor(U8("10.1.2.3")));
  EXPECT_FALSE(CheckDownloadDirectSubnetListFor(U8("11.1.2.3")));
  EXPECT_FALSE(CheckDownloadDirectSubnetListFor(U8("not an address")));
}

}  // namespace

}  // namespace orv::downloads
