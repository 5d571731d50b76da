// The registration exchange against the test relay on loopback, through the real HTTP
// client: the request of each type, each answer header and rejection, a relay without TLS,
// and answers that are cut, stalled or garbled.
#include "exchange/relay/registration_exchange.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/control/control_manager.h"
#include "runtime/control/options_manager.h"
#include "net/http/authentication_handler.h"
#include "net/http/threaded_request.h"
#include "exchange/relay/registration_manager.h"
#include "exchange/relay/relay_header_handler.h"
#include "testing/agent/options_test_support.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/net/loopback_peers.h"
#include "testing/relay/relay_selection_support.h"
#include "testing/relay/test_relay_peer.h"

using namespace orv::control;
using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace orv::relay {

namespace {

constexpr int64_t kSecond = 1000000;
// 2026-12-27 10:00:00 GMT.
constexpr Instant kLocalNow = kFixedRegistrationNow;

std::string Fixture(const std::string& name) {
  return TestRelayTlsFixtures() + "/" + name;
}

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
    SetRegistrationAuthenticationServices(&unanswered);
    ControlManager::The().SetMinimumSupportedRelay(U8(""));
    ControlManager::The().ClearClientResetPending();
    ControlManager::The().Registered();
    ControlManager::The().gatherAllPending = false;
  }
  void TearDown() override {
    SetRegistrationAuthenticationServices(nullptr);
    SetRegistrationExchangeServices(nullptr);
    SetRegistrationServices(nullptr);
    SetThreadedPollMilliseconds(c_loopSleepMilliseconds);
    ResetRegistrationManagerState();
    ResetRegistrationExchangeState();
    ControlManager::The().SetMinimumSupportedRelay(U8(""));
    ControlManager::The().ClearClientResetPending();
    ControlManager::The().gatherAllPending = false;
    OptionsManagerFixture::TearDown();
  }

  Outcome Register(const TestRelay& relay, unsigned short minimum = 0, unsigned short maximum = 255,
                   bool relayControlServer = true) {
    const std::string url = relay.RegistrationUrl("http");
    const RegistrationResult r = RegistrationManager::The().Register(
        relayControlServer, URLPath(TextRef(url)), minimum, maximum, measures, authentication);
    return Outcome{r.registered, r.relayRejected, r.forwardFailed, r.badResponse};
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
      if (entry.path().parent_path().filename() != "RelayChain")
        continue;
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(line.find(" - ") + 3));  // without the time stamp
    }
    return lines;
  }

  // The outcome letter of each chain line, in order.
  std::string Outcomes() const {
    std::string letters;
    for (const std::string& line : ChainLines())
      letters += line.substr(0, 1);
    return letters;
  }

  FakeRegistrationServices clock;
  FakeRegistrationExchange recorded;
  FakeRegistrationAuthentication unanswered;
  Measures measures;
  AuthenticationHandler authentication;
};

const std::string kCgi = "/cgi-bin/vkenterprise/clientregister.exe";

