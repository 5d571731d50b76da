// A peer heard over IPv6 link-local is reached through the zone of its URL, by both HTTP
// clients: in a network namespace of the test's own, a veth pair v0 (fe80::1) and v1
// (fe80::2), a plain HTTP listener (Python) and `openssl s_server` bound to fe80::2 on v1;
// the agent's side connects through v0, where it would have heard the peer.
#include <gtest/gtest.h>
#include <net/if.h>
#include <signal.h>

#include <string>
#include <vector>

#include "foundation/base/bytes/message_receiver.h"
#include "foundation/files/url.h"
#include "net/http/authentication_handler.h"
#include "net/http/direct_http_get.h"
#include "net/http/header_handler.h"
#include "net/http/host_address_resolver.h"
#include "net/http/request_entry_points.h"
#include "net/http/stop_test.h"
#include "testing/foundation/bounded_poll.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/net/network_namespace.h"
#include "testing/net/peer_certificates.h"
#include "trust/signatures/verified_chain.h"

namespace orv::http {

using namespace orv::credentials;
using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

const bool sigpipeIgnored = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

constexpr int kHttpPort = 8099;
constexpr int kHttpsPort = 8443;

// Answers every connection with "hello\n" and keeps each request head as requestN.
const char kListener[] = R"(import socket, sys
folder = sys.argv[1]
s = socket.socket(socket.AF_INET6)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("fe80::2", int(sys.argv[2]), 0, socket.if_nametoindex("v1")))
s.listen(8)
s.settimeout(120)
open(folder + "/ready", "w").close()
n = 0
while True:
    try:
        c, _ = s.accept()
    except socket.timeout:
        break
    n += 1
    c.settimeout(30)
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = c.recv(4096)
        if not chunk:
            break
        data += chunk
    with open(folder + "/request" + str(n), "wb") as f:
        f.write(data)
    c.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nhello\n")
    c.close()
)";

std::string NamespaceSetUp(const TempFolder& folder, const PeerCertificates& peers) {
  const std::string f = ShellQuote(folder.Path());
  return "set -e\n"
         "ip link set lo up\n"
         "ip link add v0 type veth peer name v1\n"
         "for i in v0 v1; do ip link set $i addrgenmode none; ip link set $i up; done\n"
         "ip addr add fe80::1/64 dev v0 nodad\n"
         "ip addr add fe80::2/64 dev v1 nodad\n"
         "python3 " +
         ShellQuote(folder.File("listener.py")) + " " + f + " " + std::to_string(kHttpPort) +
         " </dev/null >/dev/null 2>&1 &\n"
         "echo $! > " +
         ShellQuote(folder.File("listener.pid")) +
         "\n"
         "cd " +
         f +
         "\n"
         "openssl s_server -accept '[fe80::2%v1]:" +
         std::to_string(kHttpsPort) + "' -WWW -naccept 1 -cert " +
         ShellQuote(peers.File("peer.pem")) + " -key " + ShellQuote(peers.File("peer.key")) +
         " </dev/null >" + ShellQuote(folder.File("s_server.out")) +
         " 2>&1 &\n"
         "echo $! > " +
         ShellQuote(folder.File("s_server.pid")) + "\n";
}

void Stop(const std::string& pidFile) {
  if (!PathExists(pidFile))
    return;
  const int pid = std::stoi(ReadFile(pidFile));
  if (pid > 0)
    ::kill(pid, SIGKILL);
}

// The handler of a download job: keeps the status and the body.
class JobHandler : public HttpHandlerBase {
 public:
  explicit JobHandler(const std::string& url) : url_(url) {}
  URL GetURL() const override { return URL(TextRef(url_)); }
  void ProcessRequestHeader(MessageReceiver&) override {}
  void ProcessResponseHeader(const UStringRef<UTF8>&) override {}
  void SetHttpStatus(unsigned s) override { status = s; }
  void SetContentLength(unsigned long long) override {}
  void SetHeadersProcessed() override {}
  void ReceiveStart() override {}
  void Receive(ConstData bytes) override {
    body.append(reinterpret_cast<const char*>(bytes.begin()), bytes.Length());
  }
  void ReceiveEnd() override {}
  void ProgressSetMessage(const UStringRef<UTF8>&) override {}
  void GetStop() override {}

  unsigned status = 0;
  std::string body;

 private:
  std::string url_;
};

// The class name of what the direct client threw, "" when it returned.
std::string DirectGet(JobHandler& handler, AuthenticationHandler& authentication) {
  try {
    HttpGet(handler, authentication, TimeInterval(20 * 1000000LL), false, {});
    return "";
  } catch (const DebuggableException& e) {
    return e.what();
  }
}

std::string Index(const char* name) {
  return std::to_string(if_nametoindex(name));
}

TEST(LinkLocalPeer, TheUrlsZoneBecomesTheResolversInterfaceIndex) {
  const std::string lo = Index("lo");
  ASSERT_NE(lo, "0");
  const struct {
    const char* host;
    std::string resolvable;
  } cases[] = {
      {"fe80::1%25lo", "fe80::1%" + lo},    // RFC 6874: "%25", then the zone
      {"fe80::1%25%6co", "fe80::1%" + lo},  // the zone percent-encoded
      {"fe80::1%lo", "fe80::1%" + lo},      // a bare "%"
      {"fe80::1%257", "fe80::1%7"},         // an index stays an index
      {"fe80::1%7", "fe80::1%7"},
      {"fe80::1%25", "fe80::1%25"},                    // "25" alone is the zone
      {"fe80::1%25no-such-if", "fe80::1%no-such-if"},  // the resolver refuses it
      {"fe80::1", "fe80::1"},
      {"2001:db8::1", "2001:db8::1"},
      {"192.0.2.1", "192.0.2.1"},
      {"peer.example.test", "peer.example.test"},
      {"a%25b", "a%25b"},  // no address: left alone
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(ResolvableUrlHost(c.host), c.resolvable);
  }
  // A zero byte ends no address.
  const std::string withZero("fe80::1\0%lo", 11);
  EXPECT_EQ(ResolvableUrlHost(withZero), withZero);
}

