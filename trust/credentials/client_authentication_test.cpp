#include "trust/credentials/client_authentication.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "trust/crypto/bio.h"
#include "trust/crypto/certificate_files.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/retry.h"
#include "foundation/settings/platform_defaults.h"
#include "testing/foundation/file_system_faults.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/masthead_fixtures.h"

namespace orv::credentials {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

FileLocation Loc(const std::string& path) {
  return FileLocation(TextRef(path));
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A PEM file as the answer's block: up to the end marker, without the line break after it.
std::string Block(const std::string& path) {
  std::string text = ReadFile(path);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}

int g_moves = 0;
int g_failAtMove = 0;

// Fails the chosen rename of the key storage folder; the others are done.
void FailingMover(const FileLocation& from, const FileLocation& to) {
  if (++g_moves == g_failAtMove)
    throw std::runtime_error("the disk refused a rename");
  std::string a = StringOf(from.PathRef()), b = StringOf(to.PathRef());
  if (::rename(a.c_str(), b.c_str()) != 0)
    throw std::runtime_error("rename failed");
}

class ClientAuthenticationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    const ExampleDeployment& d = ExampleDeployment::The();
    const MastheadFixtures& m = MastheadFixtures::The();
    masthead = Loc(m.File("action.masthead"));
    storage = ssl.File("KeyStorage");
    CreatePrivateDirectory(Loc(storage));
    ssl.Write("ca.ext",
              "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n");
    caKey = ssl.MakeKey("clientca");
    ca = ssl.MakeIssuedCertificate("clientca", "/CN=Example Client CA/O=Example Org", caKey,
                                   d.File("owner.pem"), d.File("owner.key"),
                                   "-extfile " + ShellQuote(ssl.File("ca.ext")));
    ::setenv("ORVClientActionMastheadPath", m.File("action.masthead").c_str(), 1);
    settings::UnixPlatform::ForgetPlatformDefaults();
    ClientAuthentication::ResetClientAuthentication(Loc(storage));
    ClientAuthentication::ConfigurationChanged(true);
    ClientAuthentication::SetOptions({});
    ClientAuthentication::SetFileMover(nullptr);
  }
  void TearDown() override {
    ClientAuthentication::SetFileMover(nullptr);
    ::unsetenv("ORVClientActionMastheadPath");
    settings::UnixPlatform::ForgetPlatformDefaults();
  }

  // A client certificate for the key naming the computer id (none when empty).
  std::string Client(const std::string& name, const std::string& key, const std::string& id) {
    std::string subject = "/CN=Example Client";
    if (!id.empty())
      subject += "/name=ComputerID:" + id;
    return ssl.MakeIssuedCertificate(name, subject, key, ca, caKey);
  }
  std::string In(const char* name) const { return storage + "/" + name; }
  void Store(const std::string& key, const std::string& certificate) {
    WriteFile(In(cRESERVED_CLIENT_KEYSTORAGE_KEY), ReadFile(key));
    WriteFile(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE), ReadFile(certificate));
    WriteFile(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE), ReadFile(ca));
  }
  // The stored key, certificate and CA certificate as bytes.
  std::string Stored() {
    return ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_KEY)) +
           ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE)) +
           ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE));
  }
  // The previous pair is installed from the folder: key 1 with a certificate for 42.
  void InstallPrevious() {
    key1 = ssl.MakeKey("key1");
    cert1 = Client("cert1", key1, "42");
    Store(key1, cert1);
    std::uint64_t id = 42;
    ClientAuthentication::SetupForClientAuthentication(id, masthead, Loc(storage));
    ASSERT_TRUE(ClientAuthentication::HaveAuthenticationCertificate());
  }
  // The relay's answer holding the certificate and the CA certificate with text around.
  void Answer(const std::string& certificate, bool withCA = true) {
    std::string text = "status: issued\r\n" + ReadFile(certificate) + "\r\nbetween\r\n";
    if (withCA)
      text += ReadFile(ca) + "trailing text";
    WriteFile(In(cClientCertificateResponseFile), text);
  }
  bool InstalledIs(const std::string& certificate) {
    AutoX509 installed = ClientAuthentication::GetAuthenticationCertificate();
    AutoX509 expected = ReadCertificateFile(certificate);
    return X509_cmp(installed, expected) == 0;
  }

  OpensslFolder ssl;
  FileLocation masthead;
  std::string storage, ca, caKey, key1, cert1;
};

}  // namespace

