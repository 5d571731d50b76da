#pragma once
// Test support of the program launch and run commands (test code only): what a test asks
// of the processes it started.
//
//   ReadIfThere(path)   the file's bytes, empty when it is not (yet) there
//   Alive(pid)          the process runs (a zombie does not count)
//   PollUntil(done)     a bounded poll every 10 ms, 30 s at most by default
//
//   EXPECT_TRUE(PollUntil([&] { return !ReadIfThere(marker).empty(); }));

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

inline std::string ReadIfThere(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool Alive(pid_t pid) {
  std::string stat = ReadIfThere("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
         stat[close + 2] != 'X';
}

template <class F>
bool PollUntil(F done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}
