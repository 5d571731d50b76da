// The action lock, the site allow-lists and the quarantine flag of OptionsManager.

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/control/options_manager.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base/time/time_text.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/setting_store.h"
#include "foundation/settings/subsection_store.h"
#include "trust/registry/site.h"

using namespace orv::agent_inspectors;

namespace orv::control {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

// Reserved lock ends.
constexpr int64_t kLockedNoEnd = 0;
constexpr int64_t kUnlocked = 1;
// A stored lock state this long or longer is not one this agent wrote.
constexpr size_t kLongestLockState = 64;

InspectorSystemData::ActionLockController m_actionLockController = InspectorSystemData::Nobody;
std::vector<CopiedUString<UTF8>> m_omitActionLockList;
CopiedUString<UTF8> actionLockInitialMastheadValue;
std::set<URL> lockAvailSites;
std::set<URL> oldAvailSites;
bool s_isQuarantined = false;

const UStringRef<UTF8> kLockStateName = U8("__LockState");
const UStringRef<UTF8> kClientSection = U8("Client");

bool SameText(UStringRef<UTF8> a, UStringRef<UTF8> b) {
  return a.SizeInUnits() == b.SizeInUnits() && std::equal(a.begin(), a.end(), b.begin());
}

// The master action site: an action-type site that is neither an operator's nor a mailbox.
bool IsTheActionSite(const SiteType& type) {
  return type.isActionSite && !type.isOperatorSite && !type.isMailboxSite;
}

bool LockedSite(const Site& site, const std::set<URL>& list) {
  if (list.empty())
    return false;
  if (list.count(URL(U8("ALL"))) != 0)
    return site.GetSiteType().isCustomSite || IsTheActionSite(site.GetSiteType());
  return list.count(site.SiteLocator()) == 0;
}

}  // namespace

void OptionsManager::SetActionLockController(UStringRef<UTF8> text) {
  UStringRef<UTF8> stored = text;
  if (EqualIgnoringCase(text, U8("nobody"))) {
    m_actionLockController = InspectorSystemData::Nobody;
  } else if (EqualIgnoringCase(text, U8("client"))) {
    m_actionLockController = InspectorSystemData::Client;
  } else if (EqualIgnoringCase(text, U8("console"))) {
    m_actionLockController = InspectorSystemData::Console;
  } else {
    m_actionLockController = InspectorSystemData::Nobody;
    stored = U8("nobody");
  }
  settings::KeptSettingsWrites kept;
  settings::UnixPlatform::ORVGlobalOptionStore().SetString(U8("ActionLockController"), stored);
}

InspectorSystemData::ActionLockController OptionsManager::GetActionLockController() const {
  return m_actionLockController;
}

void OptionsManager::SetActionLockOmitSite(UStringRef<UTF8> siteUrl) {
  if (!GetActionLockOmitSite(siteUrl))
    m_omitActionLockList.emplace_back(siteUrl);
}

void OptionsManager::ResetActionLockOmit() {
  m_omitActionLockList.clear();
}

bool OptionsManager::GetActionLockOmitSite(UStringRef<UTF8> siteUrl) const {
  for (const CopiedUString<UTF8>& site : m_omitActionLockList)
    if (SameText(site.Ref(), siteUrl))
      return true;
  return false;
}

bool OptionsManager::SetActionLockExpireDate(Instant end, Instant effective) {
  USAsciiStringOfCapacity<31> time;
  UStringRef<UTF8> value;
  if (end.Microseconds() == kLockedNoEnd) {
    value = U8("true");
  } else if (end.Microseconds() == kUnlocked) {
    value = U8("false");
  } else {
    time = TimeToText(end, TimeZone());
    value = EncodingCast<UStringRef<UTF8>>(ConstData(time));
  }
  bool older = false;
  bool written = settings::UnixPlatform::ORVSettingStore().Set(kClientSection, kLockStateName,
                                                               value, effective, &older);
  // The option cache holds the setting too: have it read the new value.
  SetOptionChanged(kLockStateName);
  return written;
}

bool OptionsManager::GetActionLockExpireDate(Instant& end) {
  CopiedUString<UTF8> state(GetOptionValueString(StringOptionId::LockState));
  if (state.SizeInUnits() >= kLongestLockState) {
    SetOptionValueString(StringOptionId::LockState, U8(""));
    return false;
  }
  if (state.SizeInUnits() == 0)
    return false;
  if (EqualIgnoringCase(state.Ref(), U8("true"))) {
    end = Instant(kLockedNoEnd);
    return true;
  }
  if (EqualIgnoringCase(state.Ref(), U8("false"))) {
    end = Instant(kUnlocked);
    return true;
  }
  try {
    end = Instant(TextToTime(state.Ref()));
    return true;
  } catch (...) {
    return false;
  }
}

void OptionsManager::SetActionLockInitialMastheadValue(UStringRef<UTF8> value) {
  actionLockInitialMastheadValue = value;
}

void OptionsManager::SetActionLockInitial(Instant now) {
  UStringRef<UTF8> v = actionLockInitialMastheadValue.Ref();
  Instant end = now;
  if (v.SizeInUnits() == 0) {
    end = now;
  } else if (EqualIgnoringCase(v, U8("on"))) {
    end = Instant(kLockedNoEnd);
  } else if (EqualIgnoringCase(v, U8("off"))) {
    end = Instant(kUnlocked);
  } else {
    unsigned seconds = 0;
    if (!PointersToUint32(v.begin(), v.end(), seconds))
      seconds = 0;
    end = now + TimeInterval::Second() * static_cast<int64_t>(seconds);
  }
  Instant stored;
  if (!GetActionLockExpireDate(stored))
    SetActionLockExpireDate(end, Instant(0));
}

void OptionsManager::TransferOldActionLock() {
  Instant stored;
  if (GetActionLockExpireDate(stored))
    return;
  SubsectionStore& global = settings::UnixPlatform::ORVGlobalOptionStore();
  bool found = false;
  uint64_t expire = global.GetUInt64(U8("ActionLockExpire"), found, 0);
  if (!found)
    return;
  uint64_t effective = global.GetUInt64WithDefault(U8("ActionLockEffective"), 0, 0);
  SetActionLockExpireDate(Instant(static_cast<int64_t>(expire)),
                          Instant(static_cast<int64_t>(effective)));
}

void OptionsManager::SetLockAvailableSites(const std::set<URL>& sites) {
  lockAvailSites = sites;
}

void OptionsManager::SetOldLockAvailableSites(const std::set<URL>& sites) {
  oldAvailSites = sites;
}

const std::set<URL>& OptionsManager::GetLockAvailableSites() const {
  return lockAvailSites;
}

const std::set<URL>& OptionsManager::GetOldLockAvailableSites() const {
  return oldAvailSites;
}

bool OptionsManager::IsLockedSite(const Site& site) const {
  return LockedSite(site, lockAvailSites);
}

bool OptionsManager::WasLockedSite(const Site& site) const {
  return LockedSite(site, oldAvailSites);
}

bool OptionsManager::IsLockedSiteEnabled() const {
  return !lockAvailSites.empty();
}

bool OptionsManager::GetIsQuarantined() {
  s_isQuarantined =
      settings::UnixPlatform::ORVGlobalOptionStore().GetBoolWithDefault(U8("IsQuarantined"), false);
  return s_isQuarantined;
}

void OptionsManager::SetIsQuarantined(bool quarantined) {
  s_isQuarantined = quarantined;
  settings::KeptSettingsWrites kept;
  settings::UnixPlatform::ORVGlobalOptionStore().SetBool(U8("IsQuarantined"), quarantined);
}

}  // namespace orv::control
