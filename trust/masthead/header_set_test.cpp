#include "trust/masthead/header_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/signed_documents.h"

namespace orv::masthead {

using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::base;

namespace {

std::string Str(ConstData d) {
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}
std::string Str(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}
std::vector<std::string> Names(const HashAlgorithms& list) {
  std::vector<std::string> names;
  for (const CopiedUString<UTF8>& name : list)
    names.push_back(Str(name.Ref()));
  return names;
}

using Names_ = std::vector<std::string>;

TEST(MastheadHeaderSet, NewRecordIsEmpty) {
  MastheadHeaderSet set;
  EXPECT_EQ(set.referenceVersion, 0u);
  EXPECT_EQ(set.siteName.UsedLength(), 0u);
  EXPECT_EQ(set.assertion.Area().Length(), 512u);
  EXPECT_EQ(set.minimumClientLevel.Area().Length(), 8u);
  EXPECT_EQ(set.minimumRelayLevel.Area().Length(), 16u);
  EXPECT_EQ(set.actionLockController.Area().Length(), 32u);
  EXPECT_EQ(set.updateFrequency, TimeInterval::Zero());
  EXPECT_EQ(set.mastheadVersion, VersionNotStated);
  EXPECT_EQ(set.GetOmitCount(), 0u);
  EXPECT_EQ(set.relevance.SizeInUnits(), 0u);
}

// The list texts of the download and the signature header, and what each gives.
TEST(MastheadHeaderSet, HashAlgorithmLists) {
  struct Case {
    const char* text;
    Names_ names;
    bool sha1Disabled;
  } cases[] = {
      {" sha256 ; sha1 ", {"sha256", "sha1"}, false},
      {"sha256;;sha1", {"sha256", "", "sha1"}, false},
      {"", {"sha256", "sha1"}, false},
      {" \t ", {"sha256", "sha1"}, false},
      {"sha256", {"sha256"}, true},
      {"SHA1;sha256", {"SHA1", "sha256"}, true},
      {"sha512;", {"sha512"}, true},
      {"sha3-256; md4", {"sha3-256", "md4"}, true},
      {";", {""}, true},
  };
  for (const Case& c : cases) {
    MastheadHeaderSet set;
    set.downloadHashText = c.text;
    set.signatureHashText = c.text;
    EXPECT_EQ(Names(set.GetDownloadHashAlgorithmList()), c.names) << c.text;
    EXPECT_EQ(Names(set.GetSignatureHashAlgorithmList()), c.names) << c.text;
    EXPECT_EQ(set.DisableSHA1Downloads(), c.sha1Disabled) << c.text;
    EXPECT_EQ(set.DisableSHA1Signatures(), c.sha1Disabled) << c.text;
    EXPECT_TRUE(set.downloadHashText.empty());
  }
}

TEST(MastheadHeaderSet, HashListsAreParsedOnceAndApart) {
  MastheadHeaderSet set;
  set.downloadHashText = "sha256";
  set.signatureHashText = "sha1; sha512";
  EXPECT_EQ(Names(set.GetDownloadHashAlgorithmList()), (Names_{"sha256"}));
  EXPECT_EQ(Names(set.GetSignatureHashAlgorithmList()), (Names_{"sha1", "sha512"}));
  // A second call parses nothing: the list stays as the first call made it.
  EXPECT_EQ(&set.GetDownloadHashAlgorithmList(), &set.downloadHashAlgorithms);
  EXPECT_EQ(Names(set.GetDownloadHashAlgorithmList()), (Names_{"sha256"}));
  EXPECT_TRUE(set.DisableSHA1Downloads());
  EXPECT_FALSE(set.DisableSHA1Signatures());
}

TEST(MastheadHeaderSet, OmittedSites) {
  MastheadHeaderSet set;
  set.omitSites.emplace_back(U8("a"));
  set.pendingOmitSite << ConstData("c");
  EXPECT_EQ(set.GetOmitCount(), 2u);
  EXPECT_EQ(set.GetOmitCount(), 2u);
  EXPECT_EQ(Str(set.GetOmit(0)), "a");
  EXPECT_EQ(Str(set.GetOmit(1)), "c");
  EXPECT_EQ(set.pendingOmitSite.UsedLength(), 0u);
  EXPECT_THROW(set.GetOmit(2), std::out_of_range);
}

TEST(MastheadHeaderSet, ChainCheckFieldsViewTheRecord) {
  MastheadHeaderSet set;
  set.organization << ConstData("Example Org");
  set.gatherURL << ConstData("http://relay.example.test:52311/sites/example");
  set.siteName << ConstData("Example Site");
  MastheadHeaderFields fields = set.ChainCheckFields();
  EXPECT_EQ(Str(fields.organization), "Example Org");
  EXPECT_EQ(Str(fields.gatherURL), "http://relay.example.test:52311/sites/example");
  EXPECT_EQ(Str(fields.siteName), "Example Site");
  EXPECT_EQ(fields.siteName.Start(), set.siteName.Begin());
}

TEST(MastheadHeaderSet, CopiesKeepTheirOwnTexts) {
  MastheadHeaderSet set;
  set.siteName << ConstData("first");
  MastheadHeaderSet copy = set;
  set.siteName.Clear();
  set.siteName << ConstData("second");
  EXPECT_EQ(Str(copy.siteName.Used()), "first");
  EXPECT_EQ(Str(copy.ChainCheckFields().siteName), "first");
}

TEST(MastheadHeaderSet, TypesAndConstants) {
  MastheadTypeSet seven(7);
  EXPECT_TRUE(seven.Contains(MastheadTypeEnterprise));
  EXPECT_TRUE(seven.Contains(MastheadTypeAction));
  EXPECT_FALSE(seven.Contains(MastheadTypeConsumer));
  EXPECT_FALSE(seven.Contains(MastheadTypeNone));
  MastheadTypeSet all = MastheadTypeSet(MastheadTypeConsumer) | MastheadTypeEnterprise;
  EXPECT_EQ(all.Bits(), 9u);
  EXPECT_TRUE(MastheadTypeSet().IsEmpty());
  EXPECT_EQ(cDefaultClientCertificateValidity, TimeInterval::Day() * 398);
  EXPECT_EQ(cLegacyClientCertificateValidity, TimeInterval::Day() * 3650);
  EXPECT_EQ(cDefaultClientCertificateRefreshBeforeExpirationPeriod, TimeInterval::Day() * 45);
  EXPECT_EQ(Str(EnterpriseSiteRegistrarName()), "EnterpriseSite Registrar:");
  EXPECT_EQ(Str(TestEnterpriseSiteRegistrarName()), "Test EnterpriseSite Registrar:");
  EXPECT_EQ(Str(ActionSiteRegistrarName()), "ActionSite Registrar:");
  EXPECT_EQ(Str(TestRegistrarName()), "Test ActionSite Registrar:");
}

// ---------------------------------------------------------------------------------------
// GetMastheadType over the example deployment's signed documents: every chain that reaches
// the trusted root is authorized, so the registrar's name alone decides.

class AcceptAnyChain : public PKCS7SignaturePolicy {
 public:
  explicit AcceptAnyChain(X509* root) {
    AddTrustedCertificate(root);
    IgnoreTimeErrors();
  }
  void CheckAuthorization(const PKCS7SignaturePolicyParameter&) const override {}
};

class MastheadKinds : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
  }

