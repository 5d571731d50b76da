/*
 * Runs DirectTlsSession handshakes on loopback against real `openssl s_server` processes and
 * compares who is accepted, what is sent and which error text results. Certificates issues one
 * shared set of keys and certificates, TlsPeer starts a server for a single connection, and the
 * Handshake helper joins the two and returns an Outcome that the table-driven tests compare row by
 * row. The tunnel certificate file, the revocation store and the computer revocation check are
 * process-wide, so the tests that set them must also put them back. The remaining tests call the
 * option, name, index and error functions directly.
 */
#include "net/http/direct_tls.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "trust/crypto/x509_store.h"
#include "net/fileserver/peer_admission.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/net/peer_certificates.h"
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

// A peer that closes first must not end the test process.
const bool sigpipeIgnored = [] {
  // An ignored signal stays ignored across execvp, so the servers that TlsPeer starts ignore it as
  // well.
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

// The certificates of these tests, made once by `openssl req`, `x509` and `ca`.
class Certificates {
 public:
  static const Certificates& The() {
    // The language makes a function-local static once even when several threads arrive together,
    // so the tests that start servers on two threads share one set. The key generation is slow,
    // which is why it is not repeated per test.
    static Certificates instance;
    return instance;
  }
  std::string Path(const std::string& name) const { return folder_.File(name); }

 private:
  Certificates() {
    auto run = [&](const std::string& arguments) { Openssl(arguments); };
    const std::string dir = folder_.Path();
    // The arguments go through a shell (they carry redirections), so each path is quoted.
    auto q = [&](const std::string& name) { return ShellQuote(folder_.File(name)); };
    // Two authorities: the one the tests trust, and a stranger.
    for (const char* ca : {"ca", "stranger"}) {
      // With -nodes the keys are written without a passphrase, so neither the later signing steps
      // nor s_server stops to ask for one.
      run("req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 -subj /CN=" + std::string(ca) +
          "-authority -keyout " + q(std::string(ca) + ".key") + " -out " +
          q(std::string(ca) + ".pem") + " 2>/dev/null");
    }
    // `openssl ca` reads its database and serial file before it issues anything, so both must
    // exist first. The serial is hexadecimal and goes up by one for each certificate: 1000, 1001
    // and so on.
    WriteFile(folder_.File("index.txt"), "");
    WriteFile(folder_.File("serial"), "1000\n");
    WriteFile(folder_.File("ext.cnf"),
              "[server]\nsubjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
              "[client]\nbasicConstraints=CA:FALSE\nextendedKeyUsage=clientAuth\n");
    // unique_subject=no is needed because server, expired and future all carry the subject
    // /CN=localhost in one database. The policy demands nothing but a common name, which is all
    // that these subjects have.
    WriteFile(folder_.File("ca.cnf"),
              "[ca]\ndefault_ca=test\n[test]\ndir=" + dir +
                  "\ndatabase=$dir/index.txt\nserial=$dir/serial\nnew_certs_dir=$dir\n"
                  "certificate=$dir/ca.pem\nprivate_key=$dir/ca.key\ndefault_md=sha256\n"
                  "policy=any\nunique_subject=no\ncopy_extensions=none\n"
                  "[any]\ncommonName=supplied\n");
    // Server certificates of the trusted authority: valid, expired, not yet valid; one for
    // the deployment's server signing name.
    struct Issued {
      const char* name;
      const char* subject;
      // Passed to `openssl ca` as they stand: either a lifetime in days or an explicit start and
      // end, which is how a certificate can be expired or not yet valid at the moment it is
      // issued.
      const char* dates;
      // The section of ext.cnf whose extensions the certificate gets.
      const char* extensions;
    };
    const Issued issued[] = {
        {"server", "/CN=localhost", "-days 30", "server"},
        {"expired", "/CN=localhost", "-startdate 20200101000000Z -enddate 20200201000000Z",
         "server"},
        {"future", "/CN=localhost", "-startdate 20991201000000Z -enddate 20991231000000Z",
         "server"},
        {"signing", "/CN=ServerSigningCertificate", "-days 30", "server"},
        {"client", "/CN=ComputerID:1234", "-days 30", "client"},
        {"client-expired", "/CN=ComputerID:1235",
         "-startdate 20200101000000Z -enddate 20200201000000Z", "client"},
    };
    for (const Issued& issue : issued) {
      const std::string n = issue.name;
      run("req -new -newkey rsa:2048 -nodes -subj " + ShellQuote(issue.subject) + " -keyout " +
          q(n + ".key") + " -out " + q(n + ".csr") + " 2>/dev/null");
      run("ca -batch -notext -config " + q("ca.cnf") + " -extfile " + q("ext.cnf") +
          " -extensions " + issue.extensions + " " + issue.dates + " -in " + q(n + ".csr") +
          " -out " + q(n + ".pem") + " 2>/dev/null");
    }
    // A self-signed server, and one of the stranger.
    run("req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=localhost -addext "
        "subjectAltName=DNS:localhost -keyout " +
        q("self.key") + " -out " + q("self.pem") + " 2>/dev/null");
    // Same subject and same extensions as "server", but signed by the stranger. The authority is
    // the difference that matters, so a refusal of this certificate is not a matter of its name.
    run("req -new -newkey rsa:2048 -nodes -subj /CN=localhost -keyout " + q("strange.key") +
        " -out " + q("strange.csr") + " 2>/dev/null");
    run("x509 -req -in " + q("strange.csr") + " -CA " + q("stranger.pem") + " -CAkey " +
        q("stranger.key") + " -set_serial 77 -days 30 -extfile " + q("ext.cnf") +
        " -extensions server -out " + q("strange.pem") + " 2>/dev/null");
    WriteFile(folder_.File("empty.pem"), "");
  }
  OpensslFolder folder_;
};

// `openssl s_server` for one connection on a loopback port of its choosing.
class TlsPeer {
 public:
  explicit TlsPeer(const std::vector<std::string>& arguments) {
    output_ = folder_.File("out.txt");
    // The file must exist before the fork: the loop below may read it before the child has opened
    // it.
    WriteFile(output_, "");
    int input[2];
    // Close-on-exec is set together with the creation of the pipe because two peers may be started
    // on two threads at once. A server that inherited the other's write end would keep that pipe
    // open, and closing it in Finish would no longer give the other server an end of input.
    if (pipe2(input, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    // Port 0 lets the system pick a free port, so servers running side by side do not collide.
    // With -naccept 1 the server ends after its one connection, which Finish waits for.
    std::vector<std::string> all = {"openssl",     "s_server", "-accept",
                                    "127.0.0.1:0", "-naccept", "1"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    pid_ = fork();
    if (pid_ == 0) {
      // dup2 clears close-on-exec on the copy, so descriptor 0 survives the exec while both
      // original pipe ends are closed by it.
      dup2(input[0], 0);
      int out = open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(out, 2);
      std::vector<char*> argv;
      // argv points into the strings of `all`, which must not change between here and execvp. The
      // list has to end with a null pointer.
      for (std::string& a : all)
        argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp("openssl", argv.data());
      // Reached only when execvp fails. _exit skips the exit handlers and static destructors
      // copied from the test process, which must run in the parent alone.
      _exit(127);
    }
    close(input[0]);
    // Held open for as long as the server is needed, so that it sees no end of input in the middle
    // of a handshake.
    stdin_ = input[1];
    // Bounded wait for the port it reports.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limit) {
      const std::string text = ReadFile(output_);
      const auto at = text.find("ACCEPT ");
      const auto end = at == std::string::npos ? at : text.find('\n', at);
      if (end != std::string::npos) {
        port_ = std::stoi(text.substr(text.rfind(':', end) + 1));
        return;
      }
      // A server that ended early, for example on an argument it does not know, fails the test at
      // once with its own output instead of using up the whole minute.
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error("s_server ended: " + text);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    throw std::runtime_error("s_server did not report its port");
  }
  ~TlsPeer() {
    close(stdin_);
    // Finish sets pid_ to -1 once it has collected the process, so a process number that may since
    // have been reused is never signalled. Otherwise the server is killed and then waited for,
    // which leaves no zombie.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  int Port() const { return port_; }

  // A connected loopback socket to the peer.
  int Connect() const {
    int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("connect");
    // A server that stops answering makes the client's read fail after 30 seconds, so a stuck
    // handshake becomes a failed one rather than a hung test.
    timeval timeout{30, 0};
    setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return descriptor;
  }

  // What the peer wrote, once it has ended (after its one connection), bounded.
  std::string Finish() {
    // Gives the server its end of input. If it still runs after the minute, the output so far is
    // returned and the destructor kills it.
    close(stdin_);
    stdin_ = -1;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pid_ > 0 && std::chrono::steady_clock::now() < limit) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_)
        pid_ = -1;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ReadFile(output_);
  }

 private:
  TempFolder folder_;
  std::string output_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

// What one exchange showed from both sides: the client's verdict, the text of its Http_err_SSL
// when it failed, and all that the server printed.
struct Outcome {
  bool handshake = false;
  std::string failure;
  std::string peerOutput;
};

// One client handshake against a server made with the arguments; the client then writes
// a line and closes.
Outcome Handshake(const std::vector<std::string>& serverArguments, const DirectTlsFlags& flags,
                  const std::string& host, ClientAuthenticationCredentials& credentials,
                  const ClientDownloadHttpsConf& download) {
  TlsPeer peer(serverArguments);
  Outcome outcome;
  const int descriptor = peer.Connect();
  {
    try {
      // The session ends with the try block, before the descriptor is closed below. Its destructor
      // may still send the closing alert, which needs the open socket.
      DirectTlsSession session(flags);
      session.Handshake(descriptor, TextRef(host), credentials, download);
      // This is the client's view alone. In TLS 1.3 the client finishes before the server has
      // judged the client's certificate, so the tests look in peerOutput to learn whether one
      // arrived.
      outcome.handshake = true;
      SSL_write(session.Connection(), "hello\n", 6);
    } catch (const Http_err_SSL& e) {
      outcome.failure = e.what();
    }
  }
  close(descriptor);
  outcome.peerOutput = peer.Finish();
  return outcome;
}

// The s_server arguments for one of the shared certificates and its key. The extra arguments come
// last.
std::vector<std::string> Server(const std::string& name, std::vector<std::string> extra = {}) {
  const Certificates& c = Certificates::The();
  std::vector<std::string> arguments = {"-cert", c.Path(name + ".pem"), "-key",
                                        c.Path(name + ".key")};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return arguments;
}

// Inside this unnamed namespace the fixture's name hides the namespace orv::http::DirectTls, so a
// test that calls one of the callbacks' functions must qualify it in full.
class DirectTls : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    Certificates::The();
  }
  // ChooseCheck looks at the tunnel file before the credentials. One left installed would replace
  // the client-authentication check, or the lack of a check, in the tests that follow.
  void TearDown() override { HttpOverrideHttps(FileLocation()); }
};

TEST_F(DirectTls, DirectDownloadChecksTheServerAgainstTheBundleOfThatDownload) {
  struct Case {
    const char* id;
    const char* server;
    const char* bundle;  // empty: no bundle
    bool untrusted;
    const char* host;
    bool accepted;
  };
  // Where the download does not allow untrusted sites, the library's own verdict stands, on
  // authority, dates and host name alike. "name-mismatch" differs from "trusted" in the host
  // alone, so its refusal comes from SSL_set1_host. The "-untrusted-allowed" rows pass because
  // ChooseCheck returns before it loads a bundle or sets a name to check.
  const Case cases[] = {
      {"trusted", "server", "ca.pem", false, "localhost", true},
      {"trusted-by-address", "server", "ca.pem", false, "127.0.0.1", true},
      {"other-authority", "strange", "ca.pem", false, "localhost", false},
      {"no-bundle", "server", "", false, "localhost", false},
      {"empty-bundle", "server", "empty.pem", false, "localhost", false},
      {"self-signed", "self", "ca.pem", false, "localhost", false},
      {"self-signed-in-bundle", "self", "self.pem", false, "localhost", true},
      {"self-signed-untrusted-allowed", "self", "", true, "localhost", true},
      {"expired", "expired", "ca.pem", false, "localhost", false},
      {"not-yet-valid", "future", "ca.pem", false, "localhost", false},
      {"expired-untrusted-allowed", "expired", "", true, "localhost", true},
      {"name-mismatch", "server", "ca.pem", false, "files.example.test", false},
  };
  const Certificates& c = Certificates::The();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    ClientAuthenticationCredentials credentials;
    ClientDownloadHttpsConf download;
    if (*k.bundle)
      download.caBundle = LocationAt(c.Path(k.bundle));
    download.allowUntrustedSites = k.untrusted;
    DirectTlsFlags flags;
    flags.directDownload = true;
    Outcome o = Handshake(Server(k.server), flags, k.host, credentials, download);
    EXPECT_EQ(o.handshake, k.accepted) << o.failure << "\n" << o.peerOutput;
    if (!k.accepted) {
      // rfind with start position 0 can match only at the beginning, so this tests a prefix. The
      // colon is part of it because the handshake's error always carries the library's text after
      // the message.
      EXPECT_EQ(o.failure.rfind("SSL failed to complete the handshake: ", 0), 0u) << o.failure;
    }
  }
}

TEST_F(DirectTls, TheDownloadChoiceOfOneThreadDoesNotReachAnother) {
  // Two downloads at once: one allows untrusted sites, the other does not; each keeps its
  // own choice.
  const Certificates& c = Certificates::The();
  // Each thread writes its own Outcome and both are read after the joins, so no lock is needed.
  Outcome strict, lax;
  std::thread a([&] {
    ClientAuthenticationCredentials credentials;
    ClientDownloadHttpsConf download{LocationAt(c.Path("ca.pem")), false};
    DirectTlsFlags flags;
    flags.directDownload = true;
    // Both threads meet the same self-signed certificate. The refusal here and the acceptance in
    // the other thread can differ only through the download settings passed in.
    strict = Handshake(Server("self"), flags, "localhost", credentials, download);
  });
  std::thread b([&] {
    ClientAuthenticationCredentials credentials;
    ClientDownloadHttpsConf download{FileLocation(), true};
    DirectTlsFlags flags;
    flags.directDownload = true;
    lax = Handshake(Server("self"), flags, "localhost", credentials, download);
  });
  a.join();
  b.join();
  EXPECT_FALSE(strict.handshake);
  EXPECT_TRUE(lax.handshake) << lax.failure;
}

TEST_F(DirectTls, ATunnelCertificateFileTrustsItsCertificatesAndForgivesExpiry) {
  struct Case {
    const char* id;
    const char* server;
    bool accepted;
  };
  // verify_tunnel_callback turns one error, an expired certificate, into acceptance.
  // "not-yet-valid" is a different error and an unknown authority another, so for both the
  // library's refusal stands.
  const Case cases[] = {
      {"valid", "server", true},
      {"expired", "expired", true},
      {"not-yet-valid", "future", false},
      {"other-authority", "strange", false},
  };
  HttpOverrideHttps(LocationAt(Certificates::The().Path("ca.pem")));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    ClientAuthenticationCredentials credentials;
    Outcome o = Handshake(Server(k.server), DirectTlsFlags{}, "localhost", credentials, {});
    EXPECT_EQ(o.handshake, k.accepted) << o.failure;
  }
  // Direct downloads keep to their own bundle.
  ClientAuthenticationCredentials credentials;
  // The tunnel file is still installed here. ChooseCheck tests directDownload first, so the
  // expired certificate that passed above is refused although the same ca.pem is trusted.
  DirectTlsFlags direct;
  direct.directDownload = true;
  Outcome o = Handshake(Server("expired"), direct, "localhost", credentials,
                        {LocationAt(Certificates::The().Path("ca.pem")), false});
  EXPECT_FALSE(o.handshake);
}

