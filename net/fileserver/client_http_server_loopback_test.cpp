// The agent's file server on loopback against curl and `openssl s_client`, with agent
// certificates made by `openssl ca` under the example deployment: admitted and refused
// peers, ranges and keep-alive, TLS 1.2 and 1.3, the request log (written, and failing), plain
// requests, and clients that hold connections without ever presenting a peer certificate.
#include "net/fileserver/client_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>

#include "trust/crypto/startup.h"
#include "testing/net/peer_certificates.h"
#include "net/http/socket_capabilities.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/net/loopback_peers.h"
#include "trust/secrets/crl_files.h"
#include "trust/signatures/revocation_store.h"

using namespace orv::server;
using namespace orv::http;

namespace orv::fileserver {

using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::base;

namespace {

std::string DayFile(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char name[32];
  std::strftime(name, sizeof name, "%Y%m%d.log", &local);
  return name;
}

class FileServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl", "curl", "timeout");
    StartCryptoForTests();
    SocketHelpers::InitializeSocketSupport();
    X509RevocationStore::The().Clear();
    previous_ = HTTPServerLogger::s_logger;
    HTTPServerLogger::s_logger = &log_;
    config_.SetDefaults();
    config_.BindAddressList = "127.0.0.1";
    config_.Port = 0;
    config_.RequireTLS12 = true;
    config_.HttpServerRootPath = root_.Path();
    content_.resize(5000);
    for (std::size_t i = 0; i < content_.size(); ++i)
      content_[i] = static_cast<char>('a' + i % 23);
    WriteFile(root_.File("f"), content_);
    const PeerCertificates& p = PeerCertificates::The();
    // The server's identity: an agent certificate and its issuer, as the manager writes them.
    chain_ = root_.File("chain.pem");
    WriteFile(chain_,
              ReadFile(p.File("peer.pem")) + ReadFile(ExampleDeployment::The().File("owner.pem")));
  }
  void TearDown() override {
    Stop();
    HTTPServerLogger::s_logger = previous_;
    X509RevocationStore::The().Clear();
  }

  template <class Server = ClientHttpServer>
  void Start(bool tls = true) {
    const ExampleDeployment& d = ExampleDeployment::The();
    AutoX509 root = d.Certificate("root"), registrar = d.Certificate("registrar"),
             owner = d.Certificate("owner");
    AutoX509Stack signers = CreateX509Stack();
    for (X509* c : {root.Get(), registrar.Get(), owner.Get()})
      PushX509(signers, c);
    server_ = std::make_unique<Server>(PeerTrust(signers), config_, registry_, stop_);
    AutoEVP_PKEY key = PeerCertificates::The().Key("peer");
    if (tls)
      server_->SetSSLContext(
          MakeSharedSslContextWithKey(chain_, key, config_.CipherList, config_.RequireTLS12, true));
    port_ = server_->ListeningPort();
    thread_ = std::thread([this] { server_->Run(); });
  }
  void Stop() {
    if (!server_)
      return;
    base::UnixPlatform::SetEvent(stop_);
    thread_.join();
    server_.reset();
    base::UnixPlatform::ResetEvent(stop_);
  }
  std::string Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  // curl with the peer's certificate ("" for none) and further options.
  std::string Curl(const std::string& peer, const std::string& options) const {
    std::string cert;
    if (!peer.empty()) {
      const PeerCertificates& p = PeerCertificates::The();
      cert = " --cert " + ShellQuote(p.File(peer + ".pem")) + " --key " +
             ShellQuote(p.File(peer + ".key"));
    }
    return CheckedOutput("curl -s -k --max-time 30" + cert + " " + options);
  }

  RecordingLogger log_;
  HTTPServerLogger* previous_ = nullptr;
  HTTPServerConfiguration config_;
  HTTPPlugInRegistry registry_;
  EventMaster stop_;
  TempFolder root_;
  std::string content_, chain_;
  std::unique_ptr<ClientHttpServer> server_;
  std::thread thread_;
  std::uint16_t port_ = 0;
};

TEST_F(FileServer, OnlyTheDeploymentsCurrentAgentsAreServed) {
  // The site's list of revoked computers names revoked-peer; an operator's carrier list
  // revokes indirect-peer.
  StorePeerRevocations();
  Start();
  const struct {
    const char* peer;
    const char* status;
  } cases[] = {
      {"peer", "200"},
      {"registrar-peer", "200"},
      {"", "403"},
      {"expired-peer", "403"},
      {"expired-unversioned-peer", "403"},
      {"future-peer", "403"},
      {"revoked-peer", "403"},
      {"server-peer", "403"},
      {"foreign-peer", "403"},
      {"indirect-peer", "403"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer);
    EXPECT_EQ(Curl(c.peer, "-o /dev/null -w '%{http_code}' " + ShellQuote(Url("/f"))), c.status);
  }
}

