/*
 * Builds requests with the library wrappers and lets the openssl tool judge them, so that writer
 * and checker are not the same code. The fixture makes one RSA key, kept both as a file for the
 * command line and as a loaded key for signing. The tests cover the signature, the exact shape of
 * the PEM text, reading in both directions, a subject changed after signing, and the handing over
 * of owners.
 */
#include "trust/signatures/certificate_request.h"

#include <gtest/gtest.h>
#include <openssl/obj_mac.h>

#include <string>

#include "foundation/base/text/encoding_cast.h"
#include "trust/crypto/x509_name.h"
#include "testing/trust/crypto_fixtures.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

namespace {

UStringRef<USAscii> Ascii(const char* text) {
  // The length leaves out the terminating zero, which must not end up in a name entry.
  return EncodingCast<UStringRef<USAscii>>(ConstData(text, std::char_traits<char>::length(text)));
}

class CertificateRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    // The path is kept beside the loaded key because the commands below need the same key as a
    // file.
    keyFile_ = dir_.MakeKey("client");
    key_ = ReadKeyFile(keyFile_);
  }

  // The request the client key maker builds: version 1, a subject, the key, SHA-256.
  AutoX509_REQ MakeRequest() {
    AutoX509_REQ request = CreateX509_REQ();
    SetVersion(request, 0);
    AutoX509_NAME subject = CreateX509_NAME();
    AddEntry(subject, NID_commonName, Ascii("ComputerID:12345"), 0);
    AddEntry(subject, NID_organizationName, Ascii("Example Org"), 0);
    SetSubjectName(request, subject);
    SetPublicKey(request, key_);
    // Signing comes last, as it covers the version, subject and key set above.
    Sign(request, key_, EVP_sha256());
    return request;
  }

  OpensslFolder dir_;
  std::string keyFile_;
  AutoEVP_PKEY key_;
};

TEST_F(CertificateRequests, OpensslVerifiesTheRequestText) {
  AutoX509_REQ request = MakeRequest();
  const std::string pem = PEMWriteX509_REQString(request);
  const std::string file = dir_.Write("request.req", pem);
  // openssl answers 0 whether or not the signature verifies: its words tell.
  const std::string verified =
      CheckedOutput("openssl req -verify -noout -subject -in " + ShellQuote(file) + " 2>&1");
  EXPECT_NE(verified.find("self-signature verify OK"), std::string::npos) << verified;
  // The expected text follows the tool's own way of printing a name, with blanks around the equals
  // sign and the entries in the order they were added.
  EXPECT_NE(verified.find("subject=CN = ComputerID:12345, O = Example Org\n"), std::string::npos)
      << verified;
  const std::string text = Openssl("req -noout -text -in " + ShellQuote(file));
  // The tool prints the stored 0 as version 1, with the raw value in brackets.
  EXPECT_NE(text.find("Version: 1 (0x0)"), std::string::npos) << text;
  EXPECT_NE(text.find("sha256WithRSAEncryption"), std::string::npos) << text;
  // With no extensions asked for, the attribute list must be present and empty.
  EXPECT_NE(text.find("Attributes:\n            (none)"), std::string::npos) << text;
  // The request's key is the client key.
  EXPECT_EQ(Openssl("req -noout -pubkey -in " + ShellQuote(file)),
            Openssl("pkey -pubout -in " + ShellQuote(keyFile_)));
}

