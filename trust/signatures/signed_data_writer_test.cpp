/*
 * Signs content through SignedDataWriter into a recording output and checks the message from three
 * sides: with the openssl command, with the system's own reader, and byte by byte against the
 * expected layout. The fixture supplies one certificate with its key, a foreign key and an extra
 * certificate. The later tests make the digest name, the key or the output fail and use the
 * output's event string, S for start, E for end and F for failure, to show that a failed message
 * is never ended.
 */
#include "trust/signatures/signed_data_writer.h"

#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/base/bytes/encoders.h"
#include "foundation/base/text/text_receivers.h"
#include "trust/crypto/bio.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/digest_table.h"
#include "trust/crypto/pkcs7.h"
#include "trust/crypto/x509_stack.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/signed_documents.h"
#include "testing/trust/smime_checks.h"
#include "trust/signatures/pkcs7_signer.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

namespace {

std::string Text(ConstData d) {
  return MakeString(d);
}

// Holds the credentials the tests borrow; the fixture outlives each writer, as the writer's
// borrowing requires. Sign is the shortcut for tests that need only a finished message: a fresh
// writer, hence a fresh boundary, for each call.
class SignedDataWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    // Must come before any writer is constructed, because a writer draws its boundary in its
    // constructor.
    StartCryptoForTests();
    const ExampleDeployment& d = ExampleDeployment::The();
    owner = d.Certificate("owner");
    key = d.Key("owner");
    otherKey = d.Key("operator");
    registrar = d.Certificate("registrar");
    extra = CreateX509Stack();
    PushX509(extra, registrar);
  }

  // The content written through a writer in one piece.
  std::string Sign(const std::string& content, const char* digest = "sha256",
                   STACK_OF(X509) * extraCertificates = nullptr) {
    SignedDataWriter writer;
    RecordingReceiver out;
    // The name is a view on the caller's characters, not a copy made here; they stay alive until
    // the stream has ended.
    const auto* p = reinterpret_cast<const uint8_t*>(digest);
    DataReceiver& in =
        writer(out, owner, key, UStringRef<UTF8>(p, p + std::strlen(digest)), extraCertificates);
    StartReceiveAndEnd(in, ConstData(content.data(), content.size()));
    // Exactly one start and one end. If the signer's own Start and ReceiveEnd got through to the
    // output as well, this would read "SSEE".
    EXPECT_EQ(out.events, "SE");
    return out.bytes;
  }

  AutoX509 owner, registrar;
  // The first key belongs to the owner certificate; the second is the operator's and serves as the
  // mismatched one.
  AutoEVP_PKEY key, otherKey;
  AutoX509Stack extra;
};

// Runs with and without extra certificates. The carriage return inside a line and the missing
// final line break would show up any conversion or added line end, since the content has to come
// back identical.
TEST_F(SignedDataWriterTest, OpensslVerifiesTheSignedStreamAndGetsTheBytesBack) {
  // CR LF line breaks, a carriage return inside a line, no final line break.
  const std::string content = "first line\r\nsecond\r\nthird\rstill third\r\nlast without break";
  // The cast gives both list elements the same type; a bare nullptr beside a pointer would not
  // compile in this loop.
  for (STACK_OF(X509) * certificates : {static_cast<STACK_OF(X509)*>(nullptr), extra.Get()}) {
    std::string message = Sign(content, "sha256", certificates);
    EXPECT_EQ(OpensslVerifySMIME(message), content);
    EXPECT_EQ(SMIMEParts(message).content, content);
  }
}

// Reads the same message twice, whole and one byte at a time, so that delimiters and header lines
// are also met split across calls. Each pass starts with an empty signature set, so the count of
// one signer belongs to that pass alone.
TEST_F(SignedDataWriterTest, TheSystemsOwnReaderVerifiesTheMessage) {
  const std::string content = "<Report>\r\n  <Answer>1</Answer>\r\n</Report>\r\n";
  std::string message = Sign(content, "sha256", extra);
  for (bool byteByByte : {false, true}) {
    SignatureSet set;
    EXPECT_EQ(ReadSignedMessage(message, set, byteByByte), content);
    EXPECT_EQ(set.VerifiedSignerCount(), 1u);
  }
}

TEST_F(SignedDataWriterTest, BareLineFeedsAreSignedAsTheyAre) {
  // No conversion: the digest is that of the bytes received. (A reader that canonicalises
  // the signed part's line breaks, as the openssl command does, sees other bytes.)
  const std::string content = "one\ntwo\n";
  std::string message = Sign(content);
  EXPECT_EQ(SMIMEParts(message).content, content);
  OpenSSLHashValue expected = HashData(ConstData(content.data(), content.size()), NID_sha256);
  EXPECT_EQ(MessageDigestOfSMIME(message), MakeString(expected.Digest()));
  // The command turns the 8 signed bytes into the 10 bytes "one\r\ntwo\r\n" before digesting, so
  // its digest cannot match and verification fails.
  EXPECT_THROW(OpensslVerifySMIME(message), std::runtime_error);
}

