// The threaded client's TLS against openssl s_server on loopback, with certificates made
// by `openssl ca` (testing/net/make_tls_fixtures.sh): the kinds of certificate check, the
// protocol settings, the server name, and a client certificate the server asks for.
#include "net/http/threaded_tls.h"

#include <memory>
#include <string>
#include <vector>

#include "trust/crypto/certificate_files.h"
#include "trust/crypto/x509_store.h"
#include "foundation/files/url.h"
#include "net/fileserver/peer_admission.h"
#include "net/http/authentication_handler.h"
#include "net/http/header_handler.h"
#include "net/http/request_entry_points.h"
#include "net/http/stop_test.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/net/loopback_peers.h"
#include "testing/net/peer_certificates.h"
#include "trust/credentials/client_authentication.h"
#include "trust/signatures/revocation_store.h"
#include "trust/signatures/verified_chain.h"

namespace orv::http {

using namespace orv::credentials;
using namespace orv::crypto;
using namespace orv::signatures;

using namespace orv::fileserver;
using namespace orv::base;
using namespace orv::files;

namespace {

// The lines of the threaded client's log, which the program sends to the client log.
std::vector<std::string>& LoggedLines() {
  // A function-local static, because the log hook is a plain function pointer and RecordLine has
  // no object to write to; SetUp empties it so that a test sees its own lines only.
  static std::vector<std::string> lines;
  return lines;
}
void RecordLine(const UStringRef<UTF8>& line) {
  LoggedLines().push_back(StringOf(line));
}

// Each test starts an s_server on loopback with one fixture certificate, sets auth_ and handler_
// to choose the kind of certificate check, and fetches hello.txt from it. The certificates are
// made once for the suite; the output folder, credentials and handler are new for each test.
class ThreadedTls : public ::testing::Test {
 protected:
  // Without the openssl tool fixtures_ stays null, so nothing may use Tls() or Serve() before
  // SetUp has asked for the tool.
  static void SetUpTestSuite() {
    if (FirstMissingTool({"openssl"}).empty()) {
      fixtures_ = new TempFolder;
      MakeTlsFixtures(fixtures_->File("tls"));
      WriteFile(fixtures_->File("hello.txt"), "hello over tls\n");
    }
  }
  static void TearDownTestSuite() {
    delete fixtures_;
    fixtures_ = nullptr;
  }
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    // Cleared before the recorder is installed, so a test may compare the whole list and not just
    // search it.
    LoggedLines().clear();
    SetThreadedHttpLog(&RecordLine);
  }
  // The tunnel file and the log hook belong to the process, not to the fixture: left set, they
  // would change the kind of check that later tests get.
  void TearDown() override {
    OverrideHttps(FileLocation());
    SetThreadedHttpLog(nullptr);
  }

  static std::string Tls(const std::string& name) { return fixtures_->File("tls/" + name); }

  // s_server with the named certificate (NAME.pem, NAME.key) and further options.
  std::unique_ptr<TlsServerPeer> Serve(const std::string& name,
                                       const std::vector<std::string>& options = {}) {
    // The folder served is the fixtures' root, where hello.txt lies; the certificates are one
    // level down, in "tls".
    return std::make_unique<TlsServerPeer>(fixtures_->Path(), Tls(name + ".pem"),
                                           Tls(name + ".key"), options);
  }
  // GET https://HOST:port/hello.txt into "out".
  HttpResult Fetch(std::uint16_t port, const std::string& host = "localhost",
                   const DownloadTrust* trust = nullptr) {
    const std::string url = "https://" + host + ":" + std::to_string(port) + "/hello.txt";
    // The request takes auth_ and handler_ as they stand at the call, so a test sets them first. A
    // null trust means no DownloadTrust is passed at all.
    return GetHttpWithProgress(URL(TextRef(url)), auth_, LocationAt(dir_.File("out")), handler_,
                               &status_, TimeInterval::Second() * 30, nullptr, stop_, trust);
  }
  std::string Out() const { return ReadFile(dir_.File("out")); }
  // The store holds just the one named certificate, so a chain verifies only if it leads to that
  // one.
  static AutoX509_STORE StoreOf(const std::string& name) {
    AutoX509_STORE store = NewX509_STORE();
    AddToX509_STORE(store.Get(), ReadX509File(LocationAt(Tls(name + ".pem"))).Get());
    return store;
  }

