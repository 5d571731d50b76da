/*
 * Checks the version extension first by writing and reading it with the same code, then with
 * certificates made by the openssl tool, which can carry values the builder never writes.
 */
#include "trust/signatures/client_certificate_version.h"

#include <gtest/gtest.h>

#include "trust/crypto/certificate.h"
#include "testing/trust/crypto_fixtures.h"

namespace orv::signatures {

using namespace orv::crypto;

namespace {

TEST(ClientCertificateVersion, ReadsBackWhatIsAdded) {
  StartCryptoForTests();
  AutoX509 certificate = CreateX509();
  // A new certificate has no extensions yet, so this is the answer for a missing one.
  EXPECT_EQ(GetORVClientCertificateVersion(certificate), 0u);
  EXPECT_EQ(GetORVClientCertificateVersion(nullptr), 0u);
  AddORVClientCertificateVersionExtension(certificate);
  EXPECT_EQ(GetORVClientCertificateVersion(certificate), 1u);
  AutoX509Extension extension = MakeORVClientCertificateVersionExtension();
  EXPECT_EQ(X509_EXTENSION_get_critical(extension), 0);
}

TEST(ClientCertificateVersion, ValuesOutsideThirtyTwoBitsReadAsZero) {
  ORV_REQUIRE_TOOL("openssl");
  StartCryptoForTests();
  OpensslFolder dir;
  std::string key = dir.MakeKey("client");
  // The cases stand on both sides of the limits: -1 is just below the range, 4294967295 is the
  // largest value that fits and 4294967296 the first that does not.
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"-1", 0u}, {"4294967296", 0u}, {"4294967295", 4294967295u}, {"2", 2u}};
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    std::string path =
        dir.MakeCertificate("client", "/CN=Client", key,
                            std::string("-addext 1.3.6.1.4.1.32473.13=ASN1:INTEGER:") + value);
    AutoX509 certificate = ReadCertificateFile(path);
    EXPECT_EQ(GetORVClientCertificateVersion(certificate), expected);
  }
}

}  // namespace

}  // namespace orv::signatures
