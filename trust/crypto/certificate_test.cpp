/*
 * Tests the certificate and RSA functions against the openssl command line, so that expected
 * values come from outside the code under test. SetUpTestSuite has the tool write a set of keys
 * and certificates, and the tests reach their paths through the static pointer f. Data goes both
 * ways: files from the tool are read here, and certificates or cipher blocks made here go back to
 * the tool to be printed, verified or decrypted. The RSA tests derive from the same fixture class
 * and use the same kinds of key.
 */
#include "trust/crypto/certificate.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/x509v3.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/base/bytes/encoders.h"
#include "foundation/base/text/encoding_cast.h"
#include "trust/crypto/bio.h"
#include "trust/crypto/digest_table.h"
#include "trust/crypto/internal/ip_text.h"
#include "trust/crypto/keys.h"
#include "trust/crypto/small_asn1.h"
#include "trust/crypto/x509_extension.h"
#include "trust/crypto/x509_name.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/foundation/test_support.h"

namespace orv::crypto {

using namespace orv::base;

namespace {

// SizeInUnits counts UTF-8 units of one byte each, so the length carries over directly and no
// terminator is needed.
std::string Utf8(const AutoUString<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

// strlen leaves the terminating null out, so it does not end up in a name entry.
UStringRef<USAscii> Ascii(const char* s) {
  return EncodingCast<UStringRef<USAscii>>(ConstData(s, std::strlen(s)));
}

// Strips newlines and spaces from the end only; leading white space stays.
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
    s.pop_back();
  return s;
}

// The value after "name=" in `openssl x509 -noout -<field>` output.
std::string Field(const std::string& certificate, const std::string& options) {
  // Cuts at the first '=' only: "subject=O=Example Org" keeps "O=Example Org". Output without any
  // '=' comes back whole, because find returns npos and npos + 1 wraps to 0; the subjectAltName
  // test relies on that.
  std::string out = Trim(Openssl("x509 -noout " + options + " -in " + ShellQuote(certificate)));
  return out.substr(out.find('=') + 1);
}

// Certificates and keys made once for the whole suite by the command line.
struct Fixtures {
  // The strings below are paths of files in this folder.
  OpensslFolder dir;
  std::string key, otherKey, ecKey;
  std::string relay;    // SAN with DNS, e-mail and two IP addresses; serial 1234ABCD
  std::string sameKey;  // another certificate for the relay's key
  std::string noSki;    // same subject and serial as "reissue" but without key identifier
                        // (a certificate without extensions)
  std::string reissue;  // same subject and serial as noSki, with key identifier
  // Same subject and key as noSki and reissue, but serial 78 instead of 77.
  std::string otherSerial;
  std::string badAddress;  // a SAN whose IP address has 5 bytes
};

// The static set-up and tear-down run once per suite, not once per program: RSAMessages inherits
// them, so it gets a Fixtures object of its own with new keys. Nothing made in one suite can be
// expected in the other.
class Certificates : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without the tool f stays null. SetUp therefore looks for the tool first and asserts on f
    // afterwards.
    if (!HaveTool("openssl"))
      return;
    StartCryptoForTests();
    f = new Fixtures;
    f->key = f->dir.MakeKey("relay");
    f->otherKey = f->dir.MakeKey("other");
    f->ecKey = f->dir.File("ec.key");
    Openssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + ShellQuote(f->ecKey));
    f->relay = f->dir.MakeCertificate(
        "relay", "/CN=Relay One/O=Example Org/OU=Operations", f->key,
        "-set_serial 0x1234ABCD -addext "
        "'subjectAltName=DNS:relay.example.com,email:ops@example.com,IP:192.0.2.7,IP:2001:db8::1'");
    f->sameKey = f->dir.MakeCertificate("samekey", "/CN=Someone Else", f->key, "-set_serial 9");
    f->noSki = f->dir.MakeCertificate("noski", "/CN=Lookup", f->key,
                                      "-set_serial 77 -addext subjectKeyIdentifier=none");
    f->reissue = f->dir.MakeCertificate("reissue", "/CN=Lookup", f->key,
                                        "-set_serial 77 -addext subjectKeyIdentifier=hash");
    f->otherSerial = f->dir.MakeCertificate("otherserial", "/CN=Lookup", f->key, "-set_serial 78");
    // The raw DER form is needed because the tool's "IP:" syntax refuses an address of the wrong
    // length.
    f->badAddress = f->dir.MakeCertificate("badaddress", "/CN=Bad", f->key,
                                           "-addext subjectAltName=DER:300787050102030405");
  }
  static void TearDownTestSuite() {
    // Deleting null is harmless, which covers a set-up that returned early. The reset keeps a
    // later suite from seeing a dangling pointer.
    delete f;
    f = nullptr;
  }
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    // A fatal failure in SetUp makes the framework skip the test body, so no test dereferences a
    // null f.
    ASSERT_NE(f, nullptr);
  }

  // Shared by the tests of a suite. They leave the paths alone but add files to the folder, so a
  // new test needs file names that no other test uses.
  static Fixtures* f;
};