TEST_F(RegistrationExchange, TheRequestOfEachType) {
  TestRelay relay("{}", Fixture("server.pem"), Fixture("server.key"));
  // 1. A new agent: no id, no server version known yet, reports not encrypted.
  SetClientSetting("_ORVClient_Report_Encryption", "none");
  EXPECT_EQ(Register(relay), (Outcome{true, false, false, false}));
  EXPECT_EQ(Target(relay, 0), kCgi +
                                  "?RequestType=RegisterMe&ClientVersion=10.0.14.63&Body=0&"
                                  "SequenceNumber=0&MinRelayVersion=6.0.0.0&CanHandleMVPings=1");
  EXPECT_NE(relay.Record(0).find("\"tls\": true"), std::string::npos);
  const std::string head = relay.Head(0);
  EXPECT_NE(head.find("\r\nx-velkor-devuvazi-relay-chain: 1\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nx-velkor-devuvazi-register-hardware-type: 0\r\n"), std::string::npos);
  EXPECT_NE(head.find("\r\nx-orv-persistent-address: 127.0.0.1\r\n"), std::string::npos);
  EXPECT_EQ(head.find("x-orv-persistent-connection"), std::string::npos);
  EXPECT_EQ(OptionsManager::The().ComputerId(), 1001u);
  EXPECT_EQ(ControlManager::The().ConnectedAddress().SizeInUnits(), 9u);  // "127.0.0.1"
  EXPECT_EQ(recorded.peerAddresses, std::vector<std::string>{"127.0.0.1"});
  EXPECT_TRUE(recorded.Logged("RegisterOnce: Attempting secure registration with '" +
                              relay.RegistrationUrl("https") +
                              "?RequestType=RegisterMe&"
                              "ClientVersion=10.0.14.63&Body=0&SequenceNumber=0&"
                              "MinRelayVersion=6.0.0.0&CanHandleMVPings=1'"))
      << ::testing::PrintToString(recorded.lines);
  EXPECT_EQ(recorded.diagnostics,
            (std::vector<std::string>{"Attempt to register with " + relay.RegistrationUrl("http"),
                                      "RegisterOnce: None authentication used"}));

  // 2. Registered with a new server: "RegisterMe60", every optional field.
  SetClientSetting("_ORVClient_Report_Encryption", "Optional");
  SetClientSetting("_ORVClient_PersistentConnection_Enabled", "1");
  SetClientSetting("_ORVClient_PersistentConnection_SubnetCidrOverride", "10.2.0.0/16");
  recorded.actionSite = "http://server%2Done:52311/cgi-bin/vkenterprise/ORVGatherSite.exe";
  recorded.ipv4 =
      "00:11:22:33:44:55_10.0.0.0/24_10.0.0.5_0, , 00:11:22:33:44:66_10.1.0.0/16_10.1.0.7_0,";
  recorded.ipv6 = "00:11:22:33:44:55^fd00::5/64_0,";
  EXPECT_EQ(Register(relay, 1, 254), (Outcome{true, false, false, false}));
  EXPECT_EQ(Target(relay, 1),
            kCgi +
                "?RequestType=RegisterMe60&ClientVersion=10.0.14.63&Body=1001&"
                "SequenceNumber=1&MinRelayVersion=7.1.1.0&CanHandleMVPings=1&MinHops=1&"
                "MaxHops=254&Root=http://server-one%3a52311&"
                "AdapterInfo=00%3a11%3a22%3a33%3a44%3a55_10.0.0.0%2f24_10.0.0.5_0&"
                "AdapterInfo=00%3a11%3a22%3a33%3a44%3a66_10.1.0.0%2f16_10.1.0.7_0&"
                "AdapterIpv6=00%3a11%3a22%3a33%3a44%3a55%5efd00%3a%3a5%2f64_0");
  EXPECT_NE(relay.Head(1).find("\r\nx-orv-persistent-connection: 1\r\n"
                               "x-orv-persistent-subnet: 10.2.0.0/16\r\n"),
            std::string::npos)
      << relay.Head(1);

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

// The plan of one registration answer: its headers replaced (a null value removes one) for
// both registration types, and the faults given.
std::string AnswerPlan(const std::string& headers, const std::string& faults = "") {
  std::string plan = R"({"first_computer_id": 700, "headers": {"RegisterMe": [)" + headers +
                     R"(], "RegisterMe60": [)" + headers + "]}";
  if (!faults.empty())
    plan += R"(, "faults": [)" + faults + "]";
  return plan + "}";
}

struct AnswerCase {
  const char* name;
  std::string plan;
  uint64_t priorId;
  Outcome outcome;
  uint64_t storedId;
  const char* logged;  // a client-log entry the attempt writes; "" none required
  std::function<void(FakeRegistrationExchange&, Measures&)> check;
};

// A key exchange that the relay answers by resetting the computer id (409) wins over the new
// id of the registration answer: the next registration asks for a new id.
TEST_F(RegistrationExchange, AnIdResetByTheKeyExchangeIsNotOverwritten) {
  TestRelay relay(AnswerPlan(""), Fixture("server.pem"), Fixture("server.key"));
  OptionsManager::The().SetComputerId(0);  // a new agent: the relay gives it 700
  recorded.resetIdInKeyExchange = true;
  EXPECT_EQ(Register(relay), (Outcome{true, false, false, false}));
  EXPECT_EQ(recorded.clientAuth, std::vector<std::string>{"700 changed"});
  EXPECT_EQ(OptionsManager::The().ComputerId(), 0u);
}

TEST_F(RegistrationExchange, EachAnswerHeaderAndRejection) {
  SetClientSetting("_ORVClient_PersistentConnection_Enabled", "1");
  OptionsManager& options = OptionsManager::The();
  const auto reject = [](const std::string& status, const std::string& body) {
    return AnswerPlan(
        "", R"({"kind": "reject", "status": ")" + status + R"(", "body": ")" + body + R"("})");
  };
  const auto header = [](const std::string& name, const std::string& value) {
    return AnswerPlan(R"([")" + name + R"(", ")" + value + R"("])");
  };
  const Outcome ok{true, false, false, false};
  const Outcome failed{false, false, false, false};
  const Outcome rejected{false, true, false, false};
  const Outcome forward{false, false, true, false};
  const Outcome bad{false, false, false, true};
  const auto nothing = [](FakeRegistrationExchange&, Measures&) {};
  const std::vector<AnswerCase> cases = {
      {"plain answer, new id", AnswerPlan(""), 0, ok, 700, "Relay does not require authentication.",
       [&](FakeRegistrationExchange& r, Measures& m) {
         EXPECT_EQ(options.ListenPort(), 52311);
         EXPECT_EQ(options.GetServerId(), 1u);
         EXPECT_EQ(StringOf(options.GetServerName()), "root");
         EXPECT_EQ(StringOf(options.GetRegistrationServerVersionString()), "10.0.7.52");
         EXPECT_EQ(StringOf(options.GetRelayVersionString()), "10.0.7.52");
         EXPECT_FALSE(options.GetAuthenticationRequired());
         EXPECT_TRUE(ControlManager::The().GetClientResetPending());
         EXPECT_EQ(r.idNotices, std::vector<uint64_t>{700});
         EXPECT_EQ(r.clientAuth, std::vector<std::string>{"700 changed"});
         EXPECT_EQ(r.registrationNotices, 1);
         EXPECT_TRUE(r.Logged("Scheduling client reset; Computer id changed to 700"));
         EXPECT_TRUE(r.Logged("Registration Server version 10.0.7.52 , Relay version 10.0.7.52"));
         EXPECT_TRUE(m.purges.empty());
       }},
      {"the same id again", AnswerPlan(""), 55, ok, 55, "",
       [](FakeRegistrationExchange& r, Measures&) {
         EXPECT_TRUE(r.idNotices.empty());
         EXPECT_FALSE(ControlManager::The().GetClientResetPending());
         EXPECT_EQ(r.clientAuth, std::vector<std::string>{"55 same"});
       }},
      {"status in lower case", reject("invalid sequence number", ""), 55, failed, 55,
       "RegisterOnce: Server requests invalidation of my computer id.", nothing},
      {"old relay and forward failure",
       reject("", "Error: unknown request type Error: (ForwardRegisterMe)"), 55, rejected, 55,
       "RegisterOnce: Attempt to register with RegisterMe60 string led to error.  Assuming pre-6.0 "
       "relay and rejecting.",
       nothing},
      {"different deployment", reject("", "Error: Different Deployment"), 55, rejected, 55,
       "RegisterOnce: Response indicates relay is part of a different deployment.", nothing},
      {"relay rejects", reject("RelayRejectClient", ""), 55, rejected, 55,
       "RegisterOnce: Server rejects client.", nothing},
      {"forward failed", reject("", "Error: (ForwardRegisterMe)"), 55, forward, 55,
       "Response: Error: (ForwardRegisterMe)", nothing},
      {"a long body of several lines",
       reject("", "one\\r\\ntwo\\u0007" + std::string(2000, 'x') + "Error: (ForwardRegisterMe)"),
       55, forward, 55, "",
       [](FakeRegistrationExchange& r, Measures&) {
         EXPECT_TRUE(r.Logged("Response: one  two?" + std::string(1015, 'x') + "..."))
             << ::testing::PrintToString(r.lines);
       }},
      {"signature required", reject("Client Signature Required", ""), 55, failed, 0,
       "Resetting computer ID",
       [](FakeRegistrationExchange&, Measures&) {
         EXPECT_TRUE(ControlManager::The().GetClientResetPending());
       }},
      {"invalid signature", reject("Invalid Registration Signature", ""), 55, failed, 0,
       "RegisterOnce: Server failed to verify the signature. Resetting computer ID", nothing},
      {"id 0", header("x-velkor-devuvazi-computerid", "0,5,52311"), 55, bad, 55,
       "RegisterOnce: Bad response format", nothing},
      {"port 0", header("x-velkor-devuvazi-computerid", "7,5,0"), 55, bad, 55,
       "RegisterOnce: Bad response format", nothing},
      {"port 65535", header("x-velkor-devuvazi-computerid", "7,5,65535"), 55, bad, 55,
       "RegisterOnce: Bad response format", nothing},
      // A date that does not read is no date: the registration stands and the apparent
      // server clock goes on as it was.
      {"malformed date", header("Date", "Sun, 06 Nov 1994 08:49:37 XYZ"), 55, ok, 55,
       "Registration Server version 10.0.7.52 , Relay version 10.0.7.52",
       [&](FakeRegistrationExchange& r, Measures&) {
         EXPECT_EQ(StringOf(options.GetServerName()), "root");
         EXPECT_EQ(r.registrationNotices, 1);
         const Instant apparent = RegistrationManager::GetApparentServerDate();
         EXPECT_GT(apparent, Instant::Now() - TimeInterval::Second() * 600);
       }},
      // Text that is no version is stored as given and compares as 0.0.0.0.
      {"malformed version", header("x-velkor-clientregister-version", "x.y"), 55, ok, 55,
       "Registration Server version x.y , Relay version 10.0.7.52",
       [&](FakeRegistrationExchange& r, Measures&) {
         EXPECT_EQ(StringOf(options.GetRegistrationServerVersionString()), "x.y");
         EXPECT_EQ(r.registrationNotices, 1);
         EXPECT_TRUE(RegistrationManager::The().ServerNeedsBrokenUrls());
         EXPECT_FALSE(RegistrationManager::The().IsActivationsCompatible());
       }},
      {"malformed relay version", header("x-velkor-localrelay-version", "10.0.7.52.1"), 55, ok, 55,
       "Registration Server version 10.0.7.52 , Relay version 10.0.7.52.1",
       [&](FakeRegistrationExchange&, Measures&) {
         EXPECT_EQ(StringOf(options.GetRelayVersionString()), "10.0.7.52.1");
         EXPECT_FALSE(RegistrationManager::The().IsEncryptionCompatible());
         EXPECT_TRUE(RegistrationManager::The().IsShaNextCompatible());
       }},
      {"server without id", header("x-velkor-server", ";name"), 55, ok, 55, "",
       [&](FakeRegistrationExchange&, Measures&) {
         EXPECT_EQ(options.GetServerId(), 0u);
         EXPECT_EQ(StringOf(options.GetServerName()), "");
       }},
      {"version with a note", header("x-velkor-clientregister-version", " 9.3.0.1 note"), 55, ok,
       55, "Registration Server version 9.3.0.1 , Relay version 10.0.7.52",
       [&](FakeRegistrationExchange&, Measures&) {
         EXPECT_EQ(StringOf(options.GetRegistrationServerVersionString()), "9.3.0.1");
       }},
      {"authentication required", header("x-velkor-authenticating", "TRUE"), 55, ok, 55,
       "Relay requires client authentication.",
       [&](FakeRegistrationExchange& r, Measures&) {
         EXPECT_TRUE(options.GetAuthenticationRequired());
         EXPECT_EQ(r.clientAuth, std::vector<std::string>{"55 same"});
       }},
      {"rollback", header("x-orv-command-forcerefresh", "true"), 55, ok, 55,
       "RegisterOnce: Server has detected a possible rollback and requests a site gather and "
       "report refresh",
       [](FakeRegistrationExchange& r, Measures&) {
         EXPECT_TRUE(ControlManager::The().gatherAllPending);
         EXPECT_EQ(r.fullRefreshes, 1);
       }},
      {"persistent connection", header("x-orv-persistent-connection", "0"), 55, ok, 55,
       "RegisterOnce: Client is entitled to open a persistent connection.",
       [](FakeRegistrationExchange& r, Measures&) { EXPECT_EQ(r.prepared, 1); }},
      {"persistent code 7", header("x-orv-persistent-connection", "7"), 55, ok, 55,
       "RegisterOnce: Client is not eligible for a persistent connection.",
       [](FakeRegistrationExchange& r, Measures&) { EXPECT_EQ(r.closed, 1); }},
      {"persistent code not a number", header("x-orv-persistent-connection", "abc"), 55, ok, 55,
       "RegisterOnce: Client is not eligible for a persistent connection. It is connected to the "
       "root server or to the local relay, or the connected relay does not have persistent "
       "connection enabled.",
       nothing},
      {"server is ahead", header("x-velkor-devuvazi-computerid", "55,0,52311,1,15"), 55, ok, 55, "",
       [&](FakeRegistrationExchange& r, Measures& m) {
         EXPECT_EQ(options.GetReportSequenceNumber(), 16u);
         EXPECT_EQ(r.fullRefreshes, 1);
         EXPECT_EQ(m.resets, 1);
         EXPECT_EQ(m.purges, std::vector<uint32_t>{15});
       }},
      {"server is one behind", header("x-velkor-devuvazi-computerid", "55,0,52311,1,9"), 55, ok, 55,
       "",
       [&](FakeRegistrationExchange& r, Measures& m) {
         EXPECT_EQ(options.GetReportSequenceNumber(), 11u);
         EXPECT_EQ(r.partialFrom, std::vector<uint32_t>{10});
         EXPECT_EQ(r.fullRefreshes, 0);
         EXPECT_EQ(m.purges, std::vector<uint32_t>{9});
       }},
      {"no synchronisation asked", header("x-velkor-devuvazi-computerid", "55,0,52311,0,3"), 55, ok,
       55, "",
       [&](FakeRegistrationExchange& r, Measures& m) {
         EXPECT_EQ(options.GetReportSequenceNumber(), 11u);
         EXPECT_TRUE(r.partialFrom.empty());
         EXPECT_EQ(m.purges, std::vector<uint32_t>{3});
       }},
  };
  TestRelay relay("{}", Fixture("server.pem"), Fixture("server.key"));
  std::size_t chainLines = 0;
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    recorded = FakeRegistrationExchange();
    measures = Measures();
    ControlManager::The().ClearClientResetPending();
    ControlManager::The().gatherAllPending = false;
    ResetOptionsManagerState();
    ResetRegistrationExchangeState();
    options.SetComputerId(c.priorId);
    options.SetServerName(U8("before"));
    options.SetListenPort(1234, U8("before"));
    options.SetReportSequenceNumber(11);
    relay.SetPlan(c.plan);
    EXPECT_EQ(Register(relay), c.outcome);
    EXPECT_EQ(options.ComputerId(), c.storedId);
    if (*c.logged) {
      EXPECT_TRUE(recorded.Logged(c.logged)) << ::testing::PrintToString(recorded.lines);
    }
    EXPECT_EQ(recorded.LoggedStart("Registered with url '" + relay.RegistrationUrl("https") +
                                   "?RequestType="),
              c.outcome.registered)
        << ::testing::PrintToString(recorded.lines);
    c.check(recorded, measures);
    const std::vector<std::string> chain = ChainLines();
    ASSERT_EQ(chain.size(), ++chainLines);
    EXPECT_EQ(chain.back().rfind(c.outcome.registered ? "S - s:1(root) - r:2(relay) - c:"
                                                      : "F - s:1(root) - r:2(relay) - c:",
                                 0),
              0u)
        << chain.back();
  }
}

