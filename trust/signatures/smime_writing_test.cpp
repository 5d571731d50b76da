#include "trust/signatures/smime_writing.h"

#include <gtest/gtest.h>

#include <openssl/obj_mac.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <regex>
#include <string>

#include "foundation/base/bytes/encoders.h"
#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/text/text_receivers.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/crl.h"
#include "trust/crypto/digest_table.h"
#include "trust/crypto/pkcs7.h"
#include "trust/crypto/x509_stack.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_location.h"
#include "testing/foundation/process_temporary_folder.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/signed_documents.h"
#include "testing/trust/smime_checks.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

using OpenSSLUtility::SignerList;

bool HaveFile(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

std::string Str(const AutoUString<UTF8>& text) {
  return StringOf(text);
}

class SMIMEWritingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    const ExampleDeployment& d = ExampleDeployment::The();
    owner = d.Certificate("owner");
    key = d.Key("owner");
    otherKey = d.Key("operator");
    registrar = d.Certificate("registrar");
    extra = CreateX509Stack();
    PushX509(extra, registrar);
  }

  std::string SignText(const std::string& text, HashAlgorithmSet algorithms) {
    return Str(OpenSSLUtility::MIMESignString(TextRef(text), owner, key, extra, U8(""), false,
                                              algorithms));
  }

  AutoX509 owner, registrar;
  AutoEVP_PKEY key, otherKey;
  AutoX509Stack extra;
};

