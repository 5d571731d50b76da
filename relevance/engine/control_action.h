#pragma once
// The interruptions that carry a code, raised to unwind an evaluation so that the thread
// that started it can serve something first:
//
//   DeferredAction   an interruption with a code (unsigned 32-bit)
//   ControlAction    code 10: the agent's main thread must serve a stop, a command or the
//                    user interface; the query tools raise it when their stop descriptor
//                    is ready
//
// Both are InspectorInterruption (relevance/engine/inspector_interruption.h), so the nodes
// that read errors as answers pass them on. Their text is their class name. Thrown by
// value, caught by reference; any thread.
//
// Example:
//   if (StopAsked()) throw ControlAction();
//   catch (const DeferredAction& a) { if (a.Code() == ControlAction::kCode) Serve(); }

#include <cstdint>

#include "relevance/engine/inspector_interruption.h"

namespace orv::relevance_engine {

class DeferredAction : public InspectorInterruption {
 public:
  explicit DeferredAction(std::uint32_t code) : code_(code) {}
  std::uint32_t Code() const { return code_; }

 private:
  std::uint32_t code_;
};

class ControlAction : public DeferredAction {
 public:
  static constexpr std::uint32_t kCode = 10;
  ControlAction() : DeferredAction(kCode) {}
};

}  // namespace orv::relevance_engine
