/*
 * Checks how revocation lists are encoded, stacked, compared and matched to their issuer, using
 * the DER lists and certificates of an example deployment. Each test loads its lists through the
 * fixture, whose helpers turn a list or a stack back into bytes so that results can be compared
 * exactly. The first tests cover writing, ordering, appending and the refusal of damaged stacks;
 * the later ones cover extensions, last-update times, the search for the issuer and ownership.
 * Certificates with special subjects or identifiers are made during the test from the registrar's
 * own key.
 */
#include "trust/crypto/crl.h"

#include <gtest/gtest.h>

#include <openssl/obj_mac.h>
#include <openssl/x509v3.h>

#include <string>
#include <vector>

#include "trust/crypto/keys.h"
#include "trust/crypto/x509_stack.h"
#include "testing/trust/crypto_fixtures.h"

namespace orv::crypto {

using namespace orv::base;

namespace {

class RevocationLists : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
  }

  static AutoX509_CRL List(const std::string& name) {
    std::string der = ExampleDeployment::The().Bytes(name + ".crl.der");
    AutoX509_CRL list = CreateX509_CRL();
    ConstBuffer in(ConstData(der.data(), der.size()));
    ReadX509_CRL(in, list);
    return list;
  }
  static std::string Der(const X509_CRL* list) {
    // The whole string is returned, so the byte comparisons in the tests hold only while the bound
    // is the exact size; a larger bound would leave zero bytes at the end.
    std::string bytes(X509_CRLWrittenSizeBound(list), '\0');
    Buffer out(Data(bytes.data(), bytes.size()));
    WriteX509_CRL(out, list);
    return bytes;
  }
  static std::string Encoding(const STACK_OF(X509_CRL) * stack) {
    return WriteX509_CRLStackString(stack);
  }
};

TEST_F(RevocationLists, StackEncodingHeaders) {
  AutoX509_CRLStack empty = CreateX509_CRLStack();
  EXPECT_EQ(X509_CRLStackWrittenSizeBound(empty), 2u);
  // The length is given because the text holds a zero byte: without it the string would end after
  // 0xA1.
  EXPECT_EQ(Encoding(empty), std::string("\xA1\x00", 2));
  EXPECT_EQ(WriteX509_CRLStackString(nullptr), "");

  AutoX509_CRL list = List("registrar");
  std::string der = Der(list);
  // DER writes a content length of 256 to 65535 as 0x82 and two bytes, high byte first, which is
  // the form built below. A list of 676 bytes (0x02A4) gives the header A1 82 02 A4.
  ASSERT_GT(der.size(), 255u);
  AutoX509_CRLStack one = CreateX509_CRLStack();
  AddX509_CRL(one, DuplicateX509_CRL(list));
  std::string header("\xA1\x82", 2);
  header += static_cast<char>(der.size() >> 8);
  header += static_cast<char>(der.size() & 0xFF);
  EXPECT_EQ(Encoding(one), header + der);
}

TEST_F(RevocationLists, TwoListsAreWrittenInOrderAndReadBackSo) {
  AutoX509_CRL a = List("registrar-older");
  AutoX509_CRL b = List("root");
  std::string first = Der(a), second = Der(b);
  // The lists are named by the order of their encodings, a before b, and then added in reverse.
  // Only a writer that sorts puts the two encodings side by side as first + second.
  if (second < first) {
    std::swap(a, b);
    std::swap(first, second);
  }
  AutoX509_CRLStack stack = CreateX509_CRLStack();
  AddX509_CRL(stack, DuplicateX509_CRL(b));
  AddX509_CRL(stack, DuplicateX509_CRL(a));
  std::string encoding = Encoding(stack);
  EXPECT_EQ(encoding.size(), X509_CRLStackWrittenSizeBound(stack));
  EXPECT_NE(encoding.find(first + second), std::string::npos);

  // Extra bytes after the set are ignored and the cursor stays; the lists are appended.
  std::string withTail = encoding + "tail";
  ConstBuffer in(ConstData(withTail.data(), withTail.size()));
  // The target already holds two lists in the order they were added, b then a. Reading must leave
  // those at 0 and 1 and put the decoded ones at 2 and 3, in encoded order.
  AutoX509_CRLStack back = DuplicateX509_CRLStack(stack);
  ReadX509_CRLStack(in, back);
  EXPECT_EQ(in.Position(), reinterpret_cast<const unsigned char*>(withTail.data()));
  ASSERT_EQ(X509_CRLCount(back), 4);
  EXPECT_EQ(Der(X509_CRLAt(back, 2)), first);
  EXPECT_EQ(Der(X509_CRLAt(back, 3)), second);

  // `openssl crl -inform DER` reads each stored list.
  OpensslFolder dir;
  std::string path = dir.Write("list.der", Der(X509_CRLAt(back, 3)));
  std::string text = Openssl("crl -inform DER -noout -issuer -in " + ShellQuote(path));
  EXPECT_NE(text.find("Example Deployment"), std::string::npos) << text;
}

