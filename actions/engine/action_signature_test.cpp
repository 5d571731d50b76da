/*
 * Signs a small action at test time with keys from the example deployment and checks how its
 * signature is judged for a site under a given masthead. The fixture writes the signed file, has
 * the openssl command line look at it, and then asks VerifyActionFileSignature for a verdict and a
 * signer name. The first tests vary the signer, the certificates and the site. The later ones go
 * through CheckActionSignatureFor for downloads, UI and execution, and look at the action state,
 * the item's gate and the calls recorded by the fake host.
 */
#include "actions/engine/action_signature.h"

#include <gtest/gtest.h>

#include <string>

#include <openssl/pkcs7.h>

#include "actions/engine/action_manager.h"
#include "trust/crypto/certificate_files.h"
#include "trust/crypto/private_oids.h"
#include "foundation/files/file_operations.h"
#include "testing/actions/fake_action_engine_host.h"
#include "testing/actions/signed_action_file.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/masthead_fixtures.h"
#include "testing/exchange/site_fixture.h"

using namespace orv::evaluation;

namespace orv::action_engine {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

namespace {

const char kAction[] =
    "Content-Type: application/x-Pragle-Windows-Shell\r\n"
    "\r\n"
    "wait /bin/true\r\n";

class ActionSignature : public SiteFixture {
 protected:
  // Signing here goes through the command line tool, so its presence is checked before anything is
  // set up. A null site ends SetUp at the ASSERT, so SiteFolder is not called on it. The folder
  // must exist before PutInSite writes into it.
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    SiteFixture::SetUp();
    StartCryptoForTests();
    masthead_ = FileLocation(TextRef(MastheadFixtures::The().File("action.masthead")));
    content_ = dir_.Write("action.txt", kAction);
    site_ = MakeSite("actionsite", SiteType(true, 0, U8(""), U8(""), false));
    ASSERT_NE(site_, nullptr);
    CreateDirectoryTree(site_->SiteFolder());
  }

  const ExampleDeployment& D() const { return ExampleDeployment::The(); }

  // The action signed detached at test time, as the deployment's signers sign actions
  // (SignedActionBytes).
  std::string Sign(const std::string& name, const std::string& cert, const std::string& key,
                   const std::string& certfile, const std::string& authorize = "true") {
    // certfile and authorize are passed on unchanged, so a test chooses which certificates go with
    // the signature and what the authorization says. Leaving authorize out gives "true".
    const std::string message = SignedActionBytes(kAction, cert, key, certfile, authorize);
    const std::string file = dir_.Write(name + ".smime", message);
    // The command line agrees that the signature is sound (whoever signed it).
    Openssl("smime -verify -noverify -certfile " + ShellQuote(cert) + " -in " + ShellQuote(file) +
            " -out /dev/null 2>/dev/null");
    return file;
  }
  // The certificate and the key share the base name who. The word "none" is passed on as it is;
  // other certfile values are looked up as files of the deployment.
  std::string SignAs(const std::string& who, const std::string& certfile) {
    return Sign(who, D().File(who + ".pem"), D().File(who + ".key"),
                certfile == "none" ? certfile : D().File(certfile));
  }
  bool Verify(const std::string& file, std::string& signer, const Site* site = nullptr) {
    // The name starts with a marker text. A refusal that left a signer name behind would replace
    // it, so reading "unchanged" afterwards shows that the output was not touched.
    CopiedUString<UTF8> name(MakeUString(U8("unchanged")));
    const bool ok = VerifyActionFileSignature(FileLocation(TextRef(file)), site ? site : site_,
                                              name, masthead_);
    signer = StringOf(name.Ref());
    return ok;
  }
  // A certificate issued by the site owner, like the deployment's operator.
  std::string IssueUnderOwner(const std::string& name, const std::string& subject) {
    // CA:FALSE makes the certificate a leaf that may not issue others, and the authority key
    // identifier ties it to the key of its issuer.
    const std::string ext =
        dir_.Write("ext.cnf",
                   "[leaf]\nbasicConstraints = CA:FALSE\nsubjectKeyIdentifier = hash\n"
                   "authorityKeyIdentifier = keyid\n");
    const std::string key = dir_.MakeKey(name);
    // The owner's key signs the new certificate, so a complete chain runs from this leaf through
    // the owner to the registrar.
    dir_.MakeIssuedCertificate(
        name, subject, key, D().File("owner.pem"), D().File("owner.key"),
        "-set_serial 4711 -extfile " + ShellQuote(ext) + " -extensions leaf");
    return name;
  }
  void PutInSite(const std::string& name, const std::string& bytes) {
    WriteFile(SiteFolder("actionsite") + "/" + name, bytes);
  }

