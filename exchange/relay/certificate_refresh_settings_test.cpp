#include "exchange/relay/certificate_refresh_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/base/time/parsing_failure.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/masthead_fixtures.h"

namespace orv::relay {

using namespace orv::base;
using namespace orv::files;

namespace {

// Mastheads of the example deployment, some with their client-certificate lines changed
// and signed again by the deployment's site owner with the openssl command line.
class CertificateRefreshSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
  }

  // The action masthead's content with `from` replaced by `to`, signed into NAME.masthead.
  std::string SignedVariant(const std::string& name, const std::string& from,
                            const std::string& to) {
    std::string content = MastheadFixtures::The().Bytes("action.content");
    size_t at = content.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
      content.replace(at, from.size(), to);
    std::string in = folder.File(name + ".content");
    std::string out = folder.File(name + ".masthead");
    WriteFile(in, content);
    const std::string d = ExampleDeployment::The().Folder();
    EXPECT_EQ(RunCommand("openssl smime -sign -md sha256 -in " + ShellQuote(in) + " -signer " +
                         ShellQuote(d + "/owner.pem") + " -inkey " + ShellQuote(d + "/owner.key") +
                         " -certfile " + ShellQuote(d + "/registrar-chain.pem") + " -out " +
                         ShellQuote(out)),
              0);
    return out;
  }

  TempFolder folder;
};

constexpr int64_t kDay = 86400LL * 1000000;

TEST_F(CertificateRefreshSettingsTest, ValuesOfTheMastheadAndTheirDefaults) {
  const std::string maxLine = "x-orv-client-certificate-max-validity: 30 days\n";
  const std::string refreshLine = "x-orv-client-certificate-refresh-before: 5 days\n";
  struct Case {
    const char* what;
    std::string file;
    int64_t maxValidity;
    int64_t refreshBefore;
  } cases[] = {
      {"both given", MastheadFixtures::The().File("action.masthead"), 30 * kDay, 5 * kDay},
      {"neither given", SignedVariant("neither", maxLine + refreshLine, ""), 0, 45 * kDay},
      {"refresh lead of 0 days",
       SignedVariant("zero", refreshLine, "x-orv-client-certificate-refresh-before: 0 days\n"),
       30 * kDay, 45 * kDay},
      {"only the lead", SignedVariant("lead", maxLine, ""), 0, 5 * kDay},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CertificateRefreshSettings settings(LocationAt<FileLocation>(c.file));
    EXPECT_EQ(settings.maxValidity.Microseconds(), c.maxValidity);
    EXPECT_EQ(settings.refreshBefore.Microseconds(), c.refreshBefore);
  }
}

TEST_F(CertificateRefreshSettingsTest, AChangedMastheadIsSeenByTheNextObject) {
  std::string path = folder.File("action.masthead");
  WriteFile(path, MastheadFixtures::The().Bytes("action.masthead"));
  EXPECT_EQ(CertificateRefreshSettings(LocationAt<FileLocation>(path)).refreshBefore.Microseconds(),
            5 * kDay);
  std::string changed =
      SignedVariant("changed", "x-orv-client-certificate-refresh-before: 5 days\n",
                    "x-orv-client-certificate-refresh-before: 9 days\n");
  WriteFile(path, ReadFile(changed));
  EXPECT_EQ(CertificateRefreshSettings(LocationAt<FileLocation>(path)).refreshBefore.Microseconds(),
            9 * kDay);
}

TEST_F(CertificateRefreshSettingsTest, FailuresOfReadingOrVerifyingRaise) {
  EXPECT_THROW(CertificateRefreshSettings(LocationAt<FileLocation>(folder.File("missing"))),
               std::exception);
  EXPECT_THROW(CertificateRefreshSettings(
                   LocationAt<FileLocation>(MastheadFixtures::The().File("bad-interval.masthead"))),
               ParsingFailure);
  for (const char* refused : {"tampered.masthead", "untrusted-root.masthead"})
    EXPECT_THROW(
        CertificateRefreshSettings(LocationAt<FileLocation>(MastheadFixtures::The().File(refused))),
        std::exception)
        << refused;
}

}  // namespace

}  // namespace orv::relay
