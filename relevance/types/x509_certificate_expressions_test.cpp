// The "x509 certificate" type end to end: its properties against what `openssl x509` prints
// of the same certificates, and the edge cases through expression tables. The values come
// from certificate files through the crypto area of the context, by a property of this
// test program alone: "test certificate <name>", the fixture certificate of that name.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "trust/crypto/certificate_files.h"
#include "relevance/engine/inspector_context.h"
#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/crypto_inspector_context.h"
#include "relevance/engine/inspector_string.h"
#include "testing/trust/certificate_facts.h"
#include "testing/trust/crypto_expression_table.h"
#include "trust/signatures/inspector_certificate_data.h"

namespace orv::types {

using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

using expression_table::kNone;
using expression_table::Row;

// The fixtures, made once for the program; each test that uses them requires openssl first.
class Fixtures : public CertificateFixtures {
 public:
  static Fixtures& The() {
    static Fixtures fixtures;
    return fixtures;
  }
  // The twoNames certificate with the signature algorithm of its signed part, or its key's
  // algorithm, changed to an identifier the library has no name for.
  std::string unknownSignature, unknownKey;

 private:
  Fixtures() {
    StartCryptoForTests();
    InstallInspectorCertificateData();
    std::string der = DerOf(twoNames);
    unknownSignature = Patched(der, "\x0b", '\x7f', "unknown-signature.pem");
    unknownKey = Patched(der, "\x01", '\x7e', "unknown-key.pem");
  }
  // The first PKCS #1 identifier 1.2.840.113549.1.1.<last> of the DER made to end in to.
  std::string Patched(std::string der, const char* last, char to, const std::string& name) {
    std::string oid = std::string("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x01", 10) + last;
    std::size_t at = der.find(oid);
    if (at == std::string::npos)
      throw std::runtime_error("no identifier to change in " + name);
    der[at + 10] = to;
    AutoX509 certificate = CreateX509(ConstData(der.data(), der.size()));
    std::string path = File(name);
    PEMWriteX509File(certificate, LocationAt(path));
    return path;
  }
};

x509_certificate CertificateNamed(const inspector_string& name) {
  std::string file(name.Begin(), name.End());
  if (file.find_first_of(std::string("/\0", 2)) != std::string::npos)
    throw NoSuchObject();
  const CryptoInspectorContext& crypto = CurrentContextArea<CryptoInspectorContext>();
  return crypto.CertificateData(LocationAt(Fixtures::The().File(file + ".pem")));
}

NamedGlobalProperty<x509_certificate, inspector_string> testCertificate("test certificate",
                                                                        "test certificates",
                                                                        &CertificateNamed, nullptr);

// "Sun, 01 Jan 1995 00:00:00 +0000", as "as universal string" writes a time.
std::string UniversalText(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm = {};
  gmtime_r(&t, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return text;
}

// Every property of every fixture answers what openssl prints.
TEST(X509CertificateProperties, AreThoseOpensslPrints) {
  ORV_REQUIRE_TOOL("openssl");
  Fixtures& f = Fixtures::The();
  const std::pair<const char*, std::string*> certificates[] = {
      {"two-names", &f.twoNames}, {"no-name", &f.noName},        {"zero-serial", &f.zeroSerial},
      {"negative", &f.negative},  {"old-and-far", &f.oldAndFar}, {"utf8", &f.utf8},
      {"issued", &f.issued},
  };
  for (const auto& [name, pem] : certificates) {
    OpensslCertificateFacts facts = OpensslFacts(*pem);
    const std::string of = " of test certificate \"" + std::string(name) + "\"";
    const std::pair<std::string, std::string> cases[] = {
        {"subject", "string: " + facts.subject},
        {"issuer", "string: " + facts.issuer},
        {"serial number", "string: " + facts.serial},
        {"sha1", "string: " + facts.sha1},
        {"version", "integer: " + std::to_string(facts.version)},
        {"signature algorithm", "string: " + facts.signatureAlgorithm},
        {"public key algorithm", "string: " + facts.publicKeyAlgorithm},
        {"(invalid before", "string: " + UniversalText(facts.notBefore)},
        {"(invalid after", "string: " + UniversalText(facts.notAfter)},
    };
    for (const auto& [property, answer] : cases) {
      std::string expression = property + of;
      if (property[0] == '(')
        expression = property + of + ") as universal string";
      std::string id = std::string(name) + ": " + property;
      Row row{id.c_str(), expression.c_str(), answer.c_str()};
      SCOPED_TRACE(expression);
      expression_table::ExpectInOnePiece(row, &EvaluateWithCrypto);
      expression_table::ExpectOneByteAtATime(row, &EvaluateWithCrypto);
    }
  }
}

const Row kRows[] = {
    {"cn-1", "subject common name of test certificate \"two-names\"", "string: First"},
    {"cn-2", "subject common name of test certificate \"no-name\"", kNone},
    {"cn-3", "subject of test certificate \"no-name\"", "string: O=Example, OU=Unit"},
    {"cn-4", "subject common names of test certificates (\"two-names\"; \"no-name\")",
     "plural string: First"},
    {"cn-5", "subject common name of test certificate \"utf8\"",
     "string: J\xc3\xbcrgen \xe2\x82\xac"},
    {"cn-6", "length of subject common name of test certificate \"utf8\"", "integer: 8"},
    {"name-1", "subject of test certificate \"two-names\"",
     "string: CN=First, O=\"Example, Inc\", CN=Second"},
    {"name-2", "issuer of test certificate \"issued\"",
     "string: CN=First, O=\"Example, Inc\", CN=Second"},
    {"serial-1", "serial number of test certificate \"zero-serial\"", "string: 8a1b"},
    {"serial-2", "serial number of test certificate \"old-and-far\"", "string: a1b"},
    {"serial-3", "serial number of test certificate \"negative\"", "string: -5"},
    {"version-1", "version of test certificate \"old-and-far\"", "integer: 1"},
    {"version-2", "version of test certificate \"two-names\"", "integer: 3"},
    {"time-1", "(invalid before of test certificate \"old-and-far\") as universal string",
     "string: Sun, 01 Jan 1995 00:00:00 +0000"},
    {"time-2", "(invalid after of test certificate \"old-and-far\") as universal string",
     "string: Sun, 01 Jan 2051 00:00:00 +0000"},
    {"time-3",
     "invalid before of test certificate \"issued\" < invalid after of test "
     "certificate \"issued\"",
     "boolean: True"},
    {"sha1-1", "length of sha1 of test certificate \"negative\"", "integer: 40"},
    {"sha1-2", "sha1 of test certificate \"negative\" = sha1 of test certificate \"issued\"",
     "boolean: False"},
    {"algorithm-1", "signature algorithm of test certificate \"unknown-signature\"", kNone},
    {"algorithm-2", "public key algorithm of test certificate \"unknown-signature\"",
     "string: rsaEncryption"},
    {"algorithm-3", "public key algorithm of test certificate \"unknown-key\"", kNone},
    {"algorithm-4", "signature algorithm of test certificate \"unknown-key\"",
     "string: sha256WithRSAEncryption"},
    {"algorithm-5", "subject of test certificate \"unknown-key\"",
     "string: CN=First, O=\"Example, Inc\", CN=Second"},
    {"file-1", "subject of test certificate \"missing\"", "error: BIO_read_filenameFailed"},
};

class X509CertificateExpressions : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    Fixtures::The();
  }
};

TEST_P(X509CertificateExpressions, InOnePiece) {
  expression_table::ExpectInOnePiece(GetParam(), &EvaluateWithCrypto);
}
TEST_P(X509CertificateExpressions, CutAtEveryPosition) {
  expression_table::ExpectCutAtEveryPosition(GetParam(), &EvaluateWithCrypto);
}
TEST_P(X509CertificateExpressions, OneByteAtATime) {
  expression_table::ExpectOneByteAtATime(GetParam(), &EvaluateWithCrypto);
}
INSTANTIATE_TEST_SUITE_P(Table, X509CertificateExpressions, ::testing::ValuesIn(kRows),
                         expression_table::RowName);

}  // namespace

}  // namespace orv::types
