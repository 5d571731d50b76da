// The wrappers of DescriptorFault (testing/foundation/file_system_faults.h): the test
// program is linked with -Wl,--wrap=write -Wl,--wrap=pwrite -Wl,--wrap=close, so every write
// and close of its own code comes here first (each program that links this file needs all
// three, or __real_pwrite is left undefined).

#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "testing/foundation/file_system_faults.h"

extern "C" ssize_t __real_write(int fd, const void* buffer, size_t size);
extern "C" int __real_close(int fd);
extern "C" ssize_t __real_pwrite(int fd, const void* buffer, size_t size, off_t offset);

namespace {

struct Active {
  DescriptorFault::Call call;
  int error;
  std::string prefix;
  std::atomic<int> failed{0};
};

std::atomic<Active*> gActive{nullptr};

}  // namespace

DescriptorFault::DescriptorFault(Call call, int error, std::string pathPrefix) {
  gActive.store(new Active{call, error, std::move(pathPrefix)});
}

DescriptorFault::~DescriptorFault() {
  delete gActive.exchange(nullptr);
}

int DescriptorFault::Failed() const {
  Active* active = gActive.load();
  return active != nullptr ? active->failed.load() : 0;
}

bool DescriptorFault::Applies(Call call, int fd, int& error) {
  Active* active = gActive.load();
  if (active == nullptr || active->call != call ||
      PathOfDescriptor(fd).rfind(active->prefix, 0) != 0)
    return false;
  ++active->failed;
  error = active->error;
  return true;
}

extern "C" ssize_t __wrap_write(int fd, const void* buffer, size_t size) {
  int error = 0;
  if (DescriptorFault::Applies(DescriptorFault::Call::write, fd, error)) {
    errno = error;
    return -1;
  }
  return __real_write(fd, buffer, size);
}

extern "C" ssize_t __wrap_pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  int error = 0;
  if (DescriptorFault::Applies(DescriptorFault::Call::write, fd, error)) {
    errno = error;
    return -1;
  }
  return __real_pwrite(fd, buffer, size, offset);
}

extern "C" int __wrap_close(int fd) {
  int error = 0;
  // Asked before the close, while the descriptor still names the file.
  const bool fails = DescriptorFault::Applies(DescriptorFault::Call::close, fd, error);
  const int result = __real_close(fd);
  if (fails && result == 0) {
    errno = error;
    return -1;
  }
  return result;
}
