// The client authentication set-up at start-up over a real key storage folder with keys and
// certificates made by the openssl command line: none stored, valid, expired (renewed by
// the test relay on loopback, or not), and keys that load only with the backup masthead.
#include "agent/service/client_authentication_setup.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "foundation/base/threads/main_thread.h"
#include "foundation/files/storage_path.h"
#include "net/http/relay_candidate.h"
#include "exchange/relay/client_certificate_exchange.h"
#include "exchange/relay/relay_host_lists.h"
#include "exchange/relay/relay_registration_attempts.h"
#include "exchange/relay/relay_selection_services.h"
#include "foundation/settings/platform_defaults.h"
#include "foundation/settings/setting_value.h"
#include "testing/agent/options_test_support.h"
#include "testing/foundation/file_system_faults.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/relay/relay_selection_support.h"
#include "testing/relay/test_relay_peer.h"
#include "testing/trust/masthead_fixtures.h"
#include "trust/credentials/client_authentication.h"
#include "trust/signatures/allowable_hash_algorithms.h"
#include "testing/relay/relay_selection_support.h"

using namespace orv::relay;
using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::service {

using namespace orv::credentials;
using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

FileLocation Loc(const std::string& path) {
  return FileLocation(TextRef(path));
}

bool Exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

constexpr std::uint64_t kId = 42;

class ClientAuthenticationSetup : public OptionsManagerFixture {
 protected:
  void SetUp() override {
    OptionsManagerFixture::SetUp();
    ORV_REQUIRE_TOOL("python3", "openssl");
    RequireMainThread();
    StartCryptoForTests();
    client_log_internal::ResetForTesting();
    StoragePath::SetExecutableLocation(LocationAt<FileLocation>(storage.Path() + "/ORVClient"));
    StoragePath::CreateLogLocation();
    ASSERT_TRUE(settings::UnixPlatform::ORVGlobalOptionStore().SetFileLocation(
        U8("StoragePath"), LocationAt<FileLocation>(storage.Path())));
    keyStorage = storage.Path() + "/" + cRESERVED_CLIENT_KEYSTORAGE_DIR;
    ASSERT_EQ(StringOf(OptionsManager::The().KeyStorageLocation().PathRef()), keyStorage);
    CreatePrivateDirectory(Loc(keyStorage));

    const MastheadFixtures& m = MastheadFixtures::The();
    masthead = ssl.Write("action.masthead", m.Bytes("action.masthead"));
    backup = masthead + ".bak1024";
    ::setenv("ORVClientActionMastheadPath", masthead.c_str(), 1);
    settings::UnixPlatform::ForgetPlatformDefaults();

    const ExampleDeployment& d = ExampleDeployment::The();
    ssl.Write("ca.ext",
              "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n");
    caKey = ssl.MakeKey("clientca");
    ca = ssl.MakeIssuedCertificate("clientca", "/CN=Example Client CA/O=Example Org", caKey,
                                   d.File("owner.pem"), d.File("owner.key"),
                                   "-extfile " + ShellQuote(ssl.File("ca.ext")));
    key = ssl.MakeKey("client");
    ClientAuthentication::SetOptions({});
    ClientAuthentication::ResetClientAuthentication(Loc(keyStorage));
    // A masthead read sets the process's hash algorithms: each test starts from these.
    downloadAlgorithms = AllowableHashAlgorithms::The().GetDownloadAlgorithms();
    signatureAlgorithms = AllowableHashAlgorithms::The().GetSignatureAlgorithms();
    LocalServices(false, false);
    SetRelaySelectionServices(&local);
    SetClientCertificateExchangeServices(&exchange);
    RelaySelectionProxyList().initialized = false;
  }
  void TearDown() override {
    SetClientCertificateExchangeServices(nullptr);
    SetRelaySelectionServices(nullptr);
    RelaySelectionProxyList().initialized = false;
    ClientAuthentication::ResetClientAuthentication(Loc(keyStorage));
    AllowableHashAlgorithms::The().SetAlgorithms(downloadAlgorithms, signatureAlgorithms);
    client_log_internal::ResetForTesting();
    ::unsetenv("ORVClientActionMastheadPath");
    settings::UnixPlatform::ForgetPlatformDefaults();
    OptionsManagerFixture::TearDown();
  }

  // A client certificate for the key naming the computer id, issued by the client
  // authority; with dates, through `openssl ca` with the client-certificate version
  // extension, as the relays issue them.
  std::string Client(const std::string& name, std::uint64_t id, const std::string& dates = "") {
    const std::string subject = "/CN=Example Client/name=ComputerID:" + std::to_string(id);
    if (dates.empty())
      return ssl.MakeIssuedCertificate(name, subject, key, ca, caKey);
    const std::string dir = ssl.File(name + ".ca");
    if (::mkdir(dir.c_str(), 0700) != 0)
      throw std::runtime_error("cannot make " + dir);
    WriteFile(dir + "/index.txt", "");
    WriteFile(dir + "/serial", "1000\n");
    const std::string config =
        ssl.Write(name + ".cnf",
                  "[ca]\ndefault_ca=test\n[test]\ndir=" + dir +
                      "\ndatabase=$dir/index.txt\nserial=$dir/serial\nnew_certs_dir=$dir\n"
                      "certificate=" +
                      ca + "\nprivate_key=" + caKey +
                      "\ndefault_md=sha256\npolicy=any\nunique_subject=no\ncopy_extensions=none\n"
                      "[any]\ncommonName=supplied\nname=optional\n"
                      "[client]\nbasicConstraints=CA:FALSE\n1.3.6.1.4.1.32473.13=ASN1:INTEGER:1\n");
    const std::string request = ssl.File(name + ".csr");
    Openssl("req -new -config " + ShellQuote(ssl.Config()) + " -key " + ShellQuote(key) +
            " -subj " + ShellQuote(subject) + " -out " + ShellQuote(request));
    const std::string out = ssl.File(name + ".pem");
    Openssl("ca -batch -notext -preserveDN -config " + ShellQuote(config) + " -extensions client " +
            dates + " -in " + ShellQuote(request) + " -out " + ShellQuote(out) + " 2>/dev/null");
    return out;
  }
  std::string In(const char* name) const { return keyStorage + "/" + name; }
  void Store(const std::string& certificate) {
    WriteFile(In(cRESERVED_CLIENT_KEYSTORAGE_KEY), ReadFile(key));
    WriteFile(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE), ReadFile(certificate));
    WriteFile(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE), ReadFile(ca));
  }
  std::string Expired() {
    return Client("expired", kId, "-startdate 20200101000000Z -enddate 20210101000000Z");
  }

  // A relay that renews certificates of the client authority (TLS with the HTTP fixtures).
  std::unique_ptr<TestRelay> Relay() {
    return std::make_unique<TestRelay>("{}", TestRelayTlsFixtures() + "/server.pem",
                                       TestRelayTlsFixtures() + "/server.key", "127.0.0.1",
                                       std::vector<std::string>{"--client-ca", ca, caKey});
  }
  // The agent's relay and action site: the action site's port names the local relay.
  void Addressing(std::uint16_t actionSitePort, std::uint16_t selectedPort) {
    OptionsManager::The().SetActionSiteInfo(
        URL(TextRef("https://127.0.0.1:" + std::to_string(actionSitePort) +
                    "/cgi-bin/vkenterprise/actionsite")));
    HostSelectorEntry entry;
    entry.name = U8("127_0_0_1.");
    entry.address.address = IPAddressUnified(127, 0, 0, 1);
    entry.address.port = selectedPort;
    SetSelectedHostSelectorEntry(entry);
  }

  // Every line of the client log so far.
  std::string ClientLog() const {
    std::string text;
    const std::string folder = storage.Path() + "/__ORVData/__Global/Logs";
    if (DIR* d = ::opendir(folder.c_str())) {
      while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.')
          text += ReadFile(folder + "/" + e->d_name);
      ::closedir(d);
    }
    return text;
  }
  std::string Serial(const std::string& cert) {
    return Openssl("x509 -noout -serial -in " + ShellQuote(cert));
  }

  OpensslFolder ssl;
  // The relay selection's questions about this machine's services, answered as given.
  void LocalServices(bool relay, bool mainGather) {
    local.relevance = {{"exists relay service", relay ? "True" : "False"},
                       {"exists main gather service", mainGather ? "True" : "False"}};
  }
  FakeRelaySelection local;
  FakeCertificateExchangeServices exchange;
  std::string keyStorage, masthead, backup, ca, caKey, key;
  HashAlgorithms downloadAlgorithms, signatureAlgorithms;
};