// Both clients reach the peer by the URL the peer cache makes ("[fe80::2%25v0]"), also
// with the interface's index as zone; without a zone, or through another interface, the
// address is unreachable and the fetch fails cleanly. A fetch over TLS from the peer agent's
// file server proves the peer by its client certificate.
TEST(LinkLocalPeer, BothClientsReachAPeerThroughTheZoneOfItsUrl) {
  ORV_REQUIRE_TOOL("python3", "openssl", "ip");
  StartCryptoForTests();
  const PeerCertificates& peers = PeerCertificates::The();
  TempFolder folder;
  WriteFile(folder.File("listener.py"), kListener);
  WriteFile(folder.File("hello.txt"), "hello over tls\n");

  struct Fetched {
    std::string url, failure, body;
    unsigned status = 0;
  };
  std::vector<Fetched> direct, threaded;
  Fetched tls;
  std::string firstRequest;
  bool listening = false;
  NamespaceRun run = InOwnNetworkNamespace(NamespaceSetUp(folder, peers), [&] {
    listening = PollUntil([&] {
      return PathExists(folder.File("ready")) &&
             ReadFile(folder.File("s_server.out")).find("ACCEPT") != std::string::npos;
    });
    if (listening) {
      const std::string port = ":" + std::to_string(kHttpPort);
      const std::vector<std::string> urls = {
          "http://[fe80::2%25v0]" + port + "/hash",
          "http://[fe80::2%25" + Index("v0") + "]" + port + "/hash",
          "http://[fe80::2]" + port + "/hash",
          "http://[fe80::2%25lo]" + port + "/hash",
          "http://[fe80::2%25no-such-if]" + port + "/hash",
      };
      for (const std::string& url : urls) {
        Fetched d{url, "", "", 0};
        JobHandler handler(url);
        AuthenticationHandler none;
        d.failure = DirectGet(handler, none);
        d.status = handler.status;
        d.body = handler.body;
        direct.push_back(d);
        if (firstRequest.empty() && PathExists(folder.File("request1")))
          firstRequest = ReadFile(folder.File("request1"));

        Fetched t{url, "", "", 0};
        AuthenticationHandler auth;
        ReplaceRequestHeaderHandler headers;
        GetStopFunctor never;
        int status = 0;
        const HttpResult result =
            GetHttpWithProgress(URL(TextRef(url)), auth, LocationAt(folder.File("threaded.out")),
                                headers, &status, TimeInterval::Second() * 20, nullptr, never);
        t.failure = result == HttpResult::Completed ? "" : std::to_string(HttpResultCode(result));
        t.status = static_cast<unsigned>(status);
        if (result == HttpResult::Completed)
          t.body = ReadFile(folder.File("threaded.out"));
        threaded.push_back(t);
      }
      // The peer agent's file server over TLS, as a download job fetches from it.
      const std::string url = "https://[fe80::2%25v0]:" + std::to_string(kHttpsPort) + "/hello.txt";
      JobHandler handler(url);
      AuthenticationHandler peer;
      ClientAuthenticationCredentials& c = peer.credentials;
      c.useTls = c.verifyRelay = c.requireVerifiedRelay = c.serverIsPeerAgent = true;
      c.trustedStore = NewX509_STORE();
      for (const char* name : {"root", "registrar", "owner"})
        AddToX509_STORE(c.trustedStore, ExampleDeployment::The().Certificate(name).Get());
      X509_STORE_set_verify_cb(c.trustedStore, IgnoreTimeErrorsWhenVerifying);
      tls = Fetched{url, DirectGet(handler, peer), handler.body, handler.status};
    }
    Stop(folder.File("listener.pid"));
    Stop(folder.File("s_server.pid"));
  });
  ORV_REQUIRE_PEER(run.unshareError != EPERM, "a network namespace of its own (root)");
  ASSERT_EQ(run.failure, "") << run.ipAddresses;
  ASSERT_TRUE(listening) << ReadFile(folder.File("s_server.out"));
  ASSERT_EQ(direct.size(), 5u);
  ASSERT_EQ(threaded.size(), 5u);
  const bool reached[] = {true, true, false, false, false};
  for (std::size_t i = 0; i < direct.size(); ++i) {
    SCOPED_TRACE(direct[i].url);
    if (reached[i]) {
      EXPECT_EQ(direct[i].failure, "");
      EXPECT_EQ(direct[i].status, 200u);
      EXPECT_EQ(direct[i].body, "hello\n");
      EXPECT_EQ(threaded[i].failure, "");
      EXPECT_EQ(threaded[i].status, 200u);
      EXPECT_EQ(threaded[i].body, "hello\n");
    } else {
      EXPECT_NE(direct[i].failure, "");
      EXPECT_NE(threaded[i].failure, "");
    }
  }
  EXPECT_NE(firstRequest.find("GET /hash HTTP/1.0\r\n"), std::string::npos) << firstRequest;
  EXPECT_EQ(tls.failure, "");
  EXPECT_EQ(tls.status, 200u);
  EXPECT_EQ(tls.body, "hello over tls\n");
}

}  // namespace

}  // namespace orv::http
