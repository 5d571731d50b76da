#pragma once
// FileDescriptor: owner of an open file descriptor, so that it is closed on every way out,
// thrown errors included. -1 holds nothing. release() hands the descriptor over (for a close
// whose result matters) and leaves -1.
//
// Example:
//   FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC));
//   if (file.get() < 0) return false;
//   ... ::read(file.get(), ...) ...
//   if (::close(file.release()) != 0) ...;

#include <unistd.h>

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }

  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};
