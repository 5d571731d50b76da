#pragma once

// Keeps SIGPIPE away from the calling thread while the TLS library writes to a socket whose
// peer may have gone (the library writes with plain write(), which raises it). A SIGPIPE
// raised meanwhile is taken from the thread's pending set before the mask is restored, so
// it never reaches the process's handler. Scoped; one thread.

#include <signal.h>

#include <ctime>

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
