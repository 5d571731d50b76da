#pragma once
// Stopping long operations at safe points.
//
// A long operation (relay selection, download planning) is handed an
// Interruptor and calls ThrowOnStopRequest() where it may stop. The base
// interruptor never stops; the agent's interruptors ask its control object
// whether a stop was requested and then raise StopRequest, which unwinds the
// operation. ThrowOnStopRequest runs on the thread of the interrupted
// operation.
//
//   void Plan(const Interruptor& interrupt) {
//     for (auto& step : steps) {
//       interrupt.ThrowOnStopRequest();
//       step.Run();
//     }
//   }

#include "foundation/base/errors/debuggable_exception.h"

namespace orv::base {

// A stop of the agent interrupted an operation. Its text is its class name.
// Its copier is registered at static initialisation (stop_request.cpp), so a
// StopRequest caught on one thread can be copied (CopyCurrentException) and
// thrown again on another as a StopRequest.
class StopRequest : public DebuggableException {
 public:
  StopRequest() = default;
  StopRequest(const StopRequest&) = default;
  StopRequest& operator=(const StopRequest&) = default;
  ~StopRequest() override;
};

class Interruptor {
 public:
  Interruptor() = default;
  virtual ~Interruptor();
  // Raises StopRequest when the operation must stop; the base never does.
  virtual void ThrowOnStopRequest() const {}
};

}  // namespace orv::base
