#pragma once

// The binding's table: one slot per function of crypto_functions.inc, in that order. The
// binding (binding.cpp) fills it; the entry points (entry_points.cpp) call through a copy of
// it that the start-up (startup.cpp) makes once a start has ended. Only the binding, the
// start-up and their tests use this header.

#include <atomic>
#include <cstddef>

namespace orv::crypto {

namespace crypto_internal {

enum class CryptoLibraryFile { crypto, ssl };

struct CryptoFunctionEntry {
  const char* name;
  std::atomic<void*>* slot;
  CryptoLibraryFile library;
};

// The entries in binding order: every libcrypto function, then every libssl function.
const CryptoFunctionEntry* CryptoFunctionEntries();
std::size_t CryptoFunctionCount();

// Gives the entry points the bound functions, at the end of a start (whatever its end);
// until then, their calls go through the start (entry_points.cpp).
void PublishCryptoFunctions();
// Takes them back, for a binding made again.
void WithdrawCryptoFunctions();

}  // namespace crypto_internal

}  // namespace orv::crypto
