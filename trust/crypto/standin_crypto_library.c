/* A stand-in for the crypto library, for the binding's tests: it exports a do-nothing
   function under every name the binding looks up in libcrypto. Each variant hides some of
   them with a version script (standin_*.map), so that a test can show what a library
   without them is reported for. None of the functions is ever called. */

#define ORV_CRYPTO_FUNCTION(name, arguments) \
  void name(void);                \
  void name(void) {}
#define ORV_SSL_FUNCTION(name, arguments)
#include "trust/crypto/internal/crypto_functions.inc"
