/*
 * Exercises the PKCS#7 operations against real data: signatures made by the openssl command line,
 * structures built step by step, and an encryption round trip. The fixture starts the crypto
 * library before a test runs and supplies a detached signature over chosen bytes. Type checks and
 * a refused signer need only freshly created structures, while matching and the DER round trip
 * parse a command line signature. In the encryption test the structure and the encrypted bytes
 * stay apart until the end, because the filter chain writes the content to a separate vector; they
 * are joined so that the command line can decrypt the result.
 */
#include "trust/crypto/pkcs7.h"

#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include <string>
#include <vector>

#include "trust/crypto/bio.h"
#include "trust/crypto/keys.h"
#include "trust/crypto/small_asn1.h"
#include "foundation/base/bytes/vector_appender.h"
#include "trust/crypto/x509_stack.h"
#include "testing/trust/crypto_fixtures.h"

namespace orv::crypto {

using namespace orv::base;

namespace {

class PKCS7Structures : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
  }

  // A detached DER signature of the command line over bytes.
  static AutoPKCS7 Signature(OpensslFolder& dir, const std::string& bytes) {
    // Without -nodetach the command leaves the content out of the structure, and -binary keeps it
    // from translating line ends, so the digest covers exactly the given bytes. The -certfile
    // option puts the registrar's certificate beside the signer's own.
    const ExampleDeployment& d = ExampleDeployment::The();
    std::string content = dir.Write("content", bytes);
    std::string out = dir.File("signature.der");
    Openssl("smime -sign -binary -outform DER -md sha256 -in " + ShellQuote(content) + " -signer " +
            ShellQuote(d.File("owner.pem")) + " -inkey " + ShellQuote(d.File("owner.key")) +
            " -certfile " + ShellQuote(d.File("registrar.pem")) + " -out " + ShellQuote(out));
    std::string der = ReadFile(out);
    // Both der and the BIO over it live until ReadPKCS7 has returned the parsed structure.
    AutoBIO in = NewBIO(ConstData(der.data(), der.size()));
    return ReadPKCS7(in);
  }
};

TEST_F(PKCS7Structures, TypesAreChecked) {
  AutoPKCS7 enveloped = CreatePKCS7();
  SetType(enveloped, NID_pkcs7_enveloped);
  EXPECT_NO_THROW(GetEnveloped(enveloped));
  EXPECT_THROW(GetSigned(enveloped), WrongPKCS7Type);

  // A signed structure over data content is the shape the signature sets accept:
  // IsDetachedSignature has to be true for it.
  AutoPKCS7 signedData = CreatePKCS7();
  SetType(signedData, NID_pkcs7_signed);
  ContentNew(signedData, NID_pkcs7_data);
  SetDetached(signedData, true);
  EXPECT_TRUE(IsDetachedSignature(signedData));
  EXPECT_THROW(GetEnveloped(signedData), WrongPKCS7Type);
  // An empty stack adds nothing and is no failure, so the count stays 0.
  AddCertificates(signedData, CreateX509Stack());
  EXPECT_EQ(X509Count(SignatureCertificates(signedData)), 0);

  EXPECT_THROW(DuplicatePKCS7(nullptr), DuplicatePKCS7Failed);
  // A new structure has no type yet, so there is no body to hand out and the type check refuses
  // it.
  AutoPKCS7 empty = CreatePKCS7();
  EXPECT_THROW(GetSigned(empty), WrongPKCS7Type);
}

