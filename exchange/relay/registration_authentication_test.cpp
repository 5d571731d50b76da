/*
 * Checks the registration headers and the certificate renewal decision against a fake services
 * object and real keys and certificates made with the openssl tool. The fixture installs the fake,
 * whose answers, clock and recorded log lines each test adjusts, and clears the process-wide
 * client credentials before and after each test. Header tests build the full header text, split it
 * back into decoded lines and let openssl decrypt or verify the values independently of the code
 * under test. The renewal tests run the bare rule over a table and then once with an installed
 * certificate and a masthead.
 */
#include "exchange/relay/registration_authentication.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/control/diagnostic_log.h"
#include "foundation/base/bytes/encoders.h"
#include "foundation/files/percent_coding.h"
#include "foundation/files/storage_path.h"
#include "net/http/authentication_handler.h"
#include "foundation/settings/platform_defaults.h"
#include "testing/trust/masthead_fixtures.h"
#include "trust/credentials/client_authentication.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/relay/relay_selection_support.h"
#include "testing/foundation/settings_test_support.h"

using namespace orv::http;

namespace orv::relay {

using namespace orv::credentials;
using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

// The serial number holds a blank, "/" and "+", and the JSON adds quotes and colons, so a value
// sent without percent-encoding would fail the check in Lines.
const std::string kInfoJson =
    "{\"hardwareSerial\":\"SN 4711/A+B\",\"hardwareUuid\":\"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0\","
    "\"osUuid\":\"11111111-2222-3333-4444-555555555555\"}";
const std::string kMacList = "00-1a-2b-3c-4d-5e_00-1a-2b-3c-4d-5f";

// The header lines as (name, decoded value), in order; every line must have the form the
// relay reads: name, ": ", a value with nothing outside the unreserved set in clear, CRLF.
std::vector<std::pair<std::string, std::string>> Lines(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> lines;
  size_t at = 0;
  while (at < text.size()) {
    // Each round takes one line and moves past its CR LF. The explicit break is needed because
    // EXPECT_NE records a failure but does not stop the loop.
    const size_t end = text.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "unterminated line in " << text;
    if (end == std::string::npos)
      break;
    const std::string line = text.substr(at, end - at);
    const size_t colon = line.find(": ");
    EXPECT_NE(colon, std::string::npos) << line;
    const std::string value = line.substr(colon + 2);
    // Checked on the raw value, before decoding brings these characters back. As no blank may
    // appear in a value, the first ": " of a line is the separator.
    EXPECT_EQ(value.find_first_of(":/+= "), std::string::npos) << line;
    lines.emplace_back(line.substr(0, colon), PercentDecode(ConstData(value.data(), value.size())));
    at = end + 2;
  }
  return lines;
}

// Tells a missing header (no value) from one sent with an empty value (an empty string); the MAC
// list test depends on that difference.
std::optional<std::string> Find(const std::vector<std::pair<std::string, std::string>>& lines,
                                const std::string& name) {
  for (const auto& [n, v] : lines)
    if (n == name)
      return v;
  return std::nullopt;
}

// Holds a client CA, a client certificate issued by it and the fake services. A test begins with
// no client certificate installed and no CA file in the key storage folder, and asks for either
// through InstallClient and StoreCaCertificate.
class RegistrationAuthentication : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first because everything below creates keys and certificates with this tool.
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    caKey = ssl.MakeKey("clientca");
    caCert = ssl.MakeCertificate("clientca", "/CN=Example Client CA/O=Example Org", caKey);
    clientKey = ssl.MakeKey("client");
    // Needs the CA key and certificate made just above, as it is issued by them and not
    // self-signed.
    clientCert = ssl.MakeIssuedCertificate("client", "/CN=Example Client/name=ComputerID:42",
                                           clientKey, caCert, caKey);
    // A fixed clock, counted in microseconds: 1800000000 seconds times 1000000. The LL suffix
    // makes the product 64 bits wide; 1.8e15 does not fit into 32.
    services.now = Instant(1800000000LL * 1000000);
    services.keyStorage = ssl.File("KeyStorage");
    CreatePrivateDirectory(FileLocation(TextRef(services.keyStorage)));
    // Default answers, keyed by the expression text. All three succeed, so a test changes only the
    // one it is about.
    services.answers[cMacAddressListRelevance] = {true, kMacList};
    services.answers[cVirtualOfHardwareRelevance] = {true, "False"};
    services.answers[cInfoOfClientRelevance] = {true, kInfoJson};
    SetRegistrationAuthenticationServices(&services);
    ForgetClient();
  }
  // The code under test keeps only a pointer to services, a member of this fixture, so it has to
  // be taken out before the fixture is destroyed.
  void TearDown() override {
    SetRegistrationAuthenticationServices(nullptr);
    ForgetClient();
  }
  // Resets the client credentials from a path at which no test here creates anything, which leaves
  // the process without a certificate.
  void ForgetClient() {
    ClientAuthentication::ResetClientAuthentication(FileLocation(TextRef(ssl.File("gone"))));
  }
  void InstallClient() {
    AutoEVP_PKEY key = ReadKeyFile(clientKey);
    AutoX509 cert = ReadCertificateFile(clientCert);
    AutoX509 ca = ReadCertificateFile(caCert);
    ClientAuthentication::SetClientKeyAndCert(key, cert, ca);
    // An ASSERT in a helper returns from the helper only; the calling test is marked as failed but
    // goes on.
    ASSERT_TRUE(ClientAuthentication::HaveAuthenticationCertificate());
  }
  // Puts the CA certificate under the name that EncryptJsonUsingCaCert looks for; without this
  // call that function returns an empty text.
  void StoreCaCertificate() {
    WriteFile(services.keyStorage + "/" + cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE,
              ReadFile(caCert));
  }
  std::string Headers(uint64_t computerId, const WinVersion& minimum) {
    CopiedUString<UTF8> headers;
    AddRegistrationSecurityHeaders(headers, computerId, minimum);
    return StringOf(headers.Ref());
  }
  // What `openssl cms -decrypt -inform DER` makes of a Base64 envelope, with the CA's key.
  std::string Decrypt(const std::string& base64) {
    // Undoes the Base64 layer to get the DER envelope, which goes into a file because openssl is
    // given its input by name.
    const std::vector<unsigned char> bytes = Base64Decode(ConstData(base64.data(), base64.size()));
    const std::string der(bytes.begin(), bytes.end());
    const std::string file = ssl.Write("info.der", der);
    return Openssl("cms -decrypt -inform DER -in " + ShellQuote(file) + " -inkey " +
                   ShellQuote(caKey) + " -recip " + ShellQuote(caCert));
  }

  OpensslFolder ssl;
  FakeRegistrationAuthentication services;
  // Paths of the files, not their contents. A test may point clientCert at another certificate
  // before it calls InstallClient, as the masthead test does.
  std::string caKey, caCert, clientKey, clientCert;
};