TEST_F(FileServer, AdmittedPeersGetRangesOverOneKeptConnection) {
  Start();
  // Three requests in one curl run (each group after --next has options of its own): a
  // range, a suffix range and the whole file; the connection is made once.
  const PeerCertificates& p = PeerCertificates::The();
  const std::string each = "-s -k --cert " + ShellQuote(p.File("peer.pem")) + " --key " +
                           ShellQuote(p.File("peer.key")) +
                           " -w '%{http_code} %{size_download} %{num_connects}\\n' -o /dev/null ";
  const std::string out = CheckedOutput(
      "curl --max-time 30 " + each + "-r 100-199 " + ShellQuote(Url("/f")) + " --next " + each +
      "-r -500 " + ShellQuote(Url("/f")) + " --next " + each + ShellQuote(Url("/f")));
  EXPECT_EQ(out, "206 100 1\n206 500 0\n200 5000 0\n");
  EXPECT_EQ(Curl("peer", "-r 10-19 " + ShellQuote(Url("/f"))), content_.substr(10, 10));
  // A refused connection stays refused for its further requests.
  EXPECT_EQ(Curl("", "-o /dev/null -w '%{http_code} %{num_connects}\\n' " + ShellQuote(Url("/f")) +
                         " -o /dev/null " + ShellQuote(Url("/f"))),
            "403 1\n403 0\n");
}

TEST_F(FileServer, OpensslClientUnderTls12AndTls13) {
  Start();
  const PeerCertificates& p = PeerCertificates::The();
  const std::string request = root_.File("request");
  WriteFile(request, "GET /f HTTP/1.1\r\nHost: x\r\nRange: bytes=0-9\r\nConnection: close\r\n\r\n");
  for (const std::string version : {"-tls1_2", "-tls1_3"}) {
    SCOPED_TRACE(version);
    const std::string got = CommandOutput(
        "timeout 30 openssl s_client -brief -ign_eof " + version + " -cert " +
        ShellQuote(p.File("peer.pem")) + " -key " + ShellQuote(p.File("peer.key")) +
        " -connect 127.0.0.1:" + std::to_string(port_) + " < " + ShellQuote(request) + " 2>&1");
    EXPECT_NE(
        got.find(version == "-tls1_2" ? "Protocol version: TLSv1.2" : "Protocol version: TLSv1.3"),
        std::string::npos)
        << got;
    EXPECT_NE(got.find("HTTP/1.1 206 Partial Content"), std::string::npos) << got;
    EXPECT_NE(got.find(content_.substr(0, 10)), std::string::npos) << got;
  }
}

