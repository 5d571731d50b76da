/* A stand-in for the TLS library, for the binding's tests: a do-nothing function under every
   name the binding looks up in libssl, some hidden by a version script (standin_*_ssl.map).
   None of the functions is ever called. */

#define ORV_CRYPTO_FUNCTION(name, arguments)
#define ORV_SSL_FUNCTION(name, arguments) \
  void name(void);             \
  void name(void) {}
#include "trust/crypto/internal/crypto_functions.inc"
