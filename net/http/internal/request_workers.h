#pragma once

// The threads the threaded client's exchanges run on. Each exchange still has a worker of
// its own for as long as it runs; a worker whose exchange has ended waits a little for the
// next one before it ends, so that a batch of exchanges in a row (a site's files, fetched
// one after another) does not start and end a thread for each.
//
// A worker left behind by its caller (a hung exchange) is busy until its exchange ends, so
// no other exchange is given to it before; it then waits like any other. At most
// kIdleRequestWorkers wait at a time; a worker that finds that many waiting ends at once.
//
// Threads: RunOnRequestWorker may be called on any thread. A child of fork starts with no
// worker waiting.

#include <cstddef>

namespace orv::http {

constexpr std::size_t kIdleRequestWorkers = 4;
// How long a worker waits for the next exchange before it ends.
constexpr unsigned kIdleRequestWorkerMilliseconds = 2000;

// Runs work(argument) on a waiting worker, or on a new one when none waits. An exception
// that escapes the work is dropped. False, with nothing run, when no thread could be
// started.
bool RunOnRequestWorker(void (*work)(void*), void* argument);

// Ends the workers that wait now: the next exchange starts a thread of its own, which takes
// over what the calling thread has then (a mount namespace of its own, say), as a waiting
// worker started before would not.
void LetWaitingRequestWorkersGo();

// The number of threads started for exchanges so far, for tests that tell a worker taken
// again from one started anew.
std::size_t RequestWorkersStarted();

}  // namespace orv::http
