#include "actions/engine/action_report.h"

#include "actions/engine/action_manager.h"
#include "foundation/base/text/ustring.h"

namespace orv::action_engine {

using namespace orv::base;

void AgentReportActionEngine::UpdatePerActionInstantiationState(
    std::uint64_t actionId, std::uint16_t runCounter, std::uint16_t tryCounter, Instant now,
    std::uint16_t currentLine, const std::string& resultText) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(resultText.data());
  engine_.UpdatePerActionInstantiationState(actionId, runCounter, tryCounter, now, currentLine,
                                            UStringRef<UTF8>(p, p + resultText.size()));
}

}  // namespace orv::action_engine
