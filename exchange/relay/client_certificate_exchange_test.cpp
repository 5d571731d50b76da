// The key exchange and the certificate refresh against the test relay, through the real HTTP
// client, with the issued certificates checked by the openssl command line.
#include "exchange/relay/client_certificate_exchange.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "runtime/control/control_manager.h"
#include "runtime/control/options_manager.h"
#include "trust/crypto/certificate_files.h"
#include "foundation/files/retry.h"
#include "net/http/authentication_handler.h"
#include "exchange/relay/registration_authentication.h"
#include "exchange/relay/registration_manager.h"
#include "foundation/settings/platform_defaults.h"
#include "testing/agent/options_test_support.h"
#include "testing/foundation/death_tests.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/net/loopback_peers.h"
#include "testing/relay/issuing_relay.h"
#include "testing/relay/relay_selection_support.h"
#include "testing/relay/test_relay_peer.h"
#include "testing/trust/masthead_fixtures.h"
#include "trust/credentials/client_authentication.h"

using namespace orv::control;
using namespace orv::http;

namespace orv::relay {

using namespace orv::credentials;
using namespace orv::base;
using namespace orv::files;

namespace {

FileLocation Loc(const std::string& path) {
  return FileLocation(TextRef(path));
}

bool Exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

// A loopback port that nothing listens on, held for the life of the process.
std::uint16_t DeadPort() {
  return RefusingPort();
}

// Whether the process has ended (a zombie not reaped yet counts).
bool Dead(pid_t pid) {
  std::string stat;
  try {
    stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  } catch (const std::runtime_error&) {
    return true;
  }
  const size_t close = stat.rfind(") ");
  return close == std::string::npos || stat[close + 2] == 'Z';
}

class CertificateExchange : public OptionsManagerFixture {
 protected:
  void SetUp() override {
    OptionsManagerFixture::SetUp();
    ORV_REQUIRE_TOOL("python3", "openssl");
    StartCryptoForTests();
    const ExampleDeployment& d = ExampleDeployment::The();
    // A copy: a refresh removes the masthead's backup beside it.
    masthead = ssl.Write("action.masthead", MastheadFixtures::The().Bytes("action.masthead"));
    ::setenv("ORVClientActionMastheadPath", masthead.c_str(), 1);
    settings::UnixPlatform::ForgetPlatformDefaults();
    const IssuingRelayCredentials issuing(ssl);
    ca = issuing.ca;
    caKey = issuing.caKey;
    trustedRelayKey = issuing.relayKey;
    trustedRelayCert = issuing.relayCert;
    untrusted = ssl.Write("chain.pem", ReadFile(d.File("registrar.pem")) +
                                           ReadFile(d.File("owner.pem")) + ReadFile(ca));
    storage = ssl.File("KeyStorage");
    ClientAuthentication::SetOptions({});
    ClientAuthentication::ResetClientAuthentication(Loc(storage));
    SetClientCertificateExchangeServices(&services);
  }
  void TearDown() override {
    SetClientCertificateExchangeServices(nullptr);
    ClientAuthentication::ResetClientAuthentication(Loc(storage));
    ::unsetenv("ORVClientActionMastheadPath");
    settings::UnixPlatform::ForgetPlatformDefaults();
    OptionsManagerFixture::TearDown();
  }

  // A relay that issues with the client authority; its TLS certificate from the HTTP
  // fixtures (not one the masthead vouches for) unless trusted.
  std::unique_ptr<TestRelay> Relay(const std::string& plan = "{}", bool trusted = false) {
    const std::string cert = trusted ? trustedRelayCert : TestRelayTlsFixtures() + "/server.pem";
    const std::string key = trusted ? trustedRelayKey : TestRelayTlsFixtures() + "/server.key";
    return std::make_unique<TestRelay>(plan, cert, key, "127.0.0.1",
                                       std::vector<std::string>{"--client-ca", ca, caKey});
  }
  static URL RelayUrl(const TestRelay& relay) { return URL(TextRef(relay.Url("https", "/"))); }

