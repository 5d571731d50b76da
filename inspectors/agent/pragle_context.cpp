#include "inspectors/agent/pragle_context.h"

namespace orv::agent_inspectors {

InspectorPragleContext::~InspectorPragleContext() = default;

}  // namespace orv::agent_inspectors
