/*
 * Checks how text entries, rights and chain positions are read from X.509 certificates, and who
 * may publish to a site. Real certificates are made with the openssl tool in a scratch folder,
 * read back and kept by the fixture, so the raw pointers in the tests are borrowed. The base
 * set-up has to run first, because it creates the key that the certificates are made with. The
 * publishing tests build on it: they sign a small document, accept its signers with chains chosen
 * by the test, and compare a candidate chain with that set.
 */
#include "trust/signatures/site_certificates.h"

#include <gtest/gtest.h>

#include <openssl/obj_mac.h>
#include <openssl/pem.h>

#include <string>
#include <vector>

#include "foundation/base/errors/caught_exception.h"
#include "trust/crypto/bio.h"
#include "trust/crypto/x509_stack.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/signed_documents.h"
#include "trust/signatures/signature_policy.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

namespace {

// Copies by length and not up to a zero byte, so a comparison sees the whole value.
std::string Text(ConstData d) {
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}

// Members are destroyed in reverse order, so the certificates in kept_ are released before the
// folder object.
class SiteCertificates : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    // One key serves all certificates from Make: they differ in subject, not in key. The
    // publishing tests rely on this when they compare keys.
    key_ = dir_.MakeKey("key");
  }

  // A self-signed certificate for the -subj text, kept for the test's life.
  X509* Make(const std::string& subject, const std::string& extra = "", bool utf8 = false) {
    // The count of kept certificates makes the file name unique: "c0", then "c1". This holds
    // because kept_ never shrinks during a test.
    std::string name = "c" + std::to_string(kept_.size());
    kept_.push_back(ReadCertificateFile(
        dir_.MakeCertificate(name, subject, key_, extra, utf8 ? dir_.Utf8Config() : "")));
    // kept_ stays the owner; a caller must not free the pointer.
    return kept_.back();
  }

  OpensslFolder dir_;
  std::string key_;
  std::vector<AutoX509> kept_;
};

TEST_F(SiteCertificates, EntriesGiveTheValueBehindTheirHead) {
  X509* c = Make(
      "/CN=Owner/O=Org/name=GatherURL:http:\\/\\/relay.example.test\\/site/name=Server:relay"
      "/name=Hash:sha256,sha1/name=Sitename:Example Site/name=Type:Operator");
  EXPECT_EQ(Text(GatherURL(c)), "http://relay.example.test/site");
  EXPECT_EQ(Text(Server(c)), "relay");
  EXPECT_EQ(Text(HashName(c)), "sha256,sha1");
  // HashName gives the entry's text as it stands, Hash the set of algorithms parsed from the same
  // entry.
  EXPECT_EQ(Hash(c), HashAlgorithmSet(NID_sha256, NID_sha1));
  EXPECT_EQ(Text(SiteName(c)), "Example Site");
  EXPECT_EQ(Text(AdministratorType(c)), "Operator");
  EXPECT_EQ(Text(CommonName(c)), "Owner");
  // A head is any leading part of the entry and need not stop at the colon: "Sitename:Example
  // Site" without "Site" leaves "name:Example Site".
  EXPECT_EQ(Text(FirstNameWithHead(c, ConstData("Site"))), "name:Example Site");
  // Heads compare byte for byte: another letter case is another head.
  EXPECT_TRUE(FirstNameWithHead(c, ConstData("server:")).IsEmpty());
  // The organization is not a "name" entry.
  EXPECT_TRUE(FirstNameWithHead(c, ConstData("Or")).IsEmpty());

  const X509* none = nullptr;
  EXPECT_TRUE(Hash(none).Empty());
  // A certificate without the entry gives the same empty set as a null certificate, so the result
  // does not tell the two apart.
  EXPECT_TRUE(Hash(Make("/CN=No hash list")).Empty());
  // Unknown names are left out.
  EXPECT_EQ(Hash(Make("/CN=a/name=Hash:SHA-384, whirlpool ,md5")),
            HashAlgorithmSet(NID_sha384, NID_md5));
  EXPECT_TRUE(GatherURL(none).IsEmpty());
  EXPECT_TRUE(CommonName(none).IsEmpty());
  // The casts pick the overload: a bare nullptr would fit the name, request and certificate forms
  // alike and not compile.
  EXPECT_TRUE(FirstNameWithHead(static_cast<const X509_NAME*>(nullptr), ConstData("x")).IsEmpty());
  EXPECT_TRUE(FirstNameWithHead(static_cast<const X509_REQ*>(nullptr), ConstData("x")).IsEmpty());
}

