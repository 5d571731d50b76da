#pragma once

namespace orv::base {
// Letting the hosting program pace long work.
//
// Code that runs for long inside an evaluation (a large folder walk, a long hash) calls
// Trickle() where the host may slow it down and YieldTimeSlice() where it may take the
// processor back. Both hand over to the routines of the calling thread's evaluation
// context (foundation/base/threads/engine_yield_hook.h); outside an evaluation, or under a context
// that does not provide them, they return at once. The agent's own code does not call them.
//
// Any thread may call them; the routines run on the calling thread.
//
//   for (const auto& entry : entries) {
//     Trickle();
//     Hash(entry);
//   }

void Trickle();
void YieldTimeSlice();

}  // namespace orv::base
