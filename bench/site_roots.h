#pragma once
// What the benchmarks over sites share: a temporary settings root (with an empty agent
// settings file) and storage root, their data folder made, so that nothing real is read or
// written; and the reset and removal of both.
//
//   bench::SiteRoots roots;                       // sites, site database and roots undone
//   std::string data = roots.Data();              // ".../storage/__ORVData"
//
// A benchmark that tears its own objects down first uses MakeSiteRoots and
// ReleaseSiteRoots directly.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/bench_support.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/system_root.h"
#include "trust/registry/site.h"
#include "trust/registry/site_map_holder.h"

namespace bench {

inline orv::base::UStringRef<orv::base::UTF8> SiteRootsView(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return orv::base::UStringRef<orv::base::UTF8>(p, p + s.size());
}

// A new root with the settings root and the storage root in it; returns its path.
inline std::string MakeSiteRoots(const char* prefix) {
  const std::string root = FreshFolder(prefix);
  for (const char* folder : {"/var", "/var/opt", "/var/opt/ORVClient", "/storage"})
    ::mkdir((root + folder).c_str(), 0755);
  std::ofstream(root + "/var/opt/ORVClient/orvclient.config") << "\n";
  orv::settings::SettingsSystemRoot::Set(orv::files::FileLocation(SiteRootsView(root)));
  orv::settings::ResetRegistrySimulator();
  orv::files::StoragePath::StoragePathMemManager::Release();
  orv::files::StoragePath::SetStorageLocation(
      orv::files::FileLocation(SiteRootsView(root + "/storage")));
  orv::files::StoragePath::CreateDataLocation();
  return root;
}

// Undoes MakeSiteRoots once the sites and site maps are gone, and removes the root.
inline void ReleaseSiteRoots(const std::string& root) {
  orv::files::StoragePath::StoragePathMemManager::Release();
  orv::settings::ResetRegistrySimulator();
  orv::settings::SettingsSystemRoot::Reset();
  std::string command = "rm -rf '" + root + "'";
  if (std::system(command.c_str()) != 0)
    std::fprintf(stderr, "could not remove %s\n", root.c_str());
}

class SiteRoots {
 public:
  SiteRoots() : root_(MakeSiteRoots("orv-sites-bench")) {}
  ~SiteRoots() {
    orv::registry::Site::DestroyAll();
    orv::registry::Site::CloseSiteDataDb();
    orv::registry::SiteMapHolder::ReleaseAll();
    ReleaseSiteRoots(root_);
  }
  SiteRoots(const SiteRoots&) = delete;
  SiteRoots& operator=(const SiteRoots&) = delete;
  std::string Data() const { return root_ + "/storage/__ORVData"; }

 private:
  std::string root_;
};

}  // namespace bench