const WinVersion kClearTextAllowed;  // 0.0.0.0
const WinVersion kTlsOnly(9, 5, 0, 0, 4);

// Covers the two optional headers against computer id, certificate, CA file and minimum version.
// The first two lines are expected in every row, since they do not depend on any of these.
TEST_F(RegistrationAuthentication, WhichHeadersAreSent) {
  struct Case {
    const char* what;
    uint64_t computerId;
    bool certificate;
    bool caFile;
    WinVersion minimum;
    bool infoEvaluates;
    bool expectInfo;
    bool expectSignature;
  };
  const Case cases[] = {
      {"new agent with a certificate: no signature", 0, true, true, kTlsOnly, true, true, false},
      {"registered agent with a certificate", 42, true, true, kTlsOnly, true, true, true},
      {"registered agent without a certificate", 42, false, true, kTlsOnly, true, true, false},
      {"clear text allowed, no CA file: no info", 42, true, false, kClearTextAllowed, true, false,
       true},
      {"clear text allowed, CA file: encrypted info", 42, false, true, kClearTextAllowed, true,
       true, false},
      {"info evaluation fails", 42, false, true, kTlsOnly, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Certificate and CA file are cleared for each row, so a row does not inherit what the one
    // before it set up.
    ForgetClient();
    if (c.certificate)
      InstallClient();
    // The result is ignored because the file need not exist, as in the first row.
    std::remove(
        (services.keyStorage + "/" + cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE).c_str());
    if (c.caFile)
      StoreCaCertificate();
    services.answers[cInfoOfClientRelevance].ok = c.infoEvaluates;

    const auto lines = Lines(Headers(c.computerId, c.minimum));
    // An ASSERT, because the next two checks index into the vector.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::make_pair(std::string(cMacListHeader), kMacList));
    EXPECT_EQ(lines[1], std::make_pair(std::string(cHardwareTypeHeader), std::string("0")));
    // The flags add as 0 or 1: the registered agent with a certificate expects 2 + 1 + 1 = 4
    // lines, and the row without a CA file 2 + 0 + 1 = 3. An extra header of any name would show
    // up here.
    EXPECT_EQ(lines.size(), 2u + c.expectInfo + c.expectSignature);
    const auto info = Find(lines, cHardwareInfoHeader);
    EXPECT_EQ(info.has_value(), c.expectInfo);
    // Past this check the JSON is compared in the form that fits the minimum version: as it stands
    // here, decrypted with the CA key below.
    if (info && c.minimum == kTlsOnly) {
      EXPECT_EQ(*info, kInfoJson);
    }
    if (info && c.minimum == kClearTextAllowed) {
      EXPECT_EQ(Decrypt(*info), kInfoJson);
    }
    EXPECT_EQ(Find(lines, cRegisterSignatureHeader).has_value(), c.expectSignature);
  }
}

TEST_F(RegistrationAuthentication, EncryptedInfoOpensWithTheClientCaKeyOnly) {
  StoreCaCertificate();
  // Id 0 also shows that the information is sent for a new agent, for which no signature is made.
  const auto lines = Lines(Headers(0, kClearTextAllowed));
  const auto info = Find(lines, cHardwareInfoHeader);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->find("hardwareSerial"), std::string::npos);
  EXPECT_EQ(Decrypt(*info), kInfoJson);

  // Someone else's key cannot open it.
  const std::string otherKey = ssl.MakeKey("other");
  // The other key needs a certificate of its own, since openssl uses the -recip certificate to
  // pick the recipient entry in the envelope.
  const std::string otherCert = ssl.MakeCertificate("other", "/CN=Other", otherKey);
  const std::vector<unsigned char> bytes = Base64Decode(ConstData(info->data(), info->size()));
  const std::string der(bytes.begin(), bytes.end());
  const std::string file = ssl.Write("info2.der", der);
  // A failing openssl run surfaces as an exception from the helper, so the throw stands for "could
  // not decrypt".
  EXPECT_THROW(Openssl("cms -decrypt -inform DER -in " + ShellQuote(file) + " -inkey " +
                       ShellQuote(otherKey) + " -recip " + ShellQuote(otherCert)),
               std::runtime_error);
}