TEST_F(SiteCertificates, EntriesAreRawBytesWhateverTheirStringType) {
  // -utf8 makes openssl read the subject as UTF-8. The expected values hold the same two-byte
  // sequences, which shows that nothing is converted on the way out.
  X509* c = Make("/CN=Zo\xC3\xAB/name=Sitename:Caf\xC3\xA9", "-utf8", true);
  EXPECT_EQ(Text(SiteName(c)), "Caf\xC3\xA9");
  EXPECT_EQ(Text(CommonName(c)), "Zo\xC3\xAB");
}

TEST_F(SiteCertificates, NamesAndRequestsAreReadLikeCertificates) {
  X509* c = Make("/CN=Owner/name=Sitename:First/name=Sitename:Second");
  // Two entries share the head "Sitename:", and the earlier one in the subject wins.
  EXPECT_EQ(Text(FirstNameWithHead(X509_get_subject_name(c), ConstData("Sitename:"))), "First");

  std::string request = dir_.File("request.csr");
  Openssl("req -new -config " + ShellQuote(dir_.Config()) + " -key " + ShellQuote(key_) +
          " -subj " + ShellQuote("/CN=Client/name=GatherURL:http:\\/\\/a.example.test") + " -out " +
          ShellQuote(request));
  std::string pem = ReadFile(request);
  AutoBIO in = NewBIO(ConstData(pem.data(), pem.size()));
  X509_REQ* parsed = PEM_read_bio_X509_REQ(in, nullptr, nullptr, nullptr);
  // Without a parsed request the test ends here, since the reader below would have nothing to look
  // at.
  ASSERT_NE(parsed, nullptr);
  EXPECT_EQ(Text(FirstNameWithHead(parsed, ConstData("GatherURL:"))), "http://a.example.test");
  // The request has no owning wrapper. The check above is an EXPECT, so even when it fails control
  // still gets here and the request is freed.
  X509_REQ_free(parsed);
}

