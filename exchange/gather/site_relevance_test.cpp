// Site relevance from a file list's relevance, the certificates and revocation lists of a
// site folder reaching the revocation store, and the random part of the directory request.
#include "exchange/gather/site_relevance.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "content/evaluation/advice_list_receiver.h"
#include "content/evaluation/velkor_context.h"
#include "trust/crypto/x509_stack.h"
#include "foundation/files/site_type.h"
#include "relevance/engine/evaluation_pacing.h"
#include "exchange/filelist/site_file_list.h"
#include "trust/registry/site.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/relevance/expression_table.h"
#include "testing/exchange/site_fixture.h"
#include "trust/signatures/revocation_store.h"
#include "trust/signatures/signature_policy.h"

using namespace orv::filelist;
using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::values;
using namespace orv::http;

namespace orv::gather {

using namespace orv::crypto;
using namespace orv::registry;
using namespace orv::signatures;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

// Fixed dates and values make the text exact. The value 1 gives "01000000", not "00000001", which
// pins the byte order, and the days and times below ten pin the padding.
TEST(RandomQuery, KeepsLeadingZerosAndWritesTheValueFromItsLowestByte) {
  struct Case {
    DateRecord date;
    TimeOfDay time;
    std::uint32_t random;
    bool oldForm;
    const char* expected;
  } cases[] = {
      {{31, December, 2026}, {9, 5, 7}, 0, false, "Time=31Dec09:05:07&rand=00000000"},
      {{5, March, 2026}, {14, 2, 9}, 1, false, "Time=05Mar14:02:09&rand=01000000"},
      {{5, March, 2026}, {14, 2, 9}, 1, true, "?Time=05Mar14:02:09?rand=01000000"},
      {{1, January, 2027}, {0, 0, 0}, 0x12AB34CDu, false, "Time=01Jan00:00:00&rand=cd34ab12"},
      {{28, February, 2027}, {23, 59, 59}, 0xFFFFFFFFu, true, "?Time=28Feb23:59:59?rand=ffffffff"},
  };
  for (const Case& c : cases) {
    // The zone is an hour off UTC, yet the expected texts show the hours as given: the date and
    // time are already local and are not shifted again.
    const TimeObject local(c.date, c.time, TimeZone(3600));
    EXPECT_EQ(StringOf(RandomQueryText(local, c.random, c.oldForm)), c.expected);
  }
}

class RandomQueryOfASite : public SiteFixture {};

TEST_F(RandomQueryOfASite, HasTheFixedFormAndAFreshValue) {
  // Comes before the first query, as each one draws a secure random value.
  StartCryptoForTests();
  const Site* site = MakeSite("query", SiteType());
  const std::regex form(
      "Time=[0-3][0-9][A-Z][a-z][a-z][0-2][0-9]:[0-5][0-9]:[0-5][0-9]"
      "&rand=[0-9a-f]{8}");
  std::vector<std::string> values;
  for (int i = 0; i < 4; ++i) {
    const std::string query = StringOf(GetRandomQuery(*site, false));
    ASSERT_TRUE(std::regex_match(query, form)) << query;
    // The length adds up as 5 for "Time=", 5 for day and month, 8 for the time, 6 for "&rand=" and
    // 8 for the value.
    EXPECT_EQ(query.size(), 32u);
    // The value starts after those first 24 characters. Only it is compared, because the time part
    // may well be the same in all four queries.
    values.push_back(query.substr(24));
  }
  // Four equal draws of 32 random bits do not happen.
  EXPECT_FALSE(values[0] == values[1] && values[1] == values[2] && values[2] == values[3]);
  // One more than the new form, for the leading question mark; the separator before "rand=" is a
  // single character in both.
  EXPECT_EQ(StringOf(GetRandomQuery(*site, true)).size(), 33u);
}

// Never asks to sleep or stop.
class QuietController : public TimingInspectorInterrupterPortHelper {
 public:
  // Does nothing, so an evaluation in these tests never waits.
  void DoSleep(std::uint32_t) override {}
  bool GetStopRequest() const override { return false; }
  void ThrowIfMessage() override {}
  void ThrowControlAction() override {}
};

// Supplies the evaluation context that relevance expressions need, with a controller that does not
// interrupt them.
class SiteRelevance : public SiteFixture {
 protected:
  void SetUp() override {
    SiteFixture::SetUp();
    // Made after the base fixture is set up and given up before that is torn down, so the context
    // never outlasts what the fixture provides.
    context_ = std::make_unique<VelkorContext>(&controller_);
  }
  void TearDown() override {
    context_.reset();
    SiteFixture::TearDown();
  }
  // A list of two items with the relevance given.
  static STDFileList List(const char* relevance) {
    STDFileList list(ClientFilesOnly, nullptr);
    for (const char* name : {"a.txt", "b.txt"}) {
      ManyVersionOfSize<128> none;
      // Both items share the same URL, time and size, since the tests only count how many are
      // left.
      list.AddItem(STDFileItem(U8("FILE"), URL(U8("http://relay/files/x")), TextRef(name),
                               Instant(1000), 1, {}, none, none, U8("")));
    }
    list.relevance = MakeUString(TextRef(relevance));
    return list;
  }

