// The entry points: for each function of crypto_functions.inc, a function of the same name
// and the library's own signature (taken from its declaration) that calls through the
// function's table slot, so that the rest of the system includes the library's headers and
// calls it as usual. Optimised, an entry point is a load, a test and a jump.
//
// The entry points call through the table of the started library: the start-up copies the
// binding's table there once a start has ended (PublishCryptoFunctions). A call that finds
// its slot null runs the start named for the first use (StartCryptoAtFirstUse,
// trust/crypto/startup.h), or waits for the one running on another thread, and goes on to
// the bound function: so no thread calls a function that is bound but not yet started, and
// the start's own calls pass. One that finds no start due and nothing bound ends the program
// with a message, as a call before start-up is a fault of the caller's.

#include <openssl/asn1.h>
#include <openssl/asn1t.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "trust/crypto/internal/function_table.h"
#include "trust/crypto/startup.h"

namespace orv::crypto {

namespace crypto_internal {
namespace {

enum FunctionIndex : std::size_t {
#define ORV_CRYPTO_FUNCTION(name, arguments) k_##name,
#define ORV_SSL_FUNCTION(name, arguments) k_##name,
#include "trust/crypto/internal/crypto_functions.inc"
#undef ORV_CRYPTO_FUNCTION
#undef ORV_SSL_FUNCTION
  kFunctionCount
};

// The table the binding fills (binding.cpp), in the order of the list, and the one the
// entry points call through, which the start-up fills from it.
std::atomic<void*> g_bound[kFunctionCount];
std::atomic<void*> g_slots[kFunctionCount];

// The result and argument types of a library function's declaration.
template <typename Function>
struct Signature;
template <typename R, typename... Arguments>
struct Signature<R(Arguments...)> {
  using Result = R;
  template <std::size_t i>
  using Argument = std::tuple_element_t<i, std::tuple<Arguments...>>;
  static constexpr std::size_t count = sizeof...(Arguments);
};

// A slot found null: the start due runs (or the one running ends), and the function must be
// bound after it.
[[gnu::cold, gnu::noinline]] void* FirstUse(std::size_t index) {
  try {
    StartCryptoIfDeferred();
  } catch (...) {
    std::fputs("the crypto library's start at its first use failed\n", stderr);
    std::abort();
  }
  void* bound = g_slots[index].load(std::memory_order_acquire);
  if (bound == nullptr)
    bound = g_bound[index].load(std::memory_order_acquire);
  if (bound == nullptr) {
    std::fputs("a crypto library function was called before the library was started\n", stderr);
    std::abort();
  }
  return bound;
}

// A call through slot `index`. The first call, which finds the slot null, goes on through a
// function of its own, so that the bound call keeps nothing of the caller's on the way.
template <typename Function, std::size_t index>
struct Entry;
template <typename R, typename... Arguments, std::size_t index>
struct Entry<R(Arguments...), index> {
  using Bound = R (*)(Arguments...);

  [[gnu::cold, gnu::noinline]] static R First(Arguments... arguments) {
    return reinterpret_cast<Bound>(FirstUse(index))(arguments...);
  }

  static R Call(Arguments... arguments) {
    void* bound = g_slots[index].load(std::memory_order_acquire);
    if (bound == nullptr) [[unlikely]]
      return First(arguments...);
    return reinterpret_cast<Bound>(bound)(arguments...);
  }
};

const CryptoFunctionEntry kEntries[] = {
#define ORV_CRYPTO_FUNCTION(name, arguments) {#name, &g_bound[k_##name], CryptoLibraryFile::crypto},
#define ORV_SSL_FUNCTION(name, arguments) {#name, &g_bound[k_##name], CryptoLibraryFile::ssl},
#include "trust/crypto/internal/crypto_functions.inc"
#undef ORV_CRYPTO_FUNCTION
#undef ORV_SSL_FUNCTION
};

}  // namespace

const CryptoFunctionEntry* CryptoFunctionEntries() {
  return kEntries;
}

std::size_t CryptoFunctionCount() {
  return kFunctionCount;
}

void PublishCryptoFunctions() {
  for (std::size_t i = 0; i < kFunctionCount; ++i)
    g_slots[i].store(g_bound[i].load(std::memory_order_acquire), std::memory_order_release);
}

void WithdrawCryptoFunctions() {
  for (std::atomic<void*>& slot : g_slots)
    slot.store(nullptr, std::memory_order_release);
}

}  // namespace crypto_internal

}  // namespace orv::crypto

// The parameter list of an entry point of n arguments, each of the type its declaration
// gives, and the names that pass them on.
#define ORV_ARGUMENT(name, i) \
  ::orv::crypto::crypto_internal::Signature<decltype(::name)>::Argument<i> a##i
#define ORV_PARAMETERS_0(name)
#define ORV_PARAMETERS_1(name) ORV_ARGUMENT(name, 0)
#define ORV_PARAMETERS_2(name) ORV_PARAMETERS_1(name), ORV_ARGUMENT(name, 1)
#define ORV_PARAMETERS_3(name) ORV_PARAMETERS_2(name), ORV_ARGUMENT(name, 2)
#define ORV_PARAMETERS_4(name) ORV_PARAMETERS_3(name), ORV_ARGUMENT(name, 3)
#define ORV_PARAMETERS_5(name) ORV_PARAMETERS_4(name), ORV_ARGUMENT(name, 4)
#define ORV_PARAMETERS_6(name) ORV_PARAMETERS_5(name), ORV_ARGUMENT(name, 5)
#define ORV_PARAMETERS_7(name) ORV_PARAMETERS_6(name), ORV_ARGUMENT(name, 6)
#define ORV_PARAMETERS_8(name) ORV_PARAMETERS_7(name), ORV_ARGUMENT(name, 7)
#define ORV_PASSED_0
#define ORV_PASSED_1 a0
#define ORV_PASSED_2 ORV_PASSED_1, a1
#define ORV_PASSED_3 ORV_PASSED_2, a2
#define ORV_PASSED_4 ORV_PASSED_3, a3
#define ORV_PASSED_5 ORV_PASSED_4, a4
#define ORV_PASSED_6 ORV_PASSED_5, a5
#define ORV_PASSED_7 ORV_PASSED_6, a6
#define ORV_PASSED_8 ORV_PASSED_7, a7

#define ORV_CRYPTO_FUNCTION(name, arguments)                                                       \
  static_assert(::orv::crypto::crypto_internal::Signature<decltype(::name)>::count == arguments,   \
                #name " takes another count of arguments than crypto_functions.inc gives");        \
  extern "C" ::orv::crypto::crypto_internal::Signature<decltype(::name)>::Result name(             \
      ORV_PARAMETERS_##arguments(name)) {                                                          \
    return ::orv::crypto::crypto_internal::Entry<                                                  \
        decltype(::name), ::orv::crypto::crypto_internal::k_##name>::Call(ORV_PASSED_##arguments); \
  }
#define ORV_SSL_FUNCTION(name, arguments) ORV_CRYPTO_FUNCTION(name, arguments)
#include "trust/crypto/internal/crypto_functions.inc"
#undef ORV_CRYPTO_FUNCTION
#undef ORV_SSL_FUNCTION

// ERR_raise's last step, whose arguments vary: they reach the library as a va_list.
extern "C" void ERR_set_error(int lib, int reason, const char* fmt, ...) {
  va_list arguments;
  va_start(arguments, fmt);
  ERR_vset_error(lib, reason, fmt, arguments);
  va_end(arguments);
}