TEST_F(PKCS7Structures, SignersMatchByIssuerAndSerial) {
  OpensslFolder dir;
  AutoPKCS7 signature = Signature(dir, "signed bytes");
  const ExampleDeployment& d = ExampleDeployment::The();
  AutoX509 owner = d.Certificate("owner");
  AutoX509 revokedOwner = d.Certificate("revoked-owner");  // same subject, other serial
  AutoX509 unnamedOwner = d.Certificate("unnamed-owner");  // same serial, other issuer
  AutoX509 otherOwner = d.Certificate("other-owner");      // same serial and issuer name
  // The signer information belongs to the structure, so signature has to outlive every use of it.
  PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(SignerInfos(signature), 0);
  EXPECT_TRUE(Matches(signer, owner));
  EXPECT_FALSE(Matches(signer, revokedOwner));
  // Equal serial numbers prove that the refusal on the next line comes from the issuer's name
  // alone.
  EXPECT_EQ(SerialNumber(unnamedOwner), SerialNumber(owner));
  EXPECT_FALSE(Matches(signer, unnamedOwner));
  // Nothing but the issuer's name and the serial number is compared.
  EXPECT_TRUE(Matches(signer, otherOwner));
  EXPECT_FALSE(Matches(signer, nullptr));
  EXPECT_FALSE(Matches(nullptr, owner));

  // The issuer's name is compared exactly: another letter case, doubled white space or
  // another string type is another issuer. Of the registrar's own text, one string type is
  // the registrar's.
  std::string key = dir.MakeKey("lookalike", 2048);
  // The look-alikes get the owner's serial number, which leaves the issuer's name as the only part
  // that can make Matches say no.
  std::string serial = " -set_serial " + std::to_string(SerialNumber(owner));
  for (const char* issuer :
       {"/CN=ActionSite Registrar: Example Deployment/O=Example Deployment",
        "/CN=actionsite registrar: example deployment/O=Example Deployment",
        "/CN=ActionSite  Registrar: Example Deployment/O=Example Deployment"}) {
    SCOPED_TRACE(issuer);
    int matching = 0;
    // Each issuer text is encoded twice, with the default configuration and with the UTF-8 one,
    // because the same letters in another string type are a different name here.
    for (bool utf8 : {false, true}) {
      std::string issuerCert =
          dir.MakeCertificate("lookalike-issuer", issuer, key, "", utf8 ? dir.Utf8Config() : "");
      AutoX509 lookalike = ReadCertificateFile(dir.MakeIssuedCertificate(
          "lookalike-owner", "/CN=Example Site Owner/O=Example Org", key, issuerCert, key, serial));
      ASSERT_EQ(SerialNumber(lookalike), SerialNumber(owner));
      matching += Matches(signer, lookalike) ? 1 : 0;
    }
    // The characters at 4, 14 and 15 single out the registrar's own text. It has 'A', a space and
    // 'R' there; the lower case text fails at 4, and the doubled space puts a space at 15. The
    // exact text must match in one of its two encodings, the others in neither.
    EXPECT_EQ(matching, issuer[4] == 'A' && issuer[14] == ' ' && issuer[15] == 'R' ? 1 : 0);
  }

  AutoX509ReferenceStack signers = GetSigners(signature, nullptr);
  // The structure carries the registrar's certificate too, so a count of 1 shows that only
  // certificates of signers are returned.
  ASSERT_EQ(X509Count(signers), 1);
  EXPECT_EQ(X509_cmp(X509At(signers, 0), owner), 0);
  EXPECT_TRUE(IsDetachedSignature(signature));

  // DER round trip through both forms of WritePKCS7.
  std::string bytes = WritePKCS7(signature);
  AutoBIO in = NewBIO(ConstData(bytes.data(), bytes.size()));
  AutoPKCS7 back = ReadPKCS7(in);
  // Equal bytes after parsing and writing again show that nothing was lost or reordered on the
  // way.
  EXPECT_EQ(WritePKCS7(back), bytes);
  AutoPKCS7 copy = DuplicatePKCS7(back);
  EXPECT_EQ(WritePKCS7(copy), bytes);
}

// The library accepts signer informations only in signed types, so adding one to enveloped data
// must fail. The owner has to keep the signer then, or nobody would free it.
TEST_F(PKCS7Structures, AFailedAddSignerLeavesTheSignerWithItsOwner) {
  AutoPKCS7 enveloped = CreatePKCS7();
  SetType(enveloped, NID_pkcs7_enveloped);
  AutoPKCS7SignerInfo signer(PKCS7_SIGNER_INFO_new());
  EXPECT_THROW(AddSigner(enveloped, signer), PKCS7AddSignerFailed);
  EXPECT_FALSE(signer.IsEmpty());
}

TEST_F(PKCS7Structures, StreamedEnvelopedDataDecryptsWithTheCommandLine) {
  const ExampleDeployment& d = ExampleDeployment::The();
  AutoX509 operatorCertificate = d.Certificate("operator");
  AutoPKCS7 enveloped = CreatePKCS7();
  SetType(enveloped, NID_pkcs7_enveloped);
  // The cipher and the recipient must be in place before PKCS7DataInit, which makes the content
  // key for that cipher and encrypts it for each recipient into the structure.
  SetCipher(enveloped, EVP_aes_256_cbc());
  AddRecipient(enveloped, operatorCertificate);

  std::vector<unsigned char> content;
  VectorAppender sink;
  sink(content);
  {
    AutoBIODeque chain = PKCS7DataInit(enveloped, sink);
    chain.Head() << ConstData("secret report");
    // The 13 bytes of text do not fill a 16 byte block, so the cipher holds them back until the
    // flush adds 3 bytes of padding and writes the block.
    FlushBIO(chain.Head());
  }
  // AES blocks of 16 bytes, padded: the bytes arrived encrypted.
  ASSERT_EQ(content.size(), 16u);
  EXPECT_EQ(std::string(content.begin(), content.end()).find("secret"), std::string::npos);

  // Our own decoding stream gives the text back...
  {
    AutoEVP_PKEY key = d.Key("operator");
    ConstDataReader encrypted(ConstData(content.data(), content.size()));
    AutoBIODeque chain = PKCS7DataDecode(enveloped, key, encrypted, operatorCertificate);
    BufferOfSize<64> plain;
    // The text is shorter than the 64 byte buffer, so the loop ends through BIOReadFailed at the
    // end of the content, and plain.Used() holds what arrived before it.
    while (!plain.IsFull()) {
      try {
        chain.Head() >> plain;
      } catch (const BIOReadFailed&) {
        break;
      }
    }
    EXPECT_EQ(MakeString(plain.Used()), "secret report");
  }

  // ...and so does the command line, once the structure carries the encrypted content.
  enveloped->d.enveloped->enc_data->enc_data =
      NewASN1OctetString(ConstData(content.data(), content.size())).Release();
  OpensslFolder dir;
  // The octet string was released into the structure, which now owns it and writes it out as part
  // of its DER form.
  std::string path = dir.Write("enveloped.der", WritePKCS7(enveloped));
  std::string plain =
      Openssl("smime -decrypt -inform DER -in " + ShellQuote(path) + " -recip " +
              ShellQuote(d.File("operator.pem")) + " -inkey " + ShellQuote(d.File("operator.key")));
  EXPECT_EQ(plain, "secret report");
}

}  // namespace

}  // namespace orv::crypto