  static TempFolder* fixtures_;
  TempFolder dir_;
  AuthenticationHandler auth_;
  ReplaceRequestHeaderHandler handler_;
  GetStopFunctor stop_;
  // Starts at a value no HTTP answer has, so a 200 must come from the request itself.
  int status_ = -1;
};

TempFolder* ThreadedTls::fixtures_ = nullptr;

TEST_F(ThreadedTls, WithoutChecksTheConnectionIsEncryptedButTheServerNotVerified) {
  // An expired certificate, since a verifying client would refuse it: with no download action,
  // tunnel file or credentials set, completing shows that nothing was checked.
  auto server = Serve("server-expired");
  ASSERT_EQ(Fetch(server->Port()), HttpResult::Completed);
  EXPECT_EQ(status_, 200);
  EXPECT_EQ(Out(), "hello over tls\n");
}

TEST_F(ThreadedTls, DownloadsTrustTheirOwnAuthorityFileAndCheckTheName) {
  // Turns the requests into downloads named by an action; without it the refusals below would
  // complete, as in the test before.
  handler_.downloadAction = true;
  // Each refused case differs from "valid-by-name" in one thing: the dates, the name, or the
  // authority. "untrusted-allowed" combines an expired certificate with the wrong authority, so it
  // can complete only if the check is skipped altogether.
  struct Case {
    const char* name;
    const char* certificate;
    const char* host;
    const char* authority;  // "": no DownloadTrust at all
    bool allowUntrusted;
    bool succeeds;
  } cases[] = {
      {"valid-by-name", "server", "localhost", "ca-bundle", false, true},
      {"valid-by-address", "server", "127.0.0.1", "ca-bundle", false, true},
      {"expired", "server-expired", "localhost", "ca-bundle", false, false},
      {"not-yet-valid", "server-future", "localhost", "ca-bundle", false, false},
      {"another-site", "server-other", "localhost", "ca-bundle", false, false},
      {"untrusted-authority", "server", "localhost", "other-ca", false, false},
      {"no-authority-file", "server", "localhost", "", false, false},
      {"untrusted-allowed", "server-expired", "localhost", "other-ca", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = Serve(c.certificate);
    DownloadTrust trust;
    if (*c.authority)
      trust.caCertPath = LocationAt(Tls(std::string(c.authority) + ".pem"));
    trust.allowUntrustedSites = c.allowUntrusted;
    // The trust is passed when the case names an authority or allows untrusted sites.
    // "no-authority-file" does neither, so it passes null, which must still be checked and
    // refused, not taken as "no check".
    const HttpResult result =
        Fetch(server->Port(), c.host, *c.authority || c.allowUntrusted ? &trust : nullptr);
    if (c.succeeds) {
      EXPECT_EQ(result, HttpResult::Completed);
      EXPECT_EQ(Out(), "hello over tls\n");
    } else {
      // The refusal comes during the handshake, before any HTTP answer, so there is no status or
      // content to look at.
      EXPECT_EQ(result, HttpResult::TlsHandshakeProtocolError);
    }
  }
}

TEST_F(ThreadedTls, TheTransfersTrustIsHeldUntilTheTransferEnds) {
  handler_.downloadAction = true;
  auto server = Serve("server");
  DownloadTrust trust;
  trust.caCertPath = LocationAt(Tls("ca-bundle.pem"));
  // The number is of no interest; only the ownership count is watched.
  auto held = std::make_shared<int>(1);
  trust.hold = held;
  std::weak_ptr<int> watch = held;
  // From here trust.hold, and the copies made of it, are the only owners, so the weak pointer
  // expires when the last of them goes.
  held.reset();
  ASSERT_EQ(Fetch(server->Port(), "localhost", &trust), HttpResult::Completed);
  // Drops the test's own share; what remains after this could only be the request's.
  trust.hold.reset();
  // The worker let go of its copy when it ended.
  EXPECT_TRUE(PollUntil([&] { return watch.expired(); }));
}

TEST_F(ThreadedTls, TheTunnelCertificateAcceptsAnExpiredServerOnly) {
  // The handler's downloadAction stays false, so these requests are checked as tunnel ones,
  // against ca.pem.
  OverrideHttps(LocationAt(Tls("ca.pem")));
  // Comparing the whole vector also proves that the line was logged exactly once.
  EXPECT_EQ(LoggedLines(),
            std::vector<std::string>{"TunnelCertificate setting active (" + Tls("ca.pem") + ")"});
  // The expired and the not-yet-valid certificate show that only the first time error is forgiven,
  // not the validity dates as a whole.
  struct Case {
    const char* certificate;
    HttpResult result;
  } cases[] = {{"server", HttpResult::Completed},
               {"server-expired", HttpResult::Completed},
               {"server-future", HttpResult::TlsHandshakeProtocolError}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.certificate);
    auto server = Serve(c.certificate);
    EXPECT_EQ(Fetch(server->Port()), c.result);
  }
}

TEST_F(ThreadedTls, RelayCertificateChecks) {
  // "server" under "ca" is the telling case: its chain verifies, yet it is refused, because a
  // required relay certificate must also be a server-signing one. The first case has no store and
  // another site's certificate, and passes only because verification is not required.
  struct Case {
    const char* name;
    const char* certificate;
    const char* store;  // "": none
    bool required;
    HttpResult result;
  } cases[] = {
      {"not-required-accepts-any", "server-other", "", false, HttpResult::Completed},
      {"signing-certificate-proves-itself", "server-signing", "ca", true, HttpResult::Completed},
      {"other-certificate-does-not", "server", "ca", true, HttpResult::TlsHandshakeProtocolError},
      {"signing-certificate-of-another-root", "server-signing", "other-ca", true,
       HttpResult::TlsHandshakeProtocolError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = Serve(c.certificate);
    ClientAuthenticationCredentials credentials;
    credentials.useTls = true;
    credentials.verifyRelay = true;
    credentials.requireVerifiedRelay = c.required;
    // For "" the store is left unset, which differs from an empty store.
    if (*c.store)
      credentials.trustedStore = StoreOf(c.store);
    auth_.credentials = credentials;
    EXPECT_EQ(Fetch(server->Port()), c.result);
  }
}

// A peer agent's file server presents that agent's client certificate: in a fetch from a
// peer it must be one under the trusted store, valid now; the relay check stays as it was.
TEST_F(ThreadedTls, PeerAgentCertificateChecks) {
  // The same "client" certificate under the same "ca" passes as a peer and fails as a relay, so
  // the two rules cannot be swapped unnoticed. "server" as a peer chains to the store but lacks
  // the SSL client purpose. "other-ca" is served as its own certificate to play the self-signed
  // peer.
  struct Case {
    const char* name;
    const char* certificate;
    const char* store;  // "": none
    bool peer;
    HttpResult result;
  } cases[] = {
      {"peer-certificate-under-the-deployment", "client", "ca", true, HttpResult::Completed},
      {"peer-certificate-of-another-deployment", "client", "other-ca", true,
       HttpResult::TlsHandshakeProtocolError},
      {"expired-peer-certificate", "client-expired", "ca", true,
       HttpResult::TlsHandshakeProtocolError},
      {"self-signed-certificate", "other-ca", "ca", true, HttpResult::TlsHandshakeProtocolError},
      {"server-purpose-certificate", "server", "ca", true, HttpResult::TlsHandshakeProtocolError},
      {"peer-without-a-trusted-store", "client", "", true, HttpResult::TlsHandshakeProtocolError},
      {"relay-refuses-a-client-certificate", "client", "ca", false,
       HttpResult::TlsHandshakeProtocolError},
      {"relay-still-accepts-its-signing-certificate", "server-signing", "ca", false,
       HttpResult::Completed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = Serve(c.certificate);
    ClientAuthenticationCredentials credentials;
    credentials.useTls = true;
    credentials.verifyRelay = true;
    credentials.requireVerifiedRelay = true;
    // The only field that separates the peer cases from the relay ones; verification is required
    // in both.
    credentials.serverIsPeerAgent = c.peer;
    if (*c.store)
      credentials.trustedStore = StoreOf(c.store);
    auth_.credentials = credentials;
    EXPECT_EQ(Fetch(server->Port()), c.result);
    if (c.result == HttpResult::Completed) {
      EXPECT_EQ(Out(), "hello over tls\n");
    }
  }
}

// Leaves the process's revocation store empty and the computers' check uninstalled.
struct RevocationsCleared {
  // Clears on entry as well, since the store is shared by the process and an earlier test may have
  // filled it.
  RevocationsCleared() { X509RevocationStore::The().Clear(); }
  ~RevocationsCleared() {
    X509RevocationStore::The().Clear();
    SetComputerRevocationCheck(nullptr);
  }
};

// Peer agents of the example deployment: one revoked by the site's list of revoked
// computers, one through an operator's carrier list (the installed check of computers),
// both held as the agent holds them. The same peers pass while no list is held.
TEST_F(ThreadedTls, ARevokedPeerAgentIsRefused) {
  const PeerCertificates& p = PeerCertificates::The();
  const ExampleDeployment& d = ExampleDeployment::The();
  RevocationsCleared cleared;
  // "revoked-peer" is refused with or without the installed check, as the held list names it
  // directly. "indirect-peer" is refused only with the check and completes without it, which
  // proves that the check is what finds it.
  struct Case {
    const char* name;
    const char* peer;
    bool listsHeld;
    bool checkInstalled;
    HttpResult result;
  } cases[] = {
      {"peer", "peer", true, true, HttpResult::Completed},
      {"registrar-peer", "registrar-peer", true, true, HttpResult::Completed},
      {"revoked-peer-nothing-held", "revoked-peer", false, true, HttpResult::Completed},
      {"indirect-peer-nothing-held", "indirect-peer", false, true, HttpResult::Completed},
      {"revoked-peer-by-computers-revoked", "revoked-peer", true, true,
       HttpResult::TlsHandshakeProtocolError},
      {"revoked-peer-without-the-check", "revoked-peer", true, false,
       HttpResult::TlsHandshakeProtocolError},
      {"indirect-peer-by-a-carried-list", "indirect-peer", true, true,
       HttpResult::TlsHandshakeProtocolError},
      {"indirect-peer-without-the-check", "indirect-peer", true, false, HttpResult::Completed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lists stay in the process's store from one case to the next: the third case holds nothing
    // but follows two that stored lists.
    X509RevocationStore::The().Clear();
    if (c.listsHeld)
      StorePeerRevocations();
    // Null uninstalls the check, so each case sets it again either way.
    SetComputerRevocationCheck(c.checkInstalled ? &IsComputerIndirectlyRevoked : nullptr);
    const std::string peer = c.peer;
    // Built directly because Serve() looks for names in the suite's own "tls" folder, and these
    // certificates come from the example deployment.
    TlsServerPeer server(fixtures_->Path(), p.File(peer + ".pem"), p.File(peer + ".key"), {});
    ClientAuthenticationCredentials credentials;
    credentials.useTls = true;
    credentials.verifyRelay = true;
    credentials.requireVerifiedRelay = true;
    credentials.serverIsPeerAgent = true;
    // The agent's store: the site's root, registrar and owner, time errors forgiven.
    credentials.trustedStore = NewX509_STORE();
    for (const char* name : {"root", "registrar", "owner"})
      AddToX509_STORE(credentials.trustedStore.Get(), d.Certificate(name).Get());
    X509_STORE_set_verify_cb(credentials.trustedStore.Get(), IgnoreTimeErrorsWhenVerifying);
    auth_.credentials = credentials;
    EXPECT_EQ(Fetch(server.Port()), c.result);
    if (c.result == HttpResult::Completed) {
      EXPECT_EQ(Out(), "hello over tls\n");
    }
  }
}

TEST_F(ThreadedTls, PresentsTheClientCertificateTheServerAsksFor) {
  // With the capital "-Verify" s_server insists on a client certificate; the lower-case option
  // would let a client without one through. The number is the chain depth allowed.
  const std::vector<std::string> askForCertificate{"-Verify", "1", "-CAfile", Tls("ca.pem")};
  {
    auto server = Serve("server", askForCertificate);
    ClientAuthenticationCredentials credentials;
    credentials.useTls = true;
    credentials.verifyRelay = true;
    credentials.certificate = ReadX509File(LocationAt(Tls("client.pem")));
    // The key must be the one belonging to the certificate above, or the client could not prove
    // that it owns it.
    credentials.privateKey =
        ClientAuthentication::ReadClientPrivateKey(LocationAt(Tls("client.key")));
    credentials.caCertificate = ReadX509File(LocationAt(Tls("ca.pem")));
    auth_.credentials = credentials;
    EXPECT_EQ(Fetch(server->Port()), HttpResult::Completed);
    EXPECT_EQ(Out(), "hello over tls\n");
  }
  {
    auto server = Serve("server", askForCertificate);
    // Default credentials carry no certificate, against a server started with the same options, so
    // the certificate is what made the first fetch succeed.
    auth_.credentials = ClientAuthenticationCredentials();
    // Only "not completed" is asked: under TLS 1.3 the client can finish its side of the handshake
    // before the server rejects the missing certificate, so the error may surface later.
    EXPECT_NE(Fetch(server->Port()), HttpResult::Completed);
  }
}

TEST_F(ThreadedTls, RequiringTls12StillReachesATls12Server) {
  auth_.requireTls12 = true;
  // Each option limits the server to that one version, so both must be left enabled by
  // requireTls12.
  for (const char* version : {"-tls1_2", "-tls1_3"}) {
    SCOPED_TRACE(version);
    auto server = Serve("server", {version});
    EXPECT_EQ(Fetch(server->Port()), HttpResult::Completed);
  }
}

TEST_F(ThreadedTls, SendsTheServerName) {
  // The server answers the name "localhost" with the certificate for it, anything else
  // with the certificate of another site.
  handler_.downloadAction = true;
  // The default certificate is the one that "another-site" above shows being refused for
  // "localhost". The fetch can therefore complete only if the client sent the name and the server
  // switched to the second certificate.
  auto server = Serve("server-other", {"-servername", "localhost", "-cert2", Tls("server.pem"),
                                       "-key2", Tls("server.key")});
  DownloadTrust trust;
  trust.caCertPath = LocationAt(Tls("ca-bundle.pem"));
  EXPECT_EQ(Fetch(server->Port(), "localhost", &trust), HttpResult::Completed);
}

}  // namespace

}  // namespace orv::http
