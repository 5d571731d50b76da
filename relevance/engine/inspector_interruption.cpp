#include "relevance/engine/inspector_interruption.h"

#include "foundation/base/threads/stop_request.h"

namespace orv::relevance_engine {

using namespace orv::base;

bool IsInspectorInterruption() {
  try {
    throw;
  } catch (const InspectorInterruption&) {
    return true;
  } catch (const StopRequest&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace orv::relevance_engine
