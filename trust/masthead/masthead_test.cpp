#include "trust/masthead/masthead.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

#include "foundation/base/bytes/encoders.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_expression.h"
#include "foundation/charsets/encoding_startup.h"
#include "trust/masthead/signature_policy.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/masthead_fixtures.h"
#include "trust/signatures/allowable_hash_algorithms.h"

namespace orv::masthead {

using namespace orv::crypto;
using namespace orv::mime;
using namespace orv::signatures;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;

namespace {

std::string Str(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}
template <class Text>
std::string Str(const Text& t) {
  return Str(t.Ref());
}
std::string Str(const URL& url) {
  return Str(url.Text());
}
std::vector<std::string> Names(const HashAlgorithms& list) {
  std::vector<std::string> names;
  for (const CopiedUString<UTF8>& name : list)
    names.push_back(Str(name));
  return names;
}
std::string Bytes(const std::string& file, const MastheadPartRange& range) {
  return file.substr(range.start, range.end - range.start);
}
// The seconds since 1970 of a date that openssl prints.
std::int64_t Seconds(const std::string& opensslDate) {
  return std::stoll(CheckedOutput("date -u -d " + ShellQuote(opensslDate) + " +%s"));
}
std::string OpensslField(const std::string& arguments) {
  std::string out = Openssl(arguments);
  out = out.substr(out.find('=') + 1);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

class Context : public InspectorContext {};

// Loads the masthead fixtures (testing/trust/make_mastheads.sh), signed by the example
// deployment that the build carries built in.
class MastheadLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl", "date");
    StartCryptoForTests();
    InstallGuardExpressionEngine();
    InitializeEncoding("US-ASCII", false);
    signatures = AllowableHashAlgorithms::The().GetSignatureAlgorithms();
    downloads = AllowableHashAlgorithms::The().GetDownloadAlgorithms();
  }
  void TearDown() override { AllowableHashAlgorithms::The().SetAlgorithms(downloads, signatures); }

  static FileLocation Fixture(const std::string& name) {
    return LocationAt(MastheadFixtures::The().File(name));
  }
  static void Load(Masthead& masthead, const std::string& name, GuardReceiverBase& guard) {
    FileLocation file = Fixture(name);
    masthead.Load(file, file, guard);
  }
  static void Load(Masthead& masthead, const std::string& name) {
    GuardReceiverBase plain;
    Load(masthead, name, plain);
  }