TEST_F(FileServer, RequestLogLinesAndAFailingLogLeaveRequestsServed) {
  TempFolder logs;
  config_.RequestLogFolder = logs.Path();
  Start();
  const std::time_t before = std::time(nullptr);
  EXPECT_EQ(Curl("peer",
                 "-o /dev/null -w '%{http_code}' " + ShellQuote(Url("/f?user=a&Password=secret"))),
            "200");
  EXPECT_EQ(Curl("", "-o /dev/null -w '%{http_code}' " + ShellQuote(Url("/f?x=1"))), "403");
  const std::time_t after = std::time(nullptr);
  std::string lines = ReadFile(logs.File(DayFile(before)));
  if (DayFile(after) != DayFile(before))
    lines += ReadFile(logs.File(DayFile(after)));
  EXPECT_NE(lines.find(" -- 127.0.0.1 GET /f?user=a&Password=XXXXX\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find(" -- 127.0.0.1 GET /f?x=1\n"), std::string::npos)
      << lines;  // refused, logged
  EXPECT_EQ(lines.find("secret"), std::string::npos);
  // Day files that cannot be opened (folders in their place, today's and the next day's).
  for (const std::time_t t : {after, after + 86400}) {
    ::unlink(logs.File(DayFile(t)).c_str());
    ASSERT_EQ(::mkdir(logs.File(DayFile(t)).c_str(), 0755), 0);
  }
  EXPECT_EQ(Curl("peer", "-r 0-4 " + ShellQuote(Url("/f"))), content_.substr(0, 5));
  EXPECT_TRUE(log_.Has("C Cannot write the request log"));
}

TEST_F(FileServer, APlainRequestGetsNoFile) {
  struct Case {
    const char* id;
    bool opportunistic;  // the TLS port also recognises plain requests
    bool tls;            // a TLS context is installed
  } cases[] = {
      {"tls-port", false, true}, {"opportunistic-port", true, true}, {"no-tls", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    config_.OpportunisticTLS = c.opportunistic;
    Start(c.tls);
    const std::string got =
        CommandOutput("curl -s -i --max-time 30 " +
                      ShellQuote("http://127.0.0.1:" + std::to_string(port_) + "/f"));
    EXPECT_EQ(got.find(content_.substr(0, 40)), std::string::npos) << got.substr(0, 300);
    EXPECT_EQ(got.find(" 200 "), std::string::npos) << got.substr(0, 300);
    if (c.opportunistic || !c.tls) {
      EXPECT_EQ(got.rfind("HTTP/1.1 301", 0), 0u) << got.substr(0, 300);
    }
    Stop();
  }
}

// --- clients that hold a connection without a peer certificate ------------------------------
int ConnectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    throw std::runtime_error("connect");
  return fd;
}

enum class Hold {
  kIdle,             // connects and sends nothing
  kSlowHandshake,    // a TLS client hello, one byte at a time
  kSlowHeaderLine,   // TLS without a certificate, then one header line one byte at a time
  kRefusedRequests,  // TLS without a certificate, whole requests again and again (each 403)
};

// The first flight of a TLS client: its hello, made in memory.
std::string ClientHello() {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(context);
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl, BIO_new(BIO_s_mem()), out);
  SSL_connect(ssl);  // writes the hello, then wants the server's answer
  char* data = nullptr;
  const long n = BIO_get_mem_data(out, &data);
  std::string hello(data, std::size_t(n > 0 ? n : 0));
  SSL_free(ssl);
  SSL_CTX_free(context);
  return hello;
}

// One holding client on its own thread: it keeps trickling (a piece every `pace`) until the
// server closes the connection or `seconds` pass; ClosedByServer tells which.
class HoldingClient {
 public:
  HoldingClient(Hold kind, std::uint16_t port, double seconds)
      : kind_(kind), fd_(ConnectTo(port)), seconds_(seconds) {
    if (kind_ == Hold::kSlowHeaderLine || kind_ == Hold::kRefusedRequests)
      Handshake();
    if (kind_ == Hold::kSlowHandshake)
      hello_ = ClientHello();
    thread_ = std::thread([this] { Trickle(); });
  }
  ~HoldingClient() {
    if (thread_.joinable())
      thread_.join();
    if (ssl_)
      SSL_free(ssl_);
    if (context_)
      SSL_CTX_free(context_);
    ::close(fd_);
  }
  // Waits for the client's end; true when the server closed the connection.
  bool ClosedByServer() {
    if (thread_.joinable())
      thread_.join();
    return closed_;
  }
  int Refusals() const { return refusals_; }
  // The server has closed the connection (so far).
  bool ClosedNow() const { return closed_; }

 private:
  void Handshake() {
    context_ = SSL_CTX_new(TLS_client_method());
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, fd_);
    // A server that leaves the connection in its backlog fails the test instead of hanging it.
    const timeval patience{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    if (SSL_connect(ssl_) != 1)
      throw std::runtime_error("TLS handshake");
    // From here on no read may wait: the session tickets that follow the handshake must not
    // hold the trickling up.
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  bool Send(const std::string& bytes) {
    if (bytes.empty())
      return true;
    if (ssl_)
      return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) > 0;
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  }
  // Reads what came; false once the server has closed.
  bool Drain() {
    char buffer[4096];
    const int n = ssl_ ? SSL_read(ssl_, buffer, sizeof buffer)
                       : static_cast<int>(::recv(fd_, buffer, sizeof buffer, 0));
    if (n <= 0) {
      if (!ssl_)
        return false;
      const int error = SSL_get_error(ssl_, n);
      return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
    }
    answers_.append(buffer, std::size_t(n));
    std::size_t at = answers_.find("HTTP/1.1 403");
    while (at != std::string::npos) {
      ++refusals_;
      answers_.erase(0, at + 12);
      at = answers_.find("HTTP/1.1 403");
    }
    return true;
  }
  // The next piece to send.
  std::string Piece(std::size_t step) const {
    switch (kind_) {
      case Hold::kIdle:
        return "";
      case Hold::kSlowHandshake:
        return step < hello_.size() ? hello_.substr(step, 1) : "";
      case Hold::kSlowHeaderLine:
        return step == 0 ? "GET /f HTTP/1.1\r\nX-Slow: " : "a";
      case Hold::kRefusedRequests:
        return "GET /f HTTP/1.1\r\nHost: x\r\n\r\n";
    }
    return "";
  }
  void Trickle() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds_);
    // Slow enough that the hello alone outlasts the peer's patience when bytes extend the
    // time-out.
    const int pace = kind_ == Hold::kSlowHandshake ? 250 : 100;
    for (std::size_t step = 0; std::chrono::steady_clock::now() < end;) {
      pollfd p{fd_, POLLIN, 0};
      if ((ssl_ && SSL_pending(ssl_) > 0) || ::poll(&p, 1, pace) > 0) {
        if (!Drain())
          return Closed();
        continue;
      }
      if (!Send(Piece(step++)))
        return Closed();
    }
  }
  void Closed() { closed_ = true; }

  Hold kind_;
  int fd_;
  double seconds_;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string hello_;
  std::string answers_;
  std::atomic<bool> closed_{false};
  std::atomic<int> refusals_{0};
  std::thread thread_;
};

TEST_F(FileServer, ClientsWithoutAPeerCertificateHoldNoConnectionPastTheReadTimeOut) {
  // A TLS write to a connection the server has just closed must fail, not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  config_.ReadTimeOut = TimeInterval::Second() * 3;
  config_.MaxConnections = 3;
  Start();
  // As many clients of one kind as the limit admits peers: the peer is served beside them,
  // and the server closes each at the read time-out of its accept, however it trickles;
  // without that time-out they would hold their connections for the whole `holding`.
  const double holding = 90;
  for (Hold kind :
       {Hold::kIdle, Hold::kSlowHandshake, Hold::kSlowHeaderLine, Hold::kRefusedRequests}) {
    SCOPED_TRACE(static_cast<int>(kind));
    std::vector<std::unique_ptr<HoldingClient>> clients;
    for (std::uint32_t i = 0; i < config_.MaxConnections; ++i)
      clients.push_back(std::make_unique<HoldingClient>(kind, port_, holding));
    const PeerCertificates& p = PeerCertificates::The();
    EXPECT_EQ(
        CommandOutput("curl -s -k --max-time 45 --cert " + ShellQuote(p.File("peer.pem")) +
                      " --key " + ShellQuote(p.File("peer.key")) +
                      " -o /dev/null -w '%{http_code} %{size_download}' " + ShellQuote(Url("/f"))),
        "200 5000");
    for (std::size_t i = 0; i < clients.size(); ++i)
      EXPECT_TRUE(clients[i]->ClosedByServer()) << "client " << i;
    if (kind == Hold::kRefusedRequests) {
      for (const auto& c : clients)
        EXPECT_GT(c->Refusals(), 0);
    }
  }
  EXPECT_TRUE(log_.Has("D Closing HTTP connection on 127.0.0.1"));
}