// No direct download, no tunnel file and credentials that ask for nothing lead ChooseCheck to its
// last line, SSL_VERIFY_NONE.
TEST_F(DirectTls, WithoutAnyCheckAnyServerIsAccepted) {
  ClientAuthenticationCredentials credentials;
  Outcome o = Handshake(Server("strange"), DirectTlsFlags{}, "localhost", credentials, {});
  EXPECT_TRUE(o.handshake) << o.failure;
}

// No certificate check applies with these flags and credentials, so a refusal comes from the
// server's reaction to the name. The host shapes the TLS exchange only: the socket goes to the
// loopback address in every row. For "fe80::1%25lo" IsAddressLiteral cuts at the first percent
// sign, finds the address fe80::1, and no name is sent.
TEST_F(DirectTls, TheServerNameIsTheOriginHost) {
  struct Case {
    const char* id;
    const char* host;
    bool accepted;
  };
  // The peer refuses any other name than "localhost".
  const Case cases[] = {
      {"same-name", "localhost", true},
      {"other-name", "relay.example.test", false},
      {"address-sends-no-name", "127.0.0.1", true},
      {"ipv6-address-sends-no-name", "::1", true},
      {"link-local-address-with-its-zone-sends-no-name", "fe80::1%25lo", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    ClientAuthenticationCredentials credentials;
    const Certificates& c = Certificates::The();
    Outcome o =
        Handshake(Server("server", {"-servername", "localhost", "-servername_fatal", "-cert2",
                                    c.Path("strange.pem"), "-key2", c.Path("strange.key")}),
                  DirectTlsFlags{}, k.host, credentials, {});
    EXPECT_EQ(o.handshake, k.accepted) << o.failure << "\n" << o.peerOutput;
  }
}

TEST_F(DirectTls, ProtocolLimits) {
  struct Case {
    const char* id;
    bool fips, strict, tunnel, require12;
    std::uint64_t options;
  };
  const std::uint64_t ssl3 = SSL_OP_NO_SSLv3, tls10 = SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1;
  const std::uint64_t v2 = SSL_OP_NO_SSLv2;
  // "strict" and "strict-connect" differ in the tunnel flag alone: forcing TLS rules out SSL 3.0
  // except for the proxy CONNECT. "require12-connect" shows that the TLS 1.2 demand has no such
  // exception.
  const Case cases[] = {
      {"none", false, false, false, false, v2},
      {"fips", true, false, false, false, v2 | ssl3},
      {"strict", false, true, false, false, v2 | ssl3},
      {"strict-connect", false, true, true, false, v2},
      {"connect", false, false, true, false, v2},
      {"require12", false, false, false, true, v2 | ssl3 | tls10},
      {"require12-connect", false, false, true, true, v2 | ssl3 | tls10},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    EXPECT_EQ(DirectTlsProtocolOptions(k.fips, k.strict, k.tunnel, k.require12), k.options);
  }
  // The context carries them, and the cipher list.
  DirectTlsFlags flags;
  flags.requireTls12 = true;
  DirectTlsSession session(flags);
  // Options are only ever added by this call, so adding 0 changes nothing and returns the bits now
  // set. The library may set bits of its own, hence the mask in the next check.
  const std::uint64_t set = SSL_CTX_set_options(session.Context(), 0);
  EXPECT_EQ(set & (ssl3 | tls10), ssl3 | tls10);
  // A minimum of 0 means that no explicit lower bound is set, and it passes too. What must not
  // happen is a bound above TLS 1.2.
  EXPECT_EQ(SSL_CTX_get_min_proto_version(session.Context()) <= TLS1_2_VERSION, true);
}

TEST_F(DirectTls, ATls12DemandStillReachesServersOfTls12And13) {
  struct Case {
    const char* id;
    const char* version;
    bool accepted;
  };
  const Case cases[] = {
      {"tls1.2", "-tls1_2", true},
      {"tls1.3", "-tls1_3", true},
      {"tls1.1", "-tls1_1", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    ClientAuthenticationCredentials credentials;
    DirectTlsFlags flags;
    flags.requireTls12 = true;
    // Security level 0 on the server lets it offer TLS 1.1 with the older signatures that version
    // uses. The refusal in the "tls1.1" row then comes from the client's options and not from the
    // server's own limits.
    Outcome o = Handshake(Server("server", {k.version, "-cipher", "DEFAULT@SECLEVEL=0"}), flags,
                          "localhost", credentials, {});
    EXPECT_EQ(o.handshake, k.accepted) << o.failure << "\n" << o.peerOutput;
  }
}

// Credentials of an agent whose client certificate the peer asks for.
ClientAuthenticationCredentials AgentCredentials(bool required) {
  const Certificates& c = Certificates::The();
  ClientAuthenticationCredentials credentials;
  credentials.privateKey = ReadKeyFile(c.Path("client.key"));
  credentials.certificate = ReadCertificateFile(c.Path("client.pem"));
  credentials.caCertificate = ReadCertificateFile(c.Path("ca.pem"));
  // This store belongs to the credentials and is separate from the trust of the SSL context, which
  // stays without any authority in this mode. verify_clientauth_callback builds its chains from
  // it.
  credentials.trustedStore = NewX509_STORE();
  AutoX509 root = ReadCertificateFile(c.Path("ca.pem"));
  AddToX509_STORE(credentials.trustedStore, root.Get());
  credentials.useTls = true;
  // Set in both variants so that ChooseCheck installs the client-authentication callbacks.
  // `required` then decides what an unproven server means: a failed handshake, or one that goes on
  // without the client's certificate.
  credentials.verifyRelay = true;
  credentials.requireVerifiedRelay = required;
  return credentials;
}

TEST_F(DirectTls, ClientAuthenticationSendsTheCertificateOnlyToAServerThatProvedItself) {
  struct Case {
    const char* id;
    const char* server;
    bool required;
    const char* request;  // -verify asks, -Verify insists
    const char* chain;    // -CAfile sends the authority along, -verifyCAfile does not
    bool handshake;
    bool verified;
    bool certificateSent;
  };
  // In "signing-server-alone" the context knows no issuer and the library reports an error, but
  // the chain built from trustedStore overrules it. In "stranger-optional" the verify callback
  // accepts, relayVerified stays false and client_cert_callback answers 0, so no certificate is
  // sent. "ordinary-server-alone" chains to the store as well, yet its certificate is not the
  // signing one, so the library's error stands.
  const Case cases[] = {
      {"signing-server", "signing", true, "-Verify", "-CAfile", true, true, true},
      {"signing-server-alone", "signing", true, "-Verify", "-verifyCAfile", true, true, true},
      {"signing-server-optional", "signing", false, "-verify", "-CAfile", true, true, true},
      {"stranger-optional", "strange", false, "-verify", "-CAfile", true, false, false},
      {"stranger-required", "strange", true, "-verify", "-CAfile", false, false, false},
      {"ordinary-server-required", "server", true, "-verify", "-CAfile", false, false, false},
      {"ordinary-server-alone", "server", true, "-verify", "-verifyCAfile", false, false, false},
  };
  const Certificates& c = Certificates::The();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    ClientAuthenticationCredentials credentials = AgentCredentials(k.required);
    credentials.relayVerified = true;  // from an earlier connection: cleared first
    Outcome o = Handshake(Server(k.server, {k.request, "1", k.chain, c.Path("ca.pem")}),
                          DirectTlsFlags{}, "localhost", credentials, {});
    EXPECT_EQ(o.handshake, k.handshake) << o.failure << "\n" << o.peerOutput;
    // The callbacks reach this very object through the pointer stored on the connection, so the
    // flag can be read here after the session is gone.
    EXPECT_EQ(credentials.relayVerified, k.verified);
    // s_server prints this heading only when it has received a certificate.
    EXPECT_EQ(o.peerOutput.find("Client certificate") != std::string::npos, k.certificateSent)
        << o.peerOutput;
  }
}

// A fetch from a peer agent: its file server presents that agent's own client certificate,
// accepted only when it is under the deployment and valid now; then the agent's certificate
// is sent to the peer that asks for it. Without the peer flag the relay check refuses it.
TEST_F(DirectTls, APeerAgentProvesItselfWithItsClientCertificateUnderTheDeployment) {
  struct Case {
    const char* id;
    const char* server;
    bool peer;
    bool handshake;
  };
  // The two rows with the peer flag off use the ordinary relay check: "client" is under the
  // deployment but is neither the signing certificate nor the client authority, so it proves
  // nothing there. With the flag on, the server's own certificate must pass ProvesPeerAgent, which
  // tests the dates itself before it builds a chain.
  const Case cases[] = {
      {"peer-under-the-deployment", "client", true, true},
      {"peer-expired", "client-expired", true, false},
      {"peer-of-another-authority", "strange", true, false},
      {"peer-self-signed", "self", true, false},
      {"relay-check-refuses-a-client-certificate", "client", false, false},
      {"relay-check-accepts-its-signing-certificate", "signing", false, true},
  };
  const Certificates& c = Certificates::The();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    ClientAuthenticationCredentials credentials = AgentCredentials(true);
    credentials.serverIsPeerAgent = k.peer;
    Outcome o = Handshake(Server(k.server, {"-Verify", "1", "-CAfile", c.Path("ca.pem")}),
                          DirectTlsFlags{}, "localhost", credentials, {});
    EXPECT_EQ(o.handshake, k.handshake) << o.failure << "\n" << o.peerOutput;
    // In this test proof, handshake and the sending of the client's certificate stand or fall
    // together, because authentication is required and the server insists on a certificate.
    EXPECT_EQ(credentials.relayVerified, k.handshake);
    EXPECT_EQ(o.peerOutput.find("Client certificate") != std::string::npos, k.handshake)
        << o.peerOutput;
  }
  {
    SCOPED_TRACE("no-trusted-store");
    ClientAuthenticationCredentials credentials = AgentCredentials(true);
    credentials.serverIsPeerAgent = true;
    // An empty store makes ProvesPeerAgent answer false before it looks at the certificate, which
    // would otherwise qualify.
    credentials.trustedStore = AutoX509_STORE();
    AutoX509 peer = ReadCertificateFile(c.Path("client.pem"));
    // Spelled out from orv:: because plain DirectTls is the fixture here.
    EXPECT_FALSE(orv::http::DirectTls::ProvesPeerAgent(credentials, peer.Get()));
  }
}

