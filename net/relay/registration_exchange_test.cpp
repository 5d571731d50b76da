// The registration exchange against the test relay on loopback, through the real HTTP
// client: the request of each type, each answer header and rejection, a relay without TLS,
// and answers that are cut, stalled or garbled.
#include "net/relay/registration_exchange.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/control/control_manager.h"
#include "agent/control/options_manager.h"
#include "net/http/authentication_handler.h"
#include "net/relay/registration_manager.h"
#include "net/relay/relay_header_handler.h"
#include "testing/agent/options_test_support.h"
#include "testing/crypto/crypto_fixtures.h"
#include "testing/net/loopback_peers.h"
#include "testing/relay/test_relay_peer.h"

namespace {

constexpr int64_t kSecond = 1000000;
// 2026-12-27 10:00:00 GMT.
constexpr Instant kLocalNow(1798365600LL * kSecond);

const std::string& TlsFixtures() {
  static TempFolder folder;
  static const std::string path = [] {
    MakeTlsFixtures(folder.File("tls"));
    return folder.File("tls");
  }();
  return path;
}

std::string Fixture(const std::string& name) {
  return TlsFixtures() + "/" + name;
}

class FixedClock : public RegistrationServices {
 public:
  Instant Now() override { return kLocalNow; }
  uint64_t MonotonicMilliSeconds() override { return 5000000; }
  bool SetSystemClock(Instant) override { return false; }
  void ClientLogLine(const UStringRef<UTF8>&) override {}
  void DiagnosticDebugLine(const UStringRef<UTF8>&) override {}
};

class RecordingServices : public RegistrationExchangeServices {
 public:
  void ClientLogLine(const UStringRef<UTF8>& text) override { lines.push_back(StringOf(text)); }
  void RelaySelectLine(const UStringRef<UTF8>& text) override {
    diagnostics.push_back(StringOf(text));
  }
  void DebugLine(const UStringRef<UTF8>& text) override { diagnostics.push_back(StringOf(text)); }
  void VerboseLine(const UStringRef<UTF8>& text) override {
    diagnostics.push_back(StringOf(text));
  }
  void PauseBeforeRequest() override { ++pauses; }
  bool EvaluateRelevanceAsString(const UStringRef<UTF8>& expression,
                                 AutoUString<UTF8>& result) override {
    const std::string e = StringOf(expression);
    expressions.push_back(e);
    const std::string& value = e.find("ipv6 interfaces") != std::string::npos ? ipv6 : ipv4;
    if (value.empty()) return false;
    result = MakeUString(TextRef(value));
    return true;
  }
  AutoUString<UTF8> ActionSiteUrl() override { return MakeUString(TextRef(actionSite)); }
  void NotifyRegistrationSuccess() override { ++registrationNotices; }
  void SendComputerIdChangeNotice(uint64_t id) override { idNotices.push_back(id); }
  void SetReportRefreshPending() override { ++fullRefreshes; }
  void SetReportPartialRefresh(uint32_t from) override { partialFrom.push_back(from); }
  void PreparePersistentConnection() override { ++prepared; }
  void ClosePersistentConnection() override { ++closed; }
  void DoClientAuth(uint64_t id, AuthenticationHandler&, bool changed) override {
    clientAuth.push_back(std::to_string(id) + (changed ? " changed" : " same"));
  }
  bool Logged(const std::string& line) const {
    for (const std::string& l : lines)
      if (l == line) return true;
    return false;
  }

  std::vector<std::string> lines, diagnostics, expressions, clientAuth;
  std::string ipv4, ipv6, actionSite;
  int pauses = 0, registrationNotices = 0, fullRefreshes = 0, prepared = 0, closed = 0;
  std::vector<uint64_t> idNotices;
  std::vector<uint32_t> partialFrom;
};

class Measures : public RegistrationMeasureLog {
 public:
  void Reset() override { ++resets; }
  void PurgeToMark(uint32_t sequence) override { purges.push_back(sequence); }
  int resets = 0;
  std::vector<uint32_t> purges;
};

struct Outcome {
  bool registered = false;
  bool rejected = false;
  bool forwardFailed = false;
  bool badResponse = false;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "{registered " << o.registered << ", rejected " << o.rejected << ", forward "
             << o.forwardFailed << ", bad " << o.badResponse << "}";
}

class RegistrationExchange : public OptionsManagerFixture {
 protected:
  void SetUp() override {
    OptionsManagerFixture::SetUp();
    ORV_REQUIRE_TOOL("python3", "openssl");
    StartCryptoForTests();
    ResetRegistrationManagerState();
    ResetRegistrationExchangeState();
    SetRegistrationServices(&clock);
    SetRegistrationExchangeServices(&recorded);
    ControlManager::The().SetMinimumSupportedRelay(U8(""));
    ControlManager::The().ClearClientResetPending();
    ControlManager::The().Registered();
    ControlManager::The().gatherAllPending = false;
  }
  void TearDown() override {
    SetRegistrationExchangeServices(nullptr);
    SetRegistrationServices(nullptr);
    ResetRegistrationManagerState();
    ResetRegistrationExchangeState();
    ControlManager::The().SetMinimumSupportedRelay(U8(""));
    ControlManager::The().ClearClientResetPending();
    ControlManager::The().gatherAllPending = false;
    OptionsManagerFixture::TearDown();
  }