std::atomic<std::uint32_t> sMostHeld{0};

class CountingFileServer : public ClientHttpServer {
 public:
  using ClientHttpServer::ClientHttpServer;
  void OnPumpingSockets() override {
    sMostHeld = std::max(sMostHeld.load(), TotalConnectionCount());
  }
};

std::string FetchAsPeer(const std::string& url) {
  const PeerCertificates& p = PeerCertificates::The();
  // Far less than the read time-out: only a peer that does not wait for holders passes.
  return CommandOutput("curl -s -k --max-time 10 --cert " + ShellQuote(p.File("peer.pem")) +
                       " --key " + ShellQuote(p.File("peer.key")) +
                       " -o /dev/null -w '%{http_code} %{size_download}' " + ShellQuote(url));
}

TEST_F(FileServer, ClientsWithoutAPeerCertificateCannotKeepAPeerOut) {
  ::signal(SIGPIPE, SIG_IGN);
  config_.MaxConnections = 3;  // the read time-out stays at its 60 s
  Start();
  // Ten times the limit of each kind, all held while the peer comes again and again.
  std::vector<std::unique_ptr<HoldingClient>> clients;
  for (int i = 0; i < 40; ++i)
    for (Hold kind :
         {Hold::kIdle, Hold::kSlowHandshake, Hold::kSlowHeaderLine, Hold::kRefusedRequests})
      if (i % 4 == static_cast<int>(kind))
        clients.push_back(std::make_unique<HoldingClient>(kind, port_, 120));
  for (int round = 0; round < 5; ++round)
    EXPECT_EQ(FetchAsPeer(Url("/f")), "200 5000") << "round " << round;
  for (std::size_t i = 0; i < clients.size(); ++i)
    EXPECT_FALSE(clients[i]->ClosedNow()) << "client " << i;
  // Refused peers are read at the slower pace: each client of whole requests gets its
  // refusals, if not always within the peer's five fetches.
  EXPECT_TRUE(PollUntil(
      [&] {
        for (std::size_t i = 3; i < clients.size(); i += 4)
          if (clients[i]->Refusals() == 0)
            return false;
        return true;
      },
      30));
  Stop();  // ends the holders too
  for (std::size_t i = 3; i < clients.size(); i += 4)
    EXPECT_GT(clients[i]->Refusals(), 0) << "client " << i;
}

TEST_F(FileServer, UnprovenConnectionsAreBoundedAndTheOldestGiveWay) {
  ::signal(SIGPIPE, SIG_IGN);
  // A low descriptor limit: the pool of unproven connections takes a quarter of it.
  std::size_t open = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
    open += e.path().empty() ? 0 : 1;
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit low = before;
  low.rlim_cur = std::min<rlim_t>(before.rlim_cur, 2 * open + 200);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  sMostHeld = 0;
  Start<CountingFileServer>();
  const std::uint32_t cap = server_->UnprovenConnectionLimit();
  EXPECT_EQ(cap, std::min<std::uint32_t>(HTTPServer::kMaxUnprovenConnections,
                                         std::uint32_t(low.rlim_cur / 4)));
  // Twenty more idle clients than the pool holds: the twenty oldest are closed for the
  // newer ones, the rest stay.
  std::vector<std::unique_ptr<HoldingClient>> clients;
  for (std::uint32_t i = 0; i < cap + 20; ++i)
    clients.push_back(std::make_unique<HoldingClient>(Hold::kIdle, port_, 120));
  const auto closed = [&] {
    std::size_t n = 0;
    for (const auto& c : clients)
      n += c->ClosedNow() ? 1 : 0;
    return n;
  };
  EXPECT_TRUE(PollUntil([&] { return closed() >= 20; }, 30)) << closed();
  for (std::size_t i = 0; i < clients.size(); ++i)
    EXPECT_EQ(clients[i]->ClosedNow(), i < 20) << "client " << i;
  // The peer takes the place of the next oldest.
  EXPECT_EQ(FetchAsPeer(Url("/f")), "200 5000");
  EXPECT_TRUE(PollUntil([&] { return closed() == 21; }, 30)) << closed();
  EXPECT_TRUE(clients[20]->ClosedNow());
  EXPECT_LE(sMostHeld.load(), cap);
  EXPECT_TRUE(log_.Has("D Closing unproven HTTP connection on 127.0.0.1 for a newer one"));
  Stop();
  ::setrlimit(RLIMIT_NOFILE, &before);
}

std::atomic<std::uint32_t> sStale{0};

class StaleCountingFileServer : public ClientHttpServer {
 public:
  using ClientHttpServer::ClientHttpServer;
  void OnPumpingSockets() override { sStale = StaleConnectionCount(); }
};

