// The manager that runs the agent's file server: a run after a resume, a new run after a
// pause, a busy port waited for and a pause that ends the wait in order, and the checks
// before a run.
#include "net/fileserver/client_http_server_manager.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation/files/storage_path.h"
#include "testing/net/peer_certificates.h"
#include "net/http/socket_capabilities.h"
#include "foundation/settings/option_cache.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/net/loopback_peers.h"
#include "testing/foundation/settings_test_support.h"
#include "testing/trust/masthead_fixtures.h"

using namespace orv::server;
using namespace orv::http;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace orv::fileserver {

namespace {

// Gives each test its own key folder, served folder and recording logger. The agent's server and
// the curl client use the same peer certificate and key.
class Manager : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl", "curl");
    StartCryptoForTests();
    SocketHelpers::InitializeSocketSupport();
    previous_ = HTTPServerLogger::s_logger;
    HTTPServerLogger::s_logger = &log_;
    // Repeated in TearDown, so that option values do not stay cached from one test to the next.
    OptionCache::The().MarkForReload();
    ASSERT_TRUE(SetOptionValueBoolean(BooleanOptionId::ORVClient_Kestrin_Enabled, true));
    ASSERT_TRUE(SetOptionValueString(StringOptionId::ORVClient_HTTPServer_BindAddressList,
                                     U8("127.0.0.1")));
    const PeerCertificates& p = PeerCertificates::The();
    WriteFile(keys_.File(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE),
              ReadFile(p.File("peer.pem")));
    WriteFile(keys_.File(cRESERVED_CLIENT_KEYSTORAGE_KEY), ReadFile(p.File("peer.key")));
    WriteFile(keys_.File(cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE),
              ReadFile(ExampleDeployment::The().File("owner.pem")));
    WriteFile(served_.File("f"), "the shared file");
    // Port 0 lets the system pick a free port, which the tests then learn from RunningPort.
    sources_ = {0, served_.Path(), keys_.Path()};
  }
  void TearDown() override {
    OptionCache::The().MarkForReload();
    // Done before the fixture's members are destroyed, so the global pointer never outlives log_.
    HTTPServerLogger::s_logger = previous_;
  }
  // The -k option skips the check of the server's certificate, while --cert and --key present the
  // client's. A failure or timeout yields other text than the file, and the comparison in the test
  // fails.
  std::string Fetch(std::uint16_t port) const {
    const PeerCertificates& p = PeerCertificates::The();
    return CommandOutput("curl -s -k --max-time 30 --cert " + ShellQuote(p.File("peer.pem")) +
                         " --key " + ShellQuote(p.File("peer.key")) +
                         " https://127.0.0.1:" + std::to_string(port) + "/f");
  }
  std::string Masthead() const { return MastheadFixtures::The().File("action.masthead"); }

  TemporarySettingsRoot settings_;
  RecordingLogger log_;
  HTTPServerLogger* previous_ = nullptr;
  TempFolder keys_, served_;
  ClientHttpServerSources sources_;
};

