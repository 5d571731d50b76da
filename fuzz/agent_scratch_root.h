#pragma once
// The agent's folders for a fuzz target, made once per run and removed when it ends: an empty
// settings root (its settings file present and empty) and a storage root with its data
// folder, both below the target's scratch folder.
//
//   const std::string& root = AgentScratchRoot("my_fuzzer");   // root + "/storage", ...

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/files/file_location.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/system_root.h"
#include "fuzz/fuzz_support.h"

namespace fuzz {

inline orv::files::FileLocation LocationOf(const std::string& path) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(path.data());
  return orv::files::FileLocation(orv::base::UStringRef<orv::base::UTF8>(p, p + path.size()));
}

// The scratch folder; the settings and storage roots are set to its "settings" and
// "storage" folders.
inline std::string AgentScratchRoot(const char* name) {
  const std::string root = ScratchFolder(name, "settings");
  // The folders below the scratch folder go too when the run ends.
  static std::string made;
  made = root;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(made + "/settings", ignored);
    std::filesystem::remove_all(made + "/storage", ignored);
  });
  for (const char* folder : {"/settings", "/settings/var", "/settings/var/opt",
                             "/settings/var/opt/ORVClient", "/storage"})
    ::mkdir((root + folder).c_str(), 0755);
  if (std::FILE* f =
          std::fopen((root + "/settings/var/opt/ORVClient/orvclient.config").c_str(), "w"))
    std::fclose(f);
  orv::settings::SettingsSystemRoot::Set(LocationOf(root + "/settings"));
  orv::files::StoragePath::SetStorageLocation(LocationOf(root + "/storage"));
  orv::files::StoragePath::CreateDataLocation();
  return root;
}

}  // namespace fuzz
