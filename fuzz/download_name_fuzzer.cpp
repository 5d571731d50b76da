// The names "download file" and "download path" join to the current action's download
// folder (content/agent_state/download_folder.h): any bytes as such a name.
//
// Checks, against a reference that resolves the joined path's "." and ".." components one by
// one: a name that is accepted never resolves to a place outside the folder, and a name
// without NUL bytes and ".." components is accepted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "content/agent_state/download_folder.h"

using namespace orv::agent_state;
using namespace orv::file_inspectors;
using namespace orv::base;

namespace {

// Whether the components of name, resolved from the folder, ever climb above it.
bool ClimbsOut(const std::string& name) {
  long depth = 0;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos)
      end = name.size();
    const std::string part = name.substr(start, end - start);
    if (part == "..") {
      if (--depth < 0)
        return true;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return false;
}

bool HasDotDot(const std::string& name) {
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos)
      end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2)
      return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const bool accepted = StaysInside(UStringRef<UTF8>(data, data + size));
  if (accepted)
    fuzz::Check(!ClimbsOut(name), "an accepted name leaves the folder", fuzz::Printable(name));
  const bool plain = name.find('\0') == std::string::npos && !HasDotDot(name);
  fuzz::Check(accepted == plain, "acceptance is the plain form", fuzz::Printable(name));
  return 0;
}
