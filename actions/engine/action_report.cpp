#include "actions/engine/action_report.h"

#include <memory>

#include "actions/engine/action_inspector_data.h"
#include "actions/engine/action_manager.h"
#include "foundation/base/text/ustring.h"
#include "ui/agent/ui_data.h"
#include "ui/agent/ui_interface.h"

namespace orv::action_engine {

using namespace orv::base;
using namespace orv::agent_ui;

void AgentReportActionEngine::UpdatePerActionInstantiationState(
    std::uint64_t actionId, std::uint16_t runCounter, std::uint16_t tryCounter, Instant now,
    std::uint16_t currentLine, const std::string& resultText) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(resultText.data());
  engine_.UpdatePerActionInstantiationState(actionId, runCounter, tryCounter, now, currentLine,
                                            UStringRef<UTF8>(p, p + resultText.size()));
}

void AgentReportActionEngine::SendActionProgress(std::uint64_t actionId, std::uint32_t run,
                                                 const std::string& resultText, bool offer) {
  auto p = std::make_unique<UIActionProgressData>();
  p->actionId = actionId;
  // The record carries the run in 16 bits, like the counters it comes from.
  p->tryCount = static_cast<std::uint16_t>(run);
  p->statusText = resultText;
  // No download figures: bytesDownloaded and bytesToDownload stay 0.
  p->offer = offer;
  WriteToIOMan(std::move(p));
}

bool AgentReportActionEngine::StateHeldBack() {
  return TakeStateHeldBack();
}

void AgentReportActionEngine::AnswerAsLastLook(bool on) {
  engine_.AnswerReportReadsAsLastLook(on);
}

}  // namespace orv::action_engine
