#include "trust/crypto/openssl_error.h"

#include <gtest/gtest.h>

#include <openssl/asn1err.h>
#include <openssl/err.h>
#include <openssl/pemerr.h>

#include <stdexcept>
#include <string>

#include "foundation/base/text/encoding_cast.h"
#include "testing/trust/crypto_fixtures.h"

namespace orv::crypto {

using namespace orv::base;

class SampleCallFailed : public OpenSSLError {};
class SampleCheckFailed : public DebuggableException {};

namespace {

std::string Utf8(const UStringRef<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

class OpenSSLErrorText : public ::testing::Test {
 protected:
  void SetUp() override {
    StartCryptoForTests();
    ERR_clear_error();
  }
  void TearDown() override { ERR_clear_error(); }
};

TEST_F(OpenSSLErrorText, WithoutQueuedErrorsIsTheClassName) {
  SampleCallFailed e;
  EXPECT_STREQ(e.what(), "SampleCallFailed");
  EXPECT_EQ(Utf8(e.uwhat()), "SampleCallFailed");
}

TEST_F(OpenSSLErrorText, JoinsTheQueuedReasonsAndNamesTheClass) {
  ERR_raise(ERR_LIB_PEM, PEM_R_NO_START_LINE);
  ERR_raise(ERR_LIB_ASN1, ASN1_R_TOO_LONG);
  SampleCallFailed e;
  EXPECT_STREQ(e.what(), "no start line; too long (SampleCallFailed)");
  EXPECT_EQ(Utf8(e.uwhat()), "no start line; too long (SampleCallFailed)");
  EXPECT_EQ(ERR_peek_error(), 0u) << "the text empties the queue";
}

TEST_F(OpenSSLErrorText, ACodeWithoutReasonTextIsNamedByNumber) {
  ERR_raise(ERR_LIB_USER, 4000);
  unsigned long code = ERR_peek_error();
  SampleCallFailed e;
  EXPECT_EQ(std::string(e.what()), "Error reason string is null, code = " + std::to_string(code) +
                                       ".\n (SampleCallFailed)");
}

TEST_F(OpenSSLErrorText, IsBuiltOnceAndLaterErrorsStayQueued) {
  SampleCallFailed e;
  std::string first = e.what();
  ERR_raise(ERR_LIB_PEM, PEM_R_NO_START_LINE);
  EXPECT_EQ(e.what(), first);
  EXPECT_NE(ERR_peek_error(), 0u);
  SampleCallFailed next;
  EXPECT_STREQ(next.what(), "no start line (SampleCallFailed)");
}

TEST_F(OpenSSLErrorText, ACopyKeepsTheTextBuiltBeforeIt) {
  ERR_raise(ERR_LIB_PEM, PEM_R_NO_START_LINE);
  SampleCallFailed e;
  e.what();
  SampleCallFailed copy(e);
  ERR_raise(ERR_LIB_ASN1, ASN1_R_TOO_LONG);
  EXPECT_STREQ(copy.what(), "no start line (SampleCallFailed)");
}

TEST_F(OpenSSLErrorText, DiagnosticMessagesNameWhatIsBeingHandled) {
  ERR_raise(ERR_LIB_PEM, PEM_R_NO_START_LINE);
  try {
    throw SampleCallFailed();
  } catch (...) {
    EXPECT_EQ(Utf8(MakeDiagnosticMessage()), "no start line (SampleCallFailed)");
  }
  try {
    throw SampleCheckFailed();
  } catch (...) {
    EXPECT_EQ(Utf8(MakeDiagnosticMessage()), "SampleCheckFailed");
  }
  try {
    throw std::runtime_error("disk on fire");
  } catch (...) {
    EXPECT_EQ(Utf8(MakeDiagnosticMessage()), "disk on fire");
  }
  try {
    throw 42;
  } catch (...) {
    EXPECT_EQ(Utf8(MakeDiagnosticMessage()), "No diagnostic message available");
  }
}

}  // namespace

}  // namespace orv::crypto
