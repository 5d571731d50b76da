/*
 * Tests the records, the mutual references between signer informations and their reading and
 * writing, using certificates and keys of an example deployment. Most tests start from the
 * fixture's Signature(), which builds a detached PKCS#7 signature with a SHA-1 and a SHA-256
 * signer information, and whose parameters spoil one aspect at a time. The result is checked
 * directly with VerifyMultiSignatures, through a SignatureSet in Verified(), or by the openssl
 * command line. The tests rely on the SHA-1 signer being at index 0 and the SHA-256 one at index
 * 1.
 */
#include "trust/signatures/multiple_signatures.h"

#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include <string>

#include "trust/crypto/bio.h"
#include "trust/crypto/digest_table.h"
#include "trust/crypto/x509_extension.h"
#include "trust/crypto/x509_stack.h"
#include "testing/trust/crypto_fixtures.h"
#include "trust/signatures/allowable_hash_algorithms.h"
#include "trust/signatures/signature_policy.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

namespace {

// Used with sizeof kContent - 1, so that the terminating zero is not part of what is signed or
// hashed.
const char kContent[] = "Content signed twice.\n";

int NIDOf(const X509_ALGOR* algorithm) {
  return OBJ_obj2nid(algorithm->algorithm);
}

// Holds the owner's certificate and key along with a certificate stack for direct calls to
// VerifyMultiSignatures. Crypto is started in SetUp before the deployment's certificates are
// fetched.
class MultipleSignatures : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    const ExampleDeployment& d = ExampleDeployment::The();
    owner = d.Certificate("owner");
    key = d.Key("owner");
    certificates = CreateX509Stack();
    PushX509(certificates, owner);
  }

  // One signer, one signer information per digest (SHA-1 and SHA-256), each carrying the
  // multiple-signatures attribute of the other unless told to leave it out; `tamper` changes
  // the SHA-256 signer's signing time after the SHA-1 one recorded its digest. The SHA-1
  // signer records `recordedSignature` as the other's signature algorithm, and the SHA-256
  // information is made with the deployment's `secondSigner`.
  AutoPKCS7 Signature(bool referToEachOther = true, bool tamper = false,
                      int recordedSignature = EVP_PKEY_RSA,
                      const std::string& secondSigner = "owner") {
    ConstData content(kContent, sizeof kContent - 1);
    AutoX509AttributeStack sha1 =
        MakeSignatureAttributeStack(HashData(content, NID_sha1), NID_pkcs7_data, NewASN1UTCTime(0));
    AutoX509AttributeStack sha256 = MakeSignatureAttributeStack(HashData(content, NID_sha256),
                                                                NID_pkcs7_data, NewASN1UTCTime(0));
    if (referToEachOther) {
      // The names cross over: ofSha256 is the digest of the SHA-256 signer's attributes, taken
      // with SHA-1, and goes into the SHA-1 signer's record. That record therefore names SHA-256
      // as body digest and SHA-1 as the digest of the attributes. Both digests are taken before
      // either record is added.
      HashSet ofSha256, ofSha1;
      HashAttributesForMultiSignature(sha256, ofSha256, HashAlgorithmSet(NID_sha1));
      HashAttributesForMultiSignature(sha1, ofSha1, HashAlgorithmSet(NID_sha256));
      AutoPKCS7MultipleSignaturesAttribute forSha1 = NewPKCS7MultipleSignaturesAttribute(
          ofSha256.Get(NID_sha1)->Value(), NID_sha256, recordedSignature);
      AutoPKCS7MultipleSignaturesAttribute forSha256 = NewPKCS7MultipleSignaturesAttribute(
          ofSha1.Get(NID_sha256)->Value(), NID_sha1, EVP_PKEY_RSA);
      AddAttribute(sha1, MakeX509Attribute(forSha1));
      AddAttribute(sha256, MakeX509Attribute(forSha256));
    }
    if (tamper) {
      // Index 1 is the signing time in the order MakeSignatureAttributeStack adds them; hashing
      // worked on a copy and left that order alone. The delete call hands the attribute back, so
      // it must be freed here. The change comes before signing, so the SHA-256 signature fits its
      // new attributes and just the SHA-1 signer's record is out of date.
      X509_ATTRIBUTE_free(sk_X509_ATTRIBUTE_delete(sha256, 1));
      AddAttribute(sha256, SigningTimeAttribute(NewASN1UTCTime(3600)));
    }
    AutoPKCS7 signature = CreatePKCS7();
    SetType(signature, NID_pkcs7_signed);
    ContentNew(signature, NID_pkcs7_data);
    // The content stays outside the signature, so verification has to supply it, as Verified and
    // the command-line test do.
    SetDetached(signature, true);
    AddCertificate(signature, owner);
    const ExampleDeployment& d = ExampleDeployment::The();
    AutoX509 other = d.Certificate(secondSigner);
    AutoEVP_PKEY otherKey = d.Key(secondSigner);
    // The owner's certificate is already in the signature and is not added a second time.
    if (secondSigner != "owner")
      AddCertificate(signature, other);
    AutoPKCS7SignerInfo first = SignAttributeStack(sha1, owner, key, SHA1());
    AutoPKCS7SignerInfo second = SignAttributeStack(sha256, other, otherKey, SHA256());
    AddSigner(signature, first);
    AddSigner(signature, second);
    return signature;
  }

  // Verifies every signer information of the signature as the signature sets do.
  static unsigned Verified(AutoPKCS7 signature) {
    HashSet digests;
    // The content is hashed with both algorithms in one pass, because the two signer informations
    // use different body digests.
    StartReceiveAndEnd(digests(HashAlgorithmSet(NID_sha1, NID_sha256)),
                       ConstData(kContent, sizeof kContent - 1));
    SignatureSet set;
    set.Add(signature);
    set.VerifySigners(digests);
    return set.VerifiedSignerCount();
  }

  AutoX509 owner;
  AutoEVP_PKEY key;
  // Contains just the owner, which is enough while both signer informations are the owner's; a
  // test with a second signer needs a stack of its own.
  AutoX509Stack certificates;
};