TEST_F(ClientAuthenticationTest, TheKeyIsAnUnencryptedPrivateFileThatOpensslAccepts) {
  std::string folder = ssl.File("Storage");
  CreatePrivateDirectory(Loc(folder));
  EXPECT_EQ(ModeOf(folder), 0700u);
  ClientCertificateRequest request;
  request.CreateKey();
  request.CreateRequest(0);
  std::string keyFile = folder + "/" + cRESERVED_CLIENT_KEYSTORAGE_KEY;
  request.WriteKey(Loc(keyFile));
  EXPECT_EQ(ModeOf(keyFile), 0600u);
  std::string text = ReadFile(keyFile);
  EXPECT_EQ(text.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
  EXPECT_NE(Openssl("pkey -check -noout -in " + ShellQuote(keyFile)).find("valid"),
            std::string::npos);
  EXPECT_NE(Openssl("rsa -noout -text -in " + ShellQuote(keyFile)).find("2048 bit"),
            std::string::npos);
  AutoEVP_PKEY back = ClientAuthentication::ReadClientPrivateKey(Loc(keyFile));
  AutoBIO a = NewBIO(BIO_s_mem()), b = NewBIO(BIO_s_mem());
  WritePrivateKey(a, back, nullptr, U8(""));
  WritePrivateKey(b, request.Key(), nullptr, U8(""));
  EXPECT_EQ(MemoryStreamBytes(a), MemoryStreamBytes(b));

  // A file already there, or a link in its place, is never written through.
  EXPECT_THROW(request.WriteKey(Loc(keyFile)), FileIOError);
  std::string target = ssl.Write("elsewhere", "untouched");
  std::string link = folder + "/link.pvk";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_THROW(request.WriteKey(Loc(link)), FileIOError);
  EXPECT_EQ(ReadFile(target), "untouched");

  // The request: subject "ComputerID:0", signed by the key.
  std::string requestText;
  request.WriteRequest(requestText);
  std::string requestFile = ssl.Write("request.pem", requestText);
  std::string subject =
      Openssl("req -noout -subject -nameopt oneline,-esc_msb -in " + ShellQuote(requestFile));
  EXPECT_NE(subject.find("name = ComputerID:0"), std::string::npos) << subject;
  Openssl("req -verify -noout -in " + ShellQuote(requestFile));
}

TEST_F(ClientAuthenticationTest, CredentialFlagsFollowTheRelayOptions) {
  InstallPrevious();
  struct Case {
    bool required, forced;
    bool useTls, requireVerified, verify;
  } cases[] = {{false, false, false, false, false},
               {false, true, true, false, true},
               {true, false, true, true, true},
               {true, true, true, true, true}};
  static bool required, forced;
  ClientAuthentication::SetOptions({[] { return required; }, [] { return forced; }});
  for (const Case& c : cases) {
    required = c.required;
    forced = c.forced;
    ClientAuthenticationCredentials credentials =
        ClientAuthentication::GetClientAuthenticationCredentials();
    EXPECT_EQ(credentials.useTls, c.useTls);
    EXPECT_EQ(credentials.requireVerifiedRelay, c.requireVerified);
    EXPECT_EQ(credentials.verifyRelay, c.verify);
    EXPECT_FALSE(credentials.relayVerified);
    ASSERT_FALSE(credentials.certificate.IsEmpty());
    ClientAuthenticationCredentials copy = credentials;
    EXPECT_NE(copy.privateKey.Get(), credentials.privateKey.Get());
    EXPECT_NE(copy.trustedStore.Get(), credentials.trustedStore.Get());
    EXPECT_EQ(X509_cmp(copy.certificate, credentials.certificate), 0);
  }
}

TEST_F(ClientAuthenticationTest, StoredCredentialsAreCheckedBeforeTheyAreInstalled) {
  std::string key = ssl.MakeKey("key");
  std::string other = ssl.MakeKey("other");
  struct Case {
    const char* name;
    std::uint64_t id;
    std::string certificate;
    std::uint64_t idAfter;
    bool installs;
  } cases[] = {
      {"id taken from the certificate", 0, Client("c42", key, "42"), 42, true},
      {"id matches", 42, Client("c42b", key, "42"), 42, true},
      {"another id", 42, Client("c43", key, "43"), 42, false},
      {"no id", 42, Client("cnone", key, ""), 42, false},
      {"another key", 42, Client("cother", other, "42"), 42, false},
  };
  for (const Case& c : cases) {
    ClientAuthentication::ResetClientAuthentication(Loc(storage));
    Store(key, c.certificate);
    std::uint64_t id = c.id;
    EXPECT_EQ(ClientAuthentication::TestClientAuthentication(id, masthead, Loc(storage)),
              c.installs)
        << c.name;
    EXPECT_FALSE(ClientAuthentication::HaveAuthenticationCertificate()) << c.name;
    id = c.id;
    if (c.installs) {
      ClientAuthentication::SetupForClientAuthentication(id, masthead, Loc(storage));
      EXPECT_TRUE(ClientAuthentication::HaveAuthenticationCertificate()) << c.name;
    } else {
      EXPECT_ANY_THROW(
          ClientAuthentication::SetupForClientAuthentication(id, masthead, Loc(storage)))
          << c.name;
      EXPECT_FALSE(ClientAuthentication::HaveAuthenticationCertificate()) << c.name;
    }
    EXPECT_EQ(id, c.idAfter) << c.name;
  }
  std::uint64_t id = 42;
  ClientAuthentication::ResetClientAuthentication(Loc(storage));
  Store(key, Client("c43c", key, "43"));
  EXPECT_THROW(ClientAuthentication::SetupForClientAuthentication(id, masthead, Loc(storage)),
               IncorrectComputerId);
  Store(key, Client("cother2", other, "42"));
  EXPECT_THROW(ClientAuthentication::SetupForClientAuthentication(id, masthead, Loc(storage)),
               IncorrectPrivateKey);
}

TEST_F(ClientAuthenticationTest, AKeyOthersCouldChangeIsRefused) {
  std::string key = ssl.MakeKey("key");
  const std::string keyFile = In(cRESERVED_CLIENT_KEYSTORAGE_KEY);
  struct Case {
    const char* name;
    mode_t mode;
    uid_t owner;
    std::string says;
  } cases[] = {
      {"writable by others", 0666, 0, keyFile + " is writable by others (mode 0666)"},
      {"another user's", 0600, 65534, keyFile + " is owned by "},
  };
  for (const Case& c : cases) {
    if (c.owner != 0 && ::geteuid() != 0)
      continue;
    SCOPED_TRACE(c.name);
    ClientAuthentication::ResetClientAuthentication(Loc(storage));
    Store(key, Client(std::string("c-") + c.name[0], key, "42"));
    ASSERT_EQ(::chmod(keyFile.c_str(), c.mode), 0);
    ASSERT_EQ(::chown(keyFile.c_str(), c.owner == 0 ? ::geteuid() : c.owner, ::getegid()), 0);
    std::uint64_t id = 42;
    try {
      ClientAuthentication::SetupForClientAuthentication(id, masthead, Loc(storage));
      ADD_FAILURE() << "installed";
    } catch (const DebuggableException& e) {
      const std::string text = StringOf(e.uwhat());
      EXPECT_EQ(text.rfind("Refusing the client key: " + c.says, 0), 0u) << text;
    }
    EXPECT_FALSE(ClientAuthentication::HaveAuthenticationCertificate());
    // The same key, once only the agent may change it, is installed.
    ASSERT_EQ(::chown(keyFile.c_str(), ::geteuid(), ::getegid()), 0);
    ASSERT_EQ(::chmod(keyFile.c_str(), 0600), 0);
    ClientAuthentication::SetupForClientAuthentication(id, masthead, Loc(storage));
    EXPECT_TRUE(ClientAuthentication::HaveAuthenticationCertificate());
  }
}

TEST_F(ClientAuthenticationTest, AFailedSetupStillRebuildsTheTrustedStore) {
  std::string key = ssl.MakeKey("key");
  Store(key, Client("c", key, "42"));
  ::unlink(In(cRESERVED_CLIENT_KEYSTORAGE_KEY).c_str());
  std::uint64_t id = 42;
  EXPECT_ANY_THROW(ClientAuthentication::SetupForClientAuthentication(id, masthead, Loc(storage)));
  ASSERT_NE(ClientAuthentication::TrustedCertificates(), nullptr);
  EXPECT_EQ(
      sk_X509_OBJECT_num(X509_STORE_get0_objects(ClientAuthentication::TrustedCertificates())),
      3);  // root, registrar and owner of the one signer
  // A masthead that does not verify leaves no store.
  EXPECT_FALSE(ClientAuthentication::PrepareTrustedCerts(
      Loc(MastheadFixtures::The().File("tampered.masthead"))));
  EXPECT_EQ(ClientAuthentication::TrustedCertificates(), nullptr);
}

TEST_F(ClientAuthenticationTest, ResetForgetsTheCredentialsAndKeepsTheRequest) {
  InstallPrevious();
  ClientAuthentication::ConfigurationChanged(true);
  WriteFile(In(cRESERVED_CLIENT_KEYSTORAGE_CERT_REQUEST), "request");
  WriteFile(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE_LEGACY), "old");
  ClientAuthentication::ResetClientAuthentication(Loc(storage));
  EXPECT_FALSE(ClientAuthentication::HaveAuthenticationCertificate());
  EXPECT_TRUE(ClientAuthentication::ConfigurationChanged(true));
  EXPECT_FALSE(ClientAuthentication::ConfigurationChanged(true));
  EXPECT_TRUE(Exists(In(cRESERVED_CLIENT_KEYSTORAGE_CERT_REQUEST)));
  for (const char* gone :
       {cRESERVED_CLIENT_KEYSTORAGE_KEY, cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE,
        cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE,
        cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE_LEGACY})
    EXPECT_FALSE(Exists(In(gone))) << gone;
  EXPECT_EQ(ClientAuthentication::ClientCertNotAfter().Microseconds(), INT64_MAX);
  EXPECT_EQ(ClientAuthentication::ClientCertValidityPeriod().Microseconds(), 0);
  EXPECT_TRUE(X509_get_subject_name(ClientAuthentication::GetAuthenticationCertificate()) !=
              nullptr);
}

