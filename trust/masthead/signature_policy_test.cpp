/*
 * Runs signed masthead fixtures through MastheadSignaturePolicy and checks which are accepted.
 * Authorize turns each outcome into a short text, so a test can tell a refusal by the kind checks
 * from one made earlier, while the chain is built. The header fields are set by hand instead of
 * being read from the file, which lets a test pair a valid signature with headers that do not
 * match it. The allowed hash algorithms are shared by the whole process, so the fixture saves and
 * restores them around each test.
 */
#include "trust/masthead/signature_policy.h"

#include <gtest/gtest.h>

#include <string>

#include "trust/crypto/x509_store.h"
#include "trust/signatures/allowable_hash_algorithms.h"
#include "trust/signatures/builtin_certificates.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/signed_documents.h"
#include "testing/trust/masthead_fixtures.h"

namespace orv::masthead {

using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::base;

namespace {

// The refusal a NoAuthorizedSignature carries, by its text; "" without one.
std::string ReasonOf(const NoAuthorizedSignature& e) {
  // The reason may be missing, and what() must not be called through a null one.
  return e.Reason() ? std::string(e.Reason()->what()) : std::string();
}

// The masthead fixtures' signatures, authorized under a MastheadSignaturePolicy bound to
// header fields set by hand (the fixtures' own values).
class MastheadPolicy : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    saved = AllowableHashAlgorithms::The().GetSignatureAlgorithms();
    downloads = AllowableHashAlgorithms::The().GetDownloadAlgorithms();
  }
  // Runs after a failed assertion too, so a shortened algorithm list does not leak into later
  // tests. The download list is the first argument, the signature list the second.
  void TearDown() override { AllowableHashAlgorithms::The().SetAlgorithms(downloads, saved); }

  // The site name stays unset here, while the enterprise and consumer cases below set one.
  static void ActionFields(MastheadHeaderSet& headers) {
    headers.organization << ConstData("Example Org");
    headers.gatherURL << ConstData("http://relay.example.test:52311/sites/action/gather");
  }

  // Authorizes the signers of the fixture file under the policy bound to headers and types;
  // returns the refusal carried by NoAuthorizedSignature, or "authorized".
  static std::string Authorize(const std::string& file, const MastheadHeaderSet& headers,
                               MastheadTypeSet types) {
    std::string message = MastheadFixtures::The().Bytes(file);
    // A new set and policy for each call, so no signature or trusted root carries over from an
    // earlier one.
    SignatureSet set;
    MastheadSignaturePolicy policy;
    // Only NoAuthorizedSignature becomes text; another exception leaves the function and fails the
    // test.
    try {
      VerifyAndAuthorize(message, set, policy(headers, types));
    } catch (const NoAuthorizedSignature& e) {
      return "refused: " + ReasonOf(e);
    }
    return "authorized";
  }

  // The signature algorithms as they were before the test; downloads holds the download
  // algorithms.
  HashAlgorithms saved;
  HashAlgorithms downloads;
};

const MastheadTypeSet kAgentKinds = MastheadTypeSet(MastheadTypeEnterprise) | MastheadTypeAction;

