// Threads that use the library while its start, named for the first use (as vantel names
// it), runs on another: the start runs once, their calls wait for its end, and every call
// goes on to the started library with its own arguments. A process of its own: nothing else
// may start the library first.

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "trust/crypto/startup.h"

namespace orv::crypto {

namespace {

std::atomic<int> g_starts{0};
std::atomic<bool> g_loading{false};  // the start is at its last step
std::atomic<int> g_returned{0};      // the other threads' calls that have returned
constexpr int kThreads = 6;
std::atomic<pid_t> g_ids[kThreads];  // the other threads' ids, once they run

// Whether the thread sleeps in the kernel (state S of /proc/self/task/<id>/stat), as one
// that waits for a lock does.
bool Asleep(pid_t id) {
  std::ifstream file("/proc/self/task/" + std::to_string(id) + "/stat");
  std::string line;
  std::getline(file, line);
  const std::size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

// The FIPS provider, loaded at the very end of the start: it lets the other threads make
// their calls there, and waits until each has returned (from a library not yet in FIPS
// mode) or sleeps, waiting for the start's end.
class LateProvider : public FipsProviderLoader {
 public:
  bool Load() override {
    g_loading.store(true);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_returned.load() == 0 && !AllAsleep() && std::chrono::steady_clock::now() < bound)
      std::this_thread::yield();
    return loaded_ = true;
  }
  void Unload() override { loaded_ = false; }
  bool IsLoaded() const override { return loaded_; }

 private:
  static bool AllAsleep() {
    for (const std::atomic<pid_t>& id : g_ids)
      if (id.load() == 0 || !Asleep(id.load()))
        return false;
    return true;
  }

  bool loaded_ = false;
};

LateProvider g_provider;

void Start() {
  g_starts.fetch_add(1);
  SetFipsProviderLoader(&g_provider);
  InitializeOpenSSL(true);
}

std::string Text(int reason) {
  char text[256];
  ERR_error_string_n(ERR_PACK(ERR_LIB_EVP, 0, reason), text, sizeof text);
  return text;
}

TEST(CryptoAtFirstUseThreads, CallsOnOtherThreadsWaitForTheStartsEnd) {
  StartCryptoAtFirstUse(&Start);
  // An error code of its own for each thread, whose text the library gives.
  const int reasons[kThreads] = {
      EVP_R_BAD_DECRYPT,         EVP_R_INVALID_KEY_LENGTH, EVP_R_NO_CIPHER_SET,
      EVP_R_DIFFERENT_KEY_TYPES, EVP_R_INVALID_DIGEST,     EVP_R_PUBLIC_KEY_NOT_RSA,
  };
  const int count = kThreads;
  std::vector<std::string> texts(count);
  std::vector<int> fips(count, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      // Each calls while the start, on the main thread, is at its last step.
      g_ids[i].store(static_cast<pid_t>(syscall(SYS_gettid)));
      while (!g_loading.load())
        std::this_thread::yield();
      fips[i] = EVP_default_properties_is_fips_enabled(nullptr);
      texts[i] = Text(reasons[i]);
      g_returned.fetch_add(1);
    });
  }
  // The first use of all, on this thread, runs the start.
  const std::string first = Text(EVP_R_UNSUPPORTED_ALGORITHM);
  for (std::thread& thread : threads)
    thread.join();

  EXPECT_EQ(g_starts.load(), 1);
  EXPECT_TRUE(CurrentFIPSMode());
  EXPECT_EQ(first, Text(EVP_R_UNSUPPORTED_ALGORITHM));
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(fips[i], 1) << i << ": a call before the start's end";
    EXPECT_EQ(texts[i], Text(reasons[i])) << i;
    EXPECT_NE(texts[i].find("digital envelope routines"), std::string::npos) << texts[i];
    for (int j = 0; j < i; ++j)
      EXPECT_NE(texts[i], texts[j]) << i << " " << j;
  }
  EXPECT_EQ(g_starts.load(), 1);
}

}  // namespace

}  // namespace orv::crypto