// A stored file the system refuses to remove (planted: EPERM, EBUSY; real: the immutable
// mark, where root and the file system allow it) ends no reset: the credentials are dropped
// from memory all the same, every other file goes, and the one that stayed is told in the
// removals' line form. A key that stayed under its mark cannot be replaced by a key exchange,
// which fails with its reason and leaves nothing installed.
TEST_F(ClientAuthenticationTest, AResetGoesOnPastAFileThatCannotBeRemoved) {
  const FileRetryPauseFunction pause = SetFileRetryPause([](unsigned) {});
  struct Case {
    const char* name;
    const char* refused;
    int error;  // planted; 0: the real immutable mark
  } cases[] = {
      {"the key refused (EPERM)", cRESERVED_CLIENT_KEYSTORAGE_KEY, EPERM},
      {"the certificate busy (EBUSY)", cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE, EBUSY},
      {"an immutable key", cRESERVED_CLIENT_KEYSTORAGE_KEY, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientAuthentication::ResetClientAuthentication(Loc(storage));
    InstallPrevious();
    WriteFile(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE_LEGACY), "old");
    const std::string refused = In(c.refused);
    const std::string kept = ReadFile(refused);
    const RemovalRefusal refusal(c.error, refused);
    if (!refusal.Planted(c.name))
      continue;
    const int error = c.error != 0 ? c.error : EPERM;
    std::vector<AutoUString<UTF8>> lines;
    EXPECT_NO_THROW(lines = ClientAuthentication::ResetClientAuthentication(Loc(storage)));
    EXPECT_FALSE(ClientAuthentication::HaveAuthenticationCertificate());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(StringOf(lines[0].Ref()), "Removal of \"" + refused +
                                            "\" left 1 entry in place; the first: \"" + refused +
                                            "\" (" + std::strerror(error) + ")");
    EXPECT_EQ(ReadFile(refused), kept);
    for (const char* name :
         {cRESERVED_CLIENT_KEYSTORAGE_KEY, cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE,
          cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE,
          cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE_LEGACY})
      EXPECT_EQ(Exists(In(name)), std::string(name) == c.refused) << name;
    if (refusal.Marked()) {
      // A new key's exchange answer cannot be put over the key that stayed.
      ASSERT_TRUE(ClientAuthentication::PrepareTrustedCerts(masthead));
      ClientCertificateRequest request;
      request.CreateKey();
      request.WriteKey(Loc(refused + ".tmp"));
      Answer(Client("cert2", ssl.Write("key2.key", ReadFile(refused + ".tmp")), "43"));
      std::uint64_t id = 43;
      AutoUString<UTF8> why;
      EXPECT_FALSE(ClientAuthentication::ExtractAndVerifyCertificates(id, Loc(storage), masthead,
                                                                      why, true, false));
      EXPECT_NE(StringOf(why.Ref()), "");
      EXPECT_FALSE(ClientAuthentication::HaveAuthenticationCertificate());
      EXPECT_EQ(ReadFile(refused), kept);
      ::unlink((refused + ".tmp").c_str());
    }
  }
  SetFileRetryPause(pause);
}