TEST_F(RegistrationAuthentication, MacListSignatureVerifiesWithTheClientKey) {
  InstallClient();
  const auto lines = Lines(Headers(42, kTlsOnly));
  const auto signature = Find(lines, cRegisterSignatureHeader);
  ASSERT_TRUE(signature.has_value());
  // Rejects uppercase digits as well, which the decoding further down might accept without notice.
  EXPECT_EQ(signature->find_first_not_of("0123456789abcdef"), std::string::npos) << *signature;
  EXPECT_EQ(signature->size(), 2u * 256u);  // a 2048-bit key

  // openssl expects the signature as raw bytes, so the hexadecimal form is decoded before it is
  // written.
  const std::string sig =
      ssl.Write("mac.sig", HexDecode(ConstData(signature->data(), signature->size())));
  const std::string pub =
      ssl.Write("client.pub", Openssl("pkey -pubout -in " + ShellQuote(clientKey)));
  // The plain list, not the percent-encoded header value, is what must verify.
  const std::string signedText = ssl.Write("mac.txt", kMacList);
  EXPECT_NE(Openssl("dgst -sha256 -verify " + ShellQuote(pub) + " -signature " + ShellQuote(sig) +
                    " " + ShellQuote(signedText))
                .find("Verified OK"),
            std::string::npos);
  // The signature covers exactly the MAC list.
  const std::string otherText = ssl.Write("other.txt", kMacList + "_00-1a-2b-3c-4d-60");
  // One more address at the end must break the signature; a check that passed for any text would
  // be caught here.
  EXPECT_THROW(Openssl("dgst -sha256 -verify " + ShellQuote(pub) + " -signature " +
                       ShellQuote(sig) + " " + ShellQuote(otherText)),
               std::runtime_error);
}

