#include "programs/agent/background_evaluation.h"

#include <cstdlib>

#include "agent/service/neighbour_services.h"
#include "exchange/relay/registration_manager.h"
#include "foundation/files/file_location.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/options_manager.h"
#include "ui/agent/pelm_offer_manager.h"

using namespace orv::agent_ui;
using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::relay;
using namespace orv::service;

namespace orv::orvclient {

using namespace orv::base;
using namespace orv::files;

namespace {

UStringRef<UTF8> Ref(const std::string& text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  return UStringRef<UTF8>(p, p + text.size());
}

// The text before the last blank, and the number after it.
std::string BeforeLastBlank(const std::string& text, unsigned long long* number = nullptr) {
  const std::size_t blank = text.rfind(' ');
  if (blank == std::string::npos)
    return text;
  if (number != nullptr)
    *number = std::strtoull(text.c_str() + blank + 1, nullptr, 10);
  return text.substr(0, blank);
}

}  // namespace

void AgentBackgroundEvaluationServices::SiteLog(const registry::Site*, const std::string& line) {
  SiteClientLog(line);
}

// The detail texts are those the services' header gives for each event.
void AgentBackgroundEvaluationServices::Diagnostic(EvaluationEvent event,
                                                   const std::string& detail) {
  switch (event) {
    case EvaluationEvent::finishedSite:
      EMsg::EvaluationFinishedSite(Ref(detail));
      break;
    case EvaluationEvent::sideLinedFile:
      EMsg::EvaluationSideLinedFile(FileLocation(Ref(detail)));
      break;
    case EvaluationEvent::unSideLinedFile:
      EMsg::EvaluationUnSideLinedFile(FileLocation(Ref(detail)));
      break;
    case EvaluationEvent::resumeSkipSite:
      EMsg::EvaluationResumeSkipSite(Ref(detail));
      break;
    case EvaluationEvent::resumeNoSite:
      EMsg::EvaluationResumeNoSite();
      break;
    case EvaluationEvent::resumeSiteNotMarked:
      EMsg::EvaluationResumeSiteNotMarked(Ref(detail));
      break;
    case EvaluationEvent::resumeAtSite:
      EMsg::EvaluationResumeAtSite(Ref(detail));
      break;
    case EvaluationEvent::resumeSkipFile:
      EMsg::EvaluationResumeSkipFile(Ref(detail));
      break;
    case EvaluationEvent::resumeAtFile: {
      const std::string file = BeforeLastBlank(detail);
      EMsg::EvaluationResumeAtFile(Ref(file));
      break;
    }
    case EvaluationEvent::resumeNoFile:
      EMsg::EvaluationResumeNoFile();
      break;
    case EvaluationEvent::resumeAtOffset:
      EMsg::EvaluationResumeAtOffset(std::strtoull(detail.c_str(), nullptr, 10));
      break;
    case EvaluationEvent::fileTime: {
      // The line is its label and its text joined by a blank, as the log joins them.
      const std::size_t blank = detail.find(' ');
      if (blank != std::string::npos)
        EMsg::EvaluationFileTime(Ref(detail.substr(0, blank)), Ref(detail.substr(blank + 1)));
      break;
    }
    case EvaluationEvent::suspend: {
      // "{site} {path or (none)} {offset} {1 or 0}"; the site's name holds no blank.
      unsigned long long actionSite = 0, offset = 0;
      const std::string rest = BeforeLastBlank(BeforeLastBlank(detail, &actionSite), &offset);
      const std::size_t blank = rest.find(' ');
      const std::string site = rest.substr(0, blank);
      std::string path = blank == std::string::npos ? std::string() : rest.substr(blank + 1);
      if (path == "(none)")
        path.clear();
      EMsg::EvaluationSuspend(Ref(site), Ref(path), static_cast<unsigned>(offset), actionSite != 0);
      break;
    }
    case EvaluationEvent::resetResumeState:
      EMsg::ResetResumeState();
      break;
  }
}

unsigned AgentBackgroundEvaluationServices::LogDetail() const {
  return EMsg::GetLogDetail();
}

bool AgentBackgroundEvaluationServices::EnableSideLineOptimization() const {
  return OptionsManager::The().GetEnableSideLineOptimization();
}

void AgentBackgroundEvaluationServices::RelevanceResetFailed(const std::string& content) {
  OptionsManager::The().SetRelevanceResetFailed(Ref(content));
}

std::uint32_t AgentBackgroundEvaluationServices::ActionOfInterestIndex() const {
  std::uint32_t index = 0;
  return Require(NeighbourServices::The().actions.getActionOfInterestIndex, false, index)
             ? index
             : 0xFFFFFFFF;
}

bool AgentBackgroundEvaluationServices::IsExpired(const UStringRef<UTF8>& endTime, bool gmt) const {
  return RegistrationManager::The().IsExpired(endTime, gmt);
}

bool AgentBackgroundEvaluationServices::OffersVersion3() const {
  return PelmOfferManager::The().PelmV3();
}

unsigned long long AgentBackgroundEvaluationServices::ComputerId() const {
  return OptionsManager::The().ComputerId();
}

void AgentBackgroundEvaluationServices::BeginContentTimer(const char* label,
                                                          const MessageLocation& entry) {
  timers_.Begin(label, entry);
}

void AgentBackgroundEvaluationServices::BeginNumberedContentTimer(const char* label,
                                                                  const MessageLocation& entry,
                                                                  std::uint64_t number) {
  timers_.Begin(label, entry, number);
}

void AgentBackgroundEvaluationServices::EndContentTimer() {
  timers_.End();
}

}  // namespace orv::orvclient
