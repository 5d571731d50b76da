// The test relay fetched from with the agent's own HTTP client (Transport::GetURL), over
// TLS and clear text on its one port: each answer as the client reads it, byte for byte.
#include <signal.h>

#include <string>

#include "foundation/files/storage_path.h"
#include "trust/crypto/certificate_files.h"
#include "net/http/authentication_handler.h"
#include "net/http/header_handler.h"
#include "net/http/url_transfer.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/relay/relay_fetch_test.h"
#include "testing/relay/test_relay_peer.h"
#include "testing/foundation/settings_test_support.h"
#include "trust/credentials/client_authentication.h"

using namespace orv::http;
using namespace orv::credentials;
using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

constexpr char kDate[] = "Sun, 06 Nov 1994 08:49:37 GMT";
constexpr char kCgi[] = "/cgi-bin/vkenterprise/clientregister.exe";

const std::string& TlsFixtures() {
  static TempFolder folder;
  static const std::string path = [] {
    MakeTlsFixtures(folder.File("tls"));
    return folder.File("tls");
  }();
  return path;
}

// Whether the child has ended and waits to be reaped.
bool IsZombie(pid_t pid) {
  const std::string stat = CommandOutput("cat /proc/" + std::to_string(pid) + "/stat 2>/dev/null");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z';
}

// Keeps the whole response head and sends the given request lines, as the relay control
// handlers do.
class KeepingHandler : public HeaderHandler {
 public:
  KeepingHandler() : HeaderHandler(U8("Velkor ORVClient")) {}
  void ProcessResponseHeader(const UStringRef<UTF8>& head) override {
    HeaderHandler::ProcessResponseHeader(head);
    // The status line and the header lines, each with its CR LF; how much of the empty
    // line that ends the head the client hands over is its own affair.
    const std::string text = StringOf(head);
    const std::size_t end = text.find("\r\n\r");
    responseHead = end == std::string::npos ? text : text.substr(0, end + 2);
  }
  void ProcessRequestHeader(CopiedUString<UTF8>& request) override {
    HeaderHandler::ProcessRequestHeader(request);
    request.append(TextRef(extraLines));
  }
  std::string responseHead;
  std::string extraLines;
};

std::string Answer(const std::string& headers, const std::string& status = "200 OK",
                   const std::string& body = "") {
  return "HTTP/1.0 " + status + "\r\n" + headers + "Date: " + kDate +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
}

const std::string kRegistered =
    "x-velkor-clientregister-version: 10.0.7.52\r\n"
    "x-velkor-localrelay-version: 10.0.7.52\r\n"
    "x-velkor-server: 1;root\r\n"
    "x-velkor-authenticating: false\r\n"
    "x-velkor-devuvazi-relay-chain: s:1(root) - r:2(relay)\r\n";

class TestRelayClient : public RelayFetchTest {
 protected:
  std::string Fixture(const std::string& name) const { return TlsFixtures() + "/" + name; }
};

