#pragma once

namespace orv::base {

// The main-thread guard: much of the agent's state (the client log, the options manager,
// the action manager, ...) may be touched only by the thread that runs the service loop.
//
//   RequireMainThread()   the first call records the calling thread as the main thread;
//                         every call from any other thread stops the process at once
//                         (abort), since such a call is a programming error
//   IsMainThread()        whether the calling thread is the recorded main thread; false
//                         before anything was recorded
//
// Threads: the start-up code makes the first RequireMainThread() call on the main thread
// before it starts any other thread. The record is published with release/acquire
// ordering, so later readers on any thread see it.
//
// Example:
//   int main() {
//     RequireMainThread();          // this thread is now the main thread
//     ...
//   }
//   void ClientLog::Write(...) { RequireMainThread(); ... }
//   if (IsMainThread()) FlushMainThreadState();

void RequireMainThread();
bool IsMainThread();

}  // namespace orv::base
