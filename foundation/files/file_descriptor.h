#pragma once
// FileDescriptor: owner of an open file descriptor, so that it is closed on every way out,
// thrown errors included. `fd` holds the number, -1 when it holds nothing; the destructor
// closes a number of 0 or above. release() hands the descriptor over (for a close whose
// result matters) and leaves -1. The co-process channel reads, writes and exchanges `fd`
// directly and closes a number (Close) before replacing it.
//
// Example:
//   FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC));
//   if (file.get() < 0) return false;
//   ... ::read(file.get(), ...) ...
//   if (::close(file.release()) != 0) ...;

#include <unistd.h>

namespace orv::files {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int number) : fd(number) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { Close(); }

  int get() const { return fd; }
  int release() {
    const int number = fd;
    fd = -1;
    return number;
  }
  // Closes a number of 0 or above and sets the field to -1.
  void Close() {
    if (fd >= 0)
      ::close(fd);
    fd = -1;
  }
  void Swap(FileDescriptor& other) {
    const int mine = fd;
    fd = other.fd;
    other.fd = mine;
  }

  int fd = -1;
};

}  // namespace orv::files