// Credentials of an agent of the example deployment fetching from a peer agent: the store
// trusts the site's root, registrar and owner, forgiving time errors as the agent's does.
ClientAuthenticationCredentials DeploymentPeerCredentials() {
  const ExampleDeployment& d = ExampleDeployment::The();
  // No client certificate or key is filled in. The servers used with these credentials are started
  // without -verify, so they never ask for one.
  ClientAuthenticationCredentials credentials;
  credentials.trustedStore = NewX509_STORE();
  for (const char* name : {"root", "registrar", "owner"})
    AddToX509_STORE(credentials.trustedStore, d.Certificate(name).Get());
  // Because this store overlooks time errors, a chain built from it says nothing about whether a
  // peer's certificate is valid now. ProvesPeerAgent compares the dates on its own for that
  // reason.
  X509_STORE_set_verify_cb(credentials.trustedStore, IgnoreTimeErrorsWhenVerifying);
  credentials.useTls = true;
  credentials.verifyRelay = true;
  credentials.requireVerifiedRelay = true;
  credentials.serverIsPeerAgent = true;
  return credentials;
}

// Leaves the process's revocation store empty and the computers' check uninstalled.
struct RevocationsCleared {
  // Clears on entry too, since the store is shared by the process and an earlier test may have
  // filled it.
  RevocationsCleared() { X509RevocationStore::The().Clear(); }
  ~RevocationsCleared() {
    X509RevocationStore::The().Clear();
    SetComputerRevocationCheck(nullptr);
  }
};