TEST_F(RevocationLists, DamagedStackEncodingsAreRefused) {
  AutoX509_CRLStack stack = CreateX509_CRLStack();
  AddX509_CRL(stack, List("root"));
  std::string good = Encoding(stack);
  // In order: no input; the last byte cut off; the outer tag replaced by a universal SET, by
  // context tag 2 and by application tag 1; all zeros; and a set with a correct length of 3 whose
  // one element, 30 01 00, is a SEQUENCE but not a list.
  const std::string damaged[] = {
      std::string(),
      good.substr(0, good.size() - 1),
      std::string("\x31") + good.substr(1),
      std::string("\xA2") + good.substr(1),
      std::string("\x61") + good.substr(1),
      std::string(good.size(), '\0'),
      std::string("\xA1\x03\x30\x01\x00", 5),
  };
  for (const std::string& bytes : damaged) {
    // The loop variable is a reference into the array, so the pointer difference is the index of
    // the failing case.
    SCOPED_TRACE(&bytes - damaged);
    AutoX509_CRLStack into = CreateX509_CRLStack();
    ConstBuffer in(ConstData(bytes.data(), bytes.size()));
    EXPECT_THROW(ReadX509_CRLStack(in, into), ReadX509_CRLStackFailed);
    EXPECT_EQ(X509_CRLCount(into), 0);
  }
}

TEST_F(RevocationLists, ExtensionsAreDeletedByNID) {
  AutoX509_CRL list = List("root");
  AutoX509Extension copy = DuplicateX509Extension(X509_CRL_get_ext(list, 0));
  int before = X509_CRL_get_ext_count(list);
  int nid = OBJ_obj2nid(X509_EXTENSION_get_object(copy));
  AddExtension(list, copy);
  AddExtension(list, copy);
  EXPECT_EQ(X509_CRL_get_ext_count(list), before + 2);
  // A NID the library does not know raises, and the count below shows that nothing was deleted
  // before the failure.
  EXPECT_THROW(DeleteExtensionsByNID(list, 999999), DeleteCRLExtensionsByNID_Failed);
  EXPECT_EQ(X509_CRL_get_ext_count(list), before + 2);
  DeleteExtensionsByNID(list, nid);
  EXPECT_EQ(X509_CRL_get_ext_by_NID(list, nid, -1), -1);
  // The original goes along with both copies. With 2 extensions at first, adding makes 4 and
  // deleting leaves 1; this needs the first extension's NID to occur once in the list as loaded.
  EXPECT_EQ(X509_CRL_get_ext_count(list), before - 1);
}

TEST_F(RevocationLists, NewerListsReplaceOlderOnes) {
  AutoX509_CRL older = List("registrar-older");
  AutoX509_CRL newer = List("registrar-newer");
  EXPECT_TRUE(ShouldReplace(newer, older));
  EXPECT_FALSE(ShouldReplace(older, newer));
  // A copy has the same last update, and equal times replace in neither direction.
  AutoX509_CRL same = DuplicateX509_CRL(older);
  EXPECT_FALSE(ShouldReplace(older, same));
  EXPECT_FALSE(ShouldReplace(same, older));
}