Fixtures* Certificates::f = nullptr;

// ---------------------------------------------------------------------------------------
// Reading and writing.

TEST_F(Certificates, ReadsPEMAndDERAsTheCommandLineWroteThem) {
  AutoX509 pem = ReadCertificateFile(f->relay);
  std::string der = f->dir.DerOf(f->relay);
  AutoX509 fromDer = CreateX509(ConstData(der.data(), der.size()));
  // X509_cmp returns 0 for equal certificates.
  EXPECT_EQ(X509_cmp(pem, fromDer), 0);
  // CreateX509 decodes one certificate from the front and accepts whatever follows it; a caller
  // that must have an exact length has to check that separately.
  std::string trailing = der + "trailing bytes";
  AutoX509 first = CreateX509(ConstData(trailing.data(), trailing.size()));
  EXPECT_EQ(X509_cmp(pem, first), 0);
  EXPECT_THROW(CreateX509(ConstData("not DER")), CreateX509Failed);
  // Empty input is reported like malformed input, by the same exception and not by an empty
  // handle.
  EXPECT_THROW(CreateX509(ConstData()), CreateX509Failed);
}

TEST_F(Certificates, ReadingWithoutACertificateBlock) {
  // Reading uses up the stream, so each reader gets a new one. The Try variant turns a missing
  // block into an empty result, the other one throws.
  AutoBIO a = NewBIO(ConstData("no certificate here\n"));
  EXPECT_TRUE(PEMTryReadX509(a).IsEmpty());
  AutoBIO b = NewBIO(ConstData("no certificate here\n"));
  EXPECT_THROW(PEMReadX509(b), PEMReadX509Failed);
}

TEST_F(Certificates, WritesTheSameDERAndPEM) {
  AutoX509 cert = ReadCertificateFile(f->relay);
  std::string der = f->dir.DerOf(f->relay);
  // The bound is the exact DER length here, not merely an upper limit.
  EXPECT_EQ(X509WrittenSizeBound(cert), static_cast<int>(der.size()));
  SizedAutoArray<unsigned char> written = WriteX509(cert);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(written.Start()), written.Count()), der);
  // One byte less than needed, the closest size that must fail.
  std::vector<unsigned char> small(der.size() - 1);
  Buffer tooSmall(small.data(), small.data() + small.size());
  EXPECT_THROW(WriteX509(tooSmall, cert), DataOverflow);
  // A refused write leaves the position where it was, so the buffer counts no bytes as used.
  EXPECT_EQ(tooSmall.Position(), small.data());

  AutoBIO out = NewBIO(BIO_s_mem());
  PEMWriteX509(out, cert);
  // Compares the whole file, so line breaks and the BEGIN and END lines must agree as well as the
  // encoded bytes.
  EXPECT_EQ(MemoryStreamBytes(out), ReadFile(f->relay));

  AutoBIO text = NewBIO(BIO_s_mem());
  PEMWriteX509WithText(text, cert);
  std::string dump = MemoryStreamBytes(text);
  // rfind with position 0 can match at the start alone, which makes this a "starts with" test.
  EXPECT_EQ(dump.rfind("Certificate:", 0), 0u) << dump;
  EXPECT_NE(dump.find("Public-Key: (2048 bit)"), std::string::npos);
  // The readable dump stands before the PEM block, and the tool skips it when it looks for the
  // block. Equal fingerprints show that the certificate behind the text is unchanged.
  std::string path = f->dir.Write("dump.pem", dump);
  EXPECT_EQ(Field(path, "-fingerprint -sha1"), Field(f->relay, "-fingerprint -sha1"));
}