TEST_F(FileServer, ARefusedClientsRecordsAreAllReadAtItsSlowerPace) {
  ::signal(SIGPIPE, SIG_IGN);
  sStale = 0;
  Start<StaleCountingFileServer>();
  const int fd = ConnectTo(port_);
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, fd);
  const timeval patience{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  ASSERT_EQ(SSL_connect(ssl), 1);
  // Without a certificate the peer is refused as soon as its handshake is done, and waits
  // at the slower pace from then on.
  ASSERT_TRUE(PollUntil([] { return sStale.load() == 1; }, 30));
  // A head of two hundred records at once: every one that came is read at the next pass, so
  // the refusal comes within a few passes (one record a pass would take 100 s, past the
  // read time-out).
  std::string head = "GET /f HTTP/1.1\r\nX-Slow: " + std::string(190, 'a') + "\r\n\r\n";
  for (std::size_t i = 0; i < head.size(); i += head.size() / 200 + 1)
    ASSERT_GT(
        SSL_write(ssl, head.data() + i, int(std::min(head.size() - i, head.size() / 200 + 1))), 0);
  // No read may wait past the bound.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string got;
  bool closed = false;
  const bool refused = PollUntil(
      [&] {
        char buffer[4096];
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n > 0)
          got.append(buffer, std::size_t(n));
        else
          closed = closed || SSL_get_error(ssl, n) != SSL_ERROR_WANT_READ;
        return got.find("HTTP/1.1 403") != std::string::npos || closed;
      },
      30);
  EXPECT_TRUE(refused) << got;
  EXPECT_NE(got.find("HTTP/1.1 403"), std::string::npos) << got;
  SSL_free(ssl);
  SSL_CTX_free(context);
  ::close(fd);
}

// --- admitted peers that drip their heads ---------------------------------------------------
// receiveBuffer, when not 0, is set before the connection so that its window is that small.
int ConnectFrom(const char* source, std::uint16_t port, int receiveBuffer = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && receiveBuffer != 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
    throw std::runtime_error("connect");
  return fd;
}

// A peer with an agent certificate, connected from a loopback address of its own, that
// sends its request line a byte every 100 ms once its handshake is done (on its own thread:
// the server may keep the handshake waiting), until the server closes the connection, the
// peer is told to leave, or `seconds` pass; told to finish, it ends its head instead and
// reads the answer.
class DrippingPeer {
 public:
  DrippingPeer(const std::string& certificate, const char* source, std::uint16_t port,
               double seconds = 90)
      : fd_(ConnectFrom(source, port)), seconds_(seconds) {
    const PeerCertificates& p = PeerCertificates::The();
    context_ = SSL_CTX_new(TLS_client_method());
    if (SSL_CTX_use_certificate_file(context_, p.File(certificate + ".pem").c_str(),
                                     SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, p.File(certificate + ".key").c_str(),
                                    SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("certificate " + certificate);
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, fd_);
    // A handshake the server never takes up ends the peer rather than the test.
    const timeval patience{60, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    thread_ = std::thread([this] { Drip(); });
  }
  ~DrippingPeer() {
    Leave();
    thread_.join();
    SSL_free(ssl_);
    SSL_CTX_free(context_);
    ::close(fd_);
  }
  // The peer's side of the handshake is done.
  bool Shaken() const { return shaken_; }
  // The server has closed the connection (so far).
  bool ClosedNow() const { return closed_; }
  // Seconds from the end of the handshake to the server's close.
  double Life() const { return life_; }
  // Ends the head dripped so far (once the handshake is done); Answered once a 200 came.
  void Finish() { finishing_ = true; }
  bool Answered() const { return answered_; }
  // Ends the connection from the peer's side.
  void Leave() {
    leaving_ = true;
    ::shutdown(fd_, SHUT_RDWR);
  }

 private:
  void Drip() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds_);
    if (SSL_connect(ssl_) != 1)
      return Closed(std::chrono::steady_clock::now());
    const auto shaken = std::chrono::steady_clock::now();
    shaken_ = true;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    const std::string line = "GET /f HTTP/1.1\r\nX-Slow: ";
    std::string answer;
    bool finished = false;
    for (std::size_t step = 0; std::chrono::steady_clock::now() < end && !leaving_;) {
      pollfd p{fd_, POLLIN, 0};
      if (SSL_pending(ssl_) > 0 || ::poll(&p, 1, 100) > 0) {
        char buffer[4096];
        const int n = SSL_read(ssl_, buffer, sizeof buffer);
        if (n <= 0 && SSL_get_error(ssl_, n) != SSL_ERROR_WANT_READ)
          return leaving_ ? void() : Closed(shaken);
        if (n > 0 && !answered_) {
          answer.append(buffer, std::size_t(n));
          answered_ = answer.find("HTTP/1.1 200") != std::string::npos;
        }
        continue;
      }
      if (finished)
        continue;
      if (finishing_) {
        // The rest of the line, a value, and the end of the head.
        const std::string rest = line.substr(std::min(step, line.size())) + "1\r\n\r\n";
        finished = SSL_write(ssl_, rest.data(), static_cast<int>(rest.size())) > 0;
        if (finished)
          continue;
      }
      const std::string piece = step < line.size() ? line.substr(step, 1) : "a";
      ++step;
      if (SSL_write(ssl_, piece.data(), 1) <= 0 && !leaving_)
        return Closed(shaken);
    }
  }
  void Closed(std::chrono::steady_clock::time_point since) {
    life_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    closed_ = true;
  }

  int fd_;
  double seconds_;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  std::atomic<bool> shaken_{false}, closed_{false}, leaving_{false}, finishing_{false},
      answered_{false};
  std::atomic<double> life_{0};
  std::thread thread_;
};

std::atomic<std::uint32_t> sAdmitted{0};
std::atomic<std::uint32_t> sParked{0};

