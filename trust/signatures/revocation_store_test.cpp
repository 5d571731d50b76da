/*
 * Exercises X509RevocationStore with the certificates and lists of the shared example deployment:
 * how a list gets in, which list is kept, what it revokes, and how the store is written and read
 * back. A list enters only when its issuer is found, among the given candidates or in the
 * certificates it carries, and it then revokes only for an issuer whose key signed it. The tests
 * fill stores of their own, so no list from here stays in the one the process shares.
 */
#include "trust/signatures/revocation_store.h"

#include <gtest/gtest.h>

#include <string>

#include "trust/crypto/keys.h"
#include "trust/crypto/x509_extension.h"
#include "testing/trust/crypto_fixtures.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

namespace {

// Lets every list revoke indirectly, so that the outcome rests on what the store finds and not on
// a policy.
class Anyone : public IndirectRevocationPolicy {
 public:
  bool IndirectRevocationIsAuthorized(X509*, X509_CRL*) const override { return true; }
};

class RevocationStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    const ExampleDeployment& d = ExampleDeployment::The();
    root = d.Certificate("root");
    registrar = d.Certificate("registrar");
    owner = d.Certificate("owner");
    revoked = d.Certificate("revoked-owner");
    issuers = CreateX509Stack();
    PushX509(issuers, registrar);
    PushX509(issuers, root);
  }

  // Leaf first and root last: each certificate is followed by its issuer.
  AutoX509Stack Chain(X509* leaf) {
    AutoX509Stack chain = CreateX509Stack();
    PushX509(chain, leaf);
    PushX509(chain, registrar);
    PushX509(chain, root);
    return chain;
  }

  AutoX509 root, registrar, owner, revoked;
  AutoX509Stack issuers;
};

TEST_F(RevocationStore, ListsEnterOnlyWithTheirIssuer) {
  const ExampleDeployment& d = ExampleDeployment::The();
  X509RevocationStore store;
  AutoX509_CRL list = d.List("registrar");
  // The registrar's list has no issuer in this stack, so Add drops it without an exception.
  AutoX509Stack wrong = CreateX509Stack();
  PushX509(wrong, root);
  store.Add(list, wrong);
  EXPECT_TRUE(store.IsEmpty());
  store.Add(list, issuers);
  store.Add(list, issuers);
  EXPECT_EQ(store.Count(), 1u);

  EXPECT_TRUE(store.IsRevoked(revoked, registrar));
  EXPECT_FALSE(store.IsRevoked(owner, registrar));
  EXPECT_THROW(store.CheckRevocation(revoked, registrar), CertificateRevoked);
  EXPECT_NO_THROW(store.CheckRevocation(owner, registrar));
  // The signature decides, not the name: the root did not sign the registrar's list.
  EXPECT_FALSE(store.IsRevoked(revoked, root));
  AutoX509 impostor = d.Certificate("impostor");
  EXPECT_FALSE(store.IsRevoked(revoked, impostor));
}

// The impostor bears the registrar's name with another key. Its list enters because the impostor
// itself is a candidate, and then revokes the owner only when the impostor is given as the issuer;
// the chain holds the real registrar, so it stays unrevoked.
TEST_F(RevocationStore, AListOfAnotherKeyUnderTheIssuersNameRevokesNothing) {
  const ExampleDeployment& d = ExampleDeployment::The();
  X509RevocationStore store;
  AutoX509 impostor = d.Certificate("impostor");
  AutoX509Stack candidates = CreateX509Stack();
  PushX509(candidates, impostor);
  AutoX509_CRL list = d.List("impostor-registrar");
  store.Add(list, candidates);
  ASSERT_EQ(store.Count(), 1u);
  EXPECT_TRUE(store.IsRevoked(owner, impostor));
  EXPECT_FALSE(store.IsRevoked(owner, registrar));
  AutoX509Stack chain = Chain(owner);
  EXPECT_FALSE(IsRevoked(chain, store));
}

TEST_F(RevocationStore, NewerListsReplaceOlderOnes) {
  const ExampleDeployment& d = ExampleDeployment::The();
  X509RevocationStore store;
  AutoX509_CRL older = d.List("registrar-older");
  AutoX509_CRL newer = d.List("registrar-newer");
  store.Add(older, issuers);
  store.Add(newer, issuers);
  ASSERT_EQ(store.Count(), 1u);
  AutoX509_CRL best = store.GetBestCRL(registrar);
  ASSERT_FALSE(best.IsEmpty());
  EXPECT_EQ(X509_CRL_cmp(best, newer), 0);
  // X509_CRL_cmp compares issuer names only and would give 0 for the older list as well, so the
  // issue times tell which list was kept.
  EXPECT_EQ(ASN1_TIME_compare(X509_CRL_get0_lastUpdate(best), X509_CRL_get0_lastUpdate(newer)), 0);
  // The order of arrival must not matter: the older list coming last leaves the newer one in
  // place.
  store.Add(older, issuers);
  EXPECT_EQ(store.Count(), 1u);
  EXPECT_EQ(ASN1_TIME_compare(X509_CRL_get0_lastUpdate(store.GetBestCRL(registrar)),
                              X509_CRL_get0_lastUpdate(newer)),
            0);
  EXPECT_TRUE(store.GetBestCRL(root).IsEmpty());
  // The current list (now) supersedes the newer one of 2025 and revokes again.
  AutoX509_CRL current = d.List("registrar");
  store.Add(current, issuers);
  EXPECT_EQ(store.Count(), 1u);
  EXPECT_TRUE(store.IsRevoked(revoked, registrar));
}

