/*
 * Checks loading of the encryption certificate from masthead files and text, its indirect
 * revocation, and the cache that keeps loaded answers. The fixture has the openssl tool generate
 * revocation lists; Carrier combines two of them, putting an owner's list inside another issuer's
 * and signing the result again. The cache tests shift the injected clock by a minute either way,
 * so whether a file counts as settled does not hang on the machine's speed, and they use Reads()
 * to tell a kept answer from a fresh read. One test fills the process-wide revocation store and
 * clears it again.
 */
#include "trust/credentials/encryption_certificate.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <string>

#include "trust/crypto/certificate_files.h"
#include "trust/crypto/crl.h"
#include "trust/masthead/masthead_reading.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/masthead_fixtures.h"
#include "trust/signatures/private_extensions.h"
#include "trust/signatures/signed_message.h"

namespace orv::credentials {

using namespace orv::crypto;
using namespace orv::masthead;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

FileLocation Loc(const std::string& path) {
  return FileLocation(TextRef(path));
}

class EncryptionCertificate : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    m = &MastheadFixtures::The();
    d = &ExampleDeployment::The();
    // Read straight from its own PEM file, so the comparisons do not lean on the masthead reading
    // under test.
    expected = ReadCertificateFile(m->File("encryption.pem"));
  }

  // A revocation list of the issuer, made by `openssl ca -gencrl`, revoking the encryption
  // certificate (serial 7001) when asked.
  AutoX509_CRL List(const std::string& name, const std::string& issuer, bool revokesEncryption) {
    // openssl ca keeps its state, the index and the list number, in this folder. Each name has a
    // folder of its own, so the revocation in one list does not turn up in another.
    std::string folder = ssl.File(name + ".ca");
    RunCommand("mkdir -p " + ShellQuote(folder));
    std::string index;
    // A row of the index holds, between tabs, the status (R for revoked), expiry, revocation time,
    // serial in hexadecimal, file name and subject. 1B59 is 4096 + 2816 + 80 + 9 = 7001. With an
    // empty index openssl still makes a list, one that revokes nothing.
    if (revokesEncryption)
      index =
          "R\t351231000000Z\t250101000000Z\t1B59\tunknown\t/CN=Example Encryption/O=Example Org\n";
    WriteFile(folder + "/index.txt", index);
    // openssl advances this number with each list. Carrier is called with the same issuer more
    // than once in a test, so the same names come back; writing both files anew starts each list
    // from the same state.
    WriteFile(folder + "/crlnumber", "01\n");
    std::string config =
        ssl.Write(name + ".cnf", "[ca]\ndefault_ca = d\n[d]\ndatabase = " + folder +
                                     "/index.txt\ncrlnumber = " + folder +
                                     "/crlnumber\ndefault_md = sha256\ndefault_crl_days = 30\n");
    std::string pem = ssl.File(name + ".crl");
    Openssl("ca -gencrl -config " + ShellQuote(config) + " -cert " +
            ShellQuote(d->File(issuer + ".pem")) + " -keyfile " +
            ShellQuote(d->File(issuer + ".key")) + " -out " + ShellQuote(pem));
    std::string der = Openssl("crl -outform DER -in " + ShellQuote(pem));
    AutoX509_CRL list = CreateX509_CRL();
    ConstBuffer in(ConstData(der.data(), der.size()));
    ReadX509_CRL(in, list);
    return list;
  }

  // A list of the carrier's issuer that carries the body of the owner's list revoking the
  // encryption certificate, with the given supporting certificates.
  AutoX509_CRL Carrier(const std::string& issuer, std::initializer_list<const char*> supporting) {
    // The inner list comes from the owner whoever issues the carrier, so a test case varies only
    // the carrier's issuer and its supporting certificates.
    AutoX509_CRL revoking = List("revoking-" + issuer, "owner", true);
    AutoX509_CRL carrier = List("carrier-" + issuer, issuer, false);
    AddORVIndirectRevocationExtension(carrier, revoking);
    AutoX509Stack certificates = CreateX509Stack();
    for (const char* name : supporting) {
      AutoX509 certificate = d->Certificate(name);
      PushX509(certificates, certificate);
    }
    AddSupportingCertificatesExtension(carrier, certificates);
    AutoEVP_PKEY key = d->Key(issuer);
    // Must come after both extensions: they belong to the signed part of the list, so the
    // signature openssl made does not cover them.
    Sign(carrier, key, EVP_sha256());
    return carrier;
  }

  // Both point to shared fixtures obtained from The() and are not owned here. The folder below
  // belongs to the test's own fixture object, so generated lists stay within one test.
  const MastheadFixtures* m = nullptr;
  const ExampleDeployment* d = nullptr;
  OpensslFolder ssl;
  AutoX509 expected;
};

}  // namespace