// The base server's counts, seen by the test; the head deadline shortened for it, and the
// cap of places per peer the file server's own (or none).
class DeadlineFileServer : public ClientHttpServer {
 public:
  using ClientHttpServer::ClientHttpServer;
  static inline std::atomic<std::int64_t> headDeadlineMs{2000};
  static inline std::atomic<std::int64_t> parkedWaitMs{HTTPServer::kParkedWait.Microseconds() /
                                                       1000};
  static inline std::atomic<bool> capped{true};
  // The minimum rate of a placed head: none unless a test asks for the server's own.
  static inline std::atomic<std::uint32_t> minRate{0};
  void OnPumpingSockets() override {
    sAdmitted = AdmittedConnectionCount();
    sParked = ParkedConnectionCount();
  }
  TimeInterval HeadDeadline() const override {
    return TimeInterval::Millisecond() * headDeadlineMs.load();
  }
  TimeInterval ParkedWait() const override {
    return TimeInterval::Millisecond() * parkedWaitMs.load();
  }
  std::uint32_t PlacesPerPeer() const override {
    return capped ? ClientHttpServer::PlacesPerPeer() : 0;
  }
  std::uint32_t HeadMinRate() const override { return minRate; }
};

std::string FetchAsPeerFrom(const std::string& peer, const char* source, const std::string& url,
                            int seconds = 10) {
  const PeerCertificates& p = PeerCertificates::The();
  return CommandOutput("curl -s -k --max-time " + std::to_string(seconds) + " --interface " +
                       std::string(source) + " --cert " + ShellQuote(p.File(peer + ".pem")) +
                       " --key " + ShellQuote(p.File(peer + ".key")) +
                       " -o /dev/null -w '%{http_code} %{size_download}' " + ShellQuote(url));
}

TEST_F(FileServer, AdmittedPeersDrippingTheirHeadsAreCutAtTheHeadDeadline) {
  ::signal(SIGPIPE, SIG_IGN);
  // Every place taken by a peer that drips its request line (ten bytes a second): the read
  // time-out (60 s) would keep them for a minute; the head deadline (2 s here) cuts each, as
  // does the minimum rate of a placed head (after its half second's grace), logged, and the
  // places come free for the next peer, well within its ten seconds.
  struct Case {
    const char* id;
    std::int64_t deadlineMs;
    std::uint32_t rate;
    double shortest, longest;
    const char* line;
  } cases[] = {
      {"deadline", 2000, 0, 1.5, 5.0, "no complete request head within 2000 ms"},
      {"rate", 60000, HTTPServer::kHeadMinRate, 0.3, 4.0,
       "its request head came slower than 128 bytes a second"},
  };
  config_.MaxConnections = 3;
  DeadlineFileServer::capped = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    DeadlineFileServer::headDeadlineMs = c.deadlineMs;
    DeadlineFileServer::minRate = c.rate;
    sAdmitted = 0;
    Start<DeadlineFileServer>();
    std::vector<std::unique_ptr<DrippingPeer>> drippers;
    for (const char* source : {"127.0.0.1", "127.0.0.2", "127.0.0.3"})
      drippers.push_back(std::make_unique<DrippingPeer>("peer", source, port_));
    ASSERT_TRUE(PollUntil([] { return sAdmitted.load() == 3; }, 30));
    // The rate holds a head only after its grace from its place, and only while another
    // connection waits: once the last dripper's grace has run out, all three are past the
    // rate in the pass that finds the fetch waiting, and so all three are cut there. A
    // dripper still in its grace would keep its place once the fetch had taken another's.
    if (c.rate != 0)
      std::this_thread::sleep_for(
          std::chrono::microseconds(ReadingHTTPConnection::kRateGrace.Microseconds()) +
          std::chrono::milliseconds(200));
    EXPECT_EQ(FetchAsPeerFrom("registrar-peer", "127.0.0.4", Url("/f")), "200 5000");
    for (std::size_t i = 0; i < drippers.size(); ++i) {
      ASSERT_TRUE(PollUntil([&] { return drippers[i]->ClosedNow(); }, 15)) << "dripper " << i;
      EXPECT_LT(drippers[i]->Life(), c.longest) << "dripper " << i;
      EXPECT_GT(drippers[i]->Life(), c.shortest) << "dripper " << i;
    }
    EXPECT_TRUE(log_.Has(std::string("D Closing HTTP connection on 127.0.0.1: ") + c.line));
    Stop();
  }
  DeadlineFileServer::capped = true;
  DeadlineFileServer::minRate = 0;
}