// A peer agent revoked by a list the agent holds is refused: directly by the site's list of
// revoked computers, or through an operator's carrier list by the installed check of
// computers. The same peers pass while no list is held.
TEST_F(DirectTls, ARevokedPeerAgentIsRefused) {
  const PeerCertificates& p = PeerCertificates::The();
  RevocationsCleared cleared;
  struct Case {
    const char* id;
    const char* peer;
    bool listsHeld;
    bool checkInstalled;
    bool handshake;
  };
  // Two separate tests can refuse a peer. "revoked-peer" is refused even without the installed
  // check, because IsRevoked finds it in the held lists. "indirect-peer" passes without that check
  // and fails with it, so only the installed check sees the carried list.
  const Case cases[] = {
      {"peer", "peer", true, true, true},
      {"registrar-peer", "registrar-peer", true, true, true},
      {"revoked-peer-nothing-held", "revoked-peer", false, true, true},
      {"indirect-peer-nothing-held", "indirect-peer", false, true, true},
      {"revoked-peer-by-computers-revoked", "revoked-peer", true, true, false},
      {"revoked-peer-without-the-check", "revoked-peer", true, false, false},
      {"indirect-peer-by-a-carried-list", "indirect-peer", true, true, false},
      {"indirect-peer-without-the-check", "indirect-peer", true, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    // Every row starts from an empty store; otherwise the lists held for one row would still count
    // in a later row that expects none.
    X509RevocationStore::The().Clear();
    if (k.listsHeld)
      StorePeerRevocations();
    // Null puts back the default check, under which no computer counts as revoked.
    SetComputerRevocationCheck(k.checkInstalled ? &IsComputerIndirectlyRevoked : nullptr);
    ClientAuthenticationCredentials credentials = DeploymentPeerCredentials();
    const std::string peer = k.peer;
    Outcome o = Handshake({"-cert", p.File(peer + ".pem"), "-key", p.File(peer + ".key")},
                          DirectTlsFlags{}, "localhost", credentials, {});
    EXPECT_EQ(o.handshake, k.handshake) << o.failure << "\n" << o.peerOutput;
    EXPECT_EQ(credentials.relayVerified, k.handshake);
  }
}

TEST_F(DirectTls, TheClientAuthorityNameIsExact) {
  const Certificates& c = Certificates::The();
  Openssl("req -x509 -newkey rsa:2048 -nodes -days 1 -subj " +
          ShellQuote("/CN=Client Certificate Authority") + " -keyout " +
          ShellQuote(c.Path("cca.key")) + " -out " + ShellQuote(c.Path("cca.pem")) +
          " 2>/dev/null");
  // A longer name that begins with the exact one: 30 characters against 28. It would pass if only
  // the first 28 were compared.
  Openssl("req -x509 -newkey rsa:2048 -nodes -days 1 -subj " +
          ShellQuote("/CN=Client Certificate Authority 2") + " -keyout " +
          ShellQuote(c.Path("cca2.key")) + " -out " + ShellQuote(c.Path("cca2.pem")) +
          " 2>/dev/null");
  // The temporary returned by ReadCertificateFile lives until the end of the full expression, so
  // the pointer stays valid during the call.
  EXPECT_TRUE(IsClientCACert(ReadCertificateFile(c.Path("cca.pem"))));
  EXPECT_FALSE(IsClientCACert(ReadCertificateFile(c.Path("cca2.pem"))));
  EXPECT_FALSE(IsClientCACert(ReadCertificateFile(c.Path("ca.pem"))));
  EXPECT_FALSE(IsClientCACert(nullptr));
}

TEST_F(DirectTls, TheDataIndexIsAllocatedOnce) {
  // Sized before the threads start, so each writes its own element and nothing is reallocated. The
  // starting value -2 is neither a valid index nor the -1 with which OpenSSL reports a failed
  // allocation.
  std::vector<int> seen(8, -2);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&seen, i] { seen[i] = GetClientAuthCredDataIndex(); });
  for (std::thread& t : threads)
    t.join();
  for (int index : seen) {
    // An index below 0 would mean that the allocation failed or that a thread never stored its
    // result.
    EXPECT_GE(index, 0);
    EXPECT_EQ(index, seen[0]);
  }
  EXPECT_EQ(GetClientAuthCredDataIndex(), seen[0]);
}

