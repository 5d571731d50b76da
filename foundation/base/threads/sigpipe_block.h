#pragma once

// Keeps SIGPIPE away from the calling thread while it writes to a pipe or socket whose peer
// may have gone with plain write() (the TLS library does so on its sockets; the UI pipes'
// frames are written so), so that the write fails with EPIPE instead of ending the process.
// A SIGPIPE raised meanwhile is taken from the thread's pending set before the mask is
// restored, so it never reaches the process's handler. Scoped; one thread.

#include <pthread.h>
#include <signal.h>

#include <ctime>

namespace orv::base {

class DirectSigpipeBlock {
 public:
  DirectSigpipeBlock() {
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous_);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~DirectSigpipeBlock() {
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
  sigset_t previous_;
  bool wasPending_ = false;
};

}  // namespace orv::base
