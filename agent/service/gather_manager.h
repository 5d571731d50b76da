#pragma once
// GatherManager: decides when each subscribed site is brought up to date from the relay and
// in which order, and hands each due site to the gatherer (Gather::SyncSite,
// exchange/gather/gather.h). It owns the decisions around the transfer:
//   - whether a pass may run: "GatherManualOnly", the daily user period
//     ("GatherOnlyDuringUserPeriod", "GatherUserPeriodStart"/"End"), at most one unforced
//     check a minute, postponed while quarantine mode is toggled or a client reset waits;
//   - the per-site schedule (publisher, custom, manual or disabled) with back-off after
//     failures (1, 5, 30 minutes), and the skip count multiplying the period;
//   - the order: the master action site and the mailbox site before every other site;
//   - the forced passes (action site, operator sites, every site, one site, sites named by
//     a gather-by-hash command, sites whose relevance changed), which gather marked sites;
//   - what follows each synchronisation (state update, deletion of a corrupted site,
//     saving) and its two log lines;
//   - a failure on a full disk (its site's file system with less than kFullBelow free once
//     the failure was handled): the gathers are tried again at once when that file system
//     has kFullBelow more room (RoomReturned), not at the back-off's next try;
//   - once a pass that synchronized a site ends, the memory the synchronization freed goes
//     back to the system (a diagnostic line gives the resident set before and after).
//
// Forced passes ignore the switches and the one-minute pacing but a site must still be due;
// marking a site (Site::MarkForAutomaticGather) is what makes it due.
//
// Threads: main thread only, no locks. A pass blocks the main thread while it gathers; it
// ends before the next site on a stop request.
//
// Example:
//   GatherManager& gm = GatherManager::The();
//   gm.AutomaticGather(false, auth, ClientBusyTracker::The());   // the service loop's step
//   bool action = false, other = false, current = false;
//   gm.GatherMatchingSites(action, other, current, version, false, crc, auth, busy);

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"

namespace orv::http {
class AuthenticationHandler;
}  // namespace orv::http
namespace orv::registry {
class Site;
}  // namespace orv::registry
namespace orv::http {
class TransportStatus;
}  // namespace orv::http
namespace orv::files {
class URL;
}  // namespace orv::files

namespace orv::service {

class BusyTracker;

class GatherManager {
 public:
  static GatherManager& The();

  // One pass over the sites; true when a site was deleted for corrupted data.
  bool AutomaticGather(bool forced, http::AuthenticationHandler& auth, BusyTracker& busy);
  // Mark, then run a forced pass.
  void GatherAction(http::AuthenticationHandler& auth, BusyTracker& busy);
  void GatherOpSites(http::AuthenticationHandler& auth, BusyTracker& busy);
  void GatherAll(http::AuthenticationHandler& auth, BusyTracker& busy);
  bool GatherSite(registry::Site& site, http::AuthenticationHandler& auth, BusyTracker& busy);
  // Marks the mailbox site when there is one; no pass.
  void MarkMailboxToGather();

  // Gather-by-hash: every site whose URL has the checksum urlChecksum and whose version
  // (plain, or the checksum of the multi-part version for isMV) differs from version gets
  // the requested version and is marked; then one forced pass. True when some site was
  // marked.
  bool GatherMatchingSites(bool& actionSiteMarked, bool& otherSiteMarked, bool& alreadyCurrent,
                           std::uint32_t version, bool isMV, std::uint32_t urlChecksum,
                           http::AuthenticationHandler& auth, BusyTracker& busy);
  // The preview of the same command for the first matching site; nothing is marked.
  bool WouldGatherMatchingSites(bool& alreadyCurrent, base::CopiedUString<base::UTF8>& siteName,
                                base::CopiedUString<base::UTF8>& versionText, std::uint32_t version,
                                bool isMV, std::uint32_t urlChecksum);
  // Marks every site whose relevance to this machine changed; true when one was marked.
  bool CheckSiteRelevanceChanges(http::AuthenticationHandler& auth);
  // The next pass skips the one-minute pacing and every site may retry at once.
  void TriggerNonTimerRetry();
  // What a file system holds at most, free, when a failure on it counts as one of a full disk;
  // and the room it must gain for the gathers to be tried again.
  static constexpr std::uint64_t kFullBelow = 1024 * 1024;
  // Whether a synchronization failed on a full disk since the last TriggerNonTimerRetry and
  // its file system now has kFullBelow more room than after the failure, and at least the
  // room an archive refused for want of it needed (a statvfs at each call while one waits):
  // the caller then triggers the retry. The settings kept in memory
  // tell the return of space only when a write of them failed after the gather did.
  bool RoomReturned();
  // The same question, the wait for room kept.
  bool RoomIsBack() const;
  // Asked at each slice of the sleeps that pace the agent, so that the retry is not held back
  // by the idle pace's long sleeps: true once for each return of room, so that the room ends
  // the sleep it interrupts and no other until the service loop takes it; a loop that sleeps
  // within one pass of the service loop keeps its later pauses.
  bool RoomEndsSleep();
  // Creates the mailbox site from the action masthead when the registration allows it and
  // there is none yet, and asks the service loop to gather it.
  void CreateMailbox();