TEST_F(SMIMEWritingTest, MicalgNamesSha1Sha256AndSha384InOrder) {
  struct Case {
    HashAlgorithmSet set;
    const char* micalg;
  };
  const Case cases[] = {
      {HashAlgorithmSet(NID_sha1), "SHA1"},
      {HashAlgorithmSet(NID_sha256), "SHA256"},
      {HashAlgorithmSet(NID_sha384), "SHA384"},
      {HashAlgorithmSet(NID_sha256, NID_sha1), "SHA1,SHA256"},
      {HashAlgorithmSet(NID_sha384, NID_sha256), "SHA256,SHA384"},
      {HashAlgorithmSet(NID_sha1, NID_sha256, NID_sha384), "SHA1,SHA256,SHA384"},
      {HashAlgorithmSet(NID_sha256, NID_sha512), "SHA256"},
      {HashAlgorithmSet(NID_sha512, NID_sha224), ""},
      {HashAlgorithmSet(), ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Str(OpenSSLUtility::GetHashAlgorithmString(c.set)), c.micalg) << c.micalg;
}

TEST_F(SMIMEWritingTest, OpensslVerifiesSignedTextInItsCanonicalForm) {
  struct Case {
    const char* id;
    std::string text;
    std::string canonical;
  };
  const Case cases[] = {
      {"line-feed", "a\nb", "a\r\nb"},
      {"mixed-breaks", "a\r\nb\r", "a\r\nb\r\n"},
      {"lone-carriage-returns", "x\ry\rz", "x\r\ny\r\nz"},
      {"blank-lines-kept", "\n\nend\n", "\r\n\r\nend\r\n"},
      {"spaces-kept", "  padded  \n", "  padded  \r\n"},
  };
  for (const Case& c : cases) {
    std::string document = SignText(c.text, HashAlgorithmSet(NID_sha256));
    EXPECT_EQ(SMIMEParts(document).content, c.canonical) << c.id;
    EXPECT_EQ(OpensslVerifySMIME(document), c.canonical) << c.id;
  }
}

TEST_F(SMIMEWritingTest, TheLayoutIsByteExact) {
  std::string document = SignText("text", HashAlgorithmSet(NID_sha1, NID_sha256));
  SMIMEPartsOf parts = SMIMEParts(document);
  EXPECT_TRUE(std::regex_match(parts.boundary, std::regex("----[0-9A-F]{32}"))) << parts.boundary;
  EXPECT_EQ(parts.head,
            "MIME-Version: 1.0\r\n"
            "Content-Type: multipart/signed; protocol=\"application/x-pkcs7-signature\"; "
            "micalg=\"SHA1,SHA256\"; boundary=\"" +
                parts.boundary +
                "\"\r\n"
                "\r\n"
                "This is an S/MIME signed message\r\n"
                "\r\n--" +
                parts.boundary + "\r\n");
  EXPECT_EQ(parts.content, "text");
  EXPECT_EQ(parts.signatureHead,
            "\r\n--" + parts.boundary +
                "\r\n"
                "Content-Type: application/x-pkcs7-signature; name=\"smime.p7s\"\r\n"
                "Content-Transfer-Encoding: base64\r\n"
                "Content-Disposition: attachment; filename=\"smime.p7s\"\r\n"
                "\r\n");
  EXPECT_EQ(parts.closing, "\r\n--" + parts.boundary + "--\r\n");
  EXPECT_EQ(document.size(), parts.head.size() + parts.content.size() + parts.signatureHead.size() +
                                 parts.base64.size() + parts.closing.size());
}

TEST_F(SMIMEWritingTest, EmptyContentPutsTheDelimitersSideBySide) {
  std::string document = SignText("", HashAlgorithmSet(NID_sha256));
  std::string boundary = SMIMEParts(document).boundary;
  EXPECT_NE(document.find("\r\n--" + boundary + "\r\n\r\n--" + boundary + "\r\n"),
            std::string::npos);
  EXPECT_EQ(OpensslVerifySMIME(document), "");
}

TEST_F(SMIMEWritingTest, TwoDocumentsOfTheSameTextDifferInTheirBoundary) {
  std::string a = SignText("same", HashAlgorithmSet(NID_sha256));
  std::string b = SignText("same", HashAlgorithmSet(NID_sha256));
  EXPECT_NE(SMIMEParts(a).boundary, SMIMEParts(b).boundary);
}

TEST_F(SMIMEWritingTest, EveryDigestOfTheSetSignsAndOpensslAcceptsThemAll) {
  std::string document =
      SignText("several digests\n", HashAlgorithmSet(NID_sha1, NID_sha256, NID_sha512));
  EXPECT_NE(document.find("micalg=\"SHA1,SHA256\""), std::string::npos);
  EXPECT_EQ(OpensslVerifySMIME(document), "several digests\r\n");
  AutoPKCS7 signature = SignatureOfSMIME(document);
  ASSERT_EQ(sk_PKCS7_SIGNER_INFO_num(SignerInfos(signature)), 3);
  std::string printed = OpensslPrintSMIME(document);
  for (const char* name : {"sha1", "sha256", "sha512", "signingTime", "messageDigest"})
    EXPECT_NE(printed.find(name), std::string::npos) << name;
  for (int i = 0; i < 3; ++i) {
    PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(SignerInfos(signature), i);
    EXPECT_TRUE(VerifyMultiSignatures(SignerInfos(signature), si,
                                      HashAlgorithmSet(NID_sha1, NID_sha256, NID_sha512),
                                      SignatureCertificates(signature)))
        << i;
  }
}

TEST_F(SMIMEWritingTest, TheSystemsOwnReaderVerifiesEverySignerItDigestsFor) {
  std::string document = SignText("line one\nline two\n", HashAlgorithmSet(NID_sha1, NID_sha256));
  SignatureSet set;
  EXPECT_EQ(ReadSignedMessage(document, set), "line one\r\nline two\r\n");
  EXPECT_EQ(set.VerifiedSignerCount(), 2u);
}

TEST_F(SMIMEWritingTest, TheOneCertificateFormSignsWithSha1ByDefault) {
  std::string document =
      Str(OpenSSLUtility::MIMESignString(U8("x"), owner, key, extra, U8(""), false));
  EXPECT_NE(document.find("micalg=\"SHA1\""), std::string::npos);
  AutoPKCS7 signature = SignatureOfSMIME(document);
  ASSERT_EQ(sk_PKCS7_SIGNER_INFO_num(SignerInfos(signature)), 1);
  const PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(SignerInfos(signature), 0);
  EXPECT_EQ(OBJ_obj2nid(si->digest_alg->algorithm), NID_sha1);
  EXPECT_EQ(OpensslVerifySMIME(document), "x");
}

TEST_F(SMIMEWritingTest, NamedEncodingTextKeepsItsBytesAndItsEncoding) {
  IANANamedTextEncoding latin1("ISO-8859-1");
  const std::string text = "caf\xe9\nna\xefve";
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  UStringRef<IANANamedTextEncoding> ref(p, p + text.size(), latin1);
  AutoUString<IANANamedTextEncoding> document = OpenSSLUtility::MIMESignString(
      ref, owner, key, extra, U8(""), false, HashAlgorithmSet(NID_sha256));
  EXPECT_TRUE(document.Ref().Encoding() == latin1);
  std::string bytes = StringOf(document);
  EXPECT_EQ(OpensslVerifySMIME(bytes), "caf\xe9\r\nna\xefve");
}

TEST_F(SMIMEWritingTest, Base64LinesOf64CharactersEachEndedByALineFeed) {
  // Signatures whose DER is a multiple of 48 bytes end in a full line; the intended site's
  // length moves the size one byte at a time until one does.
  bool sawFullLastLine = false;
  for (int length = 1; length <= 60 && !sawFullLastLine; ++length) {
    std::string site(static_cast<std::size_t>(length), 's');
    AutoUString<UTF8> document = OpenSSLUtility::MIMESignString(
        U8("content"), owner, key, nullptr, TextRef(site), true, HashAlgorithmSet(NID_sha256));
    SMIMEPartsOf parts = SMIMEParts(StringOf(document));
    AutoPKCS7 signature = SignatureOfSMIME(StringOf(document));
    std::string der = WritePKCS7(signature);
    ASSERT_FALSE(parts.base64.empty());
    ASSERT_EQ(parts.base64.back(), '\n');
    std::size_t lines = 0, start = 0;
    while (start < parts.base64.size()) {
      std::size_t end = parts.base64.find('\n', start);
      std::size_t width = end - start;
      if (end + 1 < parts.base64.size())
        ASSERT_EQ(width, 64u) << "line " << lines;
      else
        ASSERT_TRUE(width > 0 && width <= 64) << "last line";
      ++lines;
      start = end + 1;
    }
    EXPECT_EQ(lines, (der.size() + 47) / 48);
    std::vector<unsigned char> decoded =
        Base64Decode(ConstData(parts.base64.data(), parts.base64.size()));
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), der);
    if (der.size() % 48 == 0) {
      sawFullLastLine = true;
      EXPECT_EQ(parts.base64.size(), der.size() / 48 * 65);
      EXPECT_TRUE(StringOf(document).ends_with("\n\r\n--" + parts.boundary + "--\r\n"));
    }
  }
  EXPECT_TRUE(sawFullLastLine);
}