TEST_F(DirectTls, FailureTextsNameTheLibrarysOldestError) {
  // The error queue belongs to the thread and keeps whatever earlier calls left there. The bare
  // message below appears only when the queue is empty.
  ERR_clear_error();
  Http_err_SSL bare = MakeHttpErrSSL(U8("SSL failed to set context"));
  EXPECT_STREQ(bare.what(), "SSL failed to set context");
  EXPECT_EQ(bare.error, 0);
  // Two queued errors: the oldest is named and taken, the newer one stays.
  ERR_raise(ERR_LIB_SSL, SSL_R_NO_CIPHER_MATCH);
  ERR_raise(ERR_LIB_X509, X509_R_CERT_ALREADY_IN_HASH_TABLE);
  // Peeking leaves the error queued, so MakeHttpErrSSL still finds it as the oldest.
  const auto oldest = static_cast<std::int32_t>(ERR_peek_error());
  Http_err_SSL queued = MakeHttpErrSSL(U8("SSL failed to set SNI"));
  EXPECT_EQ(queued.error, oldest);
  EXPECT_EQ(std::string(queued.what()).rfind("SSL failed to set SNI: error:", 0), 0u)
      << queued.what();
  EXPECT_NE(std::string(queued.what()).find("no cipher match"), std::string::npos);
  // Only one error was taken: the X509 one is still queued.
  EXPECT_NE(ERR_peek_error(), 0u);
  ERR_clear_error();
  // The queue is empty now, yet this overload adds the colon and the library's text for error 0.
  // The given code, 5, is kept as it is and not replaced by one from the queue.
  Http_err_SSL coded = MakeHttpErrSSL(5, U8("SSL failed to complete the handshake"));
  EXPECT_EQ(coded.error, 5);
  EXPECT_EQ(std::string(coded.what()).rfind("SSL failed to complete the handshake: ", 0), 0u);
}

}  // namespace

}  // namespace orv::http