TEST_F(SignedDataWriterTest, TheSignatureCarriesTheSignedAttributes) {
  std::string message = Sign("report\r\n");
  std::string printed = OpensslPrintSMIME(message);
  for (const char* attribute : {"contentType", "signingTime", "messageDigest"})
    EXPECT_NE(printed.find(attribute), std::string::npos) << attribute << "\n" << printed;
  EXPECT_NE(printed.find("sha256"), std::string::npos) << printed;

  AutoPKCS7 signature = SignatureOfSMIME(message);
  // Detached means the PKCS#7 structure holds no copy of the content; the bytes exist only in the
  // message's first part.
  EXPECT_TRUE(IsDetachedSignature(signature));
  ASSERT_EQ(sk_PKCS7_SIGNER_INFO_num(SignerInfos(signature)), 1);
  PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(SignerInfos(signature), 0);
  // Just the three attributes looked for above. A further one, such as the S/MIME capabilities the
  // library can add, would fail here.
  EXPECT_EQ(sk_X509_ATTRIBUTE_num(PKCS7_get_signed_attributes(si)), 3);
}

// Pins every byte outside the Base64 body. The boundary is random, so the expected text is put
// together from the one the writer reports.
TEST_F(SignedDataWriterTest, TheLayoutIsByteExact) {
  SignedDataWriter writer;
  RecordingReceiver out;
  StartReceiveAndEnd(writer(out, owner, key, U8("sha256"), nullptr), ConstData("body"));
  std::string boundary = Text(writer.Boundary());
  ASSERT_EQ(boundary.size(), 32u);
  SMIMEPartsOf parts = SMIMEParts(out.bytes);
  EXPECT_EQ(parts.boundary, boundary);
  EXPECT_EQ(parts.head,
            "MIME-Version: 1.0\r\n"
            "Content-Type: multipart/signed; protocol=\"application/x-pkcs7-signature\"; "
            "micalg=sha256; boundary=\"" +
                boundary +
                "\"\r\n"
                "\r\n"
                "This is an S/MIME signed message\r\n"
                "\r\n--" +
                boundary + "\r\n");
  // The line break in front of the next delimiter belongs to the delimiter, so the content comes
  // back without one.
  EXPECT_EQ(parts.content, "body");
  EXPECT_EQ(parts.signatureHead,
            "\r\n--" + boundary +
                "\r\n"
                "Content-Type: application/x-pkcs7-signature; name=\"smime.p7s\"\r\n"
                "Content-Transfer-Encoding: base64\r\n"
                "Content-Disposition: attachment; filename=\"smime.p7s\"\r\n"
                "\r\n");
  EXPECT_EQ(parts.closing, "\r\n--" + boundary + "--\r\n");
  // Base64 lines of 64 characters, each ended by a line feed, the last one too.
  ASSERT_FALSE(parts.base64.empty());
  EXPECT_EQ(parts.base64.back(), '\n');
  std::size_t start = 0;
  while (start < parts.base64.size()) {
    std::size_t end = parts.base64.find('\n', start);
    // This has to be an ASSERT: with npos, end + 1 wraps to 0 and the loop would start over for
    // ever.
    ASSERT_NE(end, std::string::npos);
    // Only the last line may be short. 64 characters carry 48 bytes, so a signature whose length
    // is a multiple of 48 ends with a full line, which the upper bound allows.
    if (end + 1 < parts.base64.size())
      EXPECT_EQ(end - start, 64u);
    else
      EXPECT_LE(end - start, 64u);
    start = end + 1;
  }
}

// The name serves both to look up the digest and as the micalg text. "SHA256" shows that the
// lookup takes upper case while the header keeps the caller's spelling.
TEST_F(SignedDataWriterTest, TheDigestNameIsWrittenAsGiven) {
  std::string message = Sign("x", "SHA256");
  EXPECT_NE(message.find("; micalg=SHA256; boundary="), std::string::npos);
  EXPECT_EQ(OpensslVerifySMIME(message), "x");
  std::string sha1 = Sign("x", "sha1");
  EXPECT_NE(sha1.find("; micalg=sha1; boundary="), std::string::npos);
  EXPECT_NE(OpensslPrintSMIME(sha1).find("sha1"), std::string::npos);
  EXPECT_EQ(OpensslVerifySMIME(sha1), "x");
}

