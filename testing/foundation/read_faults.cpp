// The wrappers of ReadFault (testing/foundation/file_system_faults.h): the test program is
// linked with -Wl,--wrap=read -Wl,--wrap=pread -Wl,--wrap=getline, so every read of its own
// code, the libraries it links statically included, comes here first.

#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "testing/foundation/file_system_faults.h"

extern "C" ssize_t __real_read(int fd, void* buffer, size_t size);
extern "C" ssize_t __real_pread(int fd, void* buffer, size_t size, off_t at);
extern "C" ssize_t __real_getline(char** line, size_t* capacity, FILE* stream);

namespace {

struct Active {
  int nth;
  int error;
  std::string prefix;
  std::atomic<int> reads{0};
};

std::atomic<Active*> gActive{nullptr};

// The stream's error indicator, as a failed read of its own sets it (glibc's FILE keeps it
// among its public flags).
constexpr int kStreamErrorSeen = 0x20;

}  // namespace

ReadFault::ReadFault(int nth, int error, std::string pathPrefix) : nth_(nth) {
  gActive.store(new Active{nth, error, std::move(pathPrefix)});
}

ReadFault::~ReadFault() {
  delete gActive.exchange(nullptr);
}

int ReadFault::Reads() const {
  Active* active = gActive.load();
  return active != nullptr ? active->reads.load() : 0;
}

bool ReadFault::Applies(int fd, int& error) {
  Active* active = gActive.load();
  if (active == nullptr || PathOfDescriptor(fd).rfind(active->prefix, 0) != 0)
    return false;
  if (++active->reads != active->nth)
    return false;
  error = active->error;
  return true;
}

extern "C" ssize_t __wrap_read(int fd, void* buffer, size_t size) {
  int error = 0;
  if (ReadFault::Applies(fd, error)) {
    errno = error;
    return -1;
  }
  return __real_read(fd, buffer, size);
}

extern "C" ssize_t __wrap_pread(int fd, void* buffer, size_t size, off_t at) {
  int error = 0;
  if (ReadFault::Applies(fd, error)) {
    errno = error;
    return -1;
  }
  return __real_pread(fd, buffer, size, at);
}

extern "C" ssize_t __wrap_getline(char** line, size_t* capacity, FILE* stream) {
  int error = 0;
  if (ReadFault::Applies(fileno(stream), error)) {
    stream->_flags |= kStreamErrorSeen;
    errno = error;
    return -1;
  }
  return __real_getline(line, capacity, stream);
}