// Only the first entry with a head counts; an empty or missing value grants the right.
TEST_F(SiteCertificates, RightsTable) {
  // The value is compared whole and by letter case, so "Administrators" and "administrator" both
  // fail. With Operator before Administrator the first entry decides and the right is refused; in
  // the other order it is granted. The rights are independent: the last row loses two and keeps
  // the third.
  struct Case {
    const char* subject;
    bool administrator, customActions, customProperties;
  } cases[] = {
      {"/CN=a", true, true, true},
      {"/CN=a/name=Type:", true, true, true},
      {"/CN=a/name=Type:Administrator", true, true, true},
      {"/CN=a/name=Type:administrator", false, true, true},
      {"/CN=a/name=Type:Operator/name=Type:Administrator", false, true, true},
      {"/CN=a/name=Type:Administrator/name=Type:Operator", true, true, true},
      {"/CN=a/name=Type:Administrators", false, true, true},
      {"/CN=a/name=CustomActions:Enable", true, true, true},
      {"/CN=a/name=CustomActions:enable", true, false, true},
      {"/CN=a/name=CustomActions:Disable/name=CustomActions:Enable", true, false, true},
      {"/CN=a/name=CustomActions:", true, true, true},
      {"/CN=a/name=CustomRetrievedProperties:Enable", true, true, true},
      {"/CN=a/name=CustomRetrievedProperties:ENABLE", true, true, false},
      {"/CN=a/name=CustomRetrievedProperties:No/name=CustomActions:No", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    X509* certificate = Make(c.subject);
    EXPECT_EQ(IsAdministrator(certificate), c.administrator);
    EXPECT_EQ(CustomActions(certificate), c.customActions);
    EXPECT_EQ(CustomRetrievedProperties(certificate), c.customProperties);
  }
  // A null certificate behaves like one without any of these entries, so all three rights are
  // granted.
  const X509* none = nullptr;
  EXPECT_TRUE(IsAdministrator(none));
  EXPECT_TRUE(CustomActions(none));
  EXPECT_TRUE(CustomRetrievedProperties(none));
}

TEST_F(SiteCertificates, ServerSigningCertificatesByTheirCommonName) {
  // The common name has to begin with "ServerSigningCertificate"; more text may follow. One letter
  // short, another case or a leading space fails, and with two common names the first decides, so
  // "Other" hides the second.
  struct Case {
    const char* subject;
    bool server;
  } cases[] = {
      {"/CN=ServerSigningCertificate", true},
      {"/CN=ServerSigningCertificate for relay.example.test", true},
      {"/CN=ServerSigningCertificat", false},
      {"/CN=serversigningcertificate", false},
      {"/CN= ServerSigningCertificate", false},
      {"/O=ServerSigningCertificate", false},
      {"/CN=Other/CN=ServerSigningCertificate", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    EXPECT_EQ(IsServerSigningCertificate(Make(c.subject)), c.server);
  }
  // Unlike the rights above, null is answered with false here.
  EXPECT_FALSE(IsServerSigningCertificate(nullptr));
}

TEST_F(SiteCertificates, ChainPositionsCountFromTheRoot) {
  // Chains run from the signer's end to the root, so the root is the last element. Positions are
  // counted back from there, and a chain too short for a position gives null.
  AutoX509Stack chain = CreateX509Stack();
  std::vector<X509*> certificates;
  for (const char* subject : {"/CN=operator", "/CN=owner", "/CN=registrar", "/CN=root"})
    certificates.push_back(Make(subject));
  EXPECT_EQ(RootCertificate(chain), nullptr);
  PushX509(chain, certificates[3]);
  // With one certificate the last element is also the first; there is no second from the end,
  // hence no registrar.
  EXPECT_EQ(Text(CommonName(RootCertificate(chain))), "root");
  EXPECT_EQ(RegistrarCertificate(chain), nullptr);
  chain = CreateX509Stack();
  for (int i : {2, 3})
    PushX509(chain, certificates[i]);
  EXPECT_EQ(Text(CommonName(RegistrarCertificate(chain))), "registrar");
  EXPECT_EQ(OwnerCertificate(chain), nullptr);
  chain = CreateX509Stack();
  // With four certificates the owner is third from the end, index 4 - 3 = 1, and the operator in
  // front of it does not shift the result.
  for (int i : {0, 1, 2, 3})
    PushX509(chain, certificates[i]);
  EXPECT_EQ(Text(CommonName(RootCertificate(chain))), "root");
  EXPECT_EQ(Text(CommonName(RegistrarCertificate(chain))), "registrar");
  EXPECT_EQ(Text(CommonName(OwnerCertificate(chain))), "owner");
  EXPECT_EQ(OwnerCertificate(static_cast<STACK_OF(X509)*>(nullptr)), nullptr);
}

// A policy that accepts each verified signer with the next of the chains it was given.
class ChainsInTurn : public SignerAuthorizer {
 public:
  // Stores plain pointers, so the caller's stacks must outlive this object.
  explicit ChainsInTurn(std::vector<STACK_OF(X509) *> chains) : chains_(std::move(chains)) {}
  AutoX509Stack AuthorizeSigner(const X509Signer&) const override {
    // Hands out a duplicate, so the given stack stays with its owner. at() throws when there are
    // more signers than chains.
    return DuplicateX509Stack(chains_.at(next_++));
  }

 private:
  std::vector<STACK_OF(X509)*> chains_;
  // Mutable because AuthorizeSigner is const and still has to move on to the next chain.
  mutable std::size_t next_ = 0;
};

// Publishing: a masthead signature set whose authorized chains are the given ones (a
// document signed by as many signers, each accepted with one chain in turn).
class Publishing : public SiteCertificates {
 protected:
  void SetUp() override {
    SiteCertificates::SetUp();
    // A skip in the base set-up returns from that function alone; without this check the lines
    // below would go on to make certificates.
    if (IsSkipped())
      return;
    root_ = Make("/CN=Root");
    registrar_ = Make("/CN=Registrar");
    operator_ = Make("/CN=Operator");
    otherKey_ = dir_.MakeKey("other");
  }

  // An owner certificate with the serial number and key given.
  X509* Owner(const std::string& subject, int serial, bool otherKey = false) {
    // Shares the counter with Make. Set-up has already kept three certificates, so the first owner
    // in a test is usually "owner3".
    std::string name = "owner" + std::to_string(kept_.size());
    kept_.push_back(ReadCertificateFile(dir_.MakeCertificate(
        name, subject, otherKey ? otherKey_ : key_, "-set_serial " + std::to_string(serial))));
    return kept_.back();
  }

  // Callers list the certificates with the signer's end first and the root last.
  AutoX509Stack Chain(std::vector<X509*> certificates) {
    AutoX509Stack chain = CreateX509Stack();
    for (X509* c : certificates)
      PushX509(chain, c);
    return chain;
  }

  // Makes one throwaway signer per chain, so that the policy is asked exactly as often as it has
  // chains. The signers' own certificates have nothing to do with the chains. A failed ASSERT
  // leaves this helper but not the calling test.
  void Authorize(SignatureSet& set, std::vector<STACK_OF(X509) *> chains) {
    std::string document = dir_.Write("document.txt", "Site content.\n");
    std::string command = "smime -sign -md sha256 -in " + ShellQuote(document);
    for (std::size_t i = 0; i < chains.size(); ++i) {
      std::string name = "signer" + std::to_string(i);
      std::string key = dir_.MakeKey(name);
      // openssl pairs an -inkey with the -signer before it, so the two options must stay together.
      command += " -signer " + ShellQuote(dir_.MakeCertificate(name, "/CN=" + name, key)) +
                 " -inkey " + ShellQuote(key);
    }
    ReadSignedMessage(Openssl(command), set);
    ASSERT_EQ(set.VerifiedSignerCount(), chains.size());
    static_cast<PKCS7SignatureSet&>(set).AuthorizeSigners(ChainsInTurn(chains));
    ASSERT_EQ(set.AuthorizedSignerCount(), chains.size());
  }

  X509* root_ = nullptr;
  X509* registrar_ = nullptr;
  X509* operator_ = nullptr;
  std::string otherKey_;
};

TEST_F(Publishing, TheSameOwnerOrARe_issueOfItMayPublish) {
  const char* site = "/CN=Owner/O=Org/name=GatherURL:http:\\/\\/relay.example.test\\/site";
  // The variants differ from this certificate in one respect each: common name, gather URL, serial
  // number or key. A row of the table that fails thus points at the property that was compared
  // wrongly.
  X509* owner = Owner(site, 77);
  X509* reissued =
      Owner("/CN=Owner renewed/O=Org/name=GatherURL:http:\\/\\/relay.example.test\\/site", 77);
  X509* otherURL =
      Owner("/CN=Owner/O=Org/name=GatherURL:http:\\/\\/relay.example.test\\/other", 77);
  X509* noURL = Owner("/CN=Owner/O=Org", 77);
  X509* otherSerial = Owner(site, 78);
  X509* otherKey = Owner(site, 77, true);

  AutoX509Stack masthead = Chain({owner, registrar_, root_});
  SignatureSet set;
  Authorize(set, {masthead});
  // X509_cmp gives 0 for equal certificates.
  EXPECT_EQ(X509_cmp(OwnerCertificate(set), owner), 0);

  // The owner is looked up by position, so an operator may stand before it. The chain of five is
  // refused although its third certificate from the end is the right owner: length counts too.
  struct Case {
    const char* what;
    std::vector<X509*> chain;
    bool authorized;
  } cases[] = {
      {"the owner itself", {owner, registrar_, root_}, true},
      {"an operator of the owner", {operator_, owner, registrar_, root_}, true},
      {"a re-issue", {operator_, reissued, registrar_, root_}, true},
      {"another gather URL", {otherURL, registrar_, root_}, false},
      {"no gather URL", {noURL, registrar_, root_}, false},
      {"another serial number", {otherSerial, registrar_, root_}, false},
      {"another key", {otherKey, registrar_, root_}, false},
      {"a chain of two", {owner, root_}, false},
      {"a chain of five", {operator_, operator_, owner, registrar_, root_}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AutoX509Stack chain = Chain(c.chain);
    // The asking form and the throwing form are run on the same chain because they must agree.
    EXPECT_EQ(IsCertificateAuthorizedToPublish(set, chain), c.authorized);
    if (c.authorized) {
      EXPECT_NO_THROW(CheckCertificateAuthorizedToPublish(set, chain));
    } else {
      EXPECT_THROW(CheckCertificateAuthorizedToPublish(set, chain),
                   CertificateNotAuthorizedToPublish);
    }
  }
  // Two absent gather URLs are equal.
  X509* bare = Owner("/CN=Bare", 90);
  // Serial number 90 and the shared key match and neither side has a URL, so this is accepted. The
  // "no gather URL" row above failed because one side had one.
  X509* bareAgain = Owner("/CN=Bare again", 90);
  SignatureSet bareSet;
  AutoX509Stack bareMasthead = Chain({bare, registrar_, root_});
  Authorize(bareSet, {bareMasthead});
  AutoX509Stack bareChain = Chain({bareAgain, registrar_, root_});
  EXPECT_TRUE(IsCertificateAuthorizedToPublish(bareSet, bareChain));
}

TEST_F(Publishing, EveryAuthorizedMastheadChainOfThreeOrMoreIsTried) {
  X509* owner = Owner("/CN=Owner", 1);
  X509* second = Owner("/CN=Second owner/name=GatherURL:x", 2);
  AutoX509Stack shortChain = Chain({owner, root_});
  AutoX509Stack first = Chain({owner, registrar_, root_});
  AutoX509Stack other = Chain({operator_, second, registrar_, root_});

  // A set whose only authorized chain has two certificates lets nobody publish.
  SignatureSet onlyShort;
  Authorize(onlyShort, {shortChain});
  AutoX509Stack asOwner = Chain({owner, registrar_, root_});
  // The candidate chain is well formed; it is refused because a masthead chain of two has no owner
  // to compare it with.
  EXPECT_FALSE(IsCertificateAuthorizedToPublish(onlyShort, asOwner));
  EXPECT_EQ(OwnerCertificate(onlyShort), nullptr);

  SignatureSet two;
  // The short chain comes first to show that it is passed over and does not end the search. The
  // second owner is found in the last chain, at index 1 of four.
  Authorize(two, {shortChain, first, other});
  AutoX509Stack bySecond = Chain({second, registrar_, root_});
  EXPECT_TRUE(IsCertificateAuthorizedToPublish(two, bySecond));
  EXPECT_TRUE(IsCertificateAuthorizedToPublish(two, asOwner));

  PKCS7SignatureSet empty;
  EXPECT_FALSE(IsCertificateAuthorizedToPublish(empty, asOwner));
  EXPECT_EQ(OwnerCertificate(empty), nullptr);
}

TEST_F(Publishing, TheRefusalIsNamedAndTravelsToOtherThreads) {
  PKCS7SignatureSet empty;
  // The chain itself has a valid shape, so the refusal comes from the empty set.
  AutoX509Stack chain = Chain({Owner("/CN=Owner", 1), registrar_, root_});
  try {
    CheckCertificateAuthorizedToPublish(empty, chain);
    FAIL() << "no exception";
  } catch (const CertificateNotAuthorizedToPublish& e) {
    EXPECT_STREQ(e.what(), "CertificateNotAuthorizedToPublish");
    EXPECT_EQ(StringOf(e.uwhat()), "CertificateNotAuthorizedToPublish");
    // Must be called inside the handler, while the exception is still the current one.
    AutoPtr<CaughtException> copy = CopyCurrentException();
    ASSERT_TRUE(copy.Get());
    // The copy throws the derived type again, so a handler for that type still catches it after
    // the transfer.
    EXPECT_THROW(copy->ThrowACopy(), CertificateNotAuthorizedToPublish);
  }
}

// A build with the switch turned on fails here.
TEST(TestCertificates, TheSwitchIsOff) {
  EXPECT_FALSE(TestCertificatesEnabled());
}

}  // namespace

}  // namespace orv::signatures