// An end date that cannot be read makes a refresh due at once, never keeps the certificate
// for ever.
TEST_F(ClientAuthenticationTest, AnUnreadableEndDateMakesARefreshDueAtOnce) {
  std::string key = ssl.MakeKey("key");
  std::string readable = Client("readable", key, "42");
  // The second UTCTime of the certificate is its end date: month 13 cannot be read.
  std::string der = ssl.DerOf(readable);
  std::size_t notBefore = der.find("\x17\x0d");
  std::size_t notAfter = der.find("\x17\x0d", notBefore + 2);
  ASSERT_NE(notAfter, std::string::npos);
  der.replace(notAfter + 2, 13, "991399999999Z");
  std::string unreadable = ssl.File("unreadable.pem");
  Openssl("x509 -inform DER -in " + ShellQuote(ssl.Write("unreadable.der", der)) + " -out " +
          ShellQuote(unreadable));
  EXPECT_NE(Openssl("x509 -noout -enddate -in " + ShellQuote(unreadable)).find("Bad time value"),
            std::string::npos);

  AutoEVP_PKEY privateKey = ReadKeyFile(key);
  AutoX509 caCertificate = ReadCertificateFile(ca);
  AutoX509 good = ReadCertificateFile(readable);
  ClientAuthentication::SetClientKeyAndCert(privateKey, good, caCertificate);
  EXPECT_EQ(ClientAuthentication::ClientCertNotAfter().Microseconds(),
            NotAfter(good).Microseconds());
  AutoX509 bad = ReadCertificateFile(unreadable);
  ClientAuthentication::SetClientKeyAndCert(privateKey, bad, caCertificate);
  EXPECT_EQ(ClientAuthentication::ClientCertNotAfter().Microseconds(),
            Instant::Jan_1_1970_GMT().Microseconds());
}