  Context context;
  HashAlgorithms signatures;
  HashAlgorithms downloads;
};

TEST_F(MastheadLoad, TheActionMastheadGivesEveryValue) {
  Masthead m;
  GuardReceiver guard(&context);
  Load(m, "action.masthead", guard);

  EXPECT_TRUE(m.IsAuthorized());
  EXPECT_EQ(m.state(), 2u);
  EXPECT_EQ(m.setCount(), 1u);
  EXPECT_EQ(m.mastheadType(), MastheadTypeAction);
  EXPECT_TRUE(m.relevant());  // "1 = 1" and "a" = "a" both hold

  // Percent-decoded texts.
  EXPECT_EQ(Str(m.organizationCommonName()), "Example Org Common");
  EXPECT_EQ(Str(m.organization()), "Example Org");
  EXPECT_EQ(Str(m.from()), "admin@example.test");
  EXPECT_EQ(Str(m.subject()), "Example action site");
  EXPECT_EQ(Str(m.webPage()), "http://www.example.test/");
  EXPECT_EQ(Str(m.bbs()), "http://bbs.example.test/");
  EXPECT_EQ(Str(m.siteName()), "Example Action Site");
  EXPECT_EQ(Str(m.codicil()), "Example codicil");
  EXPECT_EQ(Str(m.assertion()), "Example assertion");
  EXPECT_EQ(Str(m.date()), "Thu, 01 Jan 2026 00:00:00 +0000");
  // URLs and the texts taken as they are.
  EXPECT_EQ(Str(m.siteURL()), "http://relay.example.test:52311/sites/action/masthead");
  EXPECT_EQ(Str(m.GatherUrl()), "http://relay.example.test:52311/sites/action/gather");
  EXPECT_EQ(Str(m.absoluteDirectory()), "http://relay.example.test:52311/sites/action/");
  EXPECT_EQ(Str(m.reportURL()), "http://relay.example.test:52311/sites/action/report");
  EXPECT_EQ(Str(m.mirrorGatherURL()), "http://relay.example.test:52311/mirror/gather");
  EXPECT_EQ(Str(m.mirrorDownloadURL()), "http://relay.example.test:52311/mirror/download");
  EXPECT_EQ(Str(m.registrationURL()), "http://relay.example.test:52311/sites/action/register");
  EXPECT_EQ(Str(m.tlsCiphers()), "HIGH%20ONLY");  // not decoded
  EXPECT_EQ(Str(m.actionLockController()), "Console");
  EXPECT_EQ(Str(m.actionLockInitial()), "Unlocked");
  EXPECT_EQ(Str(m.zqfCharset()), "ISO-8859-1");
  EXPECT_EQ(Str(m.reportCharset()), "UTF-8");
  EXPECT_EQ(Str(m.minimumClientLevel()), "9.5");
  EXPECT_EQ(Str(m.minimumRelayLevel()), "9.5.1");
  EXPECT_EQ(Str(m.fallbackServer()), "http://fallback.example.test:52311/");
  // Numbers, flags and lists.
  EXPECT_EQ(m.updateFrequency(), TimeInterval::Day() * 7);  // "Week"
  EXPECT_EQ(m.mastheadVersion(), VersionEqual);
  EXPECT_EQ(m.serialNumber(), 4711u);
  EXPECT_TRUE(m.requireFIPS());
  EXPECT_TRUE(m.requireTLS12());
  EXPECT_TRUE(m.archiveAllowUTF8());
  EXPECT_EQ(Names(m.downloadHashAlgorithms()), (std::vector<std::string>{"sha256", "sha1"}));
  EXPECT_EQ(Names(m.signatureHashAlgorithms()), (std::vector<std::string>{"sha256", "sha1"}));
  ASSERT_EQ(m.actionLockOmitSites().size(), 2u);
  EXPECT_EQ(Str(m.GetActionLockOmitSite(0)), "http://relay.example.test:52311/sites/omitted-one");
  EXPECT_EQ(Str(m.GetActionLockOmitSite(1)), "http://relay.example.test:52311/sites/omitted-two");
  EXPECT_EQ(Str(m.GetActionLockOmitSite(2)), "");

  // The owner and registrar of the signer chain.
  const ExampleDeployment& d = ExampleDeployment::The();
  EXPECT_EQ(Str(m.ownerName()), "Example Site Owner");
  std::string serial =
      OpensslField("x509 -noout -serial -in " + ShellQuote(d.File("registrar.pem")));
  EXPECT_EQ(m.registrarSerialNumber(),
            static_cast<std::uint32_t>(std::stoull(serial, nullptr, 16)));
  std::string owner = ShellQuote(d.File("owner.pem"));
  EXPECT_EQ(m.ownerValidFrom().Microseconds(),
            Seconds(OpensslField("x509 -noout -startdate -in " + owner)) * 1000000);
  EXPECT_EQ(m.ownerValidUntil().Microseconds(),
            Seconds(OpensslField("x509 -noout -enddate -in " + owner)) * 1000000);
}

TEST_F(MastheadLoad, TheActionMastheadsPartsLieWhereTheFileHoldsThem) {
  Masthead m;
  Load(m, "action.masthead");
  const MastheadFixtures& f = MastheadFixtures::The();
  std::string file = f.Bytes("action.masthead");
  FileLocation location = Fixture("action.masthead");

  EXPECT_EQ(Str(m.ReadDescription(location)),
            "The example deployment's action site.\r\nIt carries the deployment's actions.");
  EXPECT_EQ(Bytes(file, m.parts().description), Str(m.ReadDescription(location)));

  MastheadOperatorSet operators;
  ASSERT_TRUE(m.OperatorSet(location, operators));
  ASSERT_EQ(operators.Count(), 2u);
  EXPECT_EQ(Str(operators.Operator(0).cn), "North Desk");  // decoded
  EXPECT_EQ(operators.Operator(0).seq, 1u);
  EXPECT_TRUE(operators.Operator(0).actions);
  EXPECT_EQ(Str(operators.FindOperator(U8("southdesk")).type), "Administrator");

  // The encryption certificate is the PEM text the script put in, line breaks as the
  // signed file has them.
  std::string certificate = Bytes(file, m.parts().encryptionCertificate);
  std::string pem = f.Bytes("encryption.pem");
  std::string crlfPem;
  for (char c : pem)
    crlfPem += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(certificate + "\r\n", crlfPem);

  // The image part is stored in base64: it decodes to the script's image.
  std::string image = Bytes(file, m.parts().image);
  std::vector<unsigned char> decoded = Base64Decode(ConstData(image.data(), image.size()));
  EXPECT_EQ(std::string(decoded.begin(), decoded.end()), f.Bytes("image.bmp"));
}

TEST_F(MastheadLoad, TheEnterpriseMasthead) {
  Masthead m;
  GuardReceiver guard(&context);
  Load(m, "enterprise.masthead", guard);
  EXPECT_TRUE(m.IsAuthorized());
  EXPECT_EQ(m.mastheadType(), MastheadTypeEnterprise);
  EXPECT_FALSE(m.relevant());  // "1 = 2"
  EXPECT_EQ(Str(m.siteName()), "Example Site");
  EXPECT_EQ(Str(m.ownerName()), "Example Enterprise Owner");
  EXPECT_EQ(m.updateFrequency(), TimeInterval::Day());  // without the header
  EXPECT_EQ(m.mastheadVersion(), VersionNotStated);
  EXPECT_EQ(Names(m.signatureHashAlgorithms()), (std::vector<std::string>{"sha256", "sha1"}));

  FileLocation location = Fixture("enterprise.masthead");
  EXPECT_EQ(Str(m.ReadDescription(location)), "An enterprise site of the example deployment.");
  MastheadOperatorSet operators;
  operators.AddMastheadOperator(1, U8("kept"), U8("Operator"), U8("kept"), false);
  EXPECT_FALSE(m.OperatorSet(location, operators));  // no operator-list part
  EXPECT_EQ(operators.Count(), 1u);
  EXPECT_TRUE(m.parts().encryptionCertificate.IsEmpty());
  EXPECT_TRUE(m.parts().image.IsEmpty());

  // A plain guard calls everything relevant.
  Masthead plain;
  Load(plain, "enterprise.masthead");
  EXPECT_TRUE(plain.relevant());
}

TEST_F(MastheadLoad, OtherAcceptedForms) {
  Masthead capitals;
  Load(capitals, "capital-type.masthead");
  EXPECT_EQ(capitals.mastheadType(), MastheadTypeEnterprise);

  Masthead wrapped;
  Load(wrapped, "wrapped.masthead");
  EXPECT_EQ(wrapped.mastheadType(), MastheadTypeAction);
  EXPECT_EQ(Str(wrapped.siteName()), "Example Action Site");
  EXPECT_FALSE(wrapped.parts().operatorList.IsEmpty());

  // The owner of the second signature was valid in 2020 only; the owner values come from it.
  Masthead two;
  Load(two, "two-signers.masthead");
  EXPECT_TRUE(two.IsAuthorized());
  EXPECT_EQ(two.ownerValidFrom().Microseconds(), std::int64_t{1577836800} * 1000000);
  EXPECT_EQ(two.ownerValidUntil().Microseconds(), std::int64_t{1609459200} * 1000000);

  Masthead older;
  Load(older, "older-root.masthead");
  EXPECT_EQ(Str(older.ownerName()), "Example Older Site Owner");
}

// ---------------------------------------------------------------------------------------
// Refused mastheads: the exact error, and no trace in the masthead.

struct Refusal {
  const char* file;
  const char* error;   // the class of what Load throws
  const char* reason;  // the refusal NoAuthorizedSignature carries ("" for none)
  bool sha256Only;     // with only SHA-256 allowed for signatures
};

void PrintTo(const Refusal& r, std::ostream* os) {
  *os << r.file;
}

// What Load threw: its class, and for NoAuthorizedSignature the text of the refusal.
struct Thrown {
  std::string error;
  std::string reason;
};

// The class of a carried refusal: the copy's own class names it; a refusal copied by its
// text alone (a class without a copier of its own) is named by its text, its class name.
std::string ReasonClass(const CaughtException& reason) {
  std::string name = ClassNameOf(typeid(reason));
  const std::string head = "CaughtExceptionOfType<";
  if (name.rfind(head, 0) == 0 && name.back() == '>')
    name = name.substr(head.size(), name.size() - head.size() - 1);
  return name == "std::exception" ? std::string(reason.what()) : name;
}

Thrown LoadRefused(Masthead& m, const std::string& name) {
  FileLocation file = LocationAt(MastheadFixtures::The().File(name));
  GuardReceiverBase plain;
  try {
    m.Load(file, file, plain);
  } catch (const NoAuthorizedSignature& e) {
    if (dynamic_cast<const NoVerifiedSignature*>(&e))
      return {"NoVerifiedSignature", ""};
    return {"NoAuthorizedSignature", e.Reason() ? ReasonClass(*e.Reason()) : ""};
  } catch (const InvalidMastheadError&) {
    return {"InvalidMastheadError", ""};
  } catch (const std::exception& e) {
    return {std::string("other: ") + e.what(), ""};
  }
  return {"loaded", ""};
}

// Every value a new masthead has (and Load's lists and part ranges), for comparison.
std::string Snapshot(const Masthead& m) {
  std::string s;
  for (const Masthead::Text* t :
       {&m.organizationCommonName(), &m.organization(), &m.from(), &m.ownerName(), &m.subject(),
        &m.webPage(), &m.bbs(), &m.siteName(), &m.codicil(), &m.assertion(), &m.date(),
        &m.actionLockController(), &m.actionLockInitial(), &m.tlsCiphers(), &m.zqfCharset(),
        &m.reportCharset(), &m.minimumClientLevel(), &m.minimumRelayLevel(), &m.fallbackServer()})
    s += Str(*t) + "|";
  for (const URL* u : {&m.siteURL(), &m.gatherURL(), &m.absoluteDirectory(), &m.reportURL(),
                       &m.mirrorGatherURL(), &m.mirrorDownloadURL(), &m.registrationURL()})
    s += Str(*u) + "|";
  s += std::to_string(m.updateFrequency().Microseconds()) + "|" +
       std::to_string(m.mastheadVersion()) + "|" + std::to_string(m.relevant()) + "|" +
       std::to_string(m.mastheadType()) + "|" + std::to_string(m.ownerValidFrom().Microseconds()) +
       "|" + std::to_string(m.ownerValidUntil().Microseconds()) + "|" +
       std::to_string(m.serialNumber()) + "|" + std::to_string(m.registrarSerialNumber()) + "|" +
       std::to_string(m.state()) + "|" + std::to_string(m.actionLockOmitSites().size()) + "|" +
       std::to_string(m.requireFIPS()) + std::to_string(m.requireTLS12()) +
       std::to_string(m.archiveAllowUTF8()) + "|" +
       std::to_string(m.downloadHashAlgorithms().size()) + "|" +
       std::to_string(m.signatureHashAlgorithms().size());
  const MastheadPartSet& p = m.parts();
  for (const MastheadPartRange* r :
       {&p.image, &p.description, &p.operatorList, &p.encryptionCertificate})
    s += "|" + std::to_string(r->start) + "-" + std::to_string(r->end);
  return s;
}

class RefusedMasthead : public MastheadLoad, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedMasthead, FailsWithItsErrorAndLeavesNoTrace) {
  const Refusal& r = GetParam();
  if (r.sha256Only) {
    HashAlgorithms sha256;
    sha256.push_back(U8("sha256"));
    AllowableHashAlgorithms::The().SetAlgorithms(downloads, sha256);
  }
  const std::string fresh = Snapshot(Masthead());

