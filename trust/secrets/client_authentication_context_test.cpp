/*
 * Checks the answers of the evaluation context's authentication area against the
 * client-authentication state underneath, first with no certificate and then with one installed.
 * That state belongs to the process, not to the context object, so the fixture resets it before
 * and after each test.
 */
#include "trust/secrets/client_authentication_context.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/trust/crypto_fixtures.h"
#include "trust/credentials/client_authentication.h"

namespace orv::secrets {

using namespace orv::credentials;
using namespace orv::types;
using namespace orv::base;
using namespace orv::files;

namespace {

class ClientAuthenticationArea : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    ClientAuthentication::ResetClientAuthentication(FileLocation(storage_.Path().c_str()));
  }
  void TearDown() override {
    ClientAuthentication::ResetClientAuthentication(FileLocation(storage_.Path().c_str()));
    // The setting is switched off separately, by passing a pointer to the new value, so that a
    // test that turned it on does not affect the next.
    bool off = false;
    ClientAuthentication::GetSetClientUsingAuthentication(&off);
  }

  TempFolder storage_;
  ClientAuthenticationContext context_;
};

TEST_F(ClientAuthenticationArea, WithoutACertificateStillAnswersAValue) {
  EXPECT_FALSE(context_.HasCertificate());
  x509_certificate c = context_.GetAuthenticationCertificate();
  EXPECT_FALSE(c.hasSubjectCommonName);
  EXPECT_EQ(c.notBefore.Microseconds(), Instant::Jan_1_1970_GMT().Microseconds());
  EXPECT_EQ(c.notAfter.Microseconds(), c.notBefore.Microseconds());
  // An empty certificate has an empty subject, so the text range has no characters.
  EXPECT_TRUE(c.subject.Ref().begin() == c.subject.Ref().end());
}

TEST_F(ClientAuthenticationArea, AnswersTheInstalledCertificateAndTheSetting) {
  const ExampleDeployment& d = ExampleDeployment::The();
  ClientAuthentication::SetClientKeyAndCert(d.Key("owner"), d.Certificate("owner"),
                                            d.Certificate("registrar"));
  EXPECT_TRUE(context_.HasCertificate());
  x509_certificate c = context_.GetAuthenticationCertificate();
  std::string serial =
      Openssl("x509 -noout -serial -in " + ShellQuote(d.File("owner.pem")));  // serial=0A1B
  // Brings the tool's form to the inspector's: "serial=0A1B" loses its label and newline, then its
  // leading zeros, then its capitals, and ends as "a1b".
  serial = serial.substr(serial.find('=') + 1);
  serial.erase(serial.find_last_not_of("\n") + 1);
  serial.erase(0, serial.find_first_not_of('0'));
  for (char& ch : serial)
    ch = char(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(std::string(c.serialNumber.Ref().begin(), c.serialNumber.Ref().end()), serial);
  EXPECT_EQ(std::string(c.subjectCommonName.Ref().begin(), c.subjectCommonName.Ref().end()),
            "Example Site Owner");

  // Both values are tried, so an answer that ignored the setting would fail one round.
  for (bool on : {true, false}) {
    ClientAuthentication::GetSetClientUsingAuthentication(&on);
    EXPECT_EQ(context_.IsAuthenticating(), on);
  }
}

}  // namespace

}  // namespace orv::secrets