TEST_F(RevocationLists, TheIssuerIsTheCertificateWhoseKeyVerifiesTheList) {
  const ExampleDeployment& d = ExampleDeployment::The();
  AutoX509_CRL list = List("registrar");
  AutoX509 registrar = d.Certificate("registrar");
  AutoX509 impostor = d.Certificate("impostor");  // same subject, another key

  AutoX509Stack candidates = CreateX509Stack();
  // The impostor comes first, so a search that went by the subject alone would return index 0.
  PushX509(candidates, impostor);
  PushX509(candidates, registrar);
  // The result is borrowed from the stack, so it is compared with the stack's own pointer.
  EXPECT_EQ(FindIssuingCertificate(list, candidates), X509At(candidates, 1));
  AutoX509Stack wrong = CreateX509Stack();
  PushX509(wrong, impostor);
  EXPECT_EQ(FindIssuingCertificate(list, wrong), nullptr);
  EXPECT_EQ(FindIssuingCertificate(list, nullptr), nullptr);

  // A certificate of the registrar's key whose subject key identifier is another one is
  // skipped, though its key verifies the list.
  OpensslFolder dir;
  std::string renamed = dir.MakeCertificate(
      "renamed", "/CN=ActionSite Registrar: Example Deployment/O=Example Deployment",
      d.File("registrar.key"), "-addext subjectKeyIdentifier=00112233445566778899");
  AutoX509 sameKey = ReadCertificateFile(renamed);
  EXPECT_TRUE(IsSignedBy(list, GetPublicKey(sameKey)));
  AutoX509Stack skipped = CreateX509Stack();
  PushX509(skipped, sameKey);
  EXPECT_EQ(FindIssuingCertificate(list, skipped), nullptr);
  // Identifiers are compared only when both sides have one, so the list must carry its own for the
  // mismatch above to count.
  EXPECT_FALSE(KeyIDExtension(list).IsEmpty());

  // Names are compared exactly: of certificates of the registrar's key and identifier, only
  // one whose subject is the list's issuer byte for byte (one of the two string types of the
  // registrar's own text) issued it.
  for (const char* subject :
       {"/CN=ActionSite Registrar: Example Deployment/O=Example Deployment",
        "/CN=actionsite registrar: example deployment/O=Example Deployment",
        "/CN=ActionSite  Registrar: Example Deployment/O=Example Deployment"}) {
    SCOPED_TRACE(subject);
    // Counts the matches over both string types of one subject. The identifier is derived from the
    // key and so stays the same, which leaves the subject as the thing that varies.
    int issuing = 0;
    for (bool utf8 : {false, true}) {
      AutoX509 lookalike = ReadCertificateFile(
          dir.MakeCertificate("lookalike", subject, d.File("registrar.key"),
                              "-addext subjectKeyIdentifier=hash", utf8 ? dir.Utf8Config() : ""));
      AutoX509Stack one = CreateX509Stack();
      PushX509(one, lookalike);
      issuing += FindIssuingCertificate(list, one) ? 1 : 0;
    }
    // Tells the three subjects apart by two characters: index 4 is a lower-case a in the second,
    // and index 15 is the extra space in the third. The first alone has A and R there and expects
    // one match.
    EXPECT_EQ(issuing, subject[4] == 'A' && subject[15] == 'R' ? 1 : 0);
  }
}

TEST_F(RevocationLists, AFailedReadLeavesTheOwnersList) {
  AutoX509_CRL list = List("root");
  X509_CRL* kept = list.Get();
  ConstBuffer in(ConstData("not a list"));
  EXPECT_THROW(ReadX509_CRL(in, list), ReadX509_CRLFailed);
  EXPECT_EQ(list.Get(), kept);
}

TEST_F(RevocationLists, ListsAreRemovedByIdentity) {
  AutoX509_CRLStack stack = CreateX509_CRLStack();
  AutoX509_CRL a = List("root");
  AutoX509_CRL b = DuplicateX509_CRL(a);
  // Both lists have the same content, so the address is what tells them apart. It is taken before
  // the add, which moves the list into the stack and empties the owner.
  X509_CRL* second = b.Get();
  AddX509_CRL(stack, a);
  AddX509_CRL(stack, b);
  EXPECT_TRUE(a.IsEmpty());
  AutoX509_CRL removed = RemoveX509_CRL(stack, second);
  EXPECT_EQ(removed.Get(), second);
  EXPECT_EQ(X509_CRLCount(stack), 1);
  // The removed list is still alive in its owner, and an equal one is still in the stack; a
  // removal that compared content would succeed here.
  EXPECT_THROW(RemoveX509_CRL(stack, second), RemoveX509_CRLFailed);
}

}  // namespace

}  // namespace orv::crypto