TEST_F(SignedDataWriterTest, AnEmptyStreamSignsTheEmptyContent) {
  SignedDataWriter writer;
  RecordingReceiver out;
  DataReceiver& in = writer(out, owner, key, U8("sha256"), nullptr);
  in.Start();
  in.ReceiveEnd();
  std::string boundary = Text(writer.Boundary());
  // With no content the opening delimiter's line break is followed directly by the line break that
  // begins the next delimiter.
  EXPECT_NE(out.bytes.find("\r\n--" + boundary + "\r\n\r\n--" + boundary + "\r\n"),
            std::string::npos);
  EXPECT_EQ(OpensslVerifySMIME(out.bytes), "");
  // SHA-256 of no bytes.
  std::string digest = MessageDigestOfSMIME(out.bytes);
  EXPECT_EQ(Base64Encode(ConstData(digest.data(), digest.size())),
            "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
}

// Splitting the input must not change the result. The content is 20890 bytes: 2000 lines with 7
// fixed bytes each, plus 6890 digits.
TEST_F(SignedDataWriterTest, StreamsWrittenInPiecesEqualTheWhole) {
  std::string content;
  for (int i = 0; i < 2000; ++i)
    content += "line " + std::to_string(i) + "\r\n";
  SignedDataWriter writer;
  RecordingReceiver whole;
  StartReceiveAndEnd(writer(whole, owner, key, U8("sha256"), extra),
                     ConstData(content.data(), content.size()));
  for (unsigned seed : {1u, 2u, 3u}) {
    RecordingReceiver pieces;
    // Binding the used writer again starts another message, so this also shows that no digest
    // state is carried over from the stream before.
    DataReceiver& in = writer(pieces, owner, key, U8("sha256"), extra);
    PushInPieces(in, ConstData(content.data(), content.size()), seed, 700);
    EXPECT_EQ(pieces.events, "SE");
    EXPECT_EQ(OpensslVerifySMIME(pieces.bytes), content);
    // The same writer keeps its boundary, so only the signing time may differ.
    if (pieces.bytes != whole.bytes) {
      // Everything but the Base64 body is compared. The signing time is a signed attribute, so
      // another second changes the signature value too, while the message digest attribute depends
      // on the content alone.
      SMIMEPartsOf a = SMIMEParts(whole.bytes), b = SMIMEParts(pieces.bytes);
      EXPECT_EQ(a.head, b.head);
      EXPECT_EQ(a.content, b.content);
      EXPECT_EQ(a.signatureHead, b.signatureHead);
      EXPECT_EQ(a.closing, b.closing);
      EXPECT_EQ(MessageDigestOfSMIME(whole.bytes), MessageDigestOfSMIME(pieces.bytes));
    }
  }
}

// The signing certificate is embedded even when no extra ones are given, so a reader can find the
// signer's public key in the message itself.
TEST_F(SignedDataWriterTest, TheSignatureCarriesTheSigningCertificateThenTheExtraOnes) {
  AutoPKCS7 with = SignatureOfSMIME(Sign("a", "sha256", extra));
  STACK_OF(X509)* certificates = SignatureCertificates(with);
  ASSERT_EQ(X509Count(certificates), 2);
  EXPECT_EQ(X509_cmp(X509At(certificates, 0), owner), 0);
  EXPECT_EQ(X509_cmp(X509At(certificates, 1), registrar), 0);

  AutoPKCS7 without = SignatureOfSMIME(Sign("a"));
  ASSERT_EQ(X509Count(SignatureCertificates(without)), 1);
  EXPECT_EQ(X509_cmp(X509At(SignatureCertificates(without), 0), owner), 0);
}

// Uses the signer directly, without the writer around it, and binds it to a second output after
// the first stream has ended. The boundary is drawn at construction, so it survives the new
// binding, and two writers differ before either is bound.
TEST_F(SignedDataWriterTest, OneSignerKeepsItsBoundaryAndTwoWritersDiffer) {
  PKCS7Signer signer;
  RecordingReceiver first, second;
  StartReceiveAndEnd(signer(first, owner, key, U8("sha256"), nullptr), ConstData("one"));
  StartReceiveAndEnd(signer(second, owner, key, U8("sha256"), nullptr), ConstData("two"));
  EXPECT_EQ(SMIMEParts(first.bytes).boundary, SMIMEParts(second.bytes).boundary);
  EXPECT_EQ(OpensslVerifySMIME(first.bytes), "one");
  EXPECT_EQ(OpensslVerifySMIME(second.bytes), "two");

  SignedDataWriter a, b;
  EXPECT_NE(Text(a.Boundary()), Text(b.Boundary()));
}

// A signer that fails ends its output as failed: the failure reaches the caller and the
// output is never ended, so nothing looks like a complete message.

TEST_F(SignedDataWriterTest, AnUnknownDigestFailsBeforeAnythingIsWritten) {
  for (const char* name : {"md4", "sha3-256", ""}) {
    SignedDataWriter writer;
    RecordingReceiver out;
    const auto* p = reinterpret_cast<const uint8_t*>(name);
    DataReceiver& in = writer(out, owner, key, UStringRef<UTF8>(p, p + std::strlen(name)), nullptr);
    EXPECT_THROW(in.Start(), NewDigestBIOFailed) << name;
    // The writer starts the output before the signer looks up the digest, so the start is recorded
    // although no byte follows.
    EXPECT_EQ(out.events, "S") << name;
    EXPECT_EQ(out.bytes, "") << name;
  }
}

// The mismatch is noticed only when the signature is made, after the content and the signature
// part's headers have gone out.
TEST_F(SignedDataWriterTest, AKeyOfAnotherCertificateFailsBeforeTheSignature) {
  SignedDataWriter writer;
  RecordingReceiver out;
  DataReceiver& in = writer(out, owner, otherKey, U8("sha256"), nullptr);
  in.Start();
  in.Receive(ConstData("content"));
  EXPECT_THROW(in.ReceiveEnd(), CertificateDoesNotMatchPrivateKey);
  EXPECT_EQ(out.events, "S");
  std::string boundary = Text(writer.Boundary());
  // Without the closing delimiter a reader cannot take the message for complete.
  EXPECT_EQ(out.bytes.find("--" + boundary + "--"), std::string::npos);
  // The output stops right after the blank line that ends the signature part's headers; no Base64
  // has been written.
  EXPECT_TRUE(out.bytes.ends_with("filename=\"smime.p7s\"\r\n\r\n"));
}

TEST_F(SignedDataWriterTest, AnOutputThatFailsAnywhereFailsTheMessage) {
  std::string complete = Sign("some content\r\n");
  SMIMEPartsOf parts = SMIMEParts(complete);
  // The offsets are taken from one message and applied to others with their own boundaries, so
  // they hit the intended places only while boundary and signature lengths stay the same.
  std::size_t base64Start = complete.find(parts.base64);
  // In the head, in the content, in the signature part's head, at the start, in the middle
  // and at the end of the Base64 body, in the closing delimiter.
  const std::size_t cuts[] = {0,
                              10,
                              parts.head.size() + 3,
                              base64Start - 5,
                              base64Start,
                              base64Start + 1,
                              base64Start + 64,
                              base64Start + 65,
                              base64Start + parts.base64.size() / 2,
                              base64Start + parts.base64.size() - 1,
                              complete.size() - 3};
  for (std::size_t cut : cuts) {
    SignedDataWriter writer;
    RecordingReceiver out;
    // The output takes exactly this many bytes and then throws. In the body, offset 64 stops
    // before the first line's line feed and 65 just after it.
    out.failAfter = cut;
    DataReceiver& in = writer(out, owner, key, U8("sha256"), nullptr);
    EXPECT_THROW(
        {
          in.Start();
          in.Receive(ConstData("some content\r\n"));
          in.ReceiveEnd();
        },
        RecordingReceiver::Full)
        << "cut at " << cut;
    // No E may follow the failure, wherever it happened.
    EXPECT_EQ(out.events, "SF") << "cut at " << cut;
    EXPECT_EQ(out.bytes.size(), cut);
  }
}

TEST_F(SignedDataWriterTest, AFailureInsideTheBase64BodyIsNeverTakenForAPartialWrite) {
  // The library's Base64 filter counts the bytes it took before a failed write as written
  // and tries the rest again; an output that accepts the retry must still fail the message.
  std::string complete = Sign("some content\r\n");
  SMIMEPartsOf parts = SMIMEParts(complete);
  std::size_t base64Start = complete.find(parts.base64);
  for (std::size_t cut : {base64Start, base64Start + 30, base64Start + 64, base64Start + 65,
                          base64Start + parts.base64.size() - 2}) {
    SignedDataWriter writer;
    RecordingReceiver out;
    out.failAfter = cut;
    out.failOnce = true;
    DataReceiver& in = writer(out, owner, key, U8("sha256"), nullptr);
    // Every cut lies inside the Base64 body, so Start and Receive must succeed and only ReceiveEnd
    // can fail.
    in.Start();
    in.Receive(ConstData("some content\r\n"));
    EXPECT_THROW(in.ReceiveEnd(), RecordingReceiver::Full) << "cut at " << cut;
    EXPECT_EQ(out.events, "SF") << "cut at " << cut;
    // Had the filter's second attempt reached the output, which accepts writes again by then, it
    // would hold more than cut bytes.
    EXPECT_EQ(out.bytes.size(), cut) << "cut at " << cut;
  }
}

// Writer and signer each make their own check, so both are tried.
TEST_F(SignedDataWriterTest, StartBeforeBindingFails) {
  SignedDataWriter writer;
  EXPECT_THROW(writer.Start(), PKCS7SignerNotBound);
  PKCS7Signer signer;
  EXPECT_THROW(signer.Start(), PKCS7SignerNotBound);
}

}  // namespace

}  // namespace orv::signatures