// The file form, the form that fills a signature set and the text form must agree on the
// certificate. The count of 1 shows that the second form left the masthead's signer in the
// caller's set.
TEST_F(EncryptionCertificate, IsTakenFromTheExampleActionMasthead) {
  AutoX509 certificate = LoadEncryptionCertificate(Loc(m->File("action.masthead")));
  EXPECT_EQ(X509_cmp(certificate, expected), 0);
  SignatureSet signatures;
  AutoX509 again =
      LoadEncryptionCertificateAndSignatures(Loc(m->File("action.masthead")), signatures);
  EXPECT_EQ(X509_cmp(again, expected), 0);
  EXPECT_EQ(signatures.AuthorizedSignerCount(), 1u);
  std::string text = m->Bytes("action.masthead");
  AutoX509 fromText = LoadEncryptionCertificate(TextRef(text));
  EXPECT_EQ(X509_cmp(fromText, expected), 0);
}

TEST_F(EncryptionCertificate, NeedsAVerifiedMastheadWithThePart) {
  SignatureSet signatures;
  EXPECT_THROW(
      LoadEncryptionCertificateAndSignatures(Loc(m->File("enterprise.masthead")), signatures),
      NoEncryptionCertificateFound);
  // The masthead was verified before the part was looked for.
  EXPECT_EQ(signatures.AuthorizedSignerCount(), 1u);
  // Changed content and a signer under another root raise the same exception, since both leave the
  // masthead without an authorized signer.
  EXPECT_THROW(LoadEncryptionCertificate(Loc(m->File("tampered.masthead"))), NoAuthorizedSignature);
  EXPECT_THROW(LoadEncryptionCertificate(Loc(m->File("untrusted-root.masthead"))),
               NoAuthorizedSignature);
  // Lines the signature covered but the certificate's reader would not see: the whole
  // masthead is refused, not only its encryption.
  EXPECT_THROW(LoadEncryptionCertificate(Loc(m->File("lone-cr.masthead"))),
               MastheadLineBreakRefused);
  // The kind of error is left to the file reader, so only the throw is required.
  EXPECT_ANY_THROW(LoadEncryptionCertificate(Loc(m->File("missing.masthead"))));
}