TEST_F(ClientAuthenticationSetup, WithoutACertificateNothingIsTouched) {
  WriteFile(In(cRESERVED_CLIENT_KEYSTORAGE_KEY), ReadFile(key));
  OptionsManager::The().SetComputerId(kId);
  EXPECT_EQ(SetupClientAuthentication(OptionsManager::The()),
            ClientAuthenticationSetupResult::NoKeys);
  EXPECT_EQ(ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_KEY)), ReadFile(key));
  EXPECT_FALSE(ClientAuthentication::HaveAuthenticationCertificate());
}

// An exchange killed half way leaves its working files: start-up removes them, with or
// without stored keys, and keeps the stored files and the last request.
TEST_F(ClientAuthenticationSetup, AnExchangeCutShortLeavesNoWorkingFiles) {
  for (bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "with stored keys" : "without stored keys");
    if (stored)
      Store(Client("valid", kId));
    OptionsManager::The().SetComputerId(kId);
    const std::vector<std::string> working = {
        cClientCertificateResponseFile, std::string(cRESERVED_CLIENT_KEYSTORAGE_KEY) + ".tmp",
        std::string(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE) + ".tmp",
        std::string(cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE) + ".tmp"};
    for (const std::string& name : working)
      WriteFile(In(name.c_str()), "-----BEGIN PRIVATE KEY-----\nhalf");
    WriteFile(In(cRESERVED_CLIENT_KEYSTORAGE_CERT_REQUEST), "the last request");
    SetupClientAuthentication(OptionsManager::The());
    for (const std::string& name : working)
      EXPECT_FALSE(Exists(In(name.c_str()))) << name;
    EXPECT_EQ(ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_CERT_REQUEST)), "the last request");
    EXPECT_EQ(ClientAuthentication::HaveAuthenticationCertificate(), stored);
  }
}