  std::string In(const char* name) const { return storage + "/" + name; }
  std::string Stored() const {
    return ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_KEY)) +
           ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE)) +
           ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE));
  }
  // The stored certificate passes `openssl verify` against the example root and belongs to
  // the stored key.
  void ExpectStoredCertificateVerifies() {
    const std::string cert = In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE);
    EXPECT_EQ(Openssl("verify -CAfile " + ShellQuote(ExampleDeployment::The().File("root.pem")) +
                      " -untrusted " + ShellQuote(untrusted) + " " + ShellQuote(cert)),
              cert + ": OK\n");
    EXPECT_EQ(Openssl("x509 -noout -pubkey -in " + ShellQuote(cert)),
              Openssl("pkey -pubout -in " + ShellQuote(In(cRESERVED_CLIENT_KEYSTORAGE_KEY))));
  }
  // An exchange leaves no working file behind: the relay's answer and the pending key and
  // certificates go whatever its way out.
  void ExpectNoWorkingFiles() {
    for (const std::string& name :
         {std::string(cClientCertificateResponseFile),
          std::string(cRESERVED_CLIENT_KEYSTORAGE_KEY) + ".tmp",
          std::string(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE) + ".tmp",
          std::string(cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE) + ".tmp"})
      EXPECT_FALSE(Exists(In(name.c_str()))) << name;
  }
  std::string Serial(const std::string& cert) {
    return Openssl("x509 -noout -serial -in " + ShellQuote(cert));
  }
  // One field of a relay's record, as Python prints it.
  std::string Field(const TestRelay& relay, int index, const std::string& field) {
    const std::string record = ssl.Write("record.json", relay.Record(index));
    return CheckedOutput(
        "python3 -c 'import json,sys; v=json.load(open(sys.argv[1]))[sys.argv[2]]; "
        "sys.stdout.write(v if isinstance(v, str) else json.dumps(v))' " +
        ShellQuote(record) + " " + ShellQuote(field));
  }
  // An automatic exchange for the id, which must succeed.
  void Exchange(TestRelay& relay, std::uint64_t id) {
    AuthenticationHandler handler;
    AutoUString<UTF8> error;
    ASSERT_TRUE(ClientCertificateExchange::GetAuthenticationCertificate(
        id, Loc(masthead), Loc(storage), handler, true,
        ClientAuthentication::HaveAuthenticationCertificate(), RelayUrl(relay), error))
        << StringOf(error);
    ASSERT_TRUE(ClientAuthentication::HaveAuthenticationCertificate());
  }

  OpensslFolder ssl;
  FakeCertificateExchangeServices services;
  std::string masthead, ca, caKey, trustedRelayKey, trustedRelayCert, untrusted, storage;
};