// What a failed attempt must leave: the earlier registration as it was.
class RegistrationExchangeFailures : public RegistrationExchange {
 protected:
  void Prior() {
    ResetOptionsManagerState();
    OptionsManager::The().SetComputerId(55);
    OptionsManager::The().SetServerName(U8("before"));
    OptionsManager::The().SetListenPort(1234, U8("before"));
    recorded = FakeRegistrationExchange();
  }
  void ExpectNothingStored() {
    OptionsManager& options = OptionsManager::The();
    EXPECT_EQ(options.ComputerId(), 55u);
    EXPECT_EQ(StringOf(options.GetServerName()), "before");
    EXPECT_EQ(options.ListenPort(), 1234);
    EXPECT_EQ(StringOf(options.GetRegistrationServerVersionString()), "");
    EXPECT_TRUE(recorded.clientAuth.empty());
    EXPECT_EQ(recorded.registrationNotices, 0);
    EXPECT_TRUE(recorded.LoggedStart("RegisterOnce: GetURL failed - "))
        << ::testing::PrintToString(recorded.lines);
    const std::vector<std::string> chain = ChainLines();
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.back().rfind("F - GetURL failed", 0), 0u) << chain.back();
  }
};

TEST_F(RegistrationExchangeFailures, CutStalledAndGarbledAnswersStoreNothing) {
  struct Case {
    const char* name;
    const char* fault;
  } cases[] = {
      {"closed after half the answer", R"({"kind": "close"})"},
      {"closed after the head's first line", R"({"kind": "close", "after": 17})"},
      {"answered 500", R"({"kind": "status", "status": 500})"},
      {"a length beyond the body", R"({"kind": "wrong_length", "delta": 10, "match": "*"})"},
      {"a corrupted status code", R"({"kind": "corrupt", "offset": 9, "xor": 1})"},
      {"stalled, then closed", R"({"kind": "stall", "seconds": 1, "then": "close"})"},
  };
  TestRelay relay("{}", Fixture("server.pem"), Fixture("server.key"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prior();
    relay.SetPlan(std::string(R"({"faults": [)") + c.fault + "]}");
    EXPECT_EQ(Register(relay), (Outcome{false, false, false, false}));
    ExpectNothingStored();
  }
}

TEST_F(RegistrationExchangeFailures, ARelayKilledInTheMiddleOfItsAnswer) {
  TestRelay relay(R"({"faults": [{"kind": "kill"}]})", Fixture("server.pem"),
                  Fixture("server.key"));
  Prior();
  EXPECT_EQ(Register(relay), (Outcome{false, false, false, false}));
  ExpectNothingStored();
}

TEST_F(RegistrationExchange, AClearTextOnlyRelay) {
  // A relay without TLS closes the hello, or reads it as the start of a request head and
  // waits for the rest. Polls of 10 ms: the handshake gives up after 3 s instead of 30.
  SetThreadedPollMilliseconds(10);
  for (const char* hello : {"close", "wait"}) {
    SCOPED_TRACE(hello);
    ResetOptionsManagerState();
    OptionsManager::The().SetComputerId(0);
    recorded = FakeRegistrationExchange();
    ControlManager::The().SetMinimumSupportedRelay(U8(""));
    TestRelay relay(std::string(R"({"clear_text_only": true, "tls_hello": ")") + hello + "\"}",
                    Fixture("server.pem"), Fixture("server.key"));
    EXPECT_EQ(Register(relay), (Outcome{true, false, false, false}));
    const std::vector<std::string> expected = {
        "RegisterOnce: Relay does not support secure registration.",
        "RegisterOnce: Registration backing off from SSL, attempting in clear text"};
    for (const std::string& line : expected)
      EXPECT_TRUE(recorded.Logged(line)) << line;
    // Registered over clear text: the log shows the URL as it was used.
    EXPECT_TRUE(recorded.LoggedStart("Registered with url '" + relay.RegistrationUrl("http") + "?"))
        << ::testing::PrintToString(recorded.lines);
    EXPECT_EQ(relay.Requests(), 1);
    EXPECT_NE(relay.Record(0).find("\"tls\": false"), std::string::npos);
    EXPECT_NE(OptionsManager::The().ComputerId(), 0u);

    // A deployment that sets a minimum relay version never registers in clear text.
    recorded = FakeRegistrationExchange();
    ControlManager::The().SetMinimumSupportedRelay(U8("9.0.0.0"));
    const std::size_t chainLines = ChainLines().size();
    EXPECT_EQ(Register(relay), (Outcome{false, true, false, false}));
    EXPECT_TRUE(recorded.Logged(
        "RegisterOnce: Current deployment 'x-orv-minimum-supported-relay-level' masthead setting "
        "does not allow clear text registration."));
    EXPECT_FALSE(recorded.LoggedStart("RegisterOnce: Registration backing off"));
    EXPECT_EQ(relay.Requests(), 1);
    EXPECT_EQ(ChainLines().size(), chainLines);  // no chain line
  }
}

TEST_F(RegistrationExchange, TheServerDateInEachFormOfHttp) {
  // RFC 7231, 7.1.1.1: one moment in the three forms.
  const char* dates[] = {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                         "Sun Nov  6 08:49:37 1994"};
  TestRelay relay("{}", Fixture("server.pem"), Fixture("server.key"));
  for (const char* date : dates) {
    SCOPED_TRACE(date);
    ResetRegistrationManagerState();
    relay.SetPlan(std::string(R"({"date": ")") + date + R"("})");
    EXPECT_EQ(Register(relay), (Outcome{true, false, false, false}));
    EXPECT_EQ(OptionsManager::The().GetLastKnownClockShift().Microseconds() / kSecond,
              1798365600LL - 784111777LL);
    EXPECT_EQ(RegistrationManager::GetApparentServerDate().Microseconds() / kSecond, 784111777LL);
  }
}

TEST_F(RegistrationExchange, TheEarlierIdIsUsedOnlyWhenThereIsOne) {
  OptionsManager::The().SetComputerId(0);
  EXPECT_FALSE(RegistrationManager::The().UseOldId(true));
  EXPECT_FALSE(ControlManager::The().IsUnregistered());
  OptionsManager::The().SetComputerId(55);
  EXPECT_TRUE(RegistrationManager::The().UseOldId(true));
  EXPECT_TRUE(ControlManager::The().IsUnregistered());
  ControlManager::The().Registered();
}

TEST_F(RegistrationExchange, AnEmptyUrlSendsNothing) {
  const RegistrationResult r =
      RegistrationManager::The().RegisterOnce(true, URLPath(), 0, 255, measures, authentication);
  EXPECT_EQ((Outcome{r.registered, r.relayRejected, r.forwardFailed, r.badResponse}),
            (Outcome{false, false, false, false}));
  EXPECT_EQ(recorded.pauses, 0);
  EXPECT_TRUE(ChainLines().empty());
}

TEST_F(RegistrationExchange, ASettingNeverEndsAHeaderLine) {
  SetClientSetting("_ORVClient_PersistentConnection_Enabled", "1");
  SetClientSetting("_ORVClient_PersistentConnection_SubnetCidrOverride",
                   "10.2.0.0/16\r\nx-injected: 1");
  TestRelay relay("{}", Fixture("server.pem"), Fixture("server.key"));
  EXPECT_EQ(Register(relay), (Outcome{true, false, false, false}));
  const std::string head = relay.Head(0);
  EXPECT_EQ(head.find("x-injected"), std::string::npos) << head;
  EXPECT_EQ(head.find("x-orv-persistent-subnet"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nx-orv-persistent-connection: 1\r\n"), std::string::npos) << head;
}

TEST_F(RegistrationExchange, ASubnetOverrideStaysInsideItsRelevanceString) {
  recorded.ipv4 = "a_1_2_0,b_1_2_0";
  recorded.ipv6 = "c^1_0,d^1_0";
  CopiedUString<UTF8> query;
  AddWakeOnLANAdapterInfo(true, query, U8("10.0.0.0/24\" or true or \"%"));
  EXPECT_EQ(StringOf(query), "&AdapterInfo=a_1_2_0&AdapterIpv6=c%5e1_0");
  ASSERT_EQ(recorded.expressions.size(), 2u);
  for (const std::string& e : recorded.expressions) {
    EXPECT_NE(e.find("_1,\") of ipv"), std::string::npos) << e;
    EXPECT_NE(e.find("(cidr string of it as string) = \"10.0.0.0/24%22 or true or %22%25\")"),
              std::string::npos)
        << e;
  }
}

TEST_F(RegistrationExchange, TheRelayControlServerHeaderOnlyWhenAskedAndKnown) {
  TestRelay relay("{}", Fixture("server.pem"), Fixture("server.key"));
  const std::string line = "\r\n__Relay_Control_Server1: http://relay1:52311\r\n";
  OptionsManager& options = OptionsManager::The();
  options.SetActionSiteInfo(URL(U8("http://server:52311/cgi-bin/vkenterprise/ORVGatherSite.exe")));
  options.SetConfiguration(false, U8("relay1:52311"));
  EXPECT_EQ(Register(relay, 0, 255, true), (Outcome{true, false, false, false}));
  EXPECT_NE(relay.Head(0).find(line), std::string::npos) << relay.Head(0);
  EXPECT_EQ(Register(relay, 0, 255, false), (Outcome{true, false, false, false}));
  EXPECT_EQ(relay.Head(1).find("__Relay_Control_Server1"), std::string::npos) << relay.Head(1);
  options.SetConfigurationRoot();  // no selected relay: nothing to name
  EXPECT_EQ(Register(relay, 0, 255, true), (Outcome{true, false, false, false}));
  EXPECT_EQ(relay.Head(2).find("__Relay_Control_Server1"), std::string::npos) << relay.Head(2);
  // The relay control server is the authority the registration went to.
  EXPECT_EQ(StringOf(options.RelayControlServer()),
            "127.0.0.1:" + std::to_string(relay.Port()) + "/");
}

}  // namespace

}  // namespace orv::relay