TEST_F(ClientAuthenticationTest, AKeyExchangeReplacesKeyAndCertificatesTogether) {
  InstallPrevious();
  ASSERT_TRUE(ClientAuthentication::PrepareTrustedCerts(masthead));
  WriteFile(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE_LEGACY), "legacy");
  WriteFile(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE_LEGACY), "legacy");
  ClientCertificateRequest request;
  request.CreateKey();
  request.WriteKey(Loc(In(cRESERVED_CLIENT_KEYSTORAGE_KEY) + ".tmp"));
  std::string key2 = ssl.Write("key2.key", ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_KEY) + ".tmp"));
  std::string cert2 = Client("cert2", key2, "42");
  Answer(cert2);
  std::uint64_t id = 42;
  AutoUString<UTF8> error;
  ASSERT_TRUE(ClientAuthentication::ExtractAndVerifyCertificates(id, Loc(storage), masthead, error,
                                                                 true, false))
      << StringOf(error);
  EXPECT_EQ(Stored(), ReadFile(key2) + Block(cert2) + Block(ca));
  EXPECT_EQ(ModeOf(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE)), 0600u);
  EXPECT_EQ(ModeOf(In(cRESERVED_CLIENT_KEYSTORAGE_KEY)), 0600u);
  EXPECT_FALSE(Exists(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE_LEGACY)));
  EXPECT_FALSE(Exists(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE_LEGACY)));
  EXPECT_FALSE(Exists(In(cRESERVED_CLIENT_KEYSTORAGE_KEY) + ".tmp"));
  EXPECT_TRUE(InstalledIs(cert2));
  // The blocks were cut exactly: the stored certificate is the PEM block, markers included.
  EXPECT_EQ(ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE)).back(), '-');
}