  Masthead m;
  Thrown thrown = LoadRefused(m, r.file);
  EXPECT_EQ(thrown.error, r.error);
  EXPECT_EQ(thrown.reason, r.reason);
  EXPECT_FALSE(m.IsAuthorized());
  EXPECT_EQ(m.setCount(), 0u);
  EXPECT_EQ(Snapshot(m), fresh);

  // A masthead that was loaded before forgets what it held, and keeps what Load does not
  // fill.
  Masthead loaded;
  GuardReceiverBase plain;
  FileLocation good = LocationAt(MastheadFixtures::The().File("action.masthead"));
  if (r.sha256Only)
    AllowableHashAlgorithms::The().SetAlgorithms(downloads, signatures);
  loaded.Load(good, good, plain);
  if (r.sha256Only) {
    HashAlgorithms sha256;
    sha256.push_back(U8("sha256"));
    AllowableHashAlgorithms::The().SetAlgorithms(downloads, sha256);
  }
  loaded.AddSigner(U8("kept signer"));
  loaded.AddCertRetiredURL(URL(U8("http://retired.example.test/")));
  ASSERT_TRUE(loaded.IsAuthorized());
  EXPECT_EQ(LoadRefused(loaded, r.file).error, r.error);
  EXPECT_FALSE(loaded.IsAuthorized());
  EXPECT_EQ(loaded.state(), 0u);
  EXPECT_EQ(Snapshot(loaded), fresh);
  EXPECT_EQ(loaded.setCount(), 1u);
  ASSERT_EQ(loaded.signers().size(), 1u);
  ASSERT_NE(loaded.GetRetiredURL(0), nullptr);
  EXPECT_EQ(Str(*loaded.GetRetiredURL(0)), "http://retired.example.test/");
}

