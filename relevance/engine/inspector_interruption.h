#pragma once
// Interruptions of an evaluation, and how the nodes that catch errors tell them apart.
//
//   InspectorInterruption      the base of what an InspectorInterrupter's
//                              ThrowInterruptingEvent throws to end a long evaluation (the
//                              agent stopping, a control action waiting, a time-out)
//   IsInspectorInterruption()  inside a catch block: whether the exception being handled
//                              is an interruption
//
// Some nodes read an error as an answer: a whose condition that raises counts as false,
// the left operand of "|" that raises selects the right one. An interruption is never an
// answer of that kind: it must reach the code that started the evaluation, or a stop or
// time-out would be lost inside a filter and the evaluation would run on. Such nodes
// catch everything and rethrow when IsInspectorInterruption() is true.
//
// An interruption is an InspectorInterruption or a StopRequest (foundation/base/threads/
// stop_request.h, raised where the agent is stopping). An interrupter must throw one of
// them (or a class derived from one), or the filters will swallow its event.
//
// Example:
//   try {
//     passes = Condition();
//   } catch (...) {
//     if (IsInspectorInterruption())
//       throw;
//     passes = false;
//   }

#include "foundation/base/errors/debuggable_exception.h"

namespace orv::relevance_engine {

class InspectorInterruption : public base::DebuggableException {};

// Only inside a catch block.
bool IsInspectorInterruption();

}  // namespace orv::relevance_engine