TEST_F(FileServer, OnePeerHoldsNoMoreThanItsShareOfThePlaces) {
  ::signal(SIGPIPE, SIG_IGN);
  // Five places, one of them a certificate's share. Six peers of one certificate and one
  // address dripping their request lines: one takes the place; the others go through their
  // handshakes one at a time and wait, unread, as does the certificate from a third
  // address; a peer of another certificate is served at once, from the drippers' address
  // as from its own; each time the place comes free, the oldest waiting one takes it.
  config_.MaxConnections = 5;
  DeadlineFileServer::headDeadlineMs = 60000;  // no cut within the test
  DeadlineFileServer::capped = true;
  sAdmitted = sParked = 0;
  Start<DeadlineFileServer>();
  EXPECT_EQ(server_->PlacesPerPeer(), 1u);
  std::vector<std::unique_ptr<DrippingPeer>> drippers;
  drippers.push_back(std::make_unique<DrippingPeer>("peer", "127.0.0.1", port_));
  ASSERT_TRUE(PollUntil([] { return sAdmitted.load() == 1; }, 30));
  for (int i = 0; i < 5; ++i)
    drippers.push_back(std::make_unique<DrippingPeer>("peer", "127.0.0.1", port_));
  const auto allShaken = [&] {
    for (const auto& d : drippers)
      if (!d->Shaken())
        return false;
    return true;
  };
  ASSERT_TRUE(PollUntil([&] { return allShaken() && sParked.load() == 5; }, 30))
      << sParked.load() << " parked";
  EXPECT_EQ(sAdmitted.load(), 1u);
  drippers.push_back(std::make_unique<DrippingPeer>("peer", "127.0.0.3", port_));
  ASSERT_TRUE(PollUntil([&] { return drippers.back()->Shaken() && sParked.load() == 6; }, 30))
      << sParked.load() << " parked";
  EXPECT_TRUE(log_.Has("waits: its certificate holds 1 places"));
  EXPECT_EQ(FetchAsPeerFrom("registrar-peer", "127.0.0.1", Url("/f")), "200 5000");
  EXPECT_EQ(FetchAsPeerFrom("registrar-peer", "127.0.0.2", Url("/f")), "200 5000");
  for (const auto& d : drippers) {
    EXPECT_FALSE(d->ClosedNow());
    d->Finish();
  }
  // The waiting ones, oldest first: each answered once the one before it has left.
  for (std::size_t i = 0; i + 1 < drippers.size(); ++i) {
    SCOPED_TRACE(i);
    drippers[i]->Leave();
    ASSERT_TRUE(PollUntil([&] { return drippers[i + 1]->Answered(); }, 15));
    for (std::size_t j = i + 2; j < drippers.size(); ++j)
      EXPECT_FALSE(drippers[j]->Answered()) << "dripper " << j;
  }
  EXPECT_EQ(sAdmitted.load(), 1u);
  Stop();  // ends the drippers too
}

