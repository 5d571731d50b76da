// The wrappers of RemovalFault (testing/foundation/file_system_faults.h): the test program is
// linked with -Wl,--wrap=unlink -Wl,--wrap=unlinkat -Wl,--wrap=rmdir, so every removal of its
// own code, the libraries it links statically included, comes here first.

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <string>

#include "testing/foundation/file_system_faults.h"

extern "C" int __real_unlink(const char* path);
extern "C" int __real_unlinkat(int folder, const char* name, int flags);
extern "C" int __real_rmdir(const char* path);

namespace {

struct Active {
  int error;
  std::string path;
  std::atomic<int> failed{0};
};

std::atomic<Active*> gActive{nullptr};

// The path of name as the call names it: relative ones from the folder's descriptor (or the
// working folder).
std::string PathOf(int folder, const char* name) {
  if (name[0] == '/')
    return name;
  if (folder != AT_FDCWD)
    return PathOfDescriptor(folder) + "/" + name;
  char here[PATH_MAX];
  return std::string(::getcwd(here, sizeof here) != nullptr ? here : "") + "/" + name;
}

}  // namespace

RemovalFault::RemovalFault(int error, std::string path) {
  gActive.store(new Active{error, std::move(path)});
}

RemovalFault::~RemovalFault() {
  delete gActive.exchange(nullptr);
}

int RemovalFault::Failed() const {
  Active* active = gActive.load();
  return active != nullptr ? active->failed.load() : 0;
}

bool RemovalFault::Applies(const std::string& path, int& error) {
  Active* active = gActive.load();
  if (active == nullptr || path != active->path)
    return false;
  ++active->failed;
  error = active->error;
  return true;
}

extern "C" int __wrap_unlink(const char* path) {
  int error = 0;
  if (RemovalFault::Applies(PathOf(AT_FDCWD, path), error)) {
    errno = error;
    return -1;
  }
  return __real_unlink(path);
}

extern "C" int __wrap_unlinkat(int folder, const char* name, int flags) {
  int error = 0;
  if (RemovalFault::Applies(PathOf(folder, name), error)) {
    errno = error;
    return -1;
  }
  return __real_unlinkat(folder, name, flags);
}

extern "C" int __wrap_rmdir(const char* path) {
  int error = 0;
  if (RemovalFault::Applies(PathOf(AT_FDCWD, path), error)) {
    errno = error;
    return -1;
  }
  return __real_rmdir(path);
}
