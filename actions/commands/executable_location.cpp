#include "actions/commands/executable_location.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "foundation/files/storage_path.h"

namespace orv::commands {

using namespace orv::base;
using namespace orv::files;

namespace {

// The setup image mounts the installed tree below this folder.
constexpr char kSetupImageRoot[] = "/tmp/tcloop/orvSetup/mnt/sda1";
const char* const kInstalledPrograms[] = {"/opt/ORVClient/bin/ORVClient",
                                          "/opt/ORVClient/bin/vantel"};

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/')
    return path;
  char folder[1024];
  if (::getcwd(folder, sizeof folder) == nullptr)
    return path;
  return std::string(folder) + "/" + path;
}

std::string Resolved(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr)
    return path;
  std::string resolved(real);
  ::free(real);
  return resolved;
}

std::string Installed(const std::string& path) {
  for (const char* program : kInstalledPrograms)
    if (path == std::string(kSetupImageRoot) + program)
      return program;
  return path;
}

}  // namespace

FileLocation ExecutableLocation(int argc, const char* const* argv) {
  if (argc < 1 || argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0')
    return FileLocation();
  const std::string path = Installed(Resolved(Absolute(argv[0])));
  // The bytes as the system gave them: a name that is not UTF-8 stays the same file.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(path.data());
  FileLocation location{UStringRef<Binary8Bit>(p, p + path.size())};
  StoragePath::SetExecutableLocation(location);
  return location;
}

const FileLocation& ExecutableLocation() {
  return StoragePath::GetExecutableLocation();
}

}  // namespace orv::commands