INSTANTIATE_TEST_SUITE_P(
    Variants, RefusedMasthead,
    testing::Values(
        // One byte of the description changed: the signature does not verify.
        Refusal{"tampered.masthead", "NoAuthorizedSignature", "PKCS7SignatureVerifyFailed", false},
        Refusal{"wrong-registrar.masthead", "NoAuthorizedSignature", "UnacceptableMastheadType",
                false},
        Refusal{"other-gather-host.masthead", "NoAuthorizedSignature", "UnacceptableMastheadType",
                false},
        // Authorized, but the gather URL resolves to a file URL.
        Refusal{"relative-gather-url.masthead", "InvalidMastheadError", "", false},
        Refusal{"sha1.masthead", "NoAuthorizedSignature", "NoAuthorizedDigestAlgorithm", true},
        // The older root is not trusted while SHA-1 is not allowed: no local issuer.
        Refusal{"older-root.masthead", "NoAuthorizedSignature", "X509VerifyError<20>", true},
        // The chain checks of action and enterprise mastheads need a gather URL.
        Refusal{"no-gather-url.masthead", "NoAuthorizedSignature", "UnacceptableMastheadType",
                false},
        // A consumer-site registrar: the agent's mastheads are enterprise or action ones.
        Refusal{"consumer.masthead", "NoAuthorizedSignature", "UnacceptableMastheadType", false},
        // Its chain carries the other root: a self-signed certificate in the chain.
        Refusal{"untrusted-root.masthead", "NoAuthorizedSignature", "X509VerifyError<19>", false},
        // Signed by the registrar itself: no owner certificate names the site, and no chain
        // without one is a masthead's.
        Refusal{"registrar-signed.masthead", "NoAuthorizedSignature", "UnacceptableMastheadType",
                false},
        Refusal{"not-masthead.masthead", "InvalidMastheadError", "", false},
        Refusal{"outer-headers.masthead", "NoAuthorizedSignature", "UnacceptableMastheadType",
                false},
        Refusal{"bad-interval.masthead", "InvalidMastheadError", "", false},
        Refusal{"action.content", "InvalidMastheadError", "", false},  // not signed
        Refusal{"no-such-file.masthead", "InvalidMastheadError", "", false}),
    [](const testing::TestParamInfo<Refusal>& info) {
      std::string name = info.param.file;
      for (char& c : name)
        if (c == '-' || c == '.')
          c = '_';
      return name;
    });