// Nothing is installed here: SetUp has already cleared the client credentials, so the function
// takes its early return.
TEST_F(RegistrationAuthentication, NoSignatureWithoutACertificate) {
  EXPECT_TRUE(StringOf(GetSignatureForEndpointData(TextRef(kMacList)).Ref()).empty());
}

TEST_F(RegistrationAuthentication, HeaderValuesArePercentEncoded) {
  CopiedUString<UTF8> headers;
  AddHeader(headers, U8("x-name"), U8("a b:c/d+e=f~g_h.i-j"));
  // Blank, ":", "/", "+" and "=" are encoded with lowercase hexadecimal digits, while "~", "_",
  // "." and "-" stay as they are. The name and the ": " after it are not encoded.
  EXPECT_EQ(StringOf(headers.Ref()), "x-name: a%20b%3ac%2fd%2be%3df~g_h.i-j\r\n");
}

// The rows differ from a plain success by one thing each: letter case, a trailing blank, an empty
// value, or the right text from a failed evaluation.
TEST_F(RegistrationAuthentication, VirtualOnlyForExactlyTrue) {
  struct Case {
    FakeRegistrationAuthentication::Answer answer;
    bool expected;
  };
  const Case cases[] = {
      {{true, "True"}, true},   {{true, "true"}, false},  {{true, "False"}, false},
      {{false, "True"}, false}, {{true, "True "}, false}, {{true, ""}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.value + (c.answer.ok ? " ok" : " failed"));
    services.answers[cVirtualOfHardwareRelevance] = c.answer;
    EXPECT_EQ(IsVirtualOfHardware(), c.expected);
    const auto lines = Lines(Headers(0, kTlsOnly));
    // Compares an optional with a string, so a missing header fails too: the hardware type has to
    // be sent as "0" and not left out.
    EXPECT_EQ(Find(lines, cHardwareTypeHeader), std::string(c.expected ? "1" : "0"));
  }
}

TEST_F(RegistrationAuthentication, MacListKeepsWhatAFailedEvaluationLeft) {
  // The text left by the failed evaluation has to come back unchanged.
  services.answers[cMacAddressListRelevance] = {false, "00:1a:2b:3c:4d:5e"};
  EXPECT_EQ(StringOf(GetMacAddressList().Ref()), "00:1a:2b:3c:4d:5e");
  // With no answer at all the header must still be there with an empty value, which is why the
  // expected value is an empty string and not a missing one.
  services.answers.erase(cMacAddressListRelevance);
  const auto lines = Lines(Headers(0, kTlsOnly));
  EXPECT_EQ(Find(lines, cMacListHeader), std::string());
}

// A CA file that exists but cannot be read is an error, unlike a missing file, which gives an
// empty result. The function is called directly, so the exception cannot come from another header.
TEST_F(RegistrationAuthentication, UnreadableCaCertificateRaises) {
  WriteFile(services.keyStorage + "/" + cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE,
            "not a certificate\n");
  EXPECT_ANY_THROW(EncryptJsonUsingCaCert(TextRef(kInfoJson)));
}