TEST_F(ClientAuthenticationSetup, AnAgentThatNeverRegisteredLosesItsKeys) {
  Store(Client("valid", kId));
  EXPECT_EQ(SetupClientAuthentication(OptionsManager::The()),
            ClientAuthenticationSetupResult::NoKeys);
  EXPECT_FALSE(Exists(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE)));
  EXPECT_FALSE(ClientAuthentication::HaveAuthenticationCertificate());
}

// A key the system refuses to remove (the immutable mark, where root and the file system
// allow it) ends no start: the keys that are reset stay unused, the client log names the
// file that stayed, and the start goes on as with no keys.
TEST_F(ClientAuthenticationSetup, AKeyThatCannotBeRemovedEndsNoStart) {
  struct Case {
    const char* name;
    std::uint64_t computerId;  // the agent's; the certificate names kId
  } cases[] = {{"never registered", 0}, {"a certificate for another computer", kId + 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store(Client(std::string("c") + std::to_string(c.computerId), kId));
    OptionsManager::The().SetComputerId(c.computerId);
    const std::string stored = In(cRESERVED_CLIENT_KEYSTORAGE_KEY);
    ImmutableFile mark(stored);
    if (!mark.Set()) {
      std::printf("skipped: the immutable mark cannot be set here (%s)\n", mark.Why().c_str());
      return;
    }
    ClientAuthenticationSetupResult result = ClientAuthenticationSetupResult::Ready;
    EXPECT_NO_THROW(result = SetupClientAuthentication(OptionsManager::The()));
    EXPECT_EQ(result, ClientAuthenticationSetupResult::NoKeys);
    EXPECT_FALSE(ClientAuthentication::HaveAuthenticationCertificate());
    EXPECT_FALSE(Exists(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE)));
    EXPECT_TRUE(Exists(stored));
    EXPECT_NE(
        ClientLog().find("   Removal of \"" + stored + "\" left 1 entry in place; the first: \"" +
                         stored + "\" (Operation not permitted)\n"),
        std::string::npos)
        << ClientLog();
    mark.Clear();
    ::unlink(stored.c_str());
  }
}

