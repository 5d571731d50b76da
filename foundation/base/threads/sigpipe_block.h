#pragma once

// Keeps SIGPIPE away from the calling thread while it writes to a pipe or socket whose peer
// may have gone with plain write() (the TLS library does so on its sockets; the UI pipes'
// frames are written so), so that the write fails with EPIPE instead of ending the process.
// A SIGPIPE raised meanwhile is taken from the thread's pending set before the mask is
// restored, so it never reaches the process's handler. Scoped; one thread. Blocks nest: one
// made while another is alive on the same thread costs nothing, and the outermost drains
// and restores when it ends (a loop of many short writes holds one around them all).

#include <pthread.h>
#include <signal.h>

#include <ctime>

namespace orv::base {

class DirectSigpipeBlock {
 public:
  DirectSigpipeBlock() {
    if (Depth()++ > 0)
      return;
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous_);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~DirectSigpipeBlock() {
    if (--Depth() > 0)
      return;
    if (!wasPending_) {
      sigset_t pipeOnly;
      sigemptyset(&pipeOnly);
      sigaddset(&pipeOnly, SIGPIPE);
      const timespec none{0, 0};
      while (sigtimedwait(&pipeOnly, nullptr, &none) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  DirectSigpipeBlock(const DirectSigpipeBlock&) = delete;
  DirectSigpipeBlock& operator=(const DirectSigpipeBlock&) = delete;

 private:
  // Blocks alive on this thread.
  static int& Depth() {
    thread_local int depth = 0;
    return depth;
  }

  sigset_t previous_;
  bool wasPending_ = false;
};

}  // namespace orv::base
