#pragma once
// What the benchmarks that write files share: a fresh folder of their own under $TMPDIR (or
// /tmp), so nothing real is read or written, and the location of a path in it.
//
//   std::string folder = bench::FreshFolder("orv-emsg-bench");
//   FileLocation file = bench::At(folder + "/events.txt");

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text/ustring.h"
#include "files/file_location.h"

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

}  // namespace bench
