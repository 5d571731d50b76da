#include "foundation/base/threads/stop_request.h"

#include "foundation/base/errors/caught_exception.h"

namespace orv::base {

// The destructors are out of line so that their classes' virtual tables live here: every
// program that throws, catches or interrupts with these classes then links this file, and
// with it the registration below (a static library member nothing refers to is left out).
StopRequest::~StopRequest() = default;
Interruptor::~Interruptor() = default;

static const ExceptionCopierRegistration<StopRequest> registerStopRequestCopier;

}  // namespace orv::base