  // The signatures of the documents, over the same content, in one set.
  MastheadType KindOf(const std::vector<std::string>& files, X509* root = nullptr) {
    const ExampleDeployment& d = ExampleDeployment::The();
    AutoX509 deploymentRoot = d.Certificate("root");
    AcceptAnyChain policy(root != nullptr ? root : deploymentRoot.Get());
    SignatureSet set;
    // One message over the shared content carrying the signature parts of every document.
    SignedMessageParts combined = SplitSignedMessage(d.Bytes(files.front()));
    for (std::size_t i = 1; i < files.size(); ++i) {
      SignedMessageParts other = SplitSignedMessage(d.Bytes(files[i]));
      combined.parts.insert(combined.parts.end(), other.parts.begin() + 1, other.parts.end());
    }
    ReadSignedMessage(combined.Join(), set);
    set.AuthorizeSigners(policy);
    EXPECT_EQ(set.AuthorizedSignerCount(), files.size());
    return GetMastheadType(set);
  }
};

TEST_F(MastheadKinds, TheRegistrarNameDecides) {
  struct Row {
    std::vector<std::string> files;
    MastheadType kind;
  } rows[] = {
      {{"action.smime"}, MastheadTypeAction},
      {{"operator.smime"},
       MastheadTypeAction},  // four certificates: the registrar is still second from the end
      {{"enterprise.smime"}, MastheadTypeEnterprise},
      {{"consumer.smime"}, MastheadTypeNone},           // "Site Registration"
      {{"unnamed-registrar.smime"}, MastheadTypeNone},  // "Example Registrar"
      {{"chain-of-two.smime"}, MastheadTypeNone},       // the root stands where the registrar would
      {{"consumer.smime", "action.smime"}, MastheadTypeAction},
      {{"enterprise.smime", "action.smime"}, MastheadTypeEnterprise},
      {{"action.smime", "enterprise.smime"}, MastheadTypeAction},
  };
  for (const Row& row : rows)
    EXPECT_EQ(KindOf(row.files), row.kind) << row.files.front() << " (" << row.files.size() << ")";
}