  // Whether a pass may run now (forced passes skip the switches and the pacing).
  bool TimeToCheckForAutomaticGather(bool forced, base::Instant now);

  // The version a command asked the site to reach (plain, or the checksum of the
  // multi-part version with isMV); kept in memory until the site's fourth failure in a row
  // or its deletion.
  void SetRequestedVersion(const registry::Site& site, std::uint32_t version, bool isMV);
  bool GetRequestedVersion(const registry::Site& site, std::uint32_t& version, bool& isMV) const;
  void ClearRequestedVersion(const registry::Site& site);

  // Starts the count of passes skipped for the user interface over (the UI skip counters).
  void ResetChildUISkip();

  // Test seams: the clock of the pass decisions (Instant::Now when empty) and the pacing
  // state.
  void SetClockForTesting(base::Instant (*clock)()) { clock_ = clock; }
  // The free bytes of a location's file system (files::CalculateFreeSpace when empty).
  void SetRoomForTesting(std::uint64_t (*room)(const files::FileLocation&)) { room_ = room; }
  void ResetForTesting();
  bool NonTimerRetry() const { return nonTimerRetry_; }

 private:
  GatherManager() = default;
  base::Instant Now() const;
  std::uint64_t Room(const files::FileLocation& location) const;

  struct RequestedVersion {
    std::uint32_t version = 0;
    bool isMV = false;
  };

  // Its file system's free bytes read once a synchronization failed and again once its
  // save was tried: kept when below kFullBelow or below what the failed step wanted (an
  // archive refused for want of room: `wanted`), the least of several.
  void NoteRoomAfterFailure(const registry::Site& site, std::uint64_t wanted);

  struct FullDisk {
    files::FileLocation folder;
    // The free bytes then, and what a retry waits for beyond kFullBelow more.
    std::uint64_t room = 0;
    std::uint64_t wanted = 0;
  };

  bool nonTimerRetry_ = false;
  // The folder of the site that failed on a full disk, and its room.
  std::optional<FullDisk> fullAtFailure_;
  // The return of room for fullAtFailure_ already ended a sleep.
  bool sleepEnded_ = false;
  base::Instant (*clock_)() = nullptr;
  std::uint64_t (*room_)(const files::FileLocation&) = nullptr;
  std::map<std::string, RequestedVersion> requested_;  // by site name
};

// The client-log and diagnostic lines of one synchronisation: "FAILED to Synchronize - ..."
// or "Successful Synchronization with site '{name}' (version {v}) - '{url}'". A site whose
// decoded locator is not ASCII is shown by its stored (encoded) locator, so that the line is
// still written. Never raises for a site's texts.
void LogSiteSynchronization(const registry::Site& site, const http::TransportStatus& status,
                            const files::URL& gatherUrl, const http::AuthenticationHandler& auth);

// Installs GatherManager::CreateMailbox as ControlManager's createMailbox hook and
// GatherManager::RoomEndsSleep as its gatherRoomReturned hook (start-up).
void InstallGatherCallbacks();

// What commands carry to name a site and its version: the checksum of the site's URL, and
// the checksum of its multi-part version without its trailing zero parts ("MV" commands).
std::uint32_t SiteUrlChecksum(const registry::Site& site);
std::uint32_t ManyVersionChecksum(const registry::Site& site);

}  // namespace orv::service
