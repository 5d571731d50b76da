/*
 * Passes both pacing calls to a routine of the calling thread's context, which a lookup held in
 * one process-wide atomic finds. Each missing link, from the lookup to the routine, ends the call
 * quietly.
 */
#include "foundation/base/threads/yield.h"

#include <atomic>

#include "foundation/base/seams/seams.h"
#include "foundation/base/threads/engine_yield_hook.h"

namespace orv::base {

namespace {

std::atomic<InspectorYieldLookup> gLookup{nullptr};

// The routine chosen by `which` of the calling thread's context, with that context.
void CallContextRoutine(InspectorYieldContext::Routine InspectorYieldContext::*which) {
  // Loaded once into a local, so a lookup cleared by another thread cannot become null between the
  // check and the call.
  InspectorYieldLookup lookup = gLookup.load(std::memory_order_acquire);
  if (lookup == nullptr)
    return;
  InspectorYieldTarget target = lookup();
  if (target.yield == nullptr)
    return;
  InspectorYieldContext::Routine routine = target.yield->*which;
  if (routine != nullptr)
    routine(target.context);
}

}  // namespace

void SetInspectorYieldLookup(InspectorYieldLookup lookup) {
  gLookup.store(lookup, std::memory_order_release);
  seams::MarkInstalled(seams::Seam::InspectorYieldLookup, lookup != nullptr);
}

void Trickle() {
  CallContextRoutine(&InspectorYieldContext::trickleRoutine);
}

void YieldTimeSlice() {
  CallContextRoutine(&InspectorYieldContext::yieldRoutine);
}

}  // namespace orv::base