TEST_F(TestRelayClient, EveryRequestTypeIsReadByTheClientAsTheRelayWroteIt) {
  struct Case {
    const char* query;
    std::string head;
  };
  // In order: the relay hands out ids one after another.
  const Case cases[] = {
      {"RegisterMe60&Body=0&SequenceNumber=1",
       Answer("x-velkor-devuvazi-computerid: 1001,0,52311\r\n" + kRegistered)},
      {"RegisterMe&Body=1001&SequenceNumber=2",
       Answer("x-velkor-devuvazi-computerid: 1001,0,52311\r\n" + kRegistered)},
      {"InvalidateAndReRegisterMe&Body=1001&SequenceNumber=1",
       Answer("x-velkor-devuvazi-computerid: 1002,0,52311\r\n" + kRegistered)},
      {"Version", Answer("x-velkor-devuvazi-status: 1\r\n"
                         "x-velkor-localrelay-version: 10.0.7.52\r\n"
                         "x-pragle-site-gather-url: http://root.example.test:52311/cgi-bin/g\r\n")},
      {"GetComputerID", Answer("x-velkor-devuvazi-getcomputerid-result: 2\r\n")},
      {"IsDescendant&ComputerID=77", Answer("x-velkor-devuvazi-isdescendant-result: false\r\n")},
      {"IsDescendant&ComputerID=78", Answer("x-velkor-devuvazi-isdescendant-result: true\r\n")},
      {"FetchCommands&ComputerID=1002", Answer("x-velkor-devuvazi-status: 1\r\n")},
  };
  for (const char* scheme : {"https", "http"}) {
    TestRelay relay(std::string(R"({"date": ")") + kDate + R"(", "descendants": [77],
        "gather_url": "http://root.example.test:52311/cgi-bin/g"})",
                    Fixture("server.pem"), Fixture("server.key"));
    int index = 0;
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(scheme) + " " + k.query);
      KeepingHandler handler;
      handler.extraLines = "x-velkor-devuvazi-relay-chain: 1\r\n";
      const std::string target = std::string(kCgi) + "?RequestType=" + k.query;
      const TransportStatus s = Get(relay.Url(scheme, target), handler);
      EXPECT_EQ(s.Code(), TransportStatusCode::Success) << StringOf(s.GetText());
      EXPECT_EQ(handler.responseHead, k.head);
      EXPECT_EQ(Body(), "");
      // What the client sent reached the relay whole, and over the scheme asked for.
      const std::string head = relay.Head(index);
      EXPECT_EQ(head.substr(0, head.find("\r\n")), "GET " + target + " HTTP/1.0");
      EXPECT_NE(head.find("\r\nx-velkor-devuvazi-relay-chain: 1\r\n"), std::string::npos);
      EXPECT_NE(relay.Record(index).find(std::string("\"tls\": ") +
                                         (std::string(scheme) == "https" ? "true" : "false")),
                std::string::npos);
      ++index;
    }
  }
}