TEST_F(MastheadKinds, NoAuthorizedChainIsNoKind) {
  SignatureSet empty;
  EXPECT_EQ(GetMastheadType(empty), MastheadTypeNone);
}

// The test registrars' names count only while test certificates are enabled, which they
// never are in the agent; the prefixes are compared with their letter case.
TEST_F(MastheadKinds, TestRegistrarsAndOtherCasesAreNoKind) {
  ASSERT_FALSE(TestCertificatesEnabled());
  OpensslFolder dir;
  std::string rootKey = dir.MakeKey("root");
  std::string registrarKey = dir.MakeKey("registrar");
  std::string ownerKey = dir.MakeKey("owner");
  std::string ca =
      "-extfile " + ShellQuote(dir.Write("ca.cnf", "basicConstraints=critical,CA:TRUE\n"));
  std::string root = dir.MakeCertificate("root", "/CN=Other Root", rootKey,
                                         "-addext basicConstraints=critical,CA:TRUE");
  std::string document = dir.Write("document.txt", "Example content.\n");
  AutoX509 rootCertificate = ReadCertificateFile(root);
  const char* registrars[] = {
      "/CN=Test ActionSite Registrar: Example", "/CN=Test EnterpriseSite Registrar: Example",
      "/CN=actionsite registrar: Example", "/CN=ActionSite Registrar"};  // without the colon
  int n = 0;
  for (const char* subject : registrars) {
    std::string name = std::to_string(++n);
    std::string registrar =
        dir.MakeIssuedCertificate("registrar" + name, subject, registrarKey, root, rootKey, ca);
    std::string owner = dir.MakeIssuedCertificate("owner" + name, "/CN=Owner/O=Example Org",
                                                  ownerKey, registrar, registrarKey, ca);
    std::string signedFile = dir.File("signed" + name);
    Openssl("smime -sign -md sha256 -in " + ShellQuote(document) + " -signer " + ShellQuote(owner) +
            " -inkey " + ShellQuote(ownerKey) + " -certfile " + ShellQuote(registrar) + " -out " +
            ShellQuote(signedFile));
    AcceptAnyChain policy(rootCertificate);
    SignatureSet set;
    VerifyAndAuthorize(ReadFile(signedFile), set, policy);
    ASSERT_EQ(set.AuthorizedSignerCount(), 1u) << subject;
    EXPECT_EQ(GetMastheadType(set), MastheadTypeNone) << subject;
  }
}

}  // namespace

}  // namespace orv::masthead