// The chain of the carrier's issuer must count exactly three certificates. Owner, registrar and
// root make three, and the carrier revokes; registrar and root make two; an operator below the
// owner would make four. The owner without supporting certificates fails because its chain is
// built from those the list carries.
TEST_F(EncryptionCertificate, OnlyASiteOwnerUnderTheMastheadsRootsRevokesItIndirectly) {
  SignatureSet signatures;
  AutoX509 certificate =
      LoadEncryptionCertificateAndSignatures(Loc(m->File("action.masthead")), signatures);
  struct Case {
    const char* name;
    const char* issuer;
    std::initializer_list<const char*> supporting;
    bool revokes;
  } cases[] = {
      {"the site owner, chain of three", "owner", {"owner", "registrar"}, true},
      {"the site owner without supporting certificates", "owner", {}, false},
      {"the registrar, chain of two", "registrar", {"registrar"}, false},
      {"an operator, chain of four", "operator", {"operator", "owner"}, false},
  };
  for (const Case& c : cases) {
    // A new store for each case, so that the revoking carrier of the first does not act in the
    // ones after it.
    X509RevocationStore store;
    AutoX509_CRL carrier = Carrier(c.issuer, c.supporting);
    AutoX509Stack candidates = CreateX509Stack();
    for (const char* name : {"owner", "registrar", "root", "operator"}) {
      AutoX509 candidate = d->Certificate(name);
      PushX509(candidates, candidate);
    }
    store.Add(carrier, candidates);
    // Shows that the store took the list. Without this check, a case that expects no revocation
    // would also pass when the carrier had merely been turned away by Add.
    ASSERT_EQ(store.Count(), 1u) << c.name;
    if (c.revokes)
      EXPECT_THROW(VerifyEncryptionCertificate(certificate, signatures, store),
                   CertificateIndirectlyRevoked)
          << c.name;
    else
      EXPECT_NO_THROW(VerifyEncryptionCertificate(certificate, signatures, store)) << c.name;
  }
  // Without masthead signers nothing may revoke it.
  X509RevocationStore store;
  AutoX509_CRL carrier = Carrier("owner", {"owner", "registrar"});
  store.Add(carrier, nullptr);
  SignatureSet none;
  EXPECT_NO_THROW(VerifyEncryptionCertificate(certificate, none, store));
}

// ---- the kept answer of a masthead file

namespace {

// A clock a minute ahead, so that files written just now already count as settled.
timespec MinuteAhead() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // An answer is not kept for a file changed less than two seconds ago; sixty seconds put a file
  // written just now well past that limit.
  now.tv_sec += 60;
  return now;
}