TEST_F(CertificateExchange, TheKeyExchangeGetsACertificateAndTheRefreshRenewsIt) {
  auto relay = Relay();
  AuthenticationHandler handler;
  handler.credentials.relayVerified = true;  // a mark that must come back
  std::uint64_t id = 1001;
  AutoUString<UTF8> error;
  ASSERT_TRUE(ClientCertificateExchange::GetAuthenticationCertificate(
      id, Loc(masthead), Loc(storage), handler, true, false, RelayUrl(*relay), error))
      << StringOf(error);
  EXPECT_EQ(id, 1001u);
  EXPECT_TRUE(handler.credentials.relayVerified);
  EXPECT_FALSE(handler.credentials.useTls);
  EXPECT_TRUE(ClientAuthentication::HaveAuthenticationCertificate());

  const std::string head = relay->Head(0);
  EXPECT_EQ(head.rfind("POST /key-exchange?CertificateRefreshCapable=1 HTTP/1.", 0), 0u) << head;
  EXPECT_NE(head.find("\r\ncontent-type:x-velkor-certificate-request\r\n"), std::string::npos)
      << head;
  EXPECT_NE(head.find("\r\nx-velkor-devuvazi: 1\r\n"), std::string::npos) << head;
  EXPECT_EQ(Field(*relay, 0, "tls"), "true");
  EXPECT_EQ(Field(*relay, 0, "client_certificate"), "null");
  const std::string request = ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_CERT_REQUEST));
  EXPECT_EQ(Field(*relay, 0, "body"), request);
  const std::string tail =
      "-----BEGIN IDENTIFIER-----\r\nComputerID: 1001\r\nHostname: agent-host.example\r\n"
      "-----END IDENTIFIER-----";
  ASSERT_GE(request.size(), tail.size());
  EXPECT_EQ(request.substr(request.size() - tail.size()), tail);
  ExpectStoredCertificateVerifies();
  EXPECT_EQ(Openssl("x509 -noout -subject -nameopt RFC2253 -in " +
                    ShellQuote(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE))),
            "subject=name=ComputerID:1001\n");
  const std::string first = ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE));
  const std::string key = ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_KEY));
  ExpectNoWorkingFiles();

  ASSERT_TRUE(ClientCertificateExchange::UpdateAuthenticationCertificate(
      id, Loc(masthead), Loc(storage), handler, false, RelayUrl(*relay), error))
      << StringOf(error);
  EXPECT_TRUE(handler.credentials.relayVerified);
  const std::string renewed = relay->Head(1);
  EXPECT_EQ(renewed.rfind("GET /update-client-certificate?computer-id=1001&"
                          "CertificateRefreshCapable=1 HTTP/1.",
                          0),
            0u)
      << renewed;
  // The refresh authenticated with the certificate of the exchange.
  EXPECT_EQ(Field(*relay, 1, "client_certificate"), first + "\n");
  ExpectStoredCertificateVerifies();
  EXPECT_EQ(ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_KEY)), key);
  EXPECT_EQ(ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE_LEGACY)), first);
  EXPECT_NE(Serial(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE)),
            Serial(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE_LEGACY)));
  EXPECT_EQ(relay->Requests(), 2);  // not controlled through a local relay: no notice
  ExpectNoWorkingFiles();
}

TEST_F(CertificateExchange, AHostWithoutANameSaysSo) {
  auto relay = Relay();
  services.hostKnown = false;
  Exchange(*relay, 5);
  const std::string request = ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_CERT_REQUEST));
  EXPECT_NE(request.find("\r\nHostname: no hostname\r\n-----END IDENTIFIER-----"),
            std::string::npos)
      << request;
}

