#pragma once
// What the tests of the site file-list items share: the crypto library started once per
// test program, views of test strings, and contents made to order.
//
//   ORV_START_CRYPTO_FOR_FILE_LIST_TESTS();   // at namespace scope, once per test program
//   ConstData d = Bytes(text);
//   std::vector<unsigned char> key = ByteSequence(32, 0x90);   // 0x90, 0x97, 0x9e, ...
//   std::string noise = RandomContent(5000, 1);
//   std::string lines = LineContent(20000);                   // compresses well
//
// Test-only code, header only.

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "testing/trust/crypto_fixtures.h"

namespace file_list_testing {

// Starts the crypto library before the first test of the program.
class CryptoEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { StartCryptoForTests(); }
};

}  // namespace file_list_testing

#define ORV_START_CRYPTO_FOR_FILE_LIST_TESTS()                           \
  [[maybe_unused]] const auto* const orv_file_list_crypto_environment_ = \
      ::testing::AddGlobalTestEnvironment(new ::file_list_testing::CryptoEnvironment)

inline orv::base::ConstData Bytes(const std::string& s) {
  return orv::base::ConstData(s.data(), s.size());
}

// first, first + 7, first + 14, ... (modulo 256).
inline std::vector<unsigned char> ByteSequence(std::size_t n, unsigned char first) {
  std::vector<unsigned char> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = static_cast<unsigned char>(first + i * 7);
  return v;
}

inline std::string RandomContent(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& c : s)
    c = static_cast<char>(random() & 0xFF);
  return s;
}

// Numbered lines of text, cut to n bytes.
inline std::string LineContent(std::size_t n) {
  std::string s;
  for (unsigned i = 0; s.size() < n; ++i)
    s += "line " + std::to_string(i * 7919 % 1000) + " of a site file\n";
  s.resize(n);
  return s;
}