// A peer with an agent certificate that asks for a file and reads none of it until told:
// its transfer holds its place meanwhile.
class StalledTransfer {
 public:
  StalledTransfer(const std::string& certificate, const char* source, std::uint16_t port,
                  const std::string& path) {
    // A small window: the server's writes stall after a few hundred kilobytes.
    fd_ = ConnectFrom(source, port, 4096);
    const PeerCertificates& p = PeerCertificates::The();
    context_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_use_certificate_file(context_, p.File(certificate + ".pem").c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(context_, p.File(certificate + ".key").c_str(), SSL_FILETYPE_PEM);
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, fd_);
    const timeval patience{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
    if (SSL_connect(ssl_) != 1 ||
        SSL_write(ssl_, request.data(), static_cast<int>(request.size())) <= 0)
      throw std::runtime_error("TLS request");
  }
  ~StalledTransfer() {
    SSL_free(ssl_);
    SSL_CTX_free(context_);
    ::close(fd_);
  }
  // Reads until at least `bytes` came (or the server closed), then closes: the bytes read.
  std::size_t ReadAndLeave(std::size_t bytes) {
    std::size_t got = 0;
    char buffer[65536];
    for (int n; got < bytes && (n = SSL_read(ssl_, buffer, sizeof buffer)) > 0;)
      got += std::size_t(n);
    ::shutdown(fd_, SHUT_RDWR);
    return got;
  }

 private:
  int fd_ = -1;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
};

TEST_F(FileServer, APeersConnectionWaitsForItsPlaceBeyondTheReadTimeOut) {
  ::signal(SIGPIPE, SIG_IGN);
  // The peer's one place is taken by a transfer that lasts longer than the read time-out;
  // its next connection waits for the place, past the read time-out of its accept, and is
  // served once the transfer has ended.
  config_.MaxConnections = 5;
  config_.ReadTimeOut = TimeInterval::Second() * 2;
  DeadlineFileServer::headDeadlineMs = 60000;
  DeadlineFileServer::capped = true;
  const std::size_t size = 16u << 20;
  WriteFile(root_.File("big"), std::string(size, 'b'));
  sAdmitted = sParked = 0;
  Start<DeadlineFileServer>();
  StalledTransfer transfer("peer", "127.0.0.1", port_, "/big");
  ASSERT_TRUE(PollUntil([] { return sAdmitted.load() == 1; }, 30));
  std::atomic<bool> done{false};
  std::string got;
  std::thread next([&] {
    got = FetchAsPeerFrom("peer", "127.0.0.1", Url("/f"), 30);
    done = true;
  });
  EXPECT_TRUE(PollUntil([] { return sParked.load() == 1; }, 30));
  // Twice the read time-out: the connection still waits.
  EXPECT_FALSE(PollUntil([&] { return done.load(); }, 4));
  EXPECT_GE(transfer.ReadAndLeave(size), size);
  next.join();
  EXPECT_EQ(got, "200 5000");
}

TEST_F(FileServer, AParkedConnectionWaitsByALimitOfItsOwnAndItsClosingIsLogged) {
  ::signal(SIGPIPE, SIG_IGN);
  // One place a certificate, held by a dripping peer. A connection of its address that sends
  // nothing waits before its handshake (no trial is made for a client that does not talk);
  // the peer's certificate, from its address as from another, waits after its handshake.
  // Each waits three seconds, the limit of a parked connection here (the read time-out
  // stays at its minute), and is closed, logged.
  config_.MaxConnections = 5;
  DeadlineFileServer::headDeadlineMs = 60000;
  DeadlineFileServer::parkedWaitMs = 3000;
  DeadlineFileServer::capped = true;
  sAdmitted = sParked = 0;
  Start<DeadlineFileServer>();
  DrippingPeer holder("peer", "127.0.0.1", port_);
  ASSERT_TRUE(PollUntil([] { return sAdmitted.load() == 1; }, 30));
  const auto since = [](std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  {
    const auto start = std::chrono::steady_clock::now();
    const int silent = ConnectFrom("127.0.0.1", port_);
    pollfd p{silent, POLLIN, 0};
    char byte;
    const bool closed = ::poll(&p, 1, 30000) == 1 && ::recv(silent, &byte, 1, 0) <= 0;
    const double waited = since(start);
    ::close(silent);
    EXPECT_TRUE(closed);
    EXPECT_GE(waited, 3.0);
    EXPECT_LT(waited, 20.0);
  }
  for (const char* source : {"127.0.0.1", "127.0.0.3"}) {
    SCOPED_TRACE(source);
    const auto start = std::chrono::steady_clock::now();
    DrippingPeer waiting("peer", source, port_);
    ASSERT_TRUE(PollUntil([&] { return waiting.ClosedNow(); }, 30));
    const double waited = since(start);
    EXPECT_GE(waited, 3.0);
    EXPECT_LT(waited, 20.0);
    EXPECT_TRUE(waiting.Shaken());
  }
  EXPECT_TRUE(
      log_.Has("D Closing HTTP connection on 127.0.0.1: no place for its address within 3 s"));
  EXPECT_TRUE(
      log_.Has("D Closing HTTP connection on 127.0.0.1: no place for its certificate within 3 s"));
  EXPECT_TRUE(
      log_.Has("D Closing HTTP connection on 127.0.0.3: no place for its certificate within 3 s"));
  EXPECT_FALSE(holder.ClosedNow());
  Stop();
  DeadlineFileServer::parkedWaitMs = HTTPServer::kParkedWait.Microseconds() / 1000;
}

TEST_F(FileServer, OnASmallServerAPeerStillHoldsOnePlaceAtMost) {
  ::signal(SIGPIPE, SIG_IGN);
  // Below five places a peer's share rounds to none; it stays one place: the peer's
  // further connections wait unread, and another peer is served beside it.
  DeadlineFileServer::headDeadlineMs = 60000;  // no cut within the test
  DeadlineFileServer::capped = true;
  for (std::uint32_t places : {2u, 3u, 4u}) {
    SCOPED_TRACE(places);
    config_.MaxConnections = places;
    sAdmitted = sParked = 0;
    Start<DeadlineFileServer>();
    std::vector<std::unique_ptr<DrippingPeer>> drippers;
    drippers.push_back(std::make_unique<DrippingPeer>("peer", "127.0.0.1", port_));
    ASSERT_TRUE(PollUntil([] { return sAdmitted.load() == 1; }, 30));
    for (std::uint32_t i = 1; i < places; ++i)
      drippers.push_back(std::make_unique<DrippingPeer>("peer", "127.0.0.1", port_));
    ASSERT_TRUE(PollUntil([&] { return sParked.load() == places - 1; }, 30))
        << sParked.load() << " parked, " << sAdmitted.load() << " admitted";
    EXPECT_EQ(sAdmitted.load(), 1u);
    EXPECT_EQ(FetchAsPeerFrom("registrar-peer", "127.0.0.2", Url("/f")), "200 5000");
    Stop();  // ends the drippers too
  }
}

std::atomic<std::uint32_t> sReleases{0};
std::atomic<std::uint32_t> sHeld{0};

class ReleasingFileServer : public ClientHttpServer {
 public:
  using ClientHttpServer::ClientHttpServer;
  void OnPumpingSockets() override {
    sReleases = MemoryReleaseCount();
    sHeld = TotalConnectionCount();
  }
};

TEST_F(FileServer, MemoryIsGivenBackOnceAFloodHasGone) {
  ::signal(SIGPIPE, SIG_IGN);
  sReleases = sHeld = 0;
  Start<ReleasingFileServer>();
  // Clients refused for want of a certificate, a few at a time, until as many have come as
  // make a flood; the memory is given back once, when the last of them has gone, and not
  // while fewer have come.
  const std::uint32_t flood = HTTPServer::kReleaseAfterConnections;
  for (std::uint32_t come = 0; come < flood; come += 16) {
    std::vector<std::unique_ptr<HoldingClient>> some;
    for (std::uint32_t i = 0; i < 16; ++i)
      some.push_back(std::make_unique<HoldingClient>(Hold::kSlowHeaderLine, port_, 0.2));
    ASSERT_TRUE(PollUntil([] { return sHeld.load() >= 16; }, 30));
    EXPECT_EQ(sReleases.load(), 0u);
  }
  EXPECT_TRUE(PollUntil([this] { return server_->MemoryReleaseCount() == 1; }, 30));
  EXPECT_TRUE(log_.Has("giving their memory back"));
  // Peers after the flood, one at a time, far fewer than make another: each leaves nothing
  // held behind, and the memory is not given back again.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(FetchAsPeer(Url("/f")), "200 5000") << "fetch " << i;
  EXPECT_EQ(server_->MemoryReleaseCount(), 1u);
}

}  // namespace

}  // namespace orv::fileserver
