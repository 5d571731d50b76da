#pragma once

// The binding's table: one slot per function of crypto_functions.inc, in that order. The
// entry points (entry_points.cpp) call through the slots; the binding (binding.cpp) fills
// them. Only the binding and its tests use this header.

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

}  // namespace crypto_internal

}  // namespace orv::crypto
