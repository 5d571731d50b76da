#pragma once
// Waiting for a state another thread or process brings about: PollUntil asks the condition
// every few milliseconds until it holds (true) or the limit passes (false), so a test on a
// busy machine waits as long as it must and a stuck one still ends. PathExists tells whether
// anything, a dangling link included, stands at a path.
//
//   ASSERT_TRUE(PollUntil([&] { return PathExists(answer); }));

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

inline bool PollUntil(const std::function<bool()>& done,
                      std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline bool PathExists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}
