#pragma once

// Stopwatch: elapsed time on the monotonic clock, wherever the agent meters its work
// (evaluation phases and cycles, power save, the engine's CPU budget, uploads, reports,
// downloads). The agent uses the base library's Stopwatch (base/time/clock.h) as it is:
//
//   Start()        starts a run; a Start while running begins a new run, dropping the time
//                  since the previous Start
//   Stop()         adds the run's time to the accumulated time and stops
//   Reset()        zeroes the accumulated time and stops
//   ElapsedTime()  the accumulated time, plus the current run while running
//
// Reading CLOCK_MONOTONIC makes it immune to changes of the wall clock. No locks: a
// stopwatch is used by one thread.
//
// Example:
//   Stopwatch cycle;
//   cycle.Start();
//   EvaluateSlice();
//   cycle.Stop();
//   TimeInterval spent = cycle.ElapsedTime();

#include "base/time/clock.h"