TEST_F(SMIMEWritingTest, ACertificateWithoutPublicKeyStopsTheSigning) {
  SignerList signers{{owner, HashAlgorithmSet(NID_sha256)}, {nullptr, HashAlgorithmSet(NID_sha1)}};
  try {
    OpenSSLUtility::MIMESignString(U8("x"), signers, key, nullptr, U8(""), false);
    FAIL() << "signed";
  } catch (const ExceptionPL& e) {
    EXPECT_STREQ(e.what(), "Could not find public keys in signing certificate.");
  }
}

TEST_F(SMIMEWritingTest, AKeyOfAnotherCertificateStopsTheSigning) {
  EXPECT_THROW(OpenSSLUtility::MIMESignString(U8("x"), owner, otherKey, nullptr, U8(""), false),
               CertificateDoesNotMatchPrivateKey);
}

TEST_F(SMIMEWritingTest, AnOutputThatFailsIsNeverEnded) {
  HashSet digests;
  StartReceiveAndEnd(digests(HashAlgorithmSet(NID_sha256)), ConstData("body"));
  AutoPKCS7 signature = OpenSSLUtility::Sign(owner, key, digests, nullptr, U8(""), false);
  RecordingReceiver complete;
  OpenSSLUtility::WriteMIMESignedString(complete, ConstData("body"), signature,
                                        HashAlgorithmSet(NID_sha256));
  ASSERT_EQ(complete.events, "SE");
  std::size_t base64Start = complete.bytes.find(SMIMEParts(complete.bytes).base64);
  for (bool once : {false, true}) {
    for (std::size_t cut : {std::size_t{0}, std::size_t{50}, base64Start, base64Start + 100,
                            complete.bytes.size() - 1}) {
      RecordingReceiver out;
      out.failAfter = cut;
      out.failOnce = once;
      EXPECT_THROW(OpenSSLUtility::WriteMIMESignedString(out, ConstData("body"), signature,
                                                         HashAlgorithmSet(NID_sha256)),
                   RecordingReceiver::Full)
          << cut;
      EXPECT_EQ(out.events, "SF") << cut;
      EXPECT_EQ(out.bytes.size(), cut) << cut;
    }
  }
}

// The file signers write with the library's own S/MIME writer.

