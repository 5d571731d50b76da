// The entry points: for each function of crypto_functions.inc, a function of the same name
// that jumps through its table slot, so that the callers' arguments, variable ones
// included, reach the library untouched and its result comes back the same way.
//
// They are written as assembler stubs because a forwarding function in C++ would have to
// repeat every signature; the callers see the library's own declarations.
//
// Until the library is bound, a slot holds a first-use stub of its function: a program that
// starts the library at its first use (StartCryptoAtFirstUse, trust/crypto/startup.h) starts
// it there, with the caller's argument registers kept, and the call goes on to the bound
// function. A call that finds no start due and the slot still unbound ends the program
// with a message, as a call before start-up is a fault of the caller's.

#include <cstdio>
#include <cstdlib>

#include "trust/crypto/internal/function_table.h"
#include "trust/crypto/startup.h"

#if !defined(__x86_64__) || !defined(__ELF__)
#error "the crypto entry points are written for x86-64 ELF"
#endif

extern "C" {
#define ORV_CRYPTO_FUNCTION(name)                                       \
  __attribute__((visibility("hidden"))) void orv_crypto_first_##name(); \
  __attribute__((visibility("hidden"))) void* orv_crypto_slot_##name =  \
      reinterpret_cast<void*>(&orv_crypto_first_##name);
#define ORV_SSL_FUNCTION(name) ORV_CRYPTO_FUNCTION(name)
#include "trust/crypto/internal/crypto_functions.inc"
#undef ORV_CRYPTO_FUNCTION
#undef ORV_SSL_FUNCTION

// Called by the first-use stubs with the slot of the function called: runs the start due,
// and ends the program where the slot is still unbound after it.
__attribute__((visibility("hidden"))) void orv_crypto_first_use(void** slot, void* self) {
  try {
    orv::crypto::StartCryptoIfDeferred();
  } catch (...) {
    std::fputs("the crypto library's start at its first use failed\n", stderr);
    std::abort();
  }
  if (*slot == nullptr || *slot == self) {
    std::fputs("a crypto library function was called before the library was started\n", stderr);
    std::abort();
  }
}
}

// The first-use stubs share one body: %r11 holds the slot and %r10 the stub (neither carries
// an argument), the argument registers (the vector ones of a variable call included, %al
// their count) are kept across the start, and the call goes on through the slot.
asm(".pushsection .text\n"
    ".p2align 4\n"
    ".type orv_crypto_first_call, @function\n"
    "orv_crypto_first_call:\n"
    "\t.cfi_startproc\n"
    "\tpushq %rbp\n"
    "\t.cfi_def_cfa_offset 16\n"
    "\t.cfi_offset %rbp, -16\n"
    "\tmovq %rsp, %rbp\n"
    "\t.cfi_def_cfa_register %rbp\n"
    "\tpushq %rdi\n\tpushq %rsi\n\tpushq %rdx\n\tpushq %rcx\n"
    "\tpushq %r8\n\tpushq %r9\n\tpushq %rax\n\tpushq %r11\n"
    "\tsubq $128, %rsp\n"
    "\tmovdqu %xmm0, 0(%rsp)\n\tmovdqu %xmm1, 16(%rsp)\n"
    "\tmovdqu %xmm2, 32(%rsp)\n\tmovdqu %xmm3, 48(%rsp)\n"
    "\tmovdqu %xmm4, 64(%rsp)\n\tmovdqu %xmm5, 80(%rsp)\n"
    "\tmovdqu %xmm6, 96(%rsp)\n\tmovdqu %xmm7, 112(%rsp)\n"
    "\tmovq %r11, %rdi\n"
    "\tmovq %r10, %rsi\n"
    "\tcall orv_crypto_first_use\n"
    "\tmovdqu 0(%rsp), %xmm0\n\tmovdqu 16(%rsp), %xmm1\n"
    "\tmovdqu 32(%rsp), %xmm2\n\tmovdqu 48(%rsp), %xmm3\n"
    "\tmovdqu 64(%rsp), %xmm4\n\tmovdqu 80(%rsp), %xmm5\n"
    "\tmovdqu 96(%rsp), %xmm6\n\tmovdqu 112(%rsp), %xmm7\n"
    "\taddq $128, %rsp\n"
    "\tpopq %r11\n\tpopq %rax\n\tpopq %r9\n\tpopq %r8\n"
    "\tpopq %rcx\n\tpopq %rdx\n\tpopq %rsi\n\tpopq %rdi\n"
    "\tpopq %rbp\n"
    "\t.cfi_def_cfa %rsp, 8\n"
    "\tjmp *(%r11)\n"
    "\t.cfi_endproc\n"
    ".size orv_crypto_first_call, .-orv_crypto_first_call\n"
    ".popsection\n");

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

#define ORV_CRYPTO_FUNCTION(name)                                   \
  asm(".pushsection .text\n"                                        \
      ".globl orv_crypto_first_" #name                              \
      "\n"                                                          \
      ".hidden orv_crypto_first_" #name                             \
      "\n"                                                          \
      ".type orv_crypto_first_" #name                               \
      ", @function\n"                                               \
      ".p2align 4\n"                                                \
      "orv_crypto_first_" #name                                     \
      ":\n"                                                         \
      "\tendbr64\n"                                                 \
      "\tleaq orv_crypto_slot_" #name                               \
      "(%rip), %r11\n"                                              \
      "\tleaq orv_crypto_first_" #name                              \
      "(%rip), %r10\n"                                              \
      "\tjmp orv_crypto_first_call\n"                               \
      ".size orv_crypto_first_" #name ", .-orv_crypto_first_" #name \
      "\n"                                                          \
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