TEST_F(ClientAuthenticationSetup, AValidCertificateIsSetUp) {
  const std::string valid = Client("valid", kId);
  Store(valid);
  OptionsManager::The().SetComputerId(kId);
  EXPECT_EQ(SetupClientAuthentication(OptionsManager::The()),
            ClientAuthenticationSetupResult::Ready);
  ASSERT_TRUE(ClientAuthentication::HaveAuthenticationCertificate());
  EXPECT_EQ(ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE)), ReadFile(valid));
}

// Renewal through the selected relay, or through this machine when it runs a relay: the
// relay sees the expired certificate and the agent keeps its key with a new certificate.
TEST_F(ClientAuthenticationSetup, AnExpiredCertificateIsRenewedThroughTheRightRelay) {
  struct Case {
    const char* name;
    bool localRelay;
  } cases[] = {{"selected relay", false}, {"this machine", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto relay = Relay();
    auto other = Relay();  // must not be asked
    const std::string expired = Expired();
    Store(expired);
    OptionsManager::The().SetComputerId(kId);
    LocalServices(c.localRelay, false);
    if (c.localRelay)
      Addressing(relay->Port(), other->Port());
    else
      Addressing(other->Port(), relay->Port());

    EXPECT_EQ(SetupClientAuthentication(OptionsManager::The()),
              ClientAuthenticationSetupResult::Ready)
        << ClientLog();
    const std::string head = relay->Head(0);
    EXPECT_EQ(
        head.rfind("GET /update-client-certificate?computer-id=42&CertificateRefreshCapable=1 ", 0),
        0u)
        << head;
    // The relay saw the expired certificate.
    const std::string pem = ReadFile(expired);
    const std::size_t line = pem.find('\n') + 1;
    EXPECT_NE(relay->Record(0).find(pem.substr(line, pem.find('\n', line) - line)),
              std::string::npos);
    EXPECT_EQ(other->Requests(), 0);
    const std::string renewed = In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE);
    EXPECT_NE(Serial(renewed), Serial(expired));
    EXPECT_EQ(Openssl("x509 -noout -checkend 0 -in " + ShellQuote(renewed) + " && echo fresh"),
              "Certificate will not expire\nfresh\n");
    EXPECT_EQ(ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_KEY)), ReadFile(key));
    EXPECT_TRUE(ClientAuthentication::HaveAuthenticationCertificate());
    ClientAuthentication::ResetClientAuthentication(Loc(keyStorage));
    CreatePrivateDirectory(Loc(keyStorage));
    ::unlink(ssl.File("expired.pem").c_str());
    ASSERT_EQ(std::system(("rm -rf " + ShellQuote(ssl.File("expired.ca"))).c_str()), 0);
  }
}

TEST_F(ClientAuthenticationSetup, AnExpiredCertificateThatIsNotRenewedStopsTheAgent) {
  const std::string expired = Expired();
  Store(expired);
  OptionsManager::The().SetComputerId(kId);
  // The selected relay is a loopback port that refuses connections.
  Addressing(RefusingPort(), RefusingPort());
  EXPECT_EQ(SetupClientAuthentication(OptionsManager::The()),
            ClientAuthenticationSetupResult::ExpiredNotRenewed);
  // The keys stay for a manual update.
  EXPECT_EQ(ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE)), ReadFile(expired));
  EXPECT_EQ(ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_KEY)), ReadFile(key));
}

TEST_F(ClientAuthenticationSetup, KeysThatFailWithTheMastheadAreTriedWithItsBackup) {
  const MastheadFixtures& m = MastheadFixtures::The();
  Store(Client("valid", kId));
  OptionsManager::The().SetComputerId(kId);
  // The current masthead is of another root; the backup is the deployment's own.
  WriteFile(masthead, m.Bytes("untrusted-root.masthead"));
  WriteFile(backup, m.Bytes("action.masthead"));
  EXPECT_EQ(SetupClientAuthentication(OptionsManager::The()),
            ClientAuthenticationSetupResult::Ready);
  EXPECT_TRUE(ClientAuthentication::HaveAuthenticationCertificate());
  const std::string log = ClientLog();
  EXPECT_NE(log.find("   Client authentication setup failed: "), std::string::npos) << log;
  EXPECT_NE(log.find("   Trying backup masthead."), std::string::npos) << log;
  EXPECT_NE(log.find("   Backup client authentication setup succeeded."), std::string::npos) << log;
  EXPECT_TRUE(Exists(backup));
}