// Whatever the relay does wrong, the agent keeps the credentials it had.
TEST_F(CertificateExchange, ARefusingOrBrokenRelayLeavesTheCredentialsAsTheyWere) {
  auto relay = Relay();
  Exchange(*relay, 42);
  const std::string before = Stored();
  struct Case {
    const char* name;
    const char* plan;
    const char* error;  // the whole text, or "" for any non-empty text
    std::uint64_t id;   // the computer id afterwards
  } cases[] = {
      {"409 with a text",
       R"({"faults": [{"kind": "status", "status": 409, "body": "Computer ID conflict"}]})",
       "Computer ID conflict", 0},
      {"500", R"({"faults": [{"kind": "status", "status": 500}]})", "Internal Server Error", 42},
      {"status 2", R"({"headers": {"key-exchange": [["x-velkor-devuvazi-status", "2"]]}})", "", 42},
      {"no status", R"({"headers": {"key-exchange": [["x-velkor-devuvazi-status", null]]}})", "",
       42},
      {"cut in the middle", R"({"faults": [{"kind": "close"}]})", "", 42},
      {"cut in the head", R"({"faults": [{"kind": "close", "after": 20}]})", "", 42},
      {"a longer length than sent", R"({"faults": [{"kind": "wrong_length"}]})", "", 42},
      {"a corrupted byte", R"({"faults": [{"kind": "corrupt"}]})", "", 42},
      {"a stall, then a cut", R"({"faults": [{"kind": "stall", "seconds": 2, "then": "close"}]})",
       "", 42},
      // Last: the relay is gone afterwards.
      {"the relay killed in the middle of its answer", R"({"faults": [{"kind": "kill"}]})", "", 42},
  };
  {
    // A status other than 1 gives the answer's body as the text.
    relay->SetPlan(R"({"headers": {"key-exchange": [["x-velkor-devuvazi-status", "0"]]}})");
    AuthenticationHandler handler;
    std::uint64_t id = 42;
    AutoUString<UTF8> error;
    EXPECT_FALSE(ClientCertificateExchange::GetAuthenticationCertificate(
        id, Loc(masthead), Loc(storage), handler, true, true, RelayUrl(*relay), error));
    EXPECT_EQ(StringOf(error).rfind("-----BEGIN CERTIFICATE-----", 0), 0u) << StringOf(error);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    relay->SetPlan(c.plan);
    AuthenticationHandler handler;
    std::uint64_t id = 42;
    AutoUString<UTF8> error;
    EXPECT_FALSE(ClientCertificateExchange::GetAuthenticationCertificate(
        id, Loc(masthead), Loc(storage), handler, true, true, RelayUrl(*relay), error));
    if (*c.error)
      EXPECT_EQ(StringOf(error), c.error);
    else
      EXPECT_FALSE(StringOf(error).empty());
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(Stored(), before);
    ExpectNoWorkingFiles();
    std::uint64_t check = 42;
    EXPECT_TRUE(ClientAuthentication::TestClientAuthentication(check, Loc(masthead), Loc(storage)));
  }
  EXPECT_TRUE(PollUntil([&] { return Dead(relay->Pid()); }));
}

TEST_F(CertificateExchange, AManualExchangeNeedsAVerifiedRelayAndKeepsWhatItHadUntilThen) {
  {
    auto relay = Relay();
    Exchange(*relay, 42);
    const std::string before = Stored();
    std::uint64_t id = 42;
    AutoUString<UTF8> error;
    EXPECT_FALSE(ClientCertificateExchange::GetAuthenticationCertificate(
        id, Loc(masthead), Loc(storage), RelayUrl(*relay), U8("agent"), U8("secret"), {}, error));
    EXPECT_FALSE(StringOf(error).empty());
    EXPECT_EQ(Stored(), before);
    EXPECT_TRUE(ClientAuthentication::HaveAuthenticationCertificate());
    EXPECT_FALSE(relay->HasRequest(1));
  }
  // A relay the masthead vouches for, reached after two proxies that do not answer.
  auto relay = Relay("{}", true);
  const std::string key = ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_KEY));
  const std::vector<ExchangeProxy> proxies = {
      {"127.0.0.1", DeadPort()}, {"127.0.0.1", DeadPort()}, {":direct", 0}};
  std::uint64_t id = 42;
  AutoUString<UTF8> error;
  ASSERT_TRUE(ClientCertificateExchange::GetAuthenticationCertificate(
      id, Loc(masthead), Loc(storage), RelayUrl(*relay), U8("agent"), U8("secret"), proxies, error))
      << StringOf(error);
  EXPECT_EQ(relay->Head(0).rfind("POST /manual-key-exchange?CertificateRefreshCapable=1 ", 0), 0u);
  EXPECT_EQ(relay->Requests(), 1);
  EXPECT_NE(ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_KEY)), key);
  ExpectStoredCertificateVerifies();

  // The manual refresh takes the same way.
  const std::string certificate = ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE));
  ASSERT_TRUE(ClientCertificateExchange::UpdateAuthenticationCertificate(
      id, Loc(masthead), Loc(storage), RelayUrl(*relay), U8("agent"), U8("secret"), proxies, error))
      << StringOf(error);
  EXPECT_EQ(relay->Head(1).rfind("GET /manual-update-client-certificate?computer-id=42&", 0), 0u);
  EXPECT_EQ(relay->Requests(), 2);
  EXPECT_EQ(ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE_LEGACY)), certificate);
  ExpectStoredCertificateVerifies();
}