TEST_F(TestRelayClient, EachFaultReachesTheClientAsTheFailureItNames) {
  const std::string registered =
      Answer("x-velkor-devuvazi-computerid: 5,0,52311\r\n" + kRegistered);
  struct Case {
    std::string fault;
    bool success;
    unsigned http;     // 0: not checked
    std::string head;  // empty: not checked
    std::string body;
  };
  const std::size_t idDigit = registered.find("5,0,52311");
  std::string corrupted = registered;
  corrupted[idDigit] ^= 1;  // "4,0,52311"
  const Case cases[] = {
      {R"({"kind": "close", "after": 40})", false, 0, "", ""},
      {R"({"kind": "status", "status": 500})", false, 500, "", ""},
      {R"({"kind": "wrong_length", "delta": 10})", false, 0, "", ""},
      {R"({"kind": "stall", "seconds": 0.3})", true, 200, registered, ""},
      {R"({"kind": "stall", "seconds": 0.3, "then": "close"})", false, 0, "", ""},
      {R"({"kind": "corrupt", "offset": )" + std::to_string(idDigit) + "}", true, 200, corrupted,
       ""},
      {R"({"kind": "reject", "status": "Invalid Sequence Number"})", true, 200,
       Answer("x-velkor-clientregister-status: Invalid Sequence Number\r\n"
              "x-velkor-devuvazi-relay-chain: s:1(root) - r:2(relay)\r\n"),
       ""},
      {R"x({"kind": "reject", "body": "Error: (ForwardRegisterMe)"})x", true, 200,
       Answer("x-velkor-devuvazi-relay-chain: s:1(root) - r:2(relay)\r\n", "200 OK",
              "Error: (ForwardRegisterMe)"),
       "Error: (ForwardRegisterMe)"},
  };
  for (const Case& k : cases) {
    for (const char* scheme : {"https", "http"}) {
      SCOPED_TRACE(scheme + (" " + k.fault));
      TestRelay relay(std::string(R"({"date": ")") + kDate + R"(", "faults": [)" + k.fault + "]}",
                      Fixture("server.pem"), Fixture("server.key"));
      const std::string url =
          relay.Url(scheme, std::string(kCgi) + "?RequestType=RegisterMe60&Body=5");
      KeepingHandler faulty;
      const TransportStatus s = Get(url, faulty);
      EXPECT_EQ(s.GetSuccess(), k.success) << StringOf(s.GetText());
      if (k.http) {
        EXPECT_EQ(faulty.httpStatus, k.http);
      }
      if (!k.head.empty()) {
        EXPECT_EQ(faulty.responseHead, k.head);
      }
      if (k.success) {
        EXPECT_EQ(Body(), k.body);
      }
      // The fault is played once: the next answer is whole again.
      KeepingHandler next;
      EXPECT_EQ(Get(url, next).Code(), TransportStatusCode::Success);
      EXPECT_EQ(next.responseHead, registered);
    }
  }
}

TEST_F(TestRelayClient, ARelayKilledMidAnswerIsAFailedTransfer) {
  for (const char* scheme : {"https", "http"}) {
    SCOPED_TRACE(scheme);
    TestRelay relay(
        std::string(R"({"date": ")") + kDate + R"(", "faults": [{"kind": "kill", "after": 60}]})",
        Fixture("server.pem"), Fixture("server.key"));
    KeepingHandler handler;
    const TransportStatus s =
        Get(relay.Url(scheme, std::string(kCgi) + "?RequestType=RegisterMe60&Body=5"), handler);
    EXPECT_FALSE(s.GetSuccess()) << StringOf(s.GetText());
    EXPECT_TRUE(PollUntil([&] { return ::kill(relay.Pid(), 0) != 0 || IsZombie(relay.Pid()); }));
  }
}

TEST_F(TestRelayClient, AClearTextRelayFailsTheTlsTryAndAnswersInClearText) {
  for (const bool withCertificate : {true, false}) {
    SCOPED_TRACE(withCertificate ? "clear_text_only" : "no certificate");
    TestRelay relay(std::string(R"({"date": ")") + kDate + R"(", "clear_text_only": )" +
                        (withCertificate ? "true" : "false") + "}",
                    withCertificate ? Fixture("server.pem") : "",
                    withCertificate ? Fixture("server.key") : "");
    const std::string target = std::string(kCgi) + "?RequestType=GetComputerID";
    KeepingHandler tls, clear;
    EXPECT_FALSE(Get(relay.Url("https", target), tls).GetSuccess());
    EXPECT_EQ(Get(relay.Url("http", target), clear).Code(), TransportStatusCode::Success);
    EXPECT_EQ(clear.responseHead, Answer("x-velkor-devuvazi-getcomputerid-result: 2\r\n"));
    // The TLS hello was closed unread: only the clear-text request is recorded.
    EXPECT_EQ(relay.Head(0).substr(0, 4), "GET ");
    EXPECT_EQ(relay.Requests(), 1);
    // A new plan serves TLS again from the next connection on.
    relay.SetPlan(std::string(R"({"date": ")") + kDate + R"("})");
    KeepingHandler again;
    EXPECT_EQ(Get(relay.Url("https", target), again).GetSuccess(), withCertificate);
  }
}

// The certificate blocks of a PEM text, in order.
std::vector<std::string> CertificateBlocks(const std::string& text) {
  static const std::string kEnd = "-----END CERTIFICATE-----\n";
  std::vector<std::string> blocks;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find(kEnd, from)) != std::string::npos;
       from = end + kEnd.size())
    blocks.push_back(text.substr(from, end + kEnd.size() - from));
  return blocks;
}

TEST_F(TestRelayClient, TheKeyExchangeAndTheRefreshGiveCertificatesOfTheClientAuthority) {
  TestRelay relay(std::string(R"({"date": ")") + kDate + R"("})", Fixture("server.pem"),
                  Fixture("server.key"), "127.0.0.1",
                  {"--client-ca", Fixture("ca.pem"), Fixture("ca.key")});
  const std::string key = out_.File("agent.key"), request = out_.File("agent.req");
  ASSERT_EQ(RunCommand("openssl req -new -newkey rsa:2048 -nodes -subj /CN=ComputerID:1234"
                       " -keyout " +
                       ShellQuote(key) + " -out " + ShellQuote(request) + " 2>/dev/null"),
            0);
  const std::string requestFile = ReadFile(request) +
                                  "-----BEGIN IDENTIFIER-----\r\nComputerID: 1234\r\n"
                                  "Hostname: agent\r\n-----END IDENTIFIER-----";
  WriteFile(out_.File("request-file"), requestFile);

  // The exchange: the request file posted, two certificates back.
  KeepingHandler posted;
  posted.extraLines = "Content-Type: x-velkor-certificate-request\r\n";
  std::uint64_t bytes = 0;
  Download exchange(
      URLPath(TextRef(relay.Url("https", "/key-exchange?CertificateRefreshCapable=1"))),
      LocationAt(out_.File("request-file")));
  TransportStatus s =
      exchange.DoDownload(LocationAt(out_.File("body")), bytes, false, posted, auth_,
                          HttpProgressCallback(), static_cast<bool (*)()>(nullptr));
  ASSERT_EQ(s.Code(), TransportStatusCode::Success) << StringOf(s.GetText());
  EXPECT_NE(posted.responseHead.find("\r\nx-velkor-devuvazi-status: 1\r\n"), std::string::npos);
  std::vector<std::string> blocks = CertificateBlocks(Body());
  ASSERT_EQ(blocks.size(), 2u) << Body();
  EXPECT_EQ(blocks[1], ReadFile(Fixture("ca.pem")));
  WriteFile(out_.File("issued.pem"), blocks[0]);
  const std::string verify = "openssl verify -CAfile " + ShellQuote(Fixture("ca.pem")) + " ";
  EXPECT_EQ(RunCommand(verify + ShellQuote(out_.File("issued.pem")) + " >/dev/null"), 0);
  EXPECT_EQ(relay.Head(0).rfind("POST /key-exchange?CertificateRefreshCapable=1 HTTP/1.0\r\n", 0),
            0u);

  // The refresh: the client presents what it was given and gets a new certificate for it
  // (with the refresh's credentials: the relay is checked, not required to prove itself).
  ClientAuthenticationCredentials credentials;
  credentials.useTls = true;
  credentials.verifyRelay = true;
  credentials.certificate = ReadX509File(LocationAt(out_.File("issued.pem")));
  credentials.privateKey = ClientAuthentication::ReadClientPrivateKey(LocationAt(key));
  credentials.caCertificate = ReadX509File(LocationAt(Fixture("ca.pem")));
  auth_.credentials = credentials;
  KeepingHandler refreshed;
  s = Get(relay.Url("https",
                    "/update-client-certificate?computer-id=1234&"
                    "CertificateRefreshCapable=1"),
          refreshed);
  auth_.credentials = ClientAuthenticationCredentials();
  ASSERT_EQ(s.Code(), TransportStatusCode::Success) << StringOf(s.GetText());
  EXPECT_NE(refreshed.responseHead.find("\r\nx-velkor-devuvazi-status: 1\r\n"), std::string::npos)
      << Body();
  // The relay saw the issued certificate (its first Base64 line is in the record).
  const std::string issued = ReadFile(out_.File("issued.pem"));
  const std::size_t line = issued.find('\n') + 1;
  EXPECT_NE(relay.Record(1).find(issued.substr(line, issued.find('\n', line) - line)),
            std::string::npos);
  blocks = CertificateBlocks(Body());
  ASSERT_EQ(blocks.size(), 2u) << Body();
  EXPECT_NE(blocks[0], issued);
  WriteFile(out_.File("renewed.pem"), blocks[0]);
  EXPECT_EQ(RunCommand(verify + ShellQuote(out_.File("renewed.pem")) + " >/dev/null"), 0);
  const std::string keyOf = "openssl x509 -noout -pubkey -in ";
  EXPECT_EQ(CommandOutput(keyOf + ShellQuote(out_.File("renewed.pem"))),
            CommandOutput(keyOf + ShellQuote(out_.File("issued.pem"))));
}

}  // namespace
