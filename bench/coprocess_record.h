#pragma once
// The agent's query record to the co-process, as the benchmarks that drive `vantel -qc`
// send it: the question's length and text, then the work, sleep and interrupt figures, the
// most seconds it may take, and an empty blacklist, each number four bytes little-endian.
//
//   std::string record = bench::CoprocessRecord("1 + 1", 60);
//   int main(int argc, char** argv) { return bench::RunInOwnAgentRoot(argc, argv, "name"); }

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace bench {

inline void PutLittleEndian32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out += static_cast<char>((v >> (8 * i)) & 0xff);
}

inline std::string CoprocessRecord(const std::string& question, std::uint32_t maxSeconds) {
  std::string r;
  PutLittleEndian32(r, static_cast<std::uint32_t>(question.size()));
  r += question;
  for (std::uint32_t v : {1000u, 0u, 0u, maxSeconds})
    PutLittleEndian32(r, v);
  PutLittleEndian32(r, 0);
  return r;
}

// Runs the benchmarks with a system root of their own below /tmp (an empty agent storage
// folder, no masthead named), removed afterwards; 1 when none could be made.
inline int RunInOwnAgentRoot(int argc, char** argv, const std::string& name) {
  std::string root = "/tmp/" + name + "-XXXXXX";
  if (mkdtemp(root.data()) == nullptr)
    return 1;
  const std::string agentFolder = root + "/var/opt/ORVClient";
  if (std::system(("mkdir -p '" + agentFolder + "'").c_str()) != 0)
    return 1;
  setenv("ORVClientSystemRoot", root.c_str(), 1);
  unsetenv("ORVClientActionMastheadPath");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::system(("rm -rf '" + root + "'").c_str());
  return 0;
}

}  // namespace bench