TEST_F(CertificateExchange, ARefusedRefreshNamesItsReason) {
  auto relay = Relay();
  Exchange(*relay, 42);
  const std::string before = Stored();
  struct Case {
    const char* name;
    const char* plan;
    bool manual;
    const char* error;
  } cases[] = {
      {"manual, relay without it", R"({"manual_refresh": false})", true, cNoManualUpdateText},
      {"automatic 404 with a text",
       R"({"faults": [{"kind": "status", "status": 404, "body": "no such path"}]})", false,
       "no such path"},
      {"refused by the relay",
       R"({"headers": {"update-client-certificate": [["x-velkor-devuvazi-status", "0"]]}})", false,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    relay->SetPlan(c.plan);
    AuthenticationHandler handler;
    std::uint64_t id = 42;
    AutoUString<UTF8> error;
    EXPECT_FALSE(ClientCertificateExchange::UpdateAuthenticationCertificate(
        id, Loc(masthead), Loc(storage), handler, c.manual, RelayUrl(*relay), error));
    if (*c.error)
      EXPECT_EQ(StringOf(error), c.error);
    else
      EXPECT_FALSE(StringOf(error).empty());
    EXPECT_EQ(id, 42u);
    EXPECT_EQ(Stored(), before);
  }
}

TEST_F(CertificateExchange, ARefreshTellsTheLocalRelayWhetherOrNotItsAnswerWasTaken) {
  auto relay = Relay();
  Exchange(*relay, 42);
  services.localRelay = true;
  const std::string backup = masthead + ".bak1024";
  WriteFile(backup, ReadFile(masthead));
  ASSERT_EQ(StringOf(settings::UnixPlatform::ActionMastheadBackup().PathRef()), backup);

  struct Case {
    const char* name;
    const char* plan;
    bool taken;
    bool backupStays;  // a folder with a file in it, which cannot be removed
  } cases[] = {
      {"renewed", "{}", true, false},
      {"a corrupted certificate",
       R"({"faults": [{"kind": "corrupt", "match": "update-client-certificate", "offset": 400}]})",
       false, false},
      {"renewed, the backup will not go", "{}", true, true},
  };
  const FileRetryPauseFunction pause = SetFileRetryPause([](unsigned) {});
  int index = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    relay->SetPlan(c.plan);
    if (c.backupStays) {
      ::unlink(backup.c_str());
      ASSERT_EQ(::mkdir(backup.c_str(), 0700), 0);
      WriteFile(backup + "/kept", "x");
    } else {
      WriteFile(backup, ReadFile(masthead));
    }
    AuthenticationHandler handler;
    std::uint64_t id = 42;
    AutoUString<UTF8> error;
    EXPECT_EQ(ClientCertificateExchange::UpdateAuthenticationCertificate(
                  id, Loc(masthead), Loc(storage), handler, false, RelayUrl(*relay), error),
              c.taken)
        << StringOf(error);
    EXPECT_EQ(Exists(backup), !c.taken || c.backupStays);
    const std::string notice = relay->Head(index + 1);
    EXPECT_EQ(notice.rfind("GET / HTTP/1.", 0), 0u) << notice;
    EXPECT_NE(notice.find("\r\nx-orv-client-certificate-refreshed-notification: 1\r\n"),
              std::string::npos)
        << notice;
    index += 2;
  }
  SetFileRetryPause(pause);
  EXPECT_TRUE(services.lines.empty());
}