TEST_F(Certificates, ADumpOfACertificateWithoutKeyLeavesTheKeyOut) {
  AutoX509 bare = CreateX509();
  AutoBIO text = NewBIO(BIO_s_mem());
  // Success and this one exception are both accepted; any other exception fails the test.
  try {
    PEMWriteX509WithText(text, bare);
  } catch (const PEMWriteX509Failed&) {
    // An empty certificate may not encode; the dump before it is what is checked.
  }
  EXPECT_EQ(MemoryStreamBytes(text).find("Public-Key"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// Fields.

TEST_F(Certificates, FieldsMatchTheCommandLine) {
  AutoX509 cert = ReadCertificateFile(f->relay);
  // GetVersion returns the number people use, 3, while the encoded field holds 2; SetVersion
  // further down takes the encoded value.
  EXPECT_EQ(GetVersion(cert), 3);
  EXPECT_EQ(SerialNumber(cert), 0x1234ABCD);
  EXPECT_EQ(Field(f->relay, "-serial"), "1234ABCD");
  EXPECT_EQ(MakeString(FirstCommonName(cert)), "Relay One");
  EXPECT_EQ(MakeString(FirstOrganization(cert)), "Example Org");
  EXPECT_EQ(MakeString(FirstNameEntry(cert, NID_organizationalUnitName)), "Operations");
  // RFC 2253 prints the entries in reverse: the subject was given as CN, O, OU and comes out as
  // OU, O, CN.
  EXPECT_EQ(Field(f->relay, "-subject -nameopt RFC2253"),
            "OU=Operations,O=Example Org,CN=Relay One");
  // A missing entry and a null certificate both give an empty result, not an exception.
  EXPECT_TRUE(FirstNameEntry(cert, NID_localityName).IsEmpty());
  EXPECT_TRUE(FirstCommonName(nullptr).IsEmpty());

  OpenSSLHashValue sha1 = SHA1Hash(cert);
  EXPECT_EQ(sha1.GetAlgorithm(), NID_sha1);
  std::string fingerprint;
  // The tool prints upper-case pairs with colons, as in "AB:CD", while AsHexString gives "abcd".
  // The cast to unsigned char is needed because tolower is undefined for negative values.
  for (char c : Field(f->relay, "-fingerprint -sha1")) {
    if (c != ':')
      fingerprint += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  EXPECT_EQ(sha1.AsHexString(), fingerprint);

  // The end of validity, as the command line prints it in ISO 8601.
  std::string end = Field(f->relay, "-enddate -dateopt iso_8601");  // 2027-01-26 01:19:12Z
  // The offsets below hold for this one layout, so another length has to stop the test before
  // substr and stoi run.
  ASSERT_EQ(end.size(), 20u) << end;
  // For the sample above, offsets 8, 5 and 0 give day 26, month 1 and year 2027; offsets 11, 14
  // and 17 give 01:19:12. The trailing Z means UTC, which the default TimeZone has to match.
  TimeObject expected(
      {static_cast<uint8_t>(std::stoi(end.substr(8, 2))), Month(std::stoi(end.substr(5, 2))),
       static_cast<uint32_t>(std::stoi(end.substr(0, 4)))},
      {static_cast<uint8_t>(std::stoi(end.substr(11, 2))),
       static_cast<uint8_t>(std::stoi(end.substr(14, 2))),
       static_cast<uint8_t>(std::stoi(end.substr(17, 2)))},
      TimeZone());
  EXPECT_EQ(NotAfter(cert), Instant(expected));
  // Set-up passes no duration, so the 30 days come from MakeCertificate or from the tool's own
  // default.
  EXPECT_EQ(CertificateValidityInterval(cert), TimeInterval::Day() * 30);
}

TEST_F(Certificates, TheSubjectAlternativeNameListsNamesAndAddresses) {
  AutoX509 cert = ReadCertificateFile(f->relay);
  // The command line writes the IPv6 address uncompressed; the system compresses it.
  std::string theirs = Field(f->relay, "-ext subjectAltName");
  ASSERT_NE(theirs.find("DNS:relay.example.com, email:ops@example.com, IP Address:192.0.2.7, "
                        "IP Address:2001:DB8:0:0:0:0:0:1"),
            std::string::npos)
      << theirs;
  // The e-mail entry is left out of the result; DNS names and addresses keep their order and are
  // joined by a comma without a space.
  EXPECT_EQ(Utf8(SubjectAltName(cert)), "DNS:relay.example.com,IP:192.0.2.7,IP:2001:db8::1");
  // No such extension and no certificate both give an empty text, whereas an extension with a
  // malformed address throws. Callers can thus tell "none" from "unreadable".
  EXPECT_EQ(Utf8(SubjectAltName(ReadCertificateFile(f->sameKey))), "");
  EXPECT_EQ(Utf8(SubjectAltName(nullptr)), "");
  EXPECT_THROW(SubjectAltName(ReadCertificateFile(f->badAddress)), GetSubjectAltName_Failed);
}

TEST_F(Certificates, AddressTextsFollowTheStandardForm) {
  ORV_REQUIRE_TOOL("python3");
  // Covers the choices in shortening: the longest run of zero groups wins ("0:0:1::" keeps its two
  // leading zeros), the first of two equal runs wins ("2001:db8:0:0:1:0:0:1" becomes
  // "2001:db8::1:0:0:1"), a single zero group is written as 0, and letters become lower case.
  for (const char* address :
       {"::", "::1", "1::", "2001:db8::1", "2001:db8:0:0:1:0:0:1", "2001:db8:0:1:1:1:1:1",
        "fe80::ffff:0:1", "0:0:1::", "1:2:3:4:5:6:7:8", "2001:DB8:0:0:8:800:200C:417A"}) {
    // Python prints the packed bytes in hex, one space, then the compressed text; the two are
    // split at that space.
    std::string packed =
        Trim(CommandOutput("python3 -c 'import ipaddress,sys; a=ipaddress.ip_address(sys.argv[1]); "
                           "print(a.packed.hex(), a.compressed)' " +
                           ShellQuote(address)));
    std::string hex = packed.substr(0, packed.find(' '));
    std::string expected = packed.substr(packed.find(' ') + 1);
    std::string bytes = HexDecode(ConstData(hex.data(), hex.size()));
    EXPECT_EQ(crypto_internal::IPAddressText(ConstData(bytes.data(), bytes.size())), expected)
        << address;
  }
  // The length is given because the literal contains null bytes. Four bytes select the dotted IPv4
  // form.
  EXPECT_EQ(crypto_internal::IPAddressText(ConstData("\x0a\x00\x00\x01", 4)), "10.0.0.1");
}

// ---------------------------------------------------------------------------------------
// A certificate made here, checked by the command line.

TEST_F(Certificates, ACertificateMadeHereIsOneTheCommandLineAccepts) {
  AutoEVP_PKEY key = ReadKeyFile(f->key);
  AutoX509 cert = CreateX509();
  // 2 is the encoded value for version 3, the version that allows extensions.
  SetVersion(cert, 2);
  AutoASN1Integer serial = NewASN1Integer(0x7E57);
  SetSerialNumber(cert, serial);
  AutoX509_NAME name = CreateX509_NAME();
  AddEntry(name, NID_commonName, Ascii("Made Here"), 0);
  AddEntry(name, NID_organizationName, Ascii("Example Org"), 0);
  SetSubjectName(cert, name);
  // Subject and issuer are the same name, which makes the certificate self-issued and lets it
  // serve as its own CA file below.
  SetIssuerName(cert, name);
  SetNotBefore(cert, NewASN1UTCTime(TimeObject({1, January, 2020}, {0, 0, 0}, TimeZone())));
  // A UTCTime has a two-digit year that reaches only to 2049, so this date checks that a later
  // year survives: the tool and the interval below must both see 2060.
  SetNotAfter(cert, NewASN1UTCTime(TimeObject({1, January, 2060}, {0, 0, 0}, TimeZone())));
  // The relay's certificate was made with f->key, so this public key belongs to the private key
  // that signs below.
  SetPublicKey(cert, GetPublicKey(ReadCertificateFile(f->relay)));
  // The mask counts from the lowest bit: bit 0 is digital signature and bit 5 is certificate
  // signing. OpenSSL's KU_ constants number the same usages from the top of the byte, 0x80 and
  // 0x04, so the two kinds of mask cannot be interchanged.
  AddKeyUsageExtension(cert, 0x1 | 0x20);
  // Signing has to come last, because the signature covers every field set above.
  Sign(cert, key, EVP_sha256());

  AutoBIO out = NewBIO(BIO_s_mem());
  PEMWriteX509(out, cert);
  std::string path = f->dir.Write("made.pem", MemoryStreamBytes(out));
  EXPECT_EQ(Field(path, "-serial"), "7E57");
  EXPECT_EQ(Field(path, "-subject -nameopt RFC2253"), "O=Example Org,CN=Made Here");
  std::string usage = Openssl("x509 -noout -ext keyUsage -in " + ShellQuote(path));
  EXPECT_NE(usage.find("critical"), std::string::npos) << usage;
  EXPECT_NE(usage.find("Digital Signature, Certificate Sign"), std::string::npos) << usage;
  EXPECT_NE(Openssl("verify -CAfile " + ShellQuote(path) + " " + ShellQuote(path)).find("OK"),
            std::string::npos);
  std::string text = Openssl("x509 -noout -text -in " + ShellQuote(path));
  EXPECT_NE(text.find("Version: 3 (0x2)"), std::string::npos);
  EXPECT_NE(text.find("Not After : Jan  1 00:00:00 2060 GMT"), std::string::npos) << text;

  AutoX509 back = ReadCertificateFile(path);
  EXPECT_EQ(X509_get_key_usage(back),
            static_cast<uint32_t>(KU_DIGITAL_SIGNATURE | KU_KEY_CERT_SIGN));
  EXPECT_EQ(GetVersion(back), 3);
  // 40 years of 365 days are 14600, plus 10 leap days from 2020 to 2056.
  EXPECT_EQ(CertificateValidityInterval(back), TimeInterval::Day() * 14610);

  EXPECT_TRUE(IsSignedBy(cert, key));
  EXPECT_FALSE(IsSignedBy(cert, ReadKeyFile(f->otherKey)));
  EXPECT_TRUE(CertificateMatchesPrivateKey(cert, key));
  AutoEVP_PKEY other = ReadKeyFile(f->otherKey);
  EXPECT_FALSE(CertificateMatchesPrivateKey(cert, other));
  // The Check variant throws where the Matches variant returns false.
  EXPECT_THROW(CheckCertificateMatchesPrivateKey(cert, other), CertificateDoesNotMatchPrivateKey);
  EXPECT_NO_THROW(CheckCertificateMatchesPrivateKey(cert, key));
}

TEST_F(Certificates, ACertificateWithoutVersionFieldIsVersionOne) {
  AutoX509 cert = CreateX509();
  // A missing version field counts as the encoded value 0, which is reported as 1.
  EXPECT_EQ(GetVersion(cert), 1);
  AutoX509_NAME name = CreateX509_NAME();
  AddEntry(name, NID_commonName, Ascii("Version One"), 0);
  SetSubjectName(cert, name);
  SetIssuerName(cert, name);
  AutoASN1UTCTime same = NewASN1UTCTime(TimeObject({5, May, 2031}, {12, 0, 0}, TimeZone()));
  SetNotBefore(cert, same);
  // Start and end are the same instant, so the interval is zero and not an error.
  SetNotAfter(cert, same);
  SetPublicKey(cert, GetPublicKey(ReadCertificateFile(f->relay)));
  Sign(cert, ReadKeyFile(f->key), EVP_sha256());
  AutoBIO out = NewBIO(BIO_s_mem());
  PEMWriteX509(out, cert);
  std::string path = f->dir.Write("v1.pem", MemoryStreamBytes(out));
  EXPECT_NE(Openssl("x509 -noout -text -in " + ShellQuote(path)).find("Version: 1 (0x0)"),
            std::string::npos);
  EXPECT_EQ(CertificateValidityInterval(cert), TimeInterval::Zero());
}

TEST_F(Certificates, ValidityTimesThatWereNeverSetAreMissing) {
  AutoX509 cert = CreateX509();
  // With both times missing, the start is the one reported. Once it is set, the same call names
  // the end.
  EXPECT_THROW(CertificateValidityInterval(cert), MissingNotBeforeValue);
  EXPECT_THROW(NotAfter(cert), MissingNotAfterValue);
  SetNotBefore(cert, NewASN1UTCTime(TimeObject()));
  EXPECT_THROW(CertificateValidityInterval(cert), MissingNotAfterValue);
}

TEST_F(Certificates, ExtensionsOfOneKindAreDeleted) {
  AutoX509 cert = ReadCertificateFile(f->relay);
  int before = X509_get_ext_count(cert);
  // Two extensions of one kind are added so that a deletion which stops at the first match, or
  // skips a neighbour, leaves the count too high.
  AddExtension(cert, MakeKeyUsageExtension(0x1));
  AddExtension(cert, MakeKeyUsageExtension(0x2));
  EXPECT_EQ(X509_get_ext_count(cert), before + 2);
  DeleteExtensionsByNID(cert, NID_key_usage);
  EXPECT_EQ(X509_get_ext_count(cert), before);
  DeleteExtensionsByNID(cert, NID_subject_alt_name);
  EXPECT_EQ(X509_get_ext_count(cert), before - 1);
  EXPECT_EQ(Utf8(SubjectAltName(cert)), "");
  // Other kinds of extension must survive. The search starts after index -1, that is at the first
  // one, and returns a negative number if it finds nothing.
  EXPECT_GE(X509_get_ext_by_NID(cert, NID_subject_key_identifier, -1), 0);
  // A number that stands for no known object throws, instead of passing as "nothing to delete".
  EXPECT_THROW(DeleteExtensionsByNID(cert, 999999), DeleteCertificateExtensionsByNID_Failed);
}

TEST_F(Certificates, RandomSerialNumbersComeFromTheGenerator) {
  std::set<long> seen;
  for (int i = 0; i < 8; ++i)
    seen.insert(RandomSerialNumber());
  // Asks merely that eight draws are not all equal, so an occasional repeated value does not fail
  // the test.
  EXPECT_GT(seen.size(), 1u);
}

// ---------------------------------------------------------------------------------------
// Comparisons.

TEST_F(Certificates, Comparisons) {
  AutoX509 relay = ReadCertificateFile(f->relay);
  AutoX509 sameKey = ReadCertificateFile(f->sameKey);
  AutoX509 noSki = ReadCertificateFile(f->noSki);
  AutoX509 reissue = ReadCertificateFile(f->reissue);
  AutoX509 otherSerial = ReadCertificateFile(f->otherSerial);
  // Subject and serial equal those of reissue, but the key differs and with it the identifier
  // hashed from the key.
  AutoX509 otherKey = ReadCertificateFile(f->dir.MakeCertificate(
      "otherkey", "/CN=Lookup", f->otherKey, "-set_serial 77 -addext subjectKeyIdentifier=hash"));

  EXPECT_TRUE(PublicKeysAreEqual(relay, sameKey));
  EXPECT_FALSE(PublicKeysAreEqual(relay, otherKey));
  // Null equals nothing; the comparisons return false for it and do not throw.
  EXPECT_FALSE(PublicKeysAreEqual(relay, nullptr));

  EXPECT_TRUE(SerialNumbersAreEqual(noSki, reissue));
  EXPECT_FALSE(SerialNumbersAreEqual(noSki, otherSerial));
  EXPECT_FALSE(SerialNumbersAreEqual(nullptr, relay));

  // Without a key identifier on one side, subject, issuer and serial decide.
  EXPECT_TRUE(IdenticalForCertificateLookup(noSki, reissue));
  EXPECT_FALSE(IdenticalForCertificateLookup(reissue, otherSerial));
  // Same subject, issuer and serial, but different key identifiers.
  EXPECT_FALSE(IdenticalForCertificateLookup(reissue, otherKey));
  EXPECT_TRUE(IdenticalForCertificateLookup(reissue, reissue));
  // Names are compared byte for byte: another letter case is another subject and issuer.
  AutoX509 capitals = ReadCertificateFile(f->dir.MakeCertificate(
      "capitals", "/CN=LOOKUP", f->key, "-set_serial 77 -addext subjectKeyIdentifier=none"));
  EXPECT_FALSE(IdenticalForCertificateLookup(noSki, capitals));
  EXPECT_FALSE(IdenticalForCertificateLookup(capitals, reissue));

  // Null gives an empty handle here, while DuplicateX509_CRL throws for it.
  EXPECT_TRUE(DuplicateX509(nullptr).IsEmpty());
  AutoX509 copy = DuplicateX509(relay);
  // The copy is a separate object with the same content.
  EXPECT_NE(copy.Get(), relay.Get());
  EXPECT_EQ(X509_cmp(copy, relay), 0);
}

// ---------------------------------------------------------------------------------------
// RSA with OAEP padding.

class RSAMessages : public Certificates {};

TEST_F(RSAMessages, EveryBlockDecryptsWithTheCommandLine) {
  AutoEVP_PKEY publicKey = GetPublicKey(ReadCertificateFile(f->relay));
  // A 2048-bit key makes blocks of 256 bytes, and OAEP with SHA-1 uses 42 of them, which leaves
  // 214 for the message. So 500 bytes split into 214 + 214 + 72 and give 3 * 256 = 768 bytes of
  // cipher.
  std::string plain(500, '\0');
  // 7 is odd, so i * 7 passes through all 256 byte values before it repeats; null bytes and bytes
  // above 127 are encrypted too.
  for (std::size_t i = 0; i < plain.size(); ++i)
    plain[i] = static_cast<char>(i * 7);
  std::vector<unsigned char> cipher = {0xAA};  // what the output held stays in front
  RSAEncryptWithPublicKey(ConstData(plain.data(), plain.size()), cipher, publicKey);
  ASSERT_EQ(cipher.size(), 1u + 768u);
  EXPECT_EQ(cipher[0], 0xAA);
  std::size_t chunks[] = {214, 214, 72};
  std::size_t at = 0;
  for (int block = 0; block < 3; ++block) {
    // The added 1 steps over the byte that was in the vector before. Each block is a complete RSA
    // message that the tool can decrypt by itself.
    std::string in =
        f->dir.Write("block" + std::to_string(block),
                     std::string(reinterpret_cast<char*>(cipher.data()) + 1 + 256 * block, 256));
    std::string out = f->dir.File("plain" + std::to_string(block));
    Openssl("pkeyutl -decrypt -inkey " + ShellQuote(f->key) +
            " -pkeyopt rsa_padding_mode:oaep -in " + ShellQuote(in) + " -out " + ShellQuote(out));
    EXPECT_EQ(ReadFile(out), plain.substr(at, chunks[block])) << block;
    at += chunks[block];
  }
  std::vector<unsigned char> back;
  RSADecryptWithPrivateKey(ConstData(cipher.data() + 1, cipher.size() - 1), back,
                           ReadKeyFile(f->key));
  EXPECT_EQ(std::string(back.begin(), back.end()), plain);
}

TEST_F(RSAMessages, DecryptsWhatTheCommandLineEncrypted) {
  std::string in = f->dir.Write("message", "a short secret");
  std::string out = f->dir.File("message.enc");
  // Neither side names a digest for OAEP, so both have to use the same default for this to
  // decrypt.
  Openssl("pkeyutl -encrypt -certin -inkey " + ShellQuote(f->relay) +
          " -pkeyopt rsa_padding_mode:oaep -in " + ShellQuote(in) + " -out " + ShellQuote(out));
  std::string cipher = ReadFile(out);
  std::vector<unsigned char> plain;
  RSADecryptWithPrivateKey(ConstData(cipher.data(), cipher.size()), plain, ReadKeyFile(f->key));
  EXPECT_EQ(std::string(plain.begin(), plain.end()), "a short secret");
}

TEST_F(RSAMessages, BlockSizesAndKeyKinds) {
  AutoEVP_PKEY publicKey = GetPublicKey(ReadCertificateFile(f->relay));
  // The longest message that still fits one block.
  std::string full(214, 'x');
  std::vector<unsigned char> out;
  RSAEncryptWithPublicKey(ConstData(full.data(), full.size()), out, publicKey);
  EXPECT_EQ(out.size(), 256u);
  out.clear();
  // Empty input produces no block at all, not a block that holds an empty message.
  RSAEncryptWithPublicKey(ConstData(), out, publicKey);
  EXPECT_TRUE(out.empty());

  // One byte too many for a block. The Internal functions handle a single block and refuse this,
  // whereas RSAEncryptWithPublicKey would split it in two.
  std::string over(215, 'x');
  BufferOfSize<256> room;
  EXPECT_THROW(
      RSAEncryptWithPublicKeyInternal(ConstData(over.data(), over.size()), room, publicKey),
      RSAEncryptInputTooLong);
  // One byte short of the 256 that a block needs.
  BufferOfSize<255> small;
  EXPECT_THROW(RSAEncryptWithPublicKeyInternal(ConstData("x"), small, publicKey),
               RSAEncryptOutputTooShort);
  // The input is no valid block and the key is public, yet the exception names the output: its
  // room is checked before decryption is tried.
  EXPECT_THROW(RSADecryptWithPrivateKeyInternal(ConstData("x"), small, publicKey),
               RSADecryptOutputTooShort);
  // A public key cannot decrypt.
  BufferOfSize<256> block;
  RSAEncryptWithPublicKeyInternal(ConstData("x"), block, publicKey);
  BufferOfSize<256> plain;
  EXPECT_THROW(RSADecryptWithPrivateKeyInternal(block.Used(), plain, publicKey),
               RSA_private_decrypt_failed);

  AutoEVP_PKEY ec = ReadKeyFile(f->ecKey);
  EXPECT_THROW(RSAEncryptWithPublicKey(ConstData("x"), out, ec), NotAnRSAPublicKey);
  EXPECT_THROW(RSADecryptWithPrivateKey(ConstData("x"), out, ec), NotAnRSAPrivateKey);
  // Input and room both fit here, so the kind of key is the one thing left to refuse.
  EXPECT_THROW(RSAEncryptWithPublicKeyInternal(ConstData("x"), room, ec), NotAnRSAPublicKey);
}

}  // namespace

}  // namespace orv::crypto
