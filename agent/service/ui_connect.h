#pragma once

// UIConnect: the notification hooks through which site loading, gathering, the message
// files and the action engine tell a local user interface what happens. This agent talks
// to its users through its UI channel instead, so most hooks do nothing; the few that act
// forward to the action engine, count changes of the site data (the site registry's change
// counter, SiteMapHolder::GetInstance) or answer questions about the sites and the stop
// state. Main thread only; no locks.

#include <cstdint>

#include "foundation/base/text/ustring.h"
#include "foundation/files/url.h"

namespace orv::evaluation {
class MessageLocation;
}  // namespace orv::evaluation
namespace orv::registry {
class MessageFile;
class Site;
struct SiteStatistics;
}  // namespace orv::registry

namespace orv::service {

class UIConnect {
 public:
  UIConnect() = delete;

  static void MessageSiteStatus(const registry::Site& site,
                                const registry::SiteStatistics& statistics);
  // The default support-site URL (prepared once, on first use).
  static files::URL GetTechSupportSite();
  static base::AutoUString<base::UTF8> GetTechSupportReplyTo();
  static void ResetImportantCount();
  static void MessageFileClosing(registry::MessageFile& file);
  // To the action engine, unchanged.
  static void RemoveAdviceIndices(std::int32_t first, std::int32_t second);
  static void NewSite(registry::Site& site);
  // One more in the site registry's change counter.
  static void UpdateSite(registry::Site& site);
  // The sites of the process-wide site list, from its head.
  static std::uint32_t GetSiteCount();
  // Null past the end.
  static registry::Site* GetSite(std::uint32_t position);
  static void ProgressDownloadMessage(const char* message);
  static void ProgressSyncSite();
  static void ProgressClearRange();
  static void ProgressSetRangeOnce(std::uint64_t range);
  // True when a stop of the agent has been requested.
  static bool ProgressGetStopped();
  // Always false.
  static bool ProgressActive();
  static void ProgressSetSiteMessage(const registry::Site& site, std::int32_t first,
                                     std::int32_t second);
  // Marks the location for user notification (when not yet), tells the action engine and
  // counts a change of the site data.
  static void LocationRelevant(evaluation::MessageLocation& location, bool relevant);
  static void LocationChanged(evaluation::MessageLocation& location);
  static void SiteDataChanged();
};

}  // namespace orv::service
