#include "foundation/base/threads/sigpipe_block.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace orv::base {

namespace {

std::atomic<int> sDelivered{0};

bool Blocked() {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, SIGPIPE) == 1;
}

bool Pending() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

// A write to a pipe whose reader has gone: SIGPIPE for the thread, EPIPE for the write.
int WriteToBrokenPipe() {
  int fds[2];
  if (::pipe(fds) != 0)
    return -1;
  ::close(fds[0]);
  const char c = 'x';
  const ssize_t n = ::write(fds[1], &c, 1);
  const int error = n < 0 ? errno : 0;
  ::close(fds[1]);
  return error;
}

TEST(DirectSigpipeBlock, WritesFailInsteadOfSignallingAlsoWhenNested) {
  struct sigaction counting = {};
  struct sigaction previous = {};
  counting.sa_handler = [](int) { ++sDelivered; };
  sigemptyset(&counting.sa_mask);
  ASSERT_EQ(sigaction(SIGPIPE, &counting, &previous), 0);
  sDelivered = 0;
  ASSERT_FALSE(Blocked());
  for (const int depth : {1, 2, 3}) {
    SCOPED_TRACE(depth);
    {
      DirectSigpipeBlock outer;
      {
        DirectSigpipeBlock middle;
        if (depth > 2) {
          DirectSigpipeBlock inner;
          EXPECT_EQ(WriteToBrokenPipe(), EPIPE);
        } else if (depth > 1) {
          EXPECT_EQ(WriteToBrokenPipe(), EPIPE);
        }
      }
      // An inner block that ends leaves SIGPIPE blocked for the outer one.
      EXPECT_TRUE(Blocked());
      if (depth == 1) {
        EXPECT_EQ(WriteToBrokenPipe(), EPIPE);
      }
      EXPECT_EQ(sDelivered.load(), 0);
    }
    // The outermost took the signal away and restored the mask.
    EXPECT_FALSE(Blocked());
    EXPECT_FALSE(Pending());
    EXPECT_EQ(sDelivered.load(), 0);
  }
  sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace

}  // namespace orv::base