// Each member is checked against the one above it, which leaves the root with no issuer to ask. So
// the root's list of itself answers true to the direct question but revokes no chain, not even the
// one that holds the root alone.
TEST_F(RevocationStore, ChainsAreCheckedBelowTheirRoot) {
  const ExampleDeployment& d = ExampleDeployment::The();
  X509RevocationStore store;
  AutoX509_CRL self = d.List("root-self");
  store.Add(self, issuers);
  ASSERT_EQ(store.Count(), 1u);
  EXPECT_TRUE(store.IsRevoked(root, root));

  AutoX509Stack alone = CreateX509Stack();
  PushX509(alone, root);
  EXPECT_FALSE(IsRevoked(alone, store));
  AutoX509Stack chain = Chain(owner);
  EXPECT_FALSE(IsRevoked(chain, store));
  EXPECT_NO_THROW(CheckRevocation(chain, store));

  AutoX509_CRL list = d.List("registrar");
  store.Add(list, issuers);
  AutoX509Stack revokedChain = Chain(revoked);
  EXPECT_THROW(CheckRevocation(revokedChain, store), CertificateRevoked);
}

TEST_F(RevocationStore, IndirectRevocationChecksTheRootToo) {
  const ExampleDeployment& d = ExampleDeployment::The();
  X509RevocationStore store;
  // The registrar's list carries the body of the root's self-revoking list.
  AutoX509_CRL carrier = d.List("registrar-newer");
  // Only the body travels; the signature of the root's own list is left behind, and the carrier's
  // signature covers the body instead.
  AutoX509_CRL_INFO body = BodyOf(d.List("root-self"));
  AddORVIndirectRevocationExtension(carrier, body);
  AutoEVP_PKEY key = d.Key("registrar");
  // The extension changed the signed content, so the list needs a new signature before Add can
  // match it to its issuer.
  Sign(carrier, key, EVP_sha256());
  store.Add(carrier, issuers);
  ASSERT_EQ(store.Count(), 1u);
  AutoX509Stack chain = Chain(owner);
  EXPECT_FALSE(IsRevoked(chain, store));
  Anyone policy;
  // Unlike the direct check, this one asks about the last member as well, and the carried body
  // names the root.
  EXPECT_TRUE(IsIndirectlyRevoked(chain, policy, store));
  EXPECT_THROW(CheckIndirectRevocation(chain, policy, store), CertificateIndirectlyRevoked);
  EXPECT_FALSE(store.IsIndirectlyRevoked(owner, policy));
}

TEST_F(RevocationStore, ListsCarryTheirIssuerInTheSupportingCertificates) {
  const ExampleDeployment& d = ExampleDeployment::The();
  X509RevocationStore store;
  AutoX509_CRL list = d.List("registrar");
  AutoX509Stack supporting = CreateX509Stack();
  PushX509(supporting, registrar);
  AddSupportingCertificatesExtension(list, supporting);
  AutoEVP_PKEY key = d.Key("registrar");
  Sign(list, key, EVP_sha256());
  // With no candidates given, the registrar can only come from the extension added above.
  store.Add(list, nullptr);
  EXPECT_EQ(store.Count(), 1u);
  EXPECT_TRUE(store.IsRevoked(revoked, registrar));

  // From a chain only the chain's members can be the issuer, not what the list carries.
  X509RevocationStore fromChain;
  AutoX509Stack others = CreateX509Stack();
  PushX509(others, root);
  fromChain.AddFromChain(list, others);
  EXPECT_TRUE(fromChain.IsEmpty());
  fromChain.AddFromChain(list, issuers);
  EXPECT_EQ(fromChain.Count(), 1u);
  EXPECT_TRUE(fromChain.IsRevoked(revoked, registrar));
}