TEST_F(CertificateRequests, TheTextIsThePEMBlockWithLineFeeds) {
  const std::string pem = PEMWriteX509_REQString(MakeRequest());
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  ASSERT_EQ(pem.rfind("-----BEGIN CERTIFICATE REQUEST-----\n", 0), 0u) << pem;
  const std::string end = "-----END CERTIFICATE REQUEST-----\n";
  // Guards the subtraction below, which is unsigned and would wrap for a text shorter than the end
  // line.
  ASSERT_GE(pem.size(), end.size());
  EXPECT_EQ(pem.substr(pem.size() - end.size()), end);
  EXPECT_EQ(pem.find('\r'), std::string::npos);
  // Base64 lines of 64 characters, the last one shorter or equal.
  std::size_t lineStart = pem.find('\n') + 1;
  // The offset at which the end line starts, and so the end of the Base64 body.
  std::size_t last = pem.size() - end.size();
  while (lineStart < last) {
    const std::size_t lineEnd = pem.find('\n', lineStart);
    const std::size_t next = pem.find('\n', lineEnd + 1);
    // A line is full when another body line follows it. With 132 Base64 characters the lines hold
    // 64, 64 and 4; after the third, lineEnd + 1 equals last, so only the upper limit applies to
    // it.
    if (next != std::string::npos && lineEnd + 1 < last)
      EXPECT_EQ(lineEnd - lineStart, 64u);
    else
      EXPECT_LE(lineEnd - lineStart, 64u);
    lineStart = lineEnd + 1;
  }
  // openssl writes the same text for the request it reads.
  EXPECT_EQ(Openssl("req -in " + ShellQuote(dir_.Write("r.req", pem))), pem);
}

TEST_F(CertificateRequests, ReadsWhatItWritesAndWhatOpensslWrites) {
  const std::string pem = PEMWriteX509_REQString(MakeRequest());
  AutoX509_REQ back = PEMReadX509_REQString(ConstData(pem.data(), pem.size()));
  EXPECT_EQ(PEMWriteX509_REQString(back), pem);  // same subject, key and signature

  const std::string made = dir_.File("made.req");
  Openssl("req -new -config " + ShellQuote(dir_.Config()) + " -key " + ShellQuote(keyFile_) +
          " -subj '/CN=Made By Openssl' -out " + ShellQuote(made));
  // A PEM reader skips whatever stands before the begin line, so the text written back must equal
  // the file without the added line.
  const std::string text = "leading text\n" + ReadFile(made);
  AutoX509_REQ theirs = PEMReadX509_REQString(ConstData(text.data(), text.size()));
  EXPECT_EQ(PEMWriteX509_REQString(theirs), ReadFile(made));

  EXPECT_THROW(PEMReadX509_REQString(ConstData("no request here\n")), PEMReadX509_REQ_Failed);
  const std::string certificate = ReadFile(dir_.MakeCertificate("c", "/CN=C", keyFile_));
  // A well-formed PEM block is not enough: its label names a certificate, not a request.
  EXPECT_THROW(PEMReadX509_REQString(ConstData(certificate.data(), certificate.size())),
               PEMReadX509_REQ_Failed);
}

TEST_F(CertificateRequests, ATamperedRequestFailsVerification) {
  std::string pem = PEMWriteX509_REQString(MakeRequest());
  // Starts from a request that was signed and read back, so the old signature is still in place
  // when the subject changes.
  AutoX509_REQ request = PEMReadX509_REQString(ConstData(pem.data(), pem.size()));
  // Another subject after signing: the signature no longer covers the request.
  AutoX509_NAME other = CreateX509_NAME();
  AddEntry(other, NID_commonName, Ascii("ComputerID:99999"), 0);
  SetSubjectName(request, other);
  const std::string file = dir_.Write("tampered.req", PEMWriteX509_REQString(request));
  const std::string verified =
      CommandOutput("openssl req -verify -noout -in " + ShellQuote(file) + " 2>&1");
  EXPECT_NE(verified.find("self-signature verify failure"), std::string::npos) << verified;
}

TEST_F(CertificateRequests, OwnersHandOverAndSwap) {
  AutoX509_REQ a = CreateX509_REQ();
  AutoX509_REQ b = CreateX509_REQ();
  // The raw pointers are noted first, so that each request can be followed through the swap and
  // the hand-over.
  X509_REQ* rawA = a;
  X509_REQ* rawB = b;
  a.swap(b);
  EXPECT_EQ(a.Get(), rawB);
  EXPECT_EQ(b.Get(), rawA);
  // Copying from a named owner moves the request out of it. After the swap a holds rawB; c takes
  // that and a is left empty, while b keeps rawA, so each request is freed once.
  AutoX509_REQ c = a;
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(c.Get(), rawB);
  AutoX509_REQ empty;  // frees nothing
}

}  // namespace

}  // namespace orv::signatures