TEST_F(MultipleSignatures, RecordsSerializeAndDeserialize) {
  OpenSSLHashValue digest = HashData(ConstData("abc"), NID_sha256);
  AutoPKCS7MultipleSignaturesAttribute record =
      NewPKCS7MultipleSignaturesAttribute(digest, NID_sha1, EVP_PKEY_RSA);
  AutoASN1OctetString bytes = SerializePKCS7MultipleSignaturesAttribute(record);
  AutoPKCS7MultipleSignaturesAttribute back = DeserializePKCS7MultipleSignaturesAttribute(bytes);
  EXPECT_EQ(NIDOf(back->bodyDigestAlgorithm), NID_sha1);
  EXPECT_EQ(NIDOf(back->signatureAlgorithm), EVP_PKEY_RSA);
  EXPECT_EQ(NIDOf(back->signedAttributesDigest->digestAlgorithm), NID_sha256);
  // This is the SHA-256 of "abc" as 64 characters of text, which shows that the record keeps
  // hexadecimal text and not 32 raw bytes.
  EXPECT_EQ(MakeString(AsConstData(back->signedAttributesDigest->digest)),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // An extra element after the wrapped digest fails; extra bytes inside its octet string do not.
  std::string der = MakeString(AsConstData(bytes));
  // Appends a NULL element, 05 00, and raises the outer length byte by two, from 6F to 71, so that
  // the element lies inside the sequence. The length stays below 0x80 and still fits its single
  // byte. The explicit count of 2 keeps the zero byte in the string.
  std::string extra = der + std::string("\x05\x00", 2);
  extra[1] = static_cast<char>(static_cast<unsigned char>(extra[1]) + 2);
  AutoASN1OctetString longer = NewASN1OctetString(ConstData(extra.data(), extra.size()));
  EXPECT_THROW(DeserializePKCS7MultipleSignaturesAttribute(longer),
               DeserializePKCS7MultipleSignaturesAttributeFailed);
  // Tag 04 is a primitive octet string, so decoding already fails at the outer header.
  AutoASN1OctetString garbage = NewASN1OctetString(ConstData("\x04\x01\x00"));
  EXPECT_THROW(DeserializePKCS7MultipleSignaturesAttribute(garbage),
               DeserializePKCS7MultipleSignaturesAttributeFailed);
}

TEST_F(MultipleSignatures, TheAttributeIsKnownByItsOID) {
  // The library's NID for 1.2.840.113549.1.9.16.2.28.
  EXPECT_EQ(MultipleSignaturesNID(), NID_id_smime_aa_signatureType);
  AutoPKCS7MultipleSignaturesAttribute record = NewPKCS7MultipleSignaturesAttribute(
      HashData(ConstData("abc"), NID_sha1), NID_sha1, EVP_PKEY_RSA);
  AutoX509Attribute attribute = MakeX509Attribute(record);
  EXPECT_EQ(OBJ_cmp(X509_ATTRIBUTE_get0_object(attribute), MultipleSignaturesOBJ()), 0);
}

TEST_F(MultipleSignatures, SignersThatReferToEachOtherVerify) {
  EXPECT_EQ(Verified(Signature()), 2u);
  // Without records there is nothing to cross-check, so both still verify.
  EXPECT_EQ(Verified(Signature(false)), 2u);

  // Removing either signer information makes the other fail.
  for (int removed : {0, 1}) {
    // Built anew for each round because the deletion changes it. The one left is at index 0 either
    // way, and its record names the body digest of the one removed, so it does not match itself.
    AutoPKCS7 signature = Signature();
    PKCS7_SIGNER_INFO_free(sk_PKCS7_SIGNER_INFO_delete(SignerInfos(signature), removed));
    PKCS7_SIGNER_INFO* left = sk_PKCS7_SIGNER_INFO_value(SignerInfos(signature), 0);
    EXPECT_THROW(VerifyMultiSignatures(SignerInfos(signature), left,
                                       HashAlgorithmSet(NID_sha1, NID_sha256), certificates),
                 VerifyMultiSignaturesFailed);
    EXPECT_EQ(Verified(std::move(signature)), 0u);
  }

  // The SHA-1 signer's record no longer matches the changed SHA-256 signer.
  AutoPKCS7 tampered = Signature(true, true);
  STACK_OF(PKCS7_SIGNER_INFO)* signers = SignerInfos(tampered);
  // The set holds SHA-256 because that is the body digest the SHA-1 signer's record names; the set
  // selects records by that, not by the signer's own digest.
  EXPECT_THROW(VerifyMultiSignatures(signers, sk_PKCS7_SIGNER_INFO_value(signers, 0),
                                     HashAlgorithmSet(NID_sha256), certificates),
               VerifyMultiSignaturesFailed);
  // Records of other body digests are skipped.
  EXPECT_TRUE(VerifyMultiSignatures(signers, sk_PKCS7_SIGNER_INFO_value(signers, 0),
                                    HashAlgorithmSet(NID_sha512), certificates));
}

// A record names the other signer information by its signature algorithm and by its
// signer's subject: a record whose digest matches another information that differs in
// either does not vouch for it.
TEST_F(MultipleSignatures, ARecordOfAnotherAlgorithmOrSignerIsRefused) {
  // Both certificates must be present, or the other-subject case would be refused for a missing
  // certificate and not for the differing subject.
  AutoX509Stack both = CreateX509Stack();
  PushX509(both, owner);
  AutoX509 registrar = ExampleDeployment::The().Certificate("registrar");
  PushX509(both, registrar);
  // The first row is the control: it shows that the refusals below come from the one value each
  // row changes.
  const struct {
    const char* name;
    int recordedSignature;
    const char* secondSigner;
    bool refused;
  } cases[] = {
      {"matching", EVP_PKEY_RSA, "owner", false},
      {"other-algorithm", EVP_PKEY_EC, "owner", true},
      {"other-subject", EVP_PKEY_RSA, "registrar", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AutoPKCS7 signature = Signature(true, false, c.recordedSignature, c.secondSigner);
    STACK_OF(PKCS7_SIGNER_INFO)* signers = SignerInfos(signature);
    // Stops the test here if the count is wrong, since the next line relies on index 0.
    ASSERT_EQ(sk_PKCS7_SIGNER_INFO_num(signers), 2);
    PKCS7_SIGNER_INFO* sha1 = sk_PKCS7_SIGNER_INFO_value(signers, 0);
    if (c.refused)
      EXPECT_THROW(VerifyMultiSignatures(signers, sha1, HashAlgorithmSet(NID_sha256), both),
                   VerifyMultiSignaturesFailed);
    else
      EXPECT_TRUE(VerifyMultiSignatures(signers, sha1, HashAlgorithmSet(NID_sha256), both));
  }
}

// An independent check of the encoding. The -noverify option skips the check of the signer's
// certificate, not that of the signature, and -content supplies the detached content.
TEST_F(MultipleSignatures, TheCommandLineVerifiesOurSignature) {
  OpensslFolder dir;
  std::string content = dir.Write("content", kContent);
  std::string signature = dir.Write("signature.der", WritePKCS7(Signature()));
  EXPECT_NO_THROW(Openssl("smime -verify -binary -inform DER -noverify -in " +
                          ShellQuote(signature) + " -content " + ShellQuote(content) +
                          " -out /dev/null"));
}

TEST_F(MultipleSignatures, AttributeDigestsIgnoreOrderAndOtherRecords) {
  ConstData content(kContent, sizeof kContent - 1);
  AutoX509AttributeStack a =
      MakeSignatureAttributeStack(HashData(content, NID_sha256), NID_pkcs7_data, NewASN1UTCTime(0));
  AutoX509AttributeStack b = CreateX509AttributeStack();
  // Copies from last to first (2, 1, 0 for the three attributes), so b has the reverse order of a,
  // and then gains a record. Equal digests show that neither matters.
  for (int i = sk_X509_ATTRIBUTE_num(a); i-- > 0;)
    AddAttribute(b, DuplicateX509Attribute(sk_X509_ATTRIBUTE_value(a, i)));
  AutoPKCS7MultipleSignaturesAttribute record =
      NewPKCS7MultipleSignaturesAttribute(HashData(content, NID_sha1), NID_sha1, EVP_PKEY_RSA);
  AddAttribute(b, MakeX509Attribute(record));
  HashSet ha, hb;
  HashAttributesForMultiSignature(a, ha, HashAlgorithmSet(NID_sha256));
  HashAttributesForMultiSignature(b, hb, HashAlgorithmSet(NID_sha256));
  EXPECT_EQ(ha.Get(NID_sha256)->Value(), hb.Get(NID_sha256)->Value());
}

TEST_F(MultipleSignatures, SignerInformationRoundTrip) {
  AutoPKCS7 signature = Signature();
  PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(SignerInfos(signature), 0);
  // The buffer has exactly the size reported, so the write must fit and the read must use it up.
  std::string bytes(PKCS7SignerInfoWrittenSizeBound(signer), '\0');
  Buffer out(Data(bytes.data(), bytes.size()));
  WritePKCS7SignerInfo(out, signer);
  ConstBuffer in(ConstData(bytes.data(), bytes.size()));
  AutoPKCS7SignerInfo back = ReadPKCS7SignerInfo(in);
  EXPECT_TRUE(in.IsEmpty());
  EXPECT_TRUE(Matches(back, owner));
  // An empty input has to raise the read failure rather than reach the decoder.
  ConstBuffer nothing;
  EXPECT_THROW(ReadPKCS7SignerInfo(nothing), ReadPKCS7SignerInfoFailed);

  // The key is the owner's and the certificate the registrar's, so the pair is refused before any
  // signer information is filled.
  AutoX509 other = ExampleDeployment::The().Certificate("registrar");
  EXPECT_THROW(CreateSignerInfo(other, key, SHA256()), CertificateDoesNotMatchPrivateKey);
}

}  // namespace

}  // namespace orv::signatures
