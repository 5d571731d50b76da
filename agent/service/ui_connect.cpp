#include "agent/service/ui_connect.h"

#include "runtime/control/control_manager.h"
#include "agent/service/neighbour_services.h"
#include "content/evaluation/message_location.h"
#include "trust/registry/site.h"
#include "trust/registry/site_map_holder.h"

using namespace orv::control;
using namespace orv::evaluation;

namespace orv::service {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

namespace {

// Nothing in this agent asks for the support site or address; both are empty.
constexpr char kTechSupportSite[] = "";
constexpr char kTechSupportReplyTo[] = "";

}  // namespace

void UIConnect::MessageSiteStatus(const Site&, const SiteStatistics&) {}

URL UIConnect::GetTechSupportSite() {
  static const URL site(EncodingCast<UStringRef<UTF8>>(kTechSupportSite));
  return site;
}

AutoUString<UTF8> UIConnect::GetTechSupportReplyTo() {
  return MakeUString(EncodingCast<UStringRef<UTF8>>(kTechSupportReplyTo));
}

void UIConnect::ResetImportantCount() {}
void UIConnect::MessageFileClosing(MessageFile&) {}

void UIConnect::RemoveAdviceIndices(std::int32_t first, std::int32_t second) {
  Require(NeighbourServices::The().actions.removeAdviceIndices, static_cast<std::uint32_t>(first),
          static_cast<std::uint32_t>(second));
}

void UIConnect::NewSite(Site&) {}

void UIConnect::UpdateSite(Site&) {
  SiteMapHolder::NoteChange();
}

std::uint32_t UIConnect::GetSiteCount() {
  std::uint32_t count = 0;
  for (Site* s = Site::First(); s != nullptr; s = s->Next())
    ++count;
  return count;
}

Site* UIConnect::GetSite(std::uint32_t position) {
  Site* s = Site::First();
  for (std::uint32_t i = 0; s != nullptr && i < position; ++i)
    s = s->Next();
  return s;
}

void UIConnect::ProgressDownloadMessage(const char*) {}
void UIConnect::ProgressSyncSite() {}
void UIConnect::ProgressClearRange() {}
void UIConnect::ProgressSetRangeOnce(std::uint64_t) {}

bool UIConnect::ProgressGetStopped() {
  return ControlManager::The().GetStopRequest();
}

bool UIConnect::ProgressActive() {
  return false;
}

void UIConnect::ProgressSetSiteMessage(const Site&, std::int32_t, std::int32_t) {}

void UIConnect::LocationRelevant(MessageLocation& location, bool relevant) {
  if (!location.Has(MessageFlag::userNotify))
    location.SetUserNotify(true);
  Require(NeighbourServices::The().actions.locationRelevant, location, relevant);
  SiteMapHolder::NoteChange();
}

void UIConnect::LocationChanged(MessageLocation&) {}
void UIConnect::SiteDataChanged() {}

}  // namespace orv::service