  // Declared before the context, which holds its address: members are destroyed in reverse order,
  // so the controller is still there when the context goes.
  QuietController controller_;
  std::unique_ptr<VelkorContext> context_;
};

// Each step gives the relevance, the expected return value, the items left of two and the expected
// bits: 3 is known and relevant, 1 is known and not relevant.
TEST_F(SiteRelevance, RecordsTheAnswerAndSaysWhenItIsNewOrChanged) {
  struct Step {
    // Different expressions with the same answer, such as "true" and then "1 = 1", must not count
    // as a change: the answer is recorded, not its text.
    const char* relevance;
    bool changed;
    std::size_t itemsLeft;
    std::uint32_t bits;
  };
  struct Case {
    const char* name;
    SiteType type;
    std::vector<Step> steps;
  } cases[] = {
      {"no relevance", SiteType(), {{"", true, 2, 3}, {"", false, 2, 3}}},
      {"true, then the same", SiteType(), {{"true", true, 2, 3}, {"1 = 1", false, 2, 3}}},
      {"turns not relevant, stays so",
       SiteType(),
       {{"true", true, 2, 3}, {"false", true, 0, 1}, {"false", false, 0, 1}, {"", true, 2, 3}}},
      {"not relevant at first", SiteType(), {{"1 = 2", true, 0, 1}, {"false", false, 0, 1}}},
      {"master action site is not evaluated",
       SiteType(true, 0, U8(""), U8(""), false),
       {{"false", true, 2, 3}, {"false", false, 2, 3}}},
      {"operator site is evaluated", OperatorSite(3), {{"false", true, 0, 1}}},
      {"mailbox site is evaluated", MailboxSite(), {{"false", true, 0, 1}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new site for each case, so its first step starts without a recorded answer, while the
    // later steps build on the bits the earlier ones left.
    Site* site = MakeSite("site" + std::to_string(n++), c.type);
    int i = 0;
    for (const Step& s : c.steps) {
      // Built anew for each step, because a step that is not relevant empties its list and would
      // leave nothing for the next one to count.
      STDFileList list = List(s.relevance);
      EXPECT_EQ(CheckSTDFileListRelevance(*site, list), s.changed) << c.name << " step " << i;
      EXPECT_EQ(list.Count(), s.itemsLeft) << c.name << " step " << i;
      // Masked to the two relevance bits, so the other flags of the site do not matter here.
      EXPECT_EQ(site->m_siteFlagsTag & 3u, s.bits) << c.name << " step " << i;
      ++i;
    }
  }
}

TEST_F(SiteRelevance, OtherFlagBitsOfTheSiteStay) {
  Site* site = MakeSite("flags", SiteType());
  // These bits lie outside the two used for relevance and leave the known bit clear, so the call
  // must return true and add only the value 1.
  site->m_siteFlagsTag = 0xF0;
  STDFileList list = List("false");
  EXPECT_TRUE(CheckSTDFileListRelevance(*site, list));
  EXPECT_EQ(site->m_siteFlagsTag, 0xF1u);
}

// Accepts every signer: the tests here are about the files that are read.
class AnySigner : public SignatureAcceptancePolicy {};

// Lays out certificate and list files in a real site folder and asks the store whether one known
// certificate counts as revoked.
class SiteRevocations : public SiteFixture {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    SiteFixture::SetUp();
    StartCryptoForTests();
    // The store is shared by the whole process, so it is emptied both before and after each test;
    // otherwise a list from one test could answer for another.
    X509RevocationStore::The().Clear();
    site_ = MakeSite("revocations", CustomSite("rev"));
    folder_ = SiteFolder("revocations");
    ASSERT_EQ(std::system(("mkdir -p '" + folder_ + "'").c_str()), 0);
  }
  void TearDown() override {
    X509RevocationStore::The().Clear();
    SiteFixture::TearDown();
  }
  void Put(const std::string& name, const std::string& bytes) {
    WriteFile(folder_ + "/" + name, bytes);
  }
  static std::string Deployment(const std::string& name) {
    return ReadFile(ExampleDeployment::The().File(name));
  }
  // The encoded form of a stack of the one certificate.
  static std::string StackEncoding(X509* certificate) {
    AutoX509Stack stack = CreateX509Stack();
    PushX509(stack, certificate);
    // The string is given its size first, because the buffer below writes straight into its
    // memory.
    std::string bytes(static_cast<std::size_t>(X509StackWrittenSizeBound(stack)), '\0');
    Buffer out(orv::base::Data(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()));
    WriteX509Stack(out, stack);
    return bytes;
  }
  // Whether the store now says the registrar revoked the revoked owner.
  static bool OwnerRevoked() {
    const ExampleDeployment& d = ExampleDeployment::The();
    // The answer depends on both certificates: the one in question and that of the registrar,
    // whose list names it.
    AutoX509 owner = ReadCertificateFile(d.File("revoked-owner.pem"));
    AutoX509 registrar = d.Certificate("registrar");
    return X509RevocationStore::The().IsRevoked(owner.Get(), registrar.Get());
  }

  Site* site_ = nullptr;
  std::string folder_;
};

TEST_F(SiteRevocations, ListsReachTheStoreWithTheCertificatesTheSiteCarries) {
  // The same registrar certificate is used in two forms: as it stands for a single "_crt.dat"
  // file, and encoded as a stack for "CertStore.dat".
  const std::string registrar = Deployment("registrar.pem");
  const std::string registrarDer = StackEncoding(ExampleDeployment::The().Certificate("registrar"));
  const std::string root = Deployment("root.pem");
  const std::string list = Deployment("registrar.crl");
  // The outcome is true only if both the list and its issuer's certificate were read. In the root
  // case the readable "root_crt.dat" keeps "CertStore.dat" from being opened, so the registrar is
  // not in the pool and the list has no effect.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    bool revoked;
  } cases[] = {
      {"certificate and list", {{"reg_crt.dat", registrar}, {"reg_crl.dat", list}}, true},
      {"list without its issuer", {{"reg_crl.dat", list}}, false},
      {"issuer in the certificate store",
       {{"CertStore.dat", registrarDer}, {"a_crl.dat", list}},
       true},
      {"suffixes are case-sensitive", {{"reg_CRT.dat", registrar}, {"reg_crl.dat", list}}, false},
      {"list suffix case-sensitive", {{"reg_crt.dat", registrar}, {"reg_CRL.DAT", list}}, false},
      {"a damaged certificate file is skipped",
       {{"a_crt.dat", "not a certificate"}, {"b_crt.dat", registrar}, {"c_crl.dat", list}},
       true},
      {"the store is not read when a certificate file was",
       {{"root_crt.dat", root}, {"CertStore.dat", registrarDer}, {"reg_crl.dat", list}},
       false},
      {"a damaged list is skipped",
       {{"reg_crt.dat", registrar}, {"a_crl.dat", "garbage"}, {"b_crl.dat", list}},
       true},
      {"a damaged list of computers keeps what was added",
       {{"reg_crt.dat", registrar}, {"reg_crl.dat", list}, {"ComputersRevoked.crl", "x"}},
       true},
      {"lists in folders are not read",
       {{"reg_crt.dat", registrar}, {"sub_crl.dat/x", list}},
       false},
  };
  for (const Case& c : cases) {
    // Without this a list added by an earlier case would make later cases report a revocation they
    // did not cause.
    X509RevocationStore::The().Clear();
    // The folder is rebuilt so that no file of the previous case is left. It holds a directory
    // whose own name ends in the list suffix, so every case also shows that a directory is passed
    // over, and the last case needs it to put a list inside.
    ASSERT_EQ(
        std::system(("rm -rf '" + folder_ + "' && mkdir -p '" + folder_ + "/sub_crl.dat'").c_str()),
        0);
    for (const auto& [name, bytes] : c.files)
      Put(name, bytes);
    AnySigner policy;
    // Called the same way for damaged files, as failures do not reach the caller; only the state
    // of the store afterwards tells the cases apart.
    UpdateRevocationStore(*site_, policy);
    EXPECT_EQ(OwnerRevoked(), c.revoked) << c.name;
  }
}

TEST_F(SiteRevocations, AMissingSiteFolderChangesNothing) {
  // Takes away the folder that the set-up made, so the update has nothing to walk.
  ASSERT_EQ(std::system(("rm -rf '" + folder_ + "'").c_str()), 0);
  AnySigner policy;
  UpdateRevocationStore(*site_, policy);
  // The set-up emptied the store, so finding it empty shows that nothing was added, and reaching
  // this line shows that no exception came out of the update.
  EXPECT_TRUE(X509RevocationStore::The().IsEmpty());
}

}  // namespace

}  // namespace orv::gather
