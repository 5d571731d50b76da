#pragma once
// What the benchmarks that write files share: a fresh folder of their own under $TMPDIR (or
// /tmp), so nothing real is read or written, and the location of a path in it.
//
//   std::string folder = bench::FreshFolder("orv-emsg-bench");
//   FileLocation file = bench::At(folder + "/events.txt");
//   std::string root = bench::AgentRoot("orv-client-log-bench");   // settings and storage
//   bench::WriteFile(folder + "/big", bytes);   // a file of that size, of varied bytes
//   return bench::RunWithSizeOption(argc, argv, bytes);   // main: "--1gb" makes it 1 GiB

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/system_root.h"

namespace bench {

// The site sizes of the rows whose cost per file should stay flat: 1,000 to 200,000 files.
inline void SiteSizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Arg(10000)->Arg(50000)->Arg(200000);
}

// A new folder made with mkdtemp; aborts when none can be made. Left for the system's
// temporary-folder clean-up.
inline std::string FreshFolder(const char* prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data()))
    std::abort();
  return name.data();
}

inline orv::files::FileLocation At(const std::string& path) {
  const auto* p = reinterpret_cast<const uint8_t*>(path.data());
  return orv::files::FileLocation(orv::base::UStringRef<orv::base::UTF8>(p, p + path.size()));
}

// A fresh folder that holds the agent's settings (an empty configuration file) and its
// storage ("storage"), with the executable location below it, so nothing real is read or
// written. Made again on every call; a benchmark calls it once.
inline std::string AgentRoot(const char* prefix) {
  std::string folder = FreshFolder(prefix);
  for (const char* sub : {"/var", "/var/opt", "/var/opt/ORVClient", "/storage"})
    ::mkdir((folder + sub).c_str(), 0755);
  std::FILE* file = std::fopen((folder + "/var/opt/ORVClient/orvclient.config").c_str(), "w");
  if (file != nullptr)
    std::fclose(file);
  orv::settings::SettingsSystemRoot::Set(At(folder));
  orv::files::StoragePath::SetStorageLocation(At(folder + "/storage"));
  orv::files::StoragePath::SetExecutableLocation(At(folder + "/ORVClient"));
  orv::files::StoragePath::Create(true);
  return folder;
}

// Writes a file of `bytes` bytes (whole blocks of 1 MiB, each beginning with its number) whose
// content does not compress away; aborts when it cannot.
inline void WriteFile(const std::string& path, std::size_t bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr)
    std::abort();
  std::vector<unsigned char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
  for (std::size_t written = 0; written < bytes; written += block.size()) {
    block[0] = static_cast<unsigned char>(written >> 20);
    if (std::fwrite(block.data(), 1, block.size(), out) != block.size())
      std::abort();
  }
  std::fclose(out);
}

// The main of a benchmark over a large file: "--1gb" sets fileBytes to 1 GiB, every other
// argument goes to the benchmark library.
inline int RunWithSizeOption(int argc, char** argv, std::size_t& fileBytes) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--1gb") == 0)
      fileBytes = std::size_t(1) << 30;
    else
      rest.push_back(argv[i]);
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