// Whatever step of an answer's installation fails, the previous key and certificates stay in
// place and usable.
TEST_F(ClientAuthenticationTest, AnAnswerThatFailsMidwayLeavesThePreviousPairUsable) {
  InstallPrevious();
  std::string before = Stored();
  struct Case {
    const char* name;
    bool keyExchange;
    bool matchingKey;  // the answer's certificate is for the key that would be used
    int failAtMove;    // 0: no rename fails
  } cases[] = {
      {"certificate for another key than the new one", true, false, 0},
      {"rename of the certificate fails after the key's", true, true, 5},
      {"rename of the CA certificate fails", true, true, 6},
      {"refresh: rename of the CA certificate fails", false, true, 4},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(ClientAuthentication::PrepareTrustedCerts(masthead));
    std::string pendingKey = In(cRESERVED_CLIENT_KEYSTORAGE_KEY) + ".tmp";
    ::unlink(pendingKey.c_str());
    std::string newKey = ssl.MakeKey("new");
    if (c.keyExchange)
      WriteFile(pendingKey, ReadFile(newKey));
    std::string certifiedKey =
        c.matchingKey ? (c.keyExchange ? newKey : key1) : ssl.MakeKey("stray");
    Answer(Client("answer", certifiedKey, "42"));
    g_moves = 0;
    g_failAtMove = c.failAtMove;
    if (c.failAtMove)
      ClientAuthentication::SetFileMover(&FailingMover);
    std::uint64_t id = 42;
    AutoUString<UTF8> error;
    EXPECT_FALSE(ClientAuthentication::ExtractAndVerifyCertificates(id, Loc(storage), masthead,
                                                                    error, c.keyExchange, true))
        << c.name;
    ClientAuthentication::SetFileMover(nullptr);
    EXPECT_FALSE(StringOf(error).empty()) << c.name;
    EXPECT_EQ(Stored(), before) << c.name;
    EXPECT_TRUE(InstalledIs(cert1)) << c.name;
    EXPECT_TRUE(ClientAuthentication::TestClientAuthentication(id, masthead, Loc(storage)))
        << c.name;
    EXPECT_FALSE(Exists(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE_LEGACY))) << c.name;
  }
}

TEST_F(ClientAuthenticationTest, AnAnswerWithOneBlockIsRefused) {
  InstallPrevious();
  std::string before = Stored();
  for (bool keep : {true, false}) {
    Answer(cert1, false);
    std::uint64_t id = 42;
    AutoUString<UTF8> error;
    EXPECT_FALSE(ClientAuthentication::ExtractAndVerifyCertificates(id, Loc(storage), masthead,
                                                                    error, false, keep));
    EXPECT_EQ(StringOf(error), "CertVerifyError");
    EXPECT_EQ(Exists(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE)), keep);
  }
  // An error text already given is kept.
  AutoUString<UTF8> error = MakeUString(U8("earlier"));
  std::uint64_t id = 42;
  EXPECT_FALSE(ClientAuthentication::ExtractAndVerifyCertificates(id, Loc(storage), masthead, error,
                                                                  false, true));
  EXPECT_EQ(StringOf(error), "earlier");
}

TEST_F(ClientAuthenticationTest, ARefreshKeepsThePreviousPairAsLegacy) {
  InstallPrevious();
  std::string previousCertificate = ReadFile(cert1), previousCA = ReadFile(ca);
  // A new certificate of the installed key, for an agent that has no id yet.
  std::string cert2 = Client("cert2", key1, "7");
  Answer(cert2);
  std::uint64_t id = 0;
  AutoUString<UTF8> error;
  // Under the older root (not the 4096-bit one) the refresh is refused before anything moves.
  ::setenv("ORVClientActionMastheadPath",
           MastheadFixtures::The().File("older-root.masthead").c_str(), 1);
  settings::UnixPlatform::ForgetPlatformDefaults();
  EXPECT_FALSE(ClientAuthentication::ExtractAndVerifyCertificates(id, Loc(storage), masthead, error,
                                                                  false, true));
  EXPECT_EQ(ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE)), previousCertificate);
  EXPECT_FALSE(Exists(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE_LEGACY)));

  ::setenv("ORVClientActionMastheadPath", MastheadFixtures::The().File("action.masthead").c_str(),
           1);
  settings::UnixPlatform::ForgetPlatformDefaults();
  id = 0;
  error = AutoUString<UTF8>();
  ASSERT_TRUE(ClientAuthentication::ExtractAndVerifyCertificates(id, Loc(storage), masthead, error,
                                                                 false, true))
      << StringOf(error);
  EXPECT_EQ(id, 7u);
  EXPECT_TRUE(InstalledIs(cert2));
  EXPECT_EQ(ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE)), Block(cert2));
  EXPECT_EQ(ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE_LEGACY)),
            previousCertificate);
  EXPECT_EQ(ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE_LEGACY)), previousCA);
  EXPECT_EQ(ReadFile(In(cRESERVED_CLIENT_KEYSTORAGE_KEY)), ReadFile(key1));
}

}  // namespace orv::credentials
