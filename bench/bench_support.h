#pragma once
// What the benchmarks that write files share: a fresh folder of their own under $TMPDIR (or
// /tmp), so nothing real is read or written, and the location of a path in it.
//
//   std::string folder = bench::FreshFolder("orv-emsg-bench");
//   FileLocation file = bench::At(folder + "/events.txt");
//   std::string root = bench::AgentRoot("orv-client-log-bench");   // settings and storage

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text/ustring.h"
#include "files/file_location.h"
#include "files/storage_path.h"
#include "settings/system_root.h"

namespace bench {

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

inline FileLocation At(const std::string& path) {
  const auto* p = reinterpret_cast<const uint8_t*>(path.data());
  return FileLocation(UStringRef<UTF8>(p, p + path.size()));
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
  SettingsSystemRoot::Set(At(folder));
  StoragePath::SetStorageLocation(At(folder + "/storage"));
  StoragePath::SetExecutableLocation(At(folder + "/ORVClient"));
  StoragePath::Create(true);
  return folder;
}

}  // namespace bench