// A stop request stays for the rest of a process, so the exchange runs in a child of its own:
// a process started afresh, as a child forked from one with threads may start none of its own.
TEST_F(CertificateExchange, AStopRequestEndsAStalledExchange) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto relay = Relay(R"({"faults": [{"kind": "stall", "seconds": 60}]})");
  const auto start = std::chrono::steady_clock::now();
  ORV_EXPECT_EXIT(
      {
        std::thread stopper([&] {
          if (PollUntil([&] { return relay->HasRequest(0); }))
            ControlManager::The().SetStopRequest(StopReason::QuitMessageReceived);
        });
        AuthenticationHandler handler;
        std::uint64_t id = 7;
        AutoUString<UTF8> error;
        const bool done = ClientCertificateExchange::GetAuthenticationCertificate(
            id, Loc(masthead), Loc(storage), handler, true, false, RelayUrl(*relay), error);
        stopper.join();
        // The child's relay holds the end of the pipe that the parent reads until it closes.
        relay.reset();
        ::_exit(done ? 1 : StringOf(error).empty() ? 2 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  // Well before the stall would end by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40));
  EXPECT_FALSE(ControlManager::The().GetStopRequest());
}

TEST_F(CertificateExchange, AFailedNoticeIsLoggedOnly) {
  std::string url;
  {
    TestRelay gone;
    url = gone.Url("http", "/");
  }
  AuthenticationHandler handler;
  ClientCertificateExchange::NotifyLocalRelayOfCertificateRefresh(URL(TextRef(url)), handler);
  ASSERT_EQ(services.lines.size(), 1u);
  EXPECT_EQ(services.lines[0].rfind(
                "Error while notifying local relay of Client Certificate refresh: ", 0),
            0u)
      << services.lines[0];
}

TEST_F(CertificateExchange, TheExchangeUrlReplacesPathAndQuery) {
  struct Case {
    const char* relay;
    const char* expected;
  } cases[] = {
      {"http://relay.example:52311/",
       "http://relay.example:52311/update-client-certificate?"
       "computer-id=1234&CertificateRefreshCapable=1"},
      {"https://relay.example:52311/cgi-bin/x.exe?RequestType=Version#top",
       "https://relay.example:52311/update-client-certificate?computer-id=1234&"
       "CertificateRefreshCapable=1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StringOf(ClientCertificateExchange::ExchangeUrl(
                           URL(TextRef(c.relay)), cUpdateCertificatePath,
                           {{"computer-id", "1234"}, {"CertificateRefreshCapable", "1"}})
                           .Text()),
              c.expected);
}

// ---- the exchange or refresh after a registration

class ClientAuthAfterRegistration : public CertificateExchange {
 protected:
  void SetUp() override {
    CertificateExchange::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    registration.keyStorage = storage;
    SetRegistrationAuthenticationServices(&registration);
    ControlManager::The().Hooks().createMailbox = [this] { ++mailboxes; };
    ControlManager::The().ClearClientResetPending();
    OptionsManager::The().SetAuthenticationRequired(true);
    Versions("10.0.7.52");
  }
  void TearDown() override {
    ControlManager::The().Hooks().createMailbox = nullptr;
    ControlManager::The().ClearClientResetPending();
    SetRegistrationAuthenticationServices(nullptr);
    g_bRelayUsingAuthentication = false;
    CertificateExchange::TearDown();
  }
  static void Versions(const char* version) {
    OptionsManager::The().SetRegistrationServerVersionString(TextRef(version));
    OptionsManager::The().SetLastRelayVersionString(TextRef(version));
  }
  // One call, with the lines it logged.
  std::vector<std::string> Run(std::uint64_t id, bool changed) {
    registration.log.clear();
    AuthenticationHandler handler;
    reset = DoClientAuth(id, handler, changed);
    return registration.log;
  }
  static bool UsingAuthentication() {
    return ClientAuthentication::GetSetClientUsingAuthentication(nullptr);
  }

  FakeRegistrationAuthentication registration;
  int mailboxes = 0;
  bool reset = false;  // what the last Run's DoClientAuth answered
};

using Lines = std::vector<std::string>;

TEST_F(ClientAuthAfterRegistration, AnOldServerOrRelayGetsNoExchange) {
  auto relay = Relay();
  registration.baseRelayUrl = relay->Url("https", "/");
  for (const char* version : {"8.5.594.0", ""}) {
    SCOPED_TRACE(version);
    Versions(version);
    g_bRelayUsingAuthentication = true;
    EXPECT_EQ(Run(1001, true), Lines{"Server and/or Relay is not AuthenticationCompatible"});
    EXPECT_FALSE(g_bRelayUsingAuthentication);
    EXPECT_FALSE(UsingAuthentication());
  }
  EXPECT_EQ(relay->Requests(), 0);
  EXPECT_EQ(mailboxes, 0);
}

TEST_F(ClientAuthAfterRegistration, TheExchangeThenTheRefreshWhenTheValidityDiffers) {
  // The masthead asks for 30 days of validity; the relay first issues 365.
  auto relay = Relay();
  registration.baseRelayUrl = relay->Url("https", "/");
  EXPECT_EQ(Run(1001, true), (Lines{"Completed automatic client authentication key exchange.",
                                    "Client has an AuthenticationCertificate"}));
  EXPECT_TRUE(g_bRelayUsingAuthentication);
  EXPECT_TRUE(UsingAuthentication());
  EXPECT_EQ(mailboxes, 1);
  EXPECT_EQ(Field(*relay, 0, "path"), "/key-exchange");

  relay->SetPlan(R"({"client_cert_days": 30})");
  EXPECT_EQ(
      Run(1001, false),
      (Lines{"The current Client certificate validity (365 days) does not match the value "
             "specified in the masthead (30 days), starting the certificate update process "
             "now.",
             "Completed Client certificate update.", "Client has an AuthenticationCertificate"}));
  EXPECT_EQ(Field(*relay, 1, "path"), "/relay-chain-version");
  EXPECT_EQ(Field(*relay, 2, "path"), "/update-client-certificate");

  // Valid as asked and far from its end: nothing to do.
  EXPECT_EQ(Run(1001, false), Lines{"Client has an AuthenticationCertificate"});
  EXPECT_EQ(relay->Requests(), 3);

  // A new computer id: a new exchange, authenticated with the certificate held.
  const std::string held = ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE));
  EXPECT_EQ(Run(1002, true), (Lines{"Completed automatic client authentication key exchange.",
                                    "Client has an AuthenticationCertificate"}));
  EXPECT_EQ(Field(*relay, 3, "path"), "/key-exchange");
  EXPECT_EQ(Field(*relay, 3, "client_certificate"), held + "\n");
  EXPECT_FALSE(reset);
  EXPECT_EQ(mailboxes, 4);
  EXPECT_FALSE(ControlManager::The().GetClientResetPending());
}