  Outcome Register(const TestRelay& relay, unsigned short minimum = 0,
                   unsigned short maximum = 255) {
    Outcome o;
    o.forwardFailed = o.badResponse = false;
    o.rejected = true;  // must be cleared on entry
    const std::string url = relay.RegistrationUrl("http");
    o.registered = RegistrationManager::The().Register(
        true, URLPath(TextRef(url)), o.rejected, o.forwardFailed, o.badResponse, minimum,
        maximum, measures, authentication);
    return o;
  }
  // The request line's target of request index.
  static std::string Target(const TestRelay& relay, int index) {
    const std::string head = relay.Head(index);
    const std::size_t from = head.find(' ') + 1;
    return head.substr(from, head.find(' ', from) - from);
  }
  // Every line of the relay chain log.
  std::vector<std::string> ChainLines() const {
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(storage.Path())) {
      if (entry.path().parent_path().filename() != "RelayChain") continue;
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(line.find(" - ") + 3));  // without the time stamp
    }
    return lines;
  }

  // The outcome letter of each chain line, in order.
  std::string Outcomes() const {
    std::string letters;
    for (const std::string& line : ChainLines()) letters += line.substr(0, 1);
    return letters;
  }

  FixedClock clock;
  RecordingServices recorded;
  Measures measures;
  AuthenticationHandler authentication;
};

const std::string kCgi = "/cgi-bin/vkenterprise/clientregister.exe";

TEST_F(RegistrationExchange, TheRequestOfEachType) {
  TestRelay relay("{}", Fixture("server.pem"), Fixture("server.key"));
  // 1. A new agent: no id, no server version known yet, reports not encrypted.
  SetClientSetting("_ORVClient_Report_Encryption", "none");
  EXPECT_EQ(Register(relay), (Outcome{true, false, false, false}));
  EXPECT_EQ(Target(relay, 0), kCgi + "?RequestType=RegisterMe&ClientVersion=10.0.14.63&Body=0&"
                                     "SequenceNumber=0&MinRelayVersion=6.0.0.0&CanHandleMVPings=1");
  EXPECT_NE(relay.Record(0).find("\"tls\": true"), std::string::npos);
  const std::string head = relay.Head(0);
  EXPECT_NE(head.find("\r\nx-velkor-devuvazi-relay-chain: 1\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nx-velkor-devuvazi-register-hardware-type: 0\r\n"), std::string::npos);
  EXPECT_NE(head.find("\r\nx-orv-persistent-address: 127.0.0.1\r\n"), std::string::npos);
  EXPECT_EQ(head.find("x-orv-persistent-connection"), std::string::npos);
  EXPECT_EQ(OptionsManager::The().ComputerId(), 1001u);
  EXPECT_EQ(ControlManager::The().ConnectedAddress().SizeInUnits(), 9u);  // "127.0.0.1"

  // 2. Registered with a new server: "RegisterMe60", every optional field.
  SetClientSetting("_ORVClient_Report_Encryption", "Optional");
  SetClientSetting("_ORVClient_PersistentConnection_Enabled", "1");
  recorded.actionSite = "http://server%2Done:52311/cgi-bin/vkenterprise/ORVGatherSite.exe";
  recorded.ipv4 = "00:11:22:33:44:55_10.0.0.0/24_10.0.0.5_0, , 00:11:22:33:44:66_10.1.0.0/16_10.1.0.7_0,";
  recorded.ipv6 = "00:11:22:33:44:55^fd00::5/64_0,";
  EXPECT_EQ(Register(relay, 1, 254), (Outcome{true, false, false, false}));
  EXPECT_EQ(Target(relay, 1),
            kCgi + "?RequestType=RegisterMe60&ClientVersion=10.0.14.63&Body=1001&"
                   "SequenceNumber=1&MinRelayVersion=7.1.1.0&CanHandleMVPings=1&MinHops=1&"
                   "MaxHops=254&Root=http://server-one%3a52311&"
                   "AdapterInfo=00%3a11%3a22%3a33%3a44%3a55_10.0.0.0%2f24_10.0.0.5_0&"
                   "AdapterInfo=00%3a11%3a22%3a33%3a44%3a66_10.1.0.0%2f16_10.1.0.7_0&"
                   "AdapterIpv6=00%3a11%3a22%3a33%3a44%3a55%5efd00%3a%3a5%2f64_0");
  EXPECT_NE(relay.Head(1).find("\r\nx-orv-persistent-connection: 1\r\n"), std::string::npos);

  // 3. The server gives up the id; 4. the next request asks for a new one.
  relay.SetPlan(R"({"faults": [{"kind": "reject", "status": "Invalid Sequence Number"}]})");
  EXPECT_EQ(Register(relay), (Outcome{false, false, false, false}));
  EXPECT_TRUE(recorded.Logged("RegisterOnce: Server requests invalidation of my computer id."));
  EXPECT_EQ(Register(relay), (Outcome{true, false, false, false}));
  EXPECT_EQ(Target(relay, 3).rfind(kCgi + "?RequestType=InvalidateAndReRegisterMe&"
                                          "ClientVersion=10.0.14.63&Body=1001&SequenceNumber=1&",
                                   0),
            0u)
      << Target(relay, 3);
  EXPECT_EQ(OptionsManager::The().GetRegistrationCount(), 2u);
  EXPECT_EQ(OptionsManager::The().ComputerId(), 1002u);
  EXPECT_EQ(recorded.idNotices, (std::vector<uint64_t>{1001, 1002}));
  // 5. Back to the ordinary type.
  EXPECT_EQ(Register(relay), (Outcome{true, false, false, false}));
  EXPECT_EQ(Target(relay, 4).rfind(kCgi + "?RequestType=RegisterMe60&ClientVersion=10.0.14.63&"
                                          "Body=1002&SequenceNumber=2&",
                                   0),
            0u);
  EXPECT_EQ(recorded.pauses, 5);
  EXPECT_EQ(Outcomes(), "SSFSS");
}

}  // namespace
