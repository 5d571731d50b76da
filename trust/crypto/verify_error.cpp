/*
 * A run-time code is turned into an exception class fixed at compile time, through a table of
 * throwing functions indexed by the code.
 */
#include "trust/crypto/verify_error.h"

#include <openssl/x509_vfy.h>

#include <utility>

namespace orv::crypto {

static_assert(X509_V_ERR_EC_KEY_EXPLICIT_PARAMS == kHighestX509VerifyCode,
              "the library's highest verification code changed: add its classes");
static_assert(X509_V_ERR_NO_ISSUER_PUBLIC_KEY == 24 && X509_V_ERR_INVALID_CA == 79);

namespace {

template <int... N>
[[noreturn]] void ThrowFrom(int code, std::integer_sequence<int, N...>) {
  // Codes 2 to kHighestX509VerifyCode: index code - 2.
  using Thrower = void (*)();
  static constexpr Thrower throwers[] = {[] { throw X509VerifyError<N + 2>(); }...};
  // The unsigned subtraction wraps codes below 2 to huge values (1 becomes 4294967295), so one
  // comparison sends them and codes above 94 to the generic error.
  unsigned index = static_cast<unsigned>(code) - 2u;
  if (index < sizeof throwers / sizeof throwers[0])
    throwers[index]();
  throw X509VerifyGenericError(code);
}

}  // namespace

void ThrowX509VerifyError(int code) {
  ThrowFrom(code, std::make_integer_sequence<int, kHighestX509VerifyCode - 1>());
}

}  // namespace orv::crypto
