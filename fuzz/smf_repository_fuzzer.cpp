// Any bytes as one file of a service configuration repository tree. An accepted text keeps
// the promised form: names within the limit and unique among siblings, no ":" in a name,
// values that read back as themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "inspectors/system/smf_repository.h"

using namespace orv::system;

namespace {

using namespace SmfRepository;

template <class T>
void CheckNames(const std::vector<T>& siblings, bool slashAllowed) {
  std::set<std::string> seen;
  for (const T& s : siblings) {
    if (s.name.size() > kMaxNameLength || s.name.find(':') != std::string::npos ||
        (!slashAllowed && s.name.find('/') != std::string::npos) || !seen.insert(s.name).second)
      std::abort();
  }
}

void CheckGroups(const std::vector<PropertyGroup>& pgs) {
  CheckNames(pgs, false);
  for (const PropertyGroup& pg : pgs) {
    if (pg.type.size() > kMaxPGTypeLength)
      std::abort();
    CheckNames(pg.properties, false);
    for (const Property& p : pg.properties)
      for (const Value& v : p.values) {
        Value again;
        if (v.type != p.type || !ParseValueText(p.type, ValueAsText(v), again) || !(again == v))
          std::abort();
      }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Repository repository;
  std::string error;
  if (!ParseRepositoryText(text, repository, &error)) {
    if (error.compare(0, 5, "line ") != 0)
      std::abort();
    return 0;
  }
  CheckNames(repository.services, true);
  for (const Service& s : repository.services) {
    CheckGroups(s.pgs);
    CheckNames(s.instances, false);
    for (const Instance& i : s.instances) {
      CheckGroups(i.pgs);
      CheckNames(i.snapshots, false);
      for (const Snapshot& snap : i.snapshots)
        for (const Snaplevel& level : snap.levels)
          CheckGroups(level.pgs);
    }
  }
  return 0;
}