class SMIMEFileTest : public SMIMEWritingTest {
 protected:
  std::string Verify(const std::string& path) { return OpensslVerifySMIME(ReadFile(path)); }
  TempFolder dir;
  // The signer's canonical copy of the file is a temporary file.
  ProcessTemporaryFolder temporary{dir.File("tmp")};
};

TEST_F(SMIMEFileTest, ABinaryFileIsSignedWithItsBytesUnchanged) {
  std::string bytes = "header\r\n";
  for (int i = 0; i < 256; ++i)
    bytes += static_cast<char>(i == '\n' || i == '\r' ? 'x' : i);
  bytes += "\r\nlast line\r\n";
  WriteFile(dir.File("in.bin"), bytes);
  SignerList signers{{owner, HashAlgorithmSet(NID_sha256)}};
  OpenSSLUtility::SignBinaryFile(LocationAt(dir.File("in.bin")), LocationAt(dir.File("out")),
                                 signers, key, extra, nullptr, false);
  EXPECT_EQ(Verify(dir.File("out")), bytes);

  // Bare line feeds reach the document as they are, the bytes that were digested.
  WriteFile(dir.File("lf.bin"), "one\ntwo\n");
  OpenSSLUtility::SignBinaryFile(LocationAt(dir.File("lf.bin")), LocationAt(dir.File("lf.out")),
                                 signers, key, extra, nullptr, false);
  EXPECT_NE(ReadFile(dir.File("lf.out")).find("\none\ntwo\n"), std::string::npos);
}

TEST_F(SMIMEFileTest, ATextFileIsSignedInItsCanonicalForm) {
  WriteFile(dir.File("in.txt"), "first\nsecond\rthird\r\n");
  SignerList signers{{owner, HashAlgorithmSet(NID_sha1, NID_sha256)}};
  OpenSSLUtility::SignTextFile(LocationAt(dir.File("in.txt")), LocationAt(dir.File("out")), signers,
                               key, extra, nullptr, false);
  EXPECT_EQ(Verify(dir.File("out")), "first\r\nsecond\r\nthird\r\n");
}

TEST_F(SMIMEFileTest, RevocationListsTravelInTheSignature) {
  const ExampleDeployment& d = ExampleDeployment::The();
  AutoX509_CRL list = d.List("registrar");
  STACK_OF(X509_CRL)* lists = sk_X509_CRL_new_null();
  ASSERT_NE(lists, nullptr);
  sk_X509_CRL_push(lists, list.Get());
  WriteFile(dir.File("in"), "content\r\n");
  SignerList signers{{owner, HashAlgorithmSet(NID_sha256)}};
  OpenSSLUtility::SignBinaryFile(LocationAt(dir.File("in")), LocationAt(dir.File("out")), signers,
                                 key, extra, lists, false);
  sk_X509_CRL_free(lists);
  std::string printed = OpensslPrintSMIME(ReadFile(dir.File("out")));
  EXPECT_NE(printed.find("crls:"), std::string::npos) << printed;
  EXPECT_NE(printed.find("issuer: CN=ActionSite Registrar"), std::string::npos) << printed;
  EXPECT_NE(printed.find("revoked:"), std::string::npos) << printed;
  EXPECT_EQ(Verify(dir.File("out")), "content\r\n");
}

TEST_F(SMIMEFileTest, AFailedWriteRemovesTheOutput) {
  std::string bytes(64 * 1024, 'a');
  WriteFile(dir.File("in"), bytes);
  SignerList signers{{owner, HashAlgorithmSet(NID_sha256)}};
  // Files of this process may not grow beyond 16 KiB while the document is written.
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 16 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool threw = false;
  try {
    OpenSSLUtility::SignBinaryFile(LocationAt(dir.File("in")), LocationAt(dir.File("out")), signers,
                                   key, extra, nullptr, false);
  } catch (const FileIOError&) {
    threw = true;
  }
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(threw);
  EXPECT_FALSE(HaveFile(dir.File("out")));
}

TEST_F(SMIMEFileTest, ASignerThatFailsWritesNoOutput) {
  WriteFile(dir.File("in"), "content");
  SignerList signers{{owner, HashAlgorithmSet(NID_sha256)}};
  EXPECT_THROW(
      OpenSSLUtility::SignBinaryFile(LocationAt(dir.File("in")), LocationAt(dir.File("out")),
                                     signers, otherKey, nullptr, nullptr, false),
      CertificateDoesNotMatchPrivateKey);
  EXPECT_FALSE(HaveFile(dir.File("out")));
}

}  // namespace

}  // namespace orv::signatures
