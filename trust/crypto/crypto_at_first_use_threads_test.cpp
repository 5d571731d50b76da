// Threads that make the library's first use together, in a process that names its start for
// that use (as vantel does): the start runs once, on one of them, while the others wait for
// it, and every call goes on to the bound library with its own arguments. A process of its
// own: nothing else may start the library first.

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "trust/crypto/startup.h"

namespace orv::crypto {

namespace {

std::atomic<int> g_starts{0};

void Start() {
  g_starts.fetch_add(1);
  InitializeOpenSSL(false);
}

TEST(CryptoAtFirstUseThreads, TheStartRunsOnceAndTheOtherThreadsWaitForIt) {
  StartCryptoAtFirstUse(&Start);
  // An error code of its own for each thread, whose text the library gives.
  const std::vector<int> reasons = {
      EVP_R_UNSUPPORTED_ALGORITHM,    EVP_R_BAD_DECRYPT,
      EVP_R_INVALID_KEY_LENGTH,       EVP_R_NO_CIPHER_SET,
      EVP_R_WRONG_FINAL_BLOCK_LENGTH, EVP_R_DIFFERENT_KEY_TYPES,
      EVP_R_INVALID_DIGEST,           EVP_R_PUBLIC_KEY_NOT_RSA,
  };
  const int count = static_cast<int>(reasons.size());
  std::atomic<int> waiting{count};
  std::vector<std::string> texts(count);
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      // All of them call at once: each waits for the others to be ready.
      waiting.fetch_sub(1);
      while (waiting.load() > 0)
        std::this_thread::yield();
      char text[256];
      ERR_error_string_n(ERR_PACK(ERR_LIB_EVP, 0, reasons[i]), text, sizeof text);
      texts[i] = text;
    });
  }
  for (std::thread& thread : threads)
    thread.join();

  EXPECT_EQ(g_starts.load(), 1);
  for (int i = 0; i < count; ++i) {
    char text[256];
    ERR_error_string_n(ERR_PACK(ERR_LIB_EVP, 0, reasons[i]), text, sizeof text);
    EXPECT_EQ(texts[i], text) << i;
    EXPECT_NE(texts[i].find("digital envelope routines"), std::string::npos) << texts[i];
    for (int j = 0; j < i; ++j)
      EXPECT_NE(texts[i], texts[j]) << i << " " << j;
  }
  EXPECT_EQ(g_starts.load(), 1);
}

}  // namespace

}  // namespace orv::crypto
