#include "trust/crypto/verify_error.h"

#include <gtest/gtest.h>

#include <openssl/x509_vfy.h>

#include <string>

namespace orv::crypto {

namespace {

// The class name thrown for a code, and the code it holds.
std::pair<std::string, int> Thrown(int code) {
  try {
    ThrowX509VerifyError(code);
  } catch (const X509VerifyGenericError& e) {
    return {e.what(), e.code};
  }
  return {"nothing", 0};
}

TEST(X509VerifyErrors, EveryCodeHasItsClass) {
  EXPECT_EQ(Thrown(X509_V_ERR_CERT_HAS_EXPIRED),
            std::make_pair(std::string("X509VerifyError<10>"), 10));
  EXPECT_EQ(Thrown(X509_V_ERR_CERT_REVOKED),
            std::make_pair(std::string("X509VerifyError<23>"), 23));
  EXPECT_EQ(Thrown(X509_V_ERR_APPLICATION_VERIFICATION).first, "X509VerifyError<50>");
  // The codes that moved in this library's numbering, and its own higher codes.
  EXPECT_EQ(Thrown(X509_V_ERR_NO_ISSUER_PUBLIC_KEY).first, "X509VerifyError<24>");
  EXPECT_EQ(Thrown(X509_V_ERR_INVALID_CA).first, "X509VerifyError<79>");
  EXPECT_EQ(Thrown(X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER).first, "X509VerifyError<33>");
  EXPECT_EQ(Thrown(kHighestX509VerifyCode).first, "X509VerifyError<94>");
  for (int code = 2; code <= kHighestX509VerifyCode; ++code)
    EXPECT_EQ(Thrown(code), std::make_pair("X509VerifyError<" + std::to_string(code) + ">", code));
  for (int code : {0, 1, 95, -1, 1000})
    EXPECT_EQ(Thrown(code), std::make_pair(std::string("X509VerifyGenericError"), code));
  EXPECT_THROW(ThrowX509VerifyError(23), X509VerifyError<23>);
}

}  // namespace

}  // namespace orv::crypto