TEST_F(MastheadPolicy, AcceptsTheKindsOfTheTypeSet) {
  MastheadHeaderSet action;
  ActionFields(action);
  // File and headers stay the same in these four calls, so only the type set can change the
  // outcome. The empty set refuses even a chain that fits.
  EXPECT_EQ(Authorize("action.masthead", action, kAgentKinds), "authorized");
  EXPECT_EQ(Authorize("action.masthead", action, MastheadTypeAction), "authorized");
  EXPECT_EQ(Authorize("action.masthead", action, MastheadTypeEnterprise),
            "refused: UnacceptableMastheadType");
  EXPECT_EQ(Authorize("action.masthead", action, MastheadTypeSet()),
            "refused: UnacceptableMastheadType");

  MastheadHeaderSet enterprise;
  enterprise.organization << ConstData("Example Org");
  enterprise.gatherURL << ConstData("http://relay.example.test:52311/sites/example");
  enterprise.siteName << ConstData("Example Site");
  EXPECT_EQ(Authorize("enterprise.masthead", enterprise, kAgentKinds), "authorized");
  EXPECT_EQ(Authorize("enterprise.masthead", enterprise, MastheadTypeAction),
            "refused: UnacceptableMastheadType");

  MastheadHeaderSet consumer;
  consumer.organization << ConstData("Example Org");
  consumer.gatherURL << ConstData("http://content.example.test/consumer");
  consumer.siteName << ConstData("Consumer Site");
  EXPECT_EQ(Authorize("consumer.masthead", consumer, MastheadTypeConsumer), "authorized");
  EXPECT_EQ(Authorize("consumer.masthead", consumer, kAgentKinds),
            "refused: UnacceptableMastheadType");
}

TEST_F(MastheadPolicy, TheChainCheckReadsTheBoundHeaders) {
  MastheadHeaderSet elsewhere;
  elsewhere.organization << ConstData("Example Org");
  // Differs from ActionFields in the host alone. The file and its signature are the ones accepted
  // above, so the refusal comes from the bound headers.
  elsewhere.gatherURL << ConstData("http://elsewhere.example.test:52311/sites/action/gather");
  EXPECT_EQ(Authorize("action.masthead", elsewhere, kAgentKinds),
            "refused: UnacceptableMastheadType");
}

TEST_F(MastheadPolicy, TheOlderRootIsTrustedOnlyWhileSHA1IsAllowed) {
  MastheadHeaderSet action;
  ActionFields(action);
  // Shows that the fixture is good while SHA-1 is allowed; without this, the refusal below could
  // have some other cause.
  EXPECT_EQ(Authorize("older-root.masthead", action, kAgentKinds), "authorized");

  HashAlgorithms sha256Only;
  sha256Only.push_back(U8("sha256"));
  // Changed before the next Authorize because the policy asks for the allowed algorithms when it
  // is bound.
  AllowableHashAlgorithms::The().SetAlgorithms(downloads, sha256Only);
  // Refused while the chain is built, before the chain checks run.
  std::string refusal = Authorize("older-root.masthead", action, kAgentKinds);
  // The exact reason is left open: it only has to be a refusal, and one that does not come from
  // the kind checks.
  EXPECT_NE(refusal, "authorized");
  EXPECT_NE(refusal, "refused: UnacceptableMastheadType");
  // The 4096-bit root does not depend on SHA-1, so mastheads under it still pass.
  EXPECT_EQ(Authorize("action.masthead", action, kAgentKinds), "authorized");
}

TEST_F(MastheadPolicy, BindingTrustsTheBuiltInRootsAndIgnoresTimeErrors) {
  MastheadHeaderSet action;
  ActionFields(action);
  MastheadSignaturePolicy policy;
  policy(action, kAgentKinds);
  policy(action, kAgentKinds);  // a second binding adds no second copy
  int roots = 0;
  // A get0 call lends the store's own list, so it is not freed here.
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(policy.TrustedStore());
  // A store can also hold revocation lists, so only certificates are counted; each comparison adds
  // 1 or 0.
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
    roots += X509_OBJECT_get_type(sk_X509_OBJECT_value(objects, i)) == X509_LU_X509;
  // A total of 2, with both named roots found below, also shows that no test root was added.
  EXPECT_EQ(roots, 2);  // the older root (SHA-1 allowed by default) and the 4096-bit root
  EXPECT_TRUE(X509_STOREContains(policy.TrustedStore(), Velkor4096Certificate().Get()));
  EXPECT_TRUE(X509_STOREContains(policy.TrustedStore(), VelkorCertificate().Get()));

  // The owner of two-signers' second signature expired in 2021 and is still accepted.
  EXPECT_EQ(Authorize("two-signers.masthead", action, kAgentKinds), "authorized");
}

}  // namespace

}  // namespace orv::masthead
