#pragma once
// What the code under test writes to a standard stream (STDOUT_FILENO, STDERR_FILENO) from
// construction until Text(), through a pipe that a thread of its own reads: nothing is
// written to a file anywhere (GoogleTest's own capture makes one in /tmp), and a test of a
// full disk can capture too. A child that inherits the stream keeps the pipe open: Text()
// waits for it to end.
//
//   CapturedStream err(STDERR_FILENO);
//   EXPECT_FALSE(IsOnlyInstance());
//   EXPECT_EQ(err.Text(), "ORVClient is already running.\n");

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

class CapturedStream {
 public:
  explicit CapturedStream(int fd) : fd_(fd) {
    int pipe[2];
    std::fflush(nullptr);
    if (::pipe2(pipe, O_CLOEXEC) != 0)
      throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    saved_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (saved_ < 0 || ::dup2(pipe[1], fd) < 0) {
      const int error = errno;
      ::close(pipe[0]);
      ::close(pipe[1]);
      if (saved_ >= 0)
        ::close(saved_);
      saved_ = -1;
      throw std::runtime_error(std::string("capturing a stream: ") + std::strerror(error));
    }
    ::close(pipe[1]);
    readEnd_ = pipe[0];
    reader_ = std::thread([this] {
      char buffer[4096];
      for (;;) {
        const ssize_t n = ::read(readEnd_, buffer, sizeof buffer);
        if (n > 0)
          text_.append(buffer, std::size_t(n));
        else if (n == 0 || errno != EINTR)
          return;
      }
    });
  }
  // Puts the stream back where Text() did not.
  ~CapturedStream() {
    if (saved_ >= 0)
      Text();
  }
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;

  // Puts the stream back and returns all that was written to it.
  std::string Text() {
    if (saved_ < 0)
      return text_;
    std::fflush(nullptr);
    ::dup2(saved_, fd_);  // the pipe's last writing end closes: the reader sees its end
    ::close(saved_);
    saved_ = -1;
    reader_.join();
    ::close(readEnd_);
    readEnd_ = -1;
    return text_;
  }

 private:
  int fd_;
  int saved_ = -1;
  int readEnd_ = -1;
  std::thread reader_;
  std::string text_;
};
