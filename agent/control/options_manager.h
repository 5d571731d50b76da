#pragma once

// OptionsManager: the agent's one front end to its settings and its own persistent state.

#include <set>

#include "base/text/ustring.h"
#include "base/time/instant.h"
#include "files/url.h"
#include "inspectors/agent_state/inspector_system_data.h"

class Site;

class OptionsManager {
 public:
  static OptionsManager& The();

  // ---- cached controls, locations, listen port --------------------------------------------

  // ---- persistent agent state (global options) ---------------------------------------------

  // ---- relay URLs and relay lists -----------------------------------------------------------

  // ---- action lock, site allow-list, quarantine ---------------------------------------------
  // Action lock. The lock end is an Instant with two reserved values: 0 locked with no end,
  // 1 unlocked; any other value is the moment the lock ends. It is kept in the dated client
  // setting "__LockState" ("true", "false" or the end as a time text with a zero offset).
  // The controller and the excluded sites live in memory; the controller's text is also
  // written to the global options entry "ActionLockController".
  //
  // "nobody", "client" or "console" in any case sets that controller and stores the text as
  // given; any other text sets Nobody and stores "nobody".
  void SetActionLockController(UStringRef<UTF8> text);
  InspectorSystemData::ActionLockController GetActionLockController() const;
  // The sites whose actions ignore the lock, by exact (case-sensitive) URL text.
  void SetActionLockOmitSite(UStringRef<UTF8> siteUrl);
  void ResetActionLockOmit();
  bool GetActionLockOmitSite(UStringRef<UTF8> siteUrl) const;
  // Writes "__LockState" with the effective date; the store's result.
  bool SetActionLockExpireDate(Instant end, Instant effective);
  // True, filling end, when a valid lock state is stored. A stored text of 64 bytes or more
  // is cleared and counts as none; one that does not parse counts as none (kept).
  bool GetActionLockExpireDate(Instant& end);
  // The action-site masthead's initial value: "on", "off" or a number of seconds.
  void SetActionLockInitialMastheadValue(UStringRef<UTF8> value);
  // When no valid lock state is stored: stores the masthead's initial value as seen at now
  // ("on" no end, "off" unlocked, n seconds now + n, empty now) with effective date 0.
  void SetActionLockInitial(Instant now);
  // When no valid lock state is stored and the global options hold "ActionLockExpire":
  // stores it (and "ActionLockEffective", 0 when absent) as the lock state.
  void TransferOldActionLock();

  // Site allow-list: the current start's list and the previous start's, sets of URLs that
  // may hold URL("ALL") and URL("NONE"). Memory only. An empty list locks nothing; a list
  // holding "ALL" locks exactly the custom sites and the action site; any other list locks
  // every site whose URL it does not hold ("NONE" matches no site).
  void SetLockAvailableSites(const std::set<URL>& sites);
  void SetOldLockAvailableSites(const std::set<URL>& sites);
  const std::set<URL>& GetLockAvailableSites() const;
  const std::set<URL>& GetOldLockAvailableSites() const;
  bool IsLockedSite(const Site& site) const;
  bool WasLockedSite(const Site& site) const;
  // The current list is not empty.
  bool IsLockedSiteEnabled() const;

  // Quarantine: the global options entry "IsQuarantined" (default false). The getter reads
  // the entry again each time.
  bool GetIsQuarantined();
  void SetIsQuarantined(bool quarantined);


  // ---- proxy and other cached settings ------------------------------------------------------

 private:
  OptionsManager();
};