TEST_F(ClientAuthenticationSetup, KeysThatFailWithBothMastheadsAreGoneAndSoIsTheBackup) {
  const MastheadFixtures& m = MastheadFixtures::The();
  Store(Client("valid", kId));
  OptionsManager::The().SetComputerId(kId);
  WriteFile(masthead, m.Bytes("untrusted-root.masthead"));
  WriteFile(backup, m.Bytes("tampered.masthead"));
  EXPECT_EQ(SetupClientAuthentication(OptionsManager::The()),
            ClientAuthenticationSetupResult::NoKeys);
  EXPECT_FALSE(ClientAuthentication::HaveAuthenticationCertificate());
  EXPECT_FALSE(Exists(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE)));
  EXPECT_FALSE(Exists(backup));
  EXPECT_NE(ClientLog().find("   Backup authentication setup failed: "), std::string::npos);
}

TEST_F(ClientAuthenticationSetup, KeysThatFailWithoutABackupAreReset) {
  Store(Client("other", kId + 1));  // names another computer
  OptionsManager::The().SetComputerId(kId);
  EXPECT_EQ(SetupClientAuthentication(OptionsManager::The()),
            ClientAuthenticationSetupResult::NoKeys);
  EXPECT_FALSE(Exists(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE)));
  EXPECT_EQ(ClientLog().find("Trying backup masthead."), std::string::npos);
}

TEST_F(ClientAuthenticationSetup, TheRenewalHandlerUsesTheProxyOnlyAwayFromThisMachine) {
  SetClientSetting("_ORVClient_Comm_ProxyServer", "proxy.example");
  SetClientSetting("_ORVClient_Comm_ProxyPort", "3128");
  SetClientSetting("_ORVClient_Comm_ProxyUser", "agent");
  SetClientSetting("_ORVClient_Comm_ProxyManualTryDirect", "0");
  OptionsManager& om = OptionsManager::The();
  om.RefreshCommunicationControls(false);
  const URLPath path(U8("https://127.0.0.1:52311/"));

  AuthenticationHandler away =
      BuildAuthenticationHandlerForExpiredertificateUpdate(false, path, om);
  EXPECT_EQ(StringOf(away.proxyHost), "proxy.example");
  EXPECT_EQ(away.proxyPort, 3128);
  EXPECT_EQ(StringOf(away.proxyUser), "agent");

  AuthenticationHandler here = BuildAuthenticationHandlerForExpiredertificateUpdate(true, path, om);
  EXPECT_EQ(StringOf(here.proxyHost), "");
  EXPECT_EQ(here.proxyPort, 0);
  EXPECT_EQ(StringOf(here.proxyUser), "");

  // A list whose first entry is the direct one (":"): no proxy host.
  SetClientSetting("_ORVClient_Comm_ProxyManualTryDirect", "2");
  om.RefreshCommunicationControls(false);
  RelaySelectionProxyList().initialized = false;
  AuthenticationHandler direct =
      BuildAuthenticationHandlerForExpiredertificateUpdate(false, path, om);
  EXPECT_EQ(StringOf(direct.proxyHost), "");
  EXPECT_EQ(direct.proxyPort, 0);
  EXPECT_EQ(StringOf(direct.proxyUser), "agent");
}

TEST_F(ClientAuthenticationSetup, ThisMachineServesRenewalsWhenItRunsARelayOrTheMainGather) {
  struct Case {
    bool relay, mainGather, expected;
  } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
  for (const Case& c : cases) {
    LocalServices(c.relay, c.mainGather);
    EXPECT_EQ(ShouldUpdateCertificateThroughLocalhost(), c.expected) << c.relay << c.mainGather;
  }
}

}  // namespace

}  // namespace orv::service
