#pragma once

// Certificate verification errors: the library's numeric verification code turned into an
// exception whose class names the code, so that callers can catch one failure (an expired
// certificate, code 10) or every verification failure through the common base.
//
//   X509VerifyGenericError   the base, holding the code; also thrown for codes without a
//                            class of their own
//   X509VerifyError<N>       one class per code N; its text is its class name,
//                            "X509VerifyError<23>"
//   ThrowX509VerifyError     throws the class of a code (never returns)
//
// The codes are those of the crypto library in use, OpenSSL 3.0 (X509_V_ERR_* in
// <openssl/x509_vfy.h>): every code from 2 (unable to get the issuer certificate) to 94 (an
// EC key with explicit parameters) has its class. Against the older library's numbering two
// things moved: 24 is now "no issuer public key" (X509_V_ERR_NO_ISSUER_PUBLIC_KEY) and
// "invalid CA certificate" is 79 (X509_V_ERR_INVALID_CA); the codes above 32 are the newer
// library's own. 0 (no error recorded), 1 (unspecified) and every other value, negative ones
// included, throw X509VerifyGenericError holding the value: the caller has decided that
// verification failed, and the code only refines the kind.
//
// None of the classes carries a text beyond its class name; none is registered with an
// exception copier.
//
// Example:
//   try { ThrowX509VerifyError(10); }
//   catch (const X509VerifyGenericError& e) { e.code; e.what(); }  // 10, "X509VerifyError<10>"

#include "foundation/base/errors/debuggable_exception.h"

namespace orv::crypto {

class X509VerifyGenericError : public base::DebuggableException {
 public:
  explicit X509VerifyGenericError(int verifyCode) : code(verifyCode) {}
  int code;
};

template <int N>
class X509VerifyError : public X509VerifyGenericError {
 public:
  X509VerifyError() : X509VerifyGenericError(N) {}
};

// The highest code with a class of its own.
inline constexpr int kHighestX509VerifyCode = 94;

[[noreturn]] void ThrowX509VerifyError(int code);

}  // namespace orv::crypto