TEST_F(MastheadLoad, ARefusedMastheadsRelevanceIsNeverEvaluated) {
  // The guard receives the clauses while the file is read, but is asked only once the
  // signers are authorized.
  class CountingGuard : public GuardReceiverBase {
   public:
    void Test() override { ++tests; }
    int tests = 0;
  } guard;
  Masthead m;
  FileLocation file = Fixture("untrusted-root.masthead");
  EXPECT_THROW(m.Load(file, file, guard), NoAuthorizedSignature);
  EXPECT_EQ(guard.tests, 0);
  FileLocation good = Fixture("action.masthead");
  m.Load(good, good, guard);
  EXPECT_EQ(guard.tests, 1);
}

// ---------------------------------------------------------------------------------------
// The site URL check.

TEST(MastheadSiteURLs, AbsoluteNonFileURLsPass) {
  FileLocation base = LocationAt("/var/opt/sites/masthead");
  struct Case {
    const char* gather;
    const char* site;
    bool acceptable;
  } cases[] = {
      {"http://relay.example.test/gather", "", true},
      {"http://relay.example.test/gather", "sites/x", true},      // the site URL is not examined
      {"", "http://relay.example.test/site", true},               // a site URL without gather URL
      {"", "", false},                                            // neither
      {"sites/gather", "http://relay.example.test/site", false},  // relative: a local file
      {"//relay.example.test/gather", "", false},                 // a file URL of a host
      {"FILE:///etc/passwd", "", false},
      {"", "masthead", false},
      {"", "file://localhost/x", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MastheadSiteURLsAreAcceptable(base, URL(TextRef(c.gather)), URL(TextRef(c.site))),
              c.acceptable)
        << c.gather << " / " << c.site;
}

// ---------------------------------------------------------------------------------------
// The object itself.

TEST(MastheadObject, NewAndReset) {
  Masthead m;
  EXPECT_FALSE(m.IsAuthorized());
  EXPECT_TRUE(m.relevant());
  EXPECT_EQ(m.updateFrequency(), TimeInterval::Zero());
  EXPECT_EQ(m.mastheadType(), MastheadTypeNone);
  EXPECT_EQ(m.GetRetiredURL(0), nullptr);

  m.AddActionLockOmitSite(U8("http://omitted.example.test/"));
  m.AddSigner(U8("signer"));
  m.AddCertRetiredURL(URL(U8("http://retired.example.test/")));
  m.SetURL(URL(U8("http://relay.example.test/gather")));
  EXPECT_EQ(Str(m.GatherUrl()), "http://relay.example.test/gather");
  EXPECT_EQ(Str(m.GetActionLockOmitSite(0)), "http://omitted.example.test/");
  ASSERT_NE(m.GetRetiredURL(0), nullptr);
  EXPECT_EQ(Str(*m.GetRetiredURL(0)), "http://retired.example.test/");
  EXPECT_EQ(m.GetRetiredURL(1), nullptr);

  m.Reset();
  EXPECT_TRUE(m.GatherUrl().IsEmpty());
  EXPECT_TRUE(m.actionLockOmitSites().empty());
  EXPECT_TRUE(m.signers().empty());
  EXPECT_EQ(m.GetRetiredURL(0), nullptr);
  EXPECT_EQ(m.updateFrequency(), TimeInterval::Day());
}

}  // namespace

}  // namespace orv::masthead