TEST_F(ClientAuthAfterRegistration, AFailedExchangeIsLoggedAndAConflictResetsTheComputerId) {
  auto relay = Relay();
  registration.baseRelayUrl = relay->Url("https", "/");
  OptionsManager::The().SetComputerId(1001);
  const std::string longText(300, 'x');
  struct Case {
    const char* name;
    std::string plan;
    Lines lines;
    bool reset;
  } cases[] = {
      {"refused with a text, made printable and cut",
       R"({"faults": [{"kind": "status", "status": 500, "body": "a\r\nb\u0001)" + longText +
           R"("}]})",
       {"Failed automatic client authentication key exchange with server message: a  b?" +
        longText.substr(0, 195) + "..."},
       false},
      {"a conflict",
       R"({"faults": [{"kind": "status", "status": 409, "body": "Computer ID conflict"}]})",
       {"Failed automatic client authentication key exchange with server message: Computer ID "
        "conflict",
        "Resetting computer ID"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    relay->SetPlan(c.plan);
    EXPECT_EQ(Run(1001, true), c.lines);
    EXPECT_EQ(reset, c.reset);
    EXPECT_EQ(ControlManager::The().GetClientResetPending(), c.reset);
    EXPECT_EQ(OptionsManager::The().ComputerId(), c.reset ? 0u : 1001u);
    EXPECT_TRUE(g_bRelayUsingAuthentication);
    EXPECT_FALSE(UsingAuthentication());
  }
  EXPECT_EQ(mailboxes, 0);
}

}  // namespace

}  // namespace orv::relay