TEST_F(RevocationStore, TheStoreHoldsAtMostItsBound) {
  const ExampleDeployment& d = ExampleDeployment::The();
  EXPECT_EQ(X509RevocationStore::The().Bound(), X509RevocationStore::kDefaultBound);
  X509RevocationStore store(2);
  AutoX509 impostor = d.Certificate("impostor");
  // With the impostor among the issuers its list has a candidate that fits, so the bound of 2 is
  // what keeps it out below.
  PushX509(issuers, impostor);
  AutoX509_CRL older = d.List("registrar-older");
  AutoX509_CRL rootList = d.List("root");
  AutoX509_CRL impostorList = d.List("impostor-registrar");
  store.Add(older, issuers);
  store.Add(rootList, issuers);
  store.Add(impostorList, issuers);
  EXPECT_EQ(store.Count(), 2u);
  EXPECT_FALSE(store.IsRevoked(owner, impostor));
  // A full store still takes a list that supersedes one of its own.
  AutoX509_CRL current = d.List("registrar");
  store.Add(current, issuers);
  EXPECT_EQ(store.Count(), 2u);
  EXPECT_TRUE(store.IsRevoked(revoked, registrar));
}

TEST_F(RevocationStore, WrittenStoresReadBack) {
  const ExampleDeployment& d = ExampleDeployment::The();
  X509RevocationStore store;
  AutoX509_CRL registrarList = d.List("registrar");
  AutoX509_CRL rootList = d.List("root");
  store.Add(registrarList, issuers);
  store.Add(rootList, issuers);
  std::string bytes = store.Write();
  EXPECT_EQ(bytes.size(), store.WrittenSizeBound());

  X509RevocationStore back;
  back.Read(ConstBuffer(ConstData(bytes.data(), bytes.size())));
  EXPECT_EQ(back.Count(), 2u);
  EXPECT_EQ(back.Write(), bytes);
  // Read lists are trusted as they are; their signature is checked at the first question.
  EXPECT_TRUE(back.IsRevoked(revoked, registrar));
  EXPECT_FALSE(back.IsRevoked(revoked, root));
  EXPECT_TRUE(back.IsRevoked(revoked, registrar));

  // Read replaces what the store held: no bytes give no lists.
  back.Read(ConstBuffer(ConstData()));
  EXPECT_TRUE(back.IsEmpty());

  // Two lists of one key identifier are both kept.
  AutoX509_CRLStack two = CreateX509_CRLStack();
  // Written straight from a stack, since Add would have kept the newer list alone.
  AddX509_CRL(two, d.List("registrar-older"));
  AddX509_CRL(two, d.List("registrar-newer"));
  std::string pair = WriteX509_CRLStackString(two);
  back.Read(ConstBuffer(ConstData(pair.data(), pair.size())));
  EXPECT_EQ(back.Count(), 2u);

  // A damaged encoding leaves the store empty.
  std::string damaged = bytes.substr(0, bytes.size() - 10);
  // The store held 2 lists before this read; a failed read does not bring them back.
  EXPECT_THROW(back.Read(ConstBuffer(ConstData(damaged.data(), damaged.size()))),
               ReadX509_CRLStackFailed);
  EXPECT_TRUE(back.IsEmpty());
  // The length is given because the second byte is zero and would end a plain C string.
  EXPECT_EQ(back.Write(), std::string("\xA1\x00", 2));
}

TEST_F(RevocationStore, AFileWhoseListDoesNotReadBackAsWrittenIsRefused) {
  // The list's outer algorithm parameters as a constructed empty value: the library decodes
  // it, but writes it back as an end-of-contents mark that no reader takes. Kept, it would
  // make the written store unreadable, and every list in it lost at the next start.
  const ExampleDeployment& d = ExampleDeployment::The();
  X509RevocationStore store;
  AutoX509_CRL list = d.List("registrar");
  store.Add(list, issuers);
  std::string bytes = store.Write();
  // The explicit 13 keeps the closing zero byte; read as a plain C string the text would stop
  // after 12.
  const std::string algorithm("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x01\x0b\x05\x00", 13);
  // The identifier occurs inside the signed body and again after it. Searching from the end finds
  // the outer one, so the signed body stays as it was.
  std::size_t outer = bytes.rfind(algorithm);
  ASSERT_NE(outer, std::string::npos);
  std::string lenient = bytes;
  // Index 11 is the 0x05 that tags the parameters; the zero length behind it stays, so no
  // enclosing length has to change.
  lenient[outer + 11] = '\x20';

  X509RevocationStore back;
  EXPECT_THROW(back.Read(ConstBuffer(ConstData(lenient.data(), lenient.size()))),
               ReadX509_CRLStackFailed);
  EXPECT_TRUE(back.IsEmpty());
  // The same bytes without that one change are taken, and the failed read has left the store
  // usable.
  back.Read(ConstBuffer(ConstData(bytes.data(), bytes.size())));
  EXPECT_EQ(back.Count(), 1u);
}

TEST_F(RevocationStore, ThereIsOneStorePerProcess) {
  EXPECT_EQ(&X509RevocationStore::The(), &X509RevocationStore::The());
}

}  // namespace

}  // namespace orv::signatures
