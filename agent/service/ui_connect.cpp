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

// The UI processes show no per-site status in this agent: they learn of sites through the
// site map's change counter (UpdateSite, LocationRelevant).
void UIConnect::MessageSiteStatus(const Site&, const SiteStatistics&) {}

URL UIConnect::GetTechSupportSite() {
  static const URL site(EncodingCast<UStringRef<UTF8>>(kTechSupportSite));
  return site;
}

AutoUString<UTF8> UIConnect::GetTechSupportReplyTo() {
  return MakeUString(EncodingCast<UStringRef<UTF8>>(kTechSupportReplyTo));
}

// No count of important messages is shown in this agent's UI.
void UIConnect::ResetImportantCount() {}
// The UI processes keep nothing per message file.
void UIConnect::MessageFileClosing(MessageFile&) {}

void UIConnect::RemoveAdviceIndices(std::int32_t first, std::int32_t second) {
  Require(NeighbourServices::The().actions.removeAdviceIndices, static_cast<std::uint32_t>(first),
          static_cast<std::uint32_t>(second));
}

// A new site is empty: the site map changes when its content comes (UpdateSite).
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

// No progress window in this agent: the gathering's progress reaches no one.
void UIConnect::ProgressDownloadMessage(const char*) {}
void UIConnect::ProgressSyncSite() {}                   // no progress window (see above)
void UIConnect::ProgressClearRange() {}                 // no progress window
void UIConnect::ProgressSetRangeOnce(std::uint64_t) {}  // no progress window

bool UIConnect::ProgressGetStopped() {
  return ControlManager::The().GetStopRequest();
}

// No progress window, so none is ever shown, even while a site is gathered.
bool UIConnect::ProgressActive() {
  return false;
}

// No progress window (see ProgressDownloadMessage).
void UIConnect::ProgressSetSiteMessage(const Site&, std::int32_t, std::int32_t) {}

void UIConnect::LocationRelevant(MessageLocation& location, bool relevant) {
  if (!location.Has(MessageFlag::userNotify))
    location.SetUserNotify(true);
  Require(NeighbourServices::The().actions.locationRelevant, location, relevant);
  SiteMapHolder::NoteChange();
}

// A read state is the UI's own doing: nothing to tell it back.
void UIConnect::LocationChanged(MessageLocation&) {}
// A site that loads changes no count the UI shows; its content changes do (UpdateSite).
void UIConnect::SiteDataChanged() {}

}  // namespace orv::service