  OpensslFolder dir_;
  FileLocation masthead_;
  std::string content_;
  Site* site_ = nullptr;
};

TEST_F(ActionSignature, OnlySignersTheSiteAuthorizesPass) {
  // An outside signer: a key and certificate of its own, under no key of the deployment.
  const std::string outsideKey = dir_.MakeKey("outside");
  // The subject carries the same common name as the real operator. A check that went by the name
  // alone would accept this signer, so the case shows that the key decides.
  const std::string outside =
      dir_.MakeCertificate("outside", "/CN=Example Operator/O=Example Org", outsideKey);
  // The files are signed while the table is built. The signer column holds the name expected on
  // success, or the marker from Verify on refusal.
  struct Case {
    const char* name;
    std::string file;
    bool accepted;
    const char* signer;
  } cases[] = {
      {"operator", SignAs("operator", "owner-chain.pem"), true, "Example Operator"},
      {"site owner", SignAs("owner", "registrar-chain.pem"), true, "Example Site Owner"},
      {"outside key", Sign("outside", outside, outsideKey, ""), false, "unchanged"},
      // Five certificates: neither the owner nor an operator of the site.
      {"operator's deputy", SignAs("deputy", "operator-chain.pem"), false, "unchanged"},
      {"not signed", content_, false, "unchanged"},
      // The operator without the authority to issue actions.
      {"authorization false",
       Sign("no-actions", D().File("operator.pem"), D().File("operator.key"),
            D().File("owner-chain.pem"), "false"),
       false, "unchanged"},
      {"authorization absent",
       Sign("no-attribute", D().File("operator.pem"), D().File("operator.key"),
            D().File("owner-chain.pem"), ""),
       false, "unchanged"},
  };
  for (const Case& c : cases) {
    std::string signer;
    EXPECT_EQ(Verify(c.file, signer), c.accepted) << c.name;
    EXPECT_EQ(signer, c.signer) << c.name;
  }
  // The operator's signature over other bytes.
  std::string bytes = ReadFile(cases[0].file);
  // Both commands are 14 bytes long, so only the content changes and not the length. If the
  // command were not readable in the signed file, find would give npos and replace would throw, so
  // the test cannot pass without a real change.
  bytes.replace(bytes.find("wait /bin/true"), 14, "wait /bin/echo");
  const std::string tampered = dir_.Write("tampered.smime", bytes);
  std::string signer;
  EXPECT_FALSE(Verify(tampered, signer));
}

TEST_F(ActionSignature, ANullSiteOrAMissingMastheadFails) {
  const std::string file = SignAs("operator", "owner-chain.pem");
  CopiedUString<UTF8> name;
  EXPECT_FALSE(VerifyActionFileSignature(FileLocation(TextRef(file)), nullptr, name, masthead_));
  EXPECT_FALSE(VerifyActionFileSignature(FileLocation(TextRef(file)), site_, name,
                                         FileLocation(TextRef(dir_.File("none.masthead")))));
  // The same file passes with the real site and masthead, so the two refusals above come from the
  // null site and the absent masthead, not from the signature.
  EXPECT_TRUE(VerifyActionFileSignature(FileLocation(TextRef(file)), site_, name, masthead_));
}

TEST_F(ActionSignature, TheSignerNameIsItsDBNameEntryElseItsCommonName) {
  // The subject has both a common name and a DBName entry. The expected result is "jo.smith", the
  // text after "DBName:", and not "Jo Operator".
  IssueUnderOwner("named", "/CN=Jo Operator/O=Example Org/name=DBName:jo.smith");
  // Only the two issuers go into the chain file; the leaf is handed to Sign as the signer's own
  // certificate.
  const std::string chain = dir_.Write(
      "chain.pem", ReadFile(D().File("owner.pem")) + ReadFile(D().File("registrar.pem")));
  const std::string file = Sign("named", dir_.File("named.pem"), dir_.File("named.key"), chain);
  std::string signer;
  EXPECT_TRUE(Verify(file, signer));
  EXPECT_EQ(signer, "jo.smith");
}

TEST_F(ActionSignature, SiteFolderCertificatesCompleteTheChain) {
  // Signed without certificates: the chain comes from the site folder.
  const std::string file = SignAs("operator", "none");
  std::string signer;
  // This refusal is the baseline. Without it the later successes would not show that the
  // certificates came from the site folder.
  EXPECT_FALSE(Verify(file, signer)) << "no certificates anywhere";

  // The stack file is read when no single-certificate file is there.
  PutInSite("CertStore.dat", ReadFile(D().File("operator.pem")) + ReadFile(D().File("owner.pem")) +
                                 ReadFile(D().File("registrar.pem")));
  EXPECT_TRUE(Verify(file, signer));

  // One damaged "*_crt.dat" among good ones: the good ones are used and the stack file is
  // not read (it now holds nothing useful, so a read of it would fail the check).
  PutInSite("CertStore.dat", "damaged");
  PutInSite("a_crt.dat", "not a certificate");
  // These three files hold, one certificate each, the same operator, owner and registrar chain
  // that the stack file held before it was overwritten.
  PutInSite("b_crt.dat", ReadFile(D().File("operator.pem")));
  PutInSite("c_crt.dat", ReadFile(D().File("owner.pem")));
  PutInSite("d_crt.dat", ReadFile(D().File("registrar.pem")));
  EXPECT_TRUE(Verify(file, signer));
  EXPECT_EQ(signer, "Example Operator");
}

TEST_F(ActionSignature, AMailboxSiteAcceptsTheOperator) {
  Site* mailbox = MakeSite("mailboxsite", MailboxSite(), "http://relay.example:52311/mailbox");
  ASSERT_NE(mailbox, nullptr);
  std::string signer;
  // The mailbox site replaces the fixture's site for this call, while the masthead stays the same.
  EXPECT_TRUE(Verify(SignAs("operator", "owner-chain.pem"), signer, mailbox));
}

// The three checks as the engine makes them: each refuses an action signed by a key the
// site does not authorize, with code 222 in its state and the failure line in the log.
TEST_F(ActionSignature, EachOfTheThreeChecksRefusesAnUnauthorizedSigner) {
  const std::string outsideKey = dir_.MakeKey("outside");
  const std::string outside =
      dir_.MakeCertificate("outside", "/CN=Example Operator/O=Example Org", outsideKey);
  const std::string bad = Sign("outside", outside, outsideKey, "");
  const std::string good = SignAs("operator", "owner-chain.pem");
  struct Case {
    ActionSignaturePurpose purpose;
    const char* verified;
    const char* failed;
  } cases[] = {
      {ActionSignaturePurpose::downloads, "Action signature verified for Downloads",
       "action failed signature verification for Downloads"},
      {ActionSignaturePurpose::ui, "Action signature verified for UI",
       "action failed signature verification for UI"},
      {ActionSignaturePurpose::execution, "Action signature verified for Execution",
       "action failed signature verification for Execution"},
  };
  for (const Case& c : cases) {
    // Host and item are new for each purpose, because a success sets the item's gate and that
    // would carry over into the next case.
    FakeActionEngineHost host;
    FakeActionEngineHost::Row row = FakeActionEngineHost::Action(42);
    // A value other than 0 is set beforehand, so the 0 read after the refusal shows that the
    // current line was reset.
    row.state.SetCurrentLine(5);
    const std::uint32_t index = host.Add(row);
    RelevantActionItem item(index, 42);
    CopiedUString<UTF8> signer;
    EXPECT_FALSE(CheckActionSignatureFor(c.purpose, host, item, FileLocation(TextRef(bad)), site_,
                                         signer, masthead_));
    const ActionState s = host.State(index);
    EXPECT_EQ(s.actionFlags & ActionStateFlag::codeInForce, ActionStateFlag::codeInForce);
    EXPECT_EQ(s.actionCode, 222);
    EXPECT_EQ(s.CurrentLine(), 0);
    // The gate must stay shut after a refusal, or a later check for downloads or UI could be
    // skipped.
    EXPECT_FALSE(item.downloadGate);
    const std::string calls = host.CallsText();
    EXPECT_NE(calls.find("report pending"), std::string::npos) << calls;
    EXPECT_NE(calls.find("analysis 42"), std::string::npos) << calls;
    EXPECT_NE(calls.find(c.failed), std::string::npos) << calls;

    // The same item is tried again with a good file, which shows that an earlier refusal does not
    // stick to it.
    EXPECT_TRUE(CheckActionSignatureFor(c.purpose, host, item, FileLocation(TextRef(good)), site_,
                                        signer, masthead_));
    EXPECT_TRUE(item.downloadGate);
    EXPECT_NE(host.CallsText().find(c.verified), std::string::npos);
  }
}

TEST_F(ActionSignature, AfterOneSuccessOnlyTheCheckForExecutionIsMadeAgain) {
  const std::string good = SignAs("operator", "owner-chain.pem");
  FakeActionEngineHost host;
  const std::uint32_t index = host.Add(FakeActionEngineHost::Action(42));
  RelevantActionItem item(index, 42);
  CopiedUString<UTF8> signer;
  // ASSERT is used because the rest of the test has no meaning unless this first check has opened
  // the gate.
  ASSERT_TRUE(CheckActionSignatureFor(ActionSignaturePurpose::downloads, host, item,
                                      FileLocation(TextRef(good)), site_, signer, masthead_));
  // The file goes bad: the gate set by the first check spares the UI check, not the run.
  WriteFile(good, "damaged");
  EXPECT_TRUE(CheckActionSignatureFor(ActionSignaturePurpose::ui, host, item,
                                      FileLocation(TextRef(good)), site_, signer, masthead_));
  // The UI check returned true for a damaged file. That its line is absent from the log shows it
  // was skipped, not carried out.
  EXPECT_EQ(host.CallsText().find("for UI"), std::string::npos);
  EXPECT_FALSE(CheckActionSignatureFor(ActionSignaturePurpose::execution, host, item,
                                       FileLocation(TextRef(good)), site_, signer, masthead_));
  // The execution check reads the damaged file in spite of the open gate, and its refusal leaves
  // code 222 in the state.
  EXPECT_EQ(host.State(index).actionCode, 222);
}

}  // namespace

}  // namespace orv::action_engine