// Runs the bare rule without masthead or relay. The facts in each row are, in order: upgrade due,
// maximum validity, refresh-before interval, validity period and end of validity. In the second
// row 29 days are left of a 45-day refresh-before interval, so only the unset maximum keeps the
// certificate.
TEST_F(RegistrationAuthentication, WhenTheCertificateIsRenewed) {
  const TimeInterval day = TimeInterval::Day();
  const TimeInterval us = TimeInterval(1);
  const Instant now = *services.now;
  struct Case {
    const char* what;
    CertificateRefreshFacts facts;
    std::optional<bool> chain;  // the relay chain's answer; none: must not be asked
    bool expected;
    const char* logged;  // start of the client-log line; null: none
    bool debugLine;
  };
  const Case cases[] = {
      {"signature upgrade wins even with no maximum validity",
       {true, TimeInterval(), 45 * day, 30 * day, now + 1000 * day},
       {},
       true,
       nullptr,
       false},
      {"no maximum validity: no mismatch refresh",
       {false, TimeInterval(), 45 * day, 30 * day, now + 29 * day},
       {},
       false,
       nullptr,
       false},
      {"no maximum validity: no expiry refresh",
       {false, TimeInterval(), 45 * day, 30 * day, now + day},
       {},
       false,
       nullptr,
       false},
      {"validity differs, chain ready",
       {false, 30 * day, 5 * day, 60 * day, now + 50 * day},
       true,
       true,
       "The current Client certificate validity (60 days) does not match the value specified "
       "in the masthead (30 days), starting the certificate update process now.",
       false},
      {"validity differs, chain not ready",
       {false, 30 * day, 5 * day, 60 * day, now + 50 * day},
       false,
       false,
       nullptr,
       true},
      {"exactly the refresh-before interval left",
       {false, 30 * day, 5 * day, 30 * day, now + 5 * day},
       {},
       true,
       "Client Certificate expires in 5 days, refreshing it now.",
       false},
      {"one microsecond more",
       {false, 30 * day, 5 * day, 30 * day, now + 5 * day + us},
       {},
       false,
       nullptr,
       false},
      {"already expired",
       {false, 30 * day, 5 * day, 30 * day, now - day},
       {},
       true,
       "Client Certificate expires in -1 day, refreshing it now.",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fake collects lines across calls, so both lists are emptied to make the counts below
    // belong to one row.
    services.log.clear();
    services.debug.clear();
    int asked = 0;
    const bool result = ShouldRefreshCertificate(c.facts, [&] {
      ++asked;
      // A row without a chain answer must not get here. If it does, the call still returns a
      // value, and the count in asked reports the mistake.
      return c.chain.value_or(false);
    });
    EXPECT_EQ(result, c.expected);
    // Pins down that the relay chain is asked once when the validity differs and not at all
    // otherwise, since in real use the question is a network request.
    EXPECT_EQ(asked, c.chain.has_value() ? 1 : 0);
    if (c.logged) {
      ASSERT_EQ(services.log.size(), 1u);
      EXPECT_EQ(services.log[0], c.logged);
    } else {
      EXPECT_TRUE(services.log.empty());
    }
    EXPECT_EQ(services.debug.size(), c.debugLine ? 1u : 0u);
  }
}

// The installed certificate against the example deployment's masthead (maximum validity 30
// days, renewed 5 days before the end).
TEST_F(RegistrationAuthentication, InstalledCertificateAgainstTheMasthead) {
  TemporarySettingsRoot root;  // the options manager reads the settings when first asked
  ::setenv("ORVClientActionMastheadPath", MastheadFixtures::The().File("action.masthead").c_str(),
           1);
  // Drops the remembered platform defaults, so that the masthead path set just above is picked up.
  settings::UnixPlatform::ForgetPlatformDefaults();
  // Issued for 30 days to equal the masthead's maximum. Any other period would take the mismatch
  // branch and send a request to the relay chain.
  clientCert = ssl.MakeIssuedCertificate("client30", "/CN=Example Client/name=ComputerID:42",
                                         clientKey, caCert, caKey, "-days 30");
  InstallClient();
  // The certificate is issued at the real time, so the fake clock is set relative to its end and
  // not to a fixed date.
  const Instant notAfter = ClientAuthentication::ClientCertNotAfter();
  AuthenticationHandler authentication;

  // One microsecond before the renewal point: 5 days and 1 microsecond are left, which is still
  // more than the refresh-before interval.
  services.now = notAfter - TimeInterval::Day() * 5 - TimeInterval(1);
  EXPECT_FALSE(ShouldRefreshCertificate(authentication));
  EXPECT_TRUE(services.log.empty());
  services.now = notAfter - TimeInterval::Day() * 5;
  EXPECT_TRUE(ShouldRefreshCertificate(authentication));
  EXPECT_EQ(services.log,
            (std::vector<std::string>{"Client Certificate expires in 5 days, refreshing it now."}));

  ::unsetenv("ORVClientActionMastheadPath");
  // Forgets the defaults once more after the variable is gone, so that later tests do not keep
  // using this masthead.
  settings::UnixPlatform::ForgetPlatformDefaults();
}

}  // namespace

}  // namespace orv::relay
