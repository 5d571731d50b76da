// The entry points: for each function of crypto_functions.inc, a function of the same name
// that jumps through its table slot, so that the callers' arguments, variable ones
// included, reach the library untouched and its result comes back the same way.
//
// They are written as assembler stubs because a forwarding function in C++ would have to
// repeat every signature; the callers see the library's own declarations.

#include "trust/crypto/internal/function_table.h"

#if !defined(__x86_64__) || !defined(__ELF__)
#error "the crypto entry points are written for x86-64 ELF"
#endif

extern "C" {
#define ORV_CRYPTO_FUNCTION(name) \
  __attribute__((visibility("hidden"))) void* orv_crypto_slot_##name = nullptr;
#define ORV_SSL_FUNCTION(name) ORV_CRYPTO_FUNCTION(name)
#include "trust/crypto/internal/crypto_functions.inc"
#undef ORV_CRYPTO_FUNCTION
#undef ORV_SSL_FUNCTION
}

// endbr64 keeps the stubs valid targets of indirect calls (the library calls some of them
// back, such as i2d_PrivateKey handed to ASN1_dup) where indirect-branch tracking is on.
#define ORV_CRYPTO_FUNCTION(name)     \
  asm(".pushsection .text\n"          \
      ".globl " #name                 \
      "\n"                            \
      ".type " #name                  \
      ", @function\n"                 \
      ".p2align 4\n" #name            \
      ":\n"                           \
      "\tendbr64\n"                   \
      "\tjmp *orv_crypto_slot_" #name \
      "(%rip)\n"                      \
      ".size " #name ", .-" #name     \
      "\n"                            \
      ".popsection\n");
#define ORV_SSL_FUNCTION(name) ORV_CRYPTO_FUNCTION(name)
#include "trust/crypto/internal/crypto_functions.inc"
#undef ORV_CRYPTO_FUNCTION
#undef ORV_SSL_FUNCTION

namespace orv::crypto {

namespace crypto_internal {
namespace {

const CryptoFunctionEntry kEntries[] = {
#define ORV_CRYPTO_FUNCTION(name) {#name, &orv_crypto_slot_##name, CryptoLibraryFile::crypto},
#define ORV_SSL_FUNCTION(name) {#name, &orv_crypto_slot_##name, CryptoLibraryFile::ssl},
#include "trust/crypto/internal/crypto_functions.inc"
#undef ORV_CRYPTO_FUNCTION
#undef ORV_SSL_FUNCTION
};

}  // namespace

const CryptoFunctionEntry* CryptoFunctionEntries() {
  return kEntries;
}

std::size_t CryptoFunctionCount() {
  return sizeof kEntries / sizeof kEntries[0];
}

}  // namespace crypto_internal

}  // namespace orv::crypto