// The manager starts paused, so the masthead is in place before the worker can make its first run.
TEST_F(Manager, ServesAfterAResumeAndRunsAgainAfterAPause) {
  ClientHttpServerManager manager(false, true, sources_);
  manager.SetMastheadLocation(Masthead());
  manager.Launch();
  ASSERT_TRUE(manager.ShouldStartHttpServer());
  ASSERT_TRUE(manager.Resume(30));
  // The worker thread publishes the port some time after Resume returns, hence the polling.
  ASSERT_TRUE(PollUntil([&] { return manager.RunningPort() != 0; }));
  EXPECT_EQ(Fetch(manager.RunningPort()), "the shared file");
  // The chain file: the agent's certificate, then the client CA certificate.
  const PeerCertificates& p = PeerCertificates::The();
  EXPECT_EQ(ReadFile(keys_.File(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE_CHAIN)),
            ReadFile(p.File("peer.pem")) + ReadFile(ExampleDeployment::The().File("owner.pem")));
  const std::string chainFile = keys_.File(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE_CHAIN);
  // Nanoseconds are compared too, because two writes may fall within the same second.
  const auto modified = [&] {
    struct stat st {};
    ::stat(chainFile.c_str(), &st);
    return std::pair<long, long>(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  };
  const auto written = modified();
  manager.Pause(1);
  // Both conditions matter: the port drops to 0 before the run is counted, and only the paused
  // state shows that DoWork has returned, so that Runs can be compared exactly.
  ASSERT_TRUE(PollUntil([&] { return manager.IsPaused() && manager.RunningPort() == 0; }));
  EXPECT_EQ(manager.Runs(), 1u);
  ASSERT_TRUE(manager.Resume(30));
  ASSERT_TRUE(PollUntil([&] { return manager.RunningPort() != 0; }));
  EXPECT_EQ(Fetch(manager.RunningPort()), "the shared file");
  EXPECT_EQ(modified(), written);  // an unchanged chain is not written again
  // A renewed agent certificate takes effect with the next run.
  manager.Pause(1);
  ASSERT_TRUE(PollUntil([&] { return manager.IsPaused() && manager.RunningPort() == 0; }));
  // Certificate and key are both replaced while the worker is paused, so no run sees a certificate
  // with the wrong key.
  WriteFile(keys_.File(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE),
            ReadFile(p.File("registrar-peer.pem")));
  WriteFile(keys_.File(cRESERVED_CLIENT_KEYSTORAGE_KEY), ReadFile(p.File("registrar-peer.key")));
  ASSERT_TRUE(manager.Resume(30));
  ASSERT_TRUE(PollUntil([&] { return manager.RunningPort() != 0; }));
  // The first half of the chain now differs from the stored file, which forces the rewrite; the CA
  // half is unchanged.
  EXPECT_EQ(ReadFile(chainFile), ReadFile(p.File("registrar-peer.pem")) +
                                     ReadFile(ExampleDeployment::The().File("owner.pem")));
  EXPECT_EQ(Fetch(manager.RunningPort()), "the shared file");
}

// Covers the path where the run ends through HTTPServerInitalizationError instead of a return from
// Run.
TEST_F(Manager, ABusyPortIsWaitedForAndAPauseEndsTheWaitInOrder) {
  const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Listening matters: on Linux a socket that is merely bound could still share its port with
  // another that sets SO_REUSEADDR.
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t length = sizeof a;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &length);
  // The bind asked for port 0, so the number the system chose is read back and given to the
  // manager as a fixed port.
  sources_.port = ntohs(a.sin_port);
  ClientHttpServerManager manager(false, true, sources_);
  manager.SetMastheadLocation(Masthead());
  manager.Launch();
  ASSERT_TRUE(manager.Resume(30));
  // Waits for proof that the worker has met the busy port; an earlier pause might end the run
  // before the wait under test begins.
  ASSERT_TRUE(PollUntil([&] { return log_.Has("socket may already be in use"); }));
  manager.Pause(1);
  ASSERT_TRUE(PollUntil([&] { return manager.IsPaused(); }));
  ::close(holder);
  // The worker lives on: the next run binds the freed port.
  ASSERT_TRUE(manager.Resume(30));
  // Also shows that the pause left no stop signal behind, since that would end this run at once.
  ASSERT_TRUE(PollUntil([&] { return manager.RunningPort() == sources_.port; }));
  EXPECT_EQ(Fetch(sources_.port), "the shared file");
}

// These managers are never launched. ShouldStartHttpServer is called directly, and their
// destructors return without waiting.
TEST_F(Manager, NoRunWithoutItsFilesSettingsOrWithLocalServers) {
  {
    ClientHttpServerManager local(true, true, sources_);
    EXPECT_FALSE(local.ShouldStartHttpServer());
  }
  // Set before the manager is built, because options are copied at construction; an existing
  // manager would need a refresh to notice the change.
  ASSERT_TRUE(SetOptionValueBoolean(BooleanOptionId::ORVClient_Kestrin_IsPassive, true));
  {
    ClientHttpServerManager passive(false, true, sources_);
    EXPECT_FALSE(passive.ShouldStartHttpServer());
  }
  // Disabled and local-server refusals are silent; only missing files are logged.
  EXPECT_FALSE(log_.Has("could not start"));
  ASSERT_TRUE(SetOptionValueBoolean(BooleanOptionId::ORVClient_Kestrin_IsPassive, false));
  ::unlink(keys_.File(cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE).c_str());
  ClientHttpServerManager manager(false, true, sources_);
  EXPECT_FALSE(manager.ShouldStartHttpServer());
  EXPECT_TRUE(log_.Has("D ClientHttpServerManager: could not start because client CA is missing"));
  // The certificate is checked before the CA and is present, while the key check is never reached.
  EXPECT_FALSE(log_.Has("certificate is missing"));
  EXPECT_FALSE(log_.Has("private key is missing"));
}

}  // namespace

}  // namespace orv::fileserver