// Puts the file's modification time an hour back: a write after it differs from it even
// within one tick of the file system's clock.
void Age(const std::string& path) {
  // utimensat takes the access time first and the modification time second. It cannot set the
  // change time, which becomes the moment of the call, so an aged file still needs MinuteAhead to
  // count as settled.
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600;
  times[1] = times[0];
  // A failed assertion returns from this helper only; the calling test records the failure and
  // goes on.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

TEST_F(EncryptionCertificate, IsKeptWhileTheMastheadFileStaysAsItWas) {
  TempFolder dir;
  const std::string path = dir.File("actionsite.azqm");
  WriteFile(path, m->Bytes("action.masthead"));
  EncryptionCertificateCache cache(MinuteAhead);
  AutoX509 first = cache.Load(Loc(path));
  AutoX509 second = cache.Load(Loc(path));
  EXPECT_EQ(X509_cmp(first, expected), 0);
  EXPECT_EQ(X509_cmp(second, expected), 0);
  // Two loads and one read: the second answer came from the cache.
  EXPECT_EQ(cache.Reads(), 1u);
  // A failure is kept as well, and raised again.
  const std::string plain = dir.File("enterprise.azqm");
  WriteFile(plain, m->Bytes("enterprise.masthead"));
  EXPECT_THROW(cache.Load(Loc(plain)), NoEncryptionCertificateFound);
  EXPECT_THROW(cache.Load(Loc(plain)), NoEncryptionCertificateFound);
  // One read for the first file and one for the second; the repeated failure added none.
  EXPECT_EQ(cache.Reads(), 2u);
}

TEST_F(EncryptionCertificate, AMastheadChangedOnDiskIsSeenAtTheNextLoad) {
  const std::string action = m->Bytes("action.masthead");
  const std::string tampered = m->Bytes("tampered.masthead");
  ASSERT_EQ(action.size(), tampered.size());  // a change that keeps the size
  struct Case {
    const char* name;
    void (*change)(const std::string& path, const std::string& folder, const MastheadFixtures& m);
  } cases[] = {
      {"another masthead renamed over it",
       [](const std::string& path, const std::string& folder, const MastheadFixtures& f) {
         WriteFile(folder + "/new", f.Bytes("enterprise.masthead"));
         ASSERT_EQ(std::rename((folder + "/new").c_str(), path.c_str()), 0);
       }},
      {"its bytes rewritten in place, same size",
       [](const std::string& path, const std::string&, const MastheadFixtures& f) {
         WriteFile(path, f.Bytes("tampered.masthead"));
       }},
      {"removed", [](const std::string& path, const std::string&,
                     const MastheadFixtures&) { ASSERT_EQ(std::remove(path.c_str()), 0); }},
  };
  // After each change a fresh read must fail: the enterprise masthead lacks the part, the tampered
  // one has no authorized signer, and a removed file cannot be read. A stale answer would show
  // itself by not throwing.
  for (const Case& c : cases) {
    TempFolder dir;
    const std::string path = dir.File("actionsite.azqm");
    WriteFile(path, action);
    // Has to come before the first Load, which notes the file's times; ageing the file later would
    // itself count as a change.
    Age(path);
    EncryptionCertificateCache cache(MinuteAhead);
    AutoX509 before = cache.Load(Loc(path));
    EXPECT_EQ(X509_cmp(before, expected), 0) << c.name;
    c.change(path, dir.Path(), *m);
    EXPECT_ANY_THROW(cache.Load(Loc(path))) << c.name;
    // A read that fails is counted too, so the total is 2 in the failing cases as well.
    EXPECT_EQ(cache.Reads(), 2u) << c.name;
  }
}

TEST_F(EncryptionCertificate, AFileChangedMomentsAgoIsReadAgainEachTime) {
  TempFolder dir;
  const std::string path = dir.File("actionsite.azqm");
  WriteFile(path, m->Bytes("action.masthead"));
  // A clock that sees the file's change as just now, however busy the machine.
  EncryptionCertificateCache cache([] {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The file's change then lies about sixty seconds in this clock's future. Its age stays under
    // the two-second limit unless the test itself takes about a minute, so neither load may be
    // answered from the cache.
    now.tv_sec -= 60;
    return now;
  });
  EXPECT_EQ(X509_cmp(cache.Load(Loc(path)), expected), 0);
  EXPECT_EQ(X509_cmp(cache.Load(Loc(path)), expected), 0);
  EXPECT_EQ(cache.Reads(), 2u);
}

TEST_F(EncryptionCertificate, ARevocationListArrivingEndsTheKeptCertificate) {
  TempFolder dir;
  const std::string path = dir.File("actionsite.azqm");
  WriteFile(path, m->Bytes("action.masthead"));
  EncryptionCertificateCache cache(MinuteAhead);
  EXPECT_EQ(X509_cmp(cache.Load(Loc(path)), expected), 0);
  // The process's own store is used because the cache watches that one; a local store would leave
  // the kept answer untouched.
  X509RevocationStore& store = X509RevocationStore::The();
  AutoX509_CRL carrier = Carrier("owner", {"owner", "registrar"});
  AutoX509Stack candidates = CreateX509Stack();
  for (const char* name : {"owner", "registrar", "root"}) {
    AutoX509 candidate = d->Certificate(name);
    PushX509(candidates, candidate);
  }
  store.Add(carrier, candidates);
  EXPECT_THROW(cache.Load(Loc(path)), CertificateIndirectlyRevoked);
  // Ends the kept failure and also empties the shared store for the tests that follow. The
  // expectation above does not leave the test when it fails, so this line is still reached.
  store.Clear();
  EXPECT_EQ(X509_cmp(cache.Load(Loc(path)), expected), 0);
  // The file never changed: one read at first, one after the list was added and one after the
  // store was cleared.
  EXPECT_EQ(cache.Reads(), 3u);
}

}  // namespace orv::credentials
