#include "runtime/control/control_triggers.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <string>

#include "runtime/control/client_cpu_budget.h"
#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/options_manager.h"
#include "net/http/ip_subnet.h"
#include "foundation/settings/option_cache.h"
#include "trust/registry/site.h"

using namespace orv::http;

namespace orv::control {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

constexpr TimeInterval kIPCheckInterval = TimeInterval::Second() * 60;
constexpr TimeInterval kLongestHonouredDelay = TimeInterval::Second() * 300;
constexpr TimeInterval kTimerSettingsCheck = TimeInterval::Second() * 60;

UStringRef<UTF8> Text(const char* text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text);
  return UStringRef<UTF8>(p, p + std::strlen(text));
}

bool Option(BooleanOptionId id) {
  return GetOptionValueBoolean(id);
}

std::uint32_t Option(NumericOptionId id) {
  return GetOptionValueNumeric(id);
}

// Minimum retry, maximum retry, interval (seconds).
void ReadRelaySelectTimerSettings(std::uint32_t (&settings)[3]) {
  settings[0] = Option(NumericOptionId::ORVClient_RelaySelect_MinRetryIntervalSeconds);
  settings[1] = Option(NumericOptionId::ORVClient_RelaySelect_MaxRetryIntervalSeconds);
  settings[2] = Option(NumericOptionId::ORVClient_RelaySelect_IntervalSeconds);
}

}  // namespace

int PowerSaveLevel(std::int32_t flags, bool networkConnected) {
  const int base = networkConnected ? 0 : 3;
  if ((flags & (kBatteryHighCharge | kBatteryNoSystemBattery)) != 0)
    return base;
  if ((flags & kBatteryLowCharge) != 0)
    return base + 1;
  return base + 2;
}

// The diagnostic log's debug lines go through the hook when one is installed (tests see
// them there), else straight to the log.
void ControlManager::Diagnostic(UStringRef<UTF8> first, UStringRef<UTF8> second) {
  if (hooks_.debugMessage) {
    if (second.SizeInUnits() == 0) {
      hooks_.debugMessage(first);
    } else {
      CopiedUString<UTF8> line(first);
      line += U8(" ");
      line += second;
      hooks_.debugMessage(line.Ref());
    }
  } else if (second.SizeInUnits() == 0) {
    EMsg::DebugMessage(first);
  } else {
    EMsg::DebugMessage(first, second);
  }
}

// ---- registered and unregistered ----------------------------------------------------------

void ControlManager::Registered() {
  ClearForceRegister();
  unregistered_ = false;
  allowGather_ = true;
  lastRegisteredTime_ = Now();
  ListenForCommands();
}

void ControlManager::RunUnregistered(bool attempted) {
  ClearForceRegister();
  ClearForceRelaySelect();
  unregistered_ = true;
  if (!attempted) {
    lastTriedToRegisterTime_ = Now();
    RelaySelectRetryTimer().MarkFailure(lastTriedToRegisterTime_);
  }
  ListenForCommands();
}

void ControlManager::ForceRegister(RegisterOrRelaySelectReason reason) {
  if (forceRegister_)
    return;
  forceRegister_ = true;
  registrationReason_ = reason;
}

void ControlManager::ForceRelaySelect(RegisterOrRelaySelectReason reason) {
  if (forceRelaySelect_)
    return;
  forceRelaySelect_ = true;
  relaySelectReason_ = reason;
}

void ControlManager::DelayReRegistration(TimeInterval delay) {
  delayUntil_ = Now() + delay;
}

// ---- the relay-selection timer ------------------------------------------------------------

RetryTimer& ControlManager::RelaySelectRetryTimer() {
  const Instant now = Now();
  if (!relaySelectTimer_) {
    ReadRelaySelectTimerSettings(relaySelectSettings_);
    relaySelectTimer_ = std::make_unique<RetryTimer>(
        TimeInterval::Second() * relaySelectSettings_[0],
        TimeInterval::Second() * relaySelectSettings_[1],
        TimeInterval::Second() * relaySelectSettings_[2], Instant::First(), Instant::First());
    relaySelectSettingsCheck_ = now;
    return *relaySelectTimer_;
  }
  if (now < relaySelectSettingsCheck_ || now - relaySelectSettingsCheck_ > kTimerSettingsCheck) {
    std::uint32_t fresh[3];
    ReadRelaySelectTimerSettings(fresh);
    if (std::memcmp(fresh, relaySelectSettings_, sizeof fresh) != 0) {
      std::memcpy(relaySelectSettings_, fresh, sizeof fresh);
      relaySelectTimer_->SetRetryTimes(TimeInterval::Second() * fresh[0],
                                       TimeInterval::Second() * fresh[1],
                                       TimeInterval::Second() * fresh[2]);
    }
    relaySelectSettingsCheck_ = now;
  }
  return *relaySelectTimer_;
}

Instant ControlManager::NextRelaySelectTry() {
  return RelaySelectRetryTimer().NextTry();
}

void ControlManager::NoteRelaySelectTime(Instant when) {
  lastRelaySelectedTime_ = when;
  RetryTimer& timer = RelaySelectRetryTimer();
  if (when < timer.LastAttempt()) {
    // The timer ignores a success older than its last attempt; a selection time moved back
    // (the saved relay cleared) restarts it from that time, so the selection is due.
    timer = RetryTimer(timer.MinimumRetry(), timer.MaximumRetry(), timer.Interval(), when, when);
  } else {
    timer.MarkSuccess(when);
  }
}

// ---- the address list ---------------------------------------------------------------------

Instant ControlManager::IPChanged(Instant now) {
  if (now - lastIPCheckTime_ < kIPCheckInterval)
    return lastIPChange_;
  lastIPCheckTime_ = now;
  bool changed = ipAddresses_.UpdateIPList();
  if (changed) {
    Diagnostic(U8("IPList changed."));
    if (!Option(BooleanOptionId::ORVClient_RelaySelect_AlwaysOnIPListChange) && !unregistered_) {
      try {
        Diagnostic(U8("Check if current IP is contained in IP Address List."));
        const WakeOnLANAdapterInfo adapter =
            TextToWakeOnLANAdapterInfo(OptionsManager::The().GetWOLNetInfo());
        for (const IPAddressUnified& address : ipAddresses_.Addresses()) {
          if (address == adapter.address) {
            Diagnostic(U8("IP contained in IP Address List: not triggering a new relay select."));
            changed = false;
            break;
          }
        }
      } catch (...) {
        // The change stands.
      }
    }
  }
  if (changed)
    lastIPChange_ = now;
  return lastIPChange_;
}

void ControlManager::InitIPAddressList() {
  IPChanged(Now());
}

bool ControlManager::CountIPChange(Instant& seen, bool& delayOnIPChange) {
  const Instant changedAt = IPChanged(Now());
  const bool counted =
      changedAt != seen && !Option(BooleanOptionId::ORVClient_RelaySelect_DisableIPChangeTrigger);
  if (counted && Option(BooleanOptionId::ORVClient_RelaySelect_DelayOnIPChange))
    delayOnIPChange = true;
  seen = changedAt;
  return counted;
}

// ---- the decisions ------------------------------------------------------------------------

bool ControlManager::ClockWentBack(DecisionClock& clock, Instant now) {
  if (!clock.called) {
    clock.called = true;
    clock.lastCall = now;
    clock.seenIPChange = IPChanged(now);
  }
  const bool back = now + clockShiftGrace_ < clock.lastCall;
  clock.lastCall = now;
  return back;
}

bool ControlManager::NeedToRegister(const FileLocation&, bool& relaySelectNeeded,
                                    bool& delayOnIPChange) {
  const Instant now = Now();
  if (delayUntil_ > now && delayUntil_ - now < kLongestHonouredDelay)
    return false;
  if (ClockWentBack(registerClock_, now))
    ForceRegister(RegisterOrRelaySelectReason::BackwardClockShift);
  const bool ipChange = CountIPChange(registerClock_.seenIPChange, delayOnIPChange);
  if (!forceRegister_) {
    const TimeInterval interval =
        TimeInterval::Second() * Option(NumericOptionId::ORVClient_Register_IntervalSeconds);
    if (ipChange)
      ForceRegister(RegisterOrRelaySelectReason::IPAddressChanged);
    else if (!unregistered_ && lastRegisteredTime_ + interval < now)
      ForceRegister(RegisterOrRelaySelectReason::ConfiguredIntervalReached);
  }

  relaySelectNeeded = NeedToRelaySelect(delayOnIPChange);
  if (forceRegister_)
    EMsg::RelaySelect(U8("Registration triggered"),
                      Text(GetRegisterOrRelaySelectReasonDescription(registrationReason_)));
  return forceRegister_ || relaySelectNeeded;
}

bool ControlManager::NeedToRelaySelect(bool& delayOnIPChange) {
  const Instant now = Now();
  if (ClockWentBack(relaySelectClock_, now))
    ForceRelaySelect(RegisterOrRelaySelectReason::BackwardClockShift);
  const bool ipChange = CountIPChange(relaySelectClock_.seenIPChange, delayOnIPChange);
  if (!forceRelaySelect_) {
    if (ipChange)
      ForceRelaySelect(RegisterOrRelaySelectReason::IPAddressChanged);
    // The timer follows a clock set back only past the grace a live step back has: a step
    // back shorter than that, within the timer's random skew, is no reason to select.
    else if (RelaySelectRetryTimer().FollowClock(now + clockShiftGrace_) ||
             now > RelaySelectRetryTimer().NextTry())
      ForceRelaySelect(RegisterOrRelaySelectReason::ConfiguredIntervalReached);
  }
  return forceRelaySelect_;
}

// ---- connection state ---------------------------------------------------------------------

bool ControlManager::GetConnectionTriggersEnabled() const {
  return Option(BooleanOptionId::ORVClient_Comm_EnableConnectionTriggers);
}

void ControlManager::SetConnectedAddress(UStringRef<UTF8> address) {
  connectedAddress_ = address;
  IPAddressUnified parsed = TryUTextToIPAddress(address);
  if (!parsed.valid)
    parsed = IPAddressUnified();
  else if (parsed.isIPv4Mapped())
    parsed.unmapToIPV4();
  connectedIPAddress_ = parsed;
}

// ---- saving changed sites -----------------------------------------------------------------

void ControlManager::SaveChangedSites() {
  SaveChangedSites(ClientCpuBudget::The());
}

void ControlManager::SaveEachChangedSite(CpuBudget& budget,
                                         const std::function<bool(Site&)>& save) {
  budget.Balance();
  for (Site* site = Site::First(); site != nullptr; site = site->Next()) {
    if (site->Changed()) {
      Diagnostic(U8("SaveChangedSites: saving site"), site->Name());
      // Both saves catch their own failures and say them.
      if (!save(*site)) {
        Diagnostic(U8("Failed saving site, setup for full report."));
        OptionsManager::The().SetFullReportNeeded(true);
      }
    }
    budget.Balance();
  }
}

void ControlManager::SaveChangedSites(CpuBudget& budget) {
  const std::uint64_t computerId = OptionsManager::The().ComputerId();
  SaveEachChangedSite(budget, [computerId](Site& site) {
    // Save reports its own failures and keeps the site marked changed; only a save that
    // cleared the mark reached the database.
    site.Save(computerId);
    return !site.Changed();
  });
}

void ControlManager::SaveChangedSitesAtStop(CpuBudget& budget, std::size_t waiting) {
  const std::uint64_t computerId = OptionsManager::The().ComputerId();
  std::size_t left = 0;
  SaveEachChangedSite(budget, [&](Site& site) {
    // SaveSome says a failure and raises none.
    if (!site.SaveSome(computerId, waiting)) {
      // Also on standard error: the likely cause, a full disk, may leave the client log no
      // room for the line.
      const UStringRef<UTF8> name = site.Name();
      const std::string line =
          "The stop could not save site '" +
          std::string(reinterpret_cast<const char*>(name.begin()), name.SizeInUnits()) +
          "'; the next start evaluates its changed files again and sends a full report";
      std::fprintf(stderr, "%s\n", line.c_str());
      Log::MakeEntry(Text(line.c_str()));
      return false;
    }
    left += site.UnsavedFileCount();
    return true;
  });
  if (left == 0)
    return;
  // What the relay was told of those files may be newer than their stored notations: the
  // next report states every item again. Said on standard error too, as a failed save is.
  OptionsManager::The().SetFullReportNeeded(true);
  const std::string line = "The stop left the notations of " + std::to_string(left) +
                           " changed files unsaved; the next start evaluates them again and "
                           "sends a full report";
  std::fprintf(stderr, "%s\n", line.c_str());
  Log::MakeEntry(Text(line.c_str()));
}

// ---- power-save timeout -------------------------------------------------------------------

std::uint64_t ControlManager::EvaluatePowerSaveTimeout(bool networkConnected) {
  std::int32_t flags = kBatteryNoSystemBattery;
  std::int32_t reported = 0;
  if (hooks_.batteryFlags && hooks_.batteryFlags(reported))
    flags = reported;

  std::uint64_t result = 0;
  int level = -1;
  if (networkConnected && !lastNetworkState_)
    Diagnostic(U8("EvaluatePowerSaveTimeout::Network connect detected skip sleep"));
  else if (flags != lastPowerLevel_)
    Diagnostic(U8("EvaluatePowerSaveTimeout::Switch in power level detected skip sleep"));
  else
    level = PowerSaveLevel(flags, networkConnected);

  if (level >= 0) {
    static const char* const kLevelLines[] = {
        "EvaluatePowerSaveTimeout::Level 0", "EvaluatePowerSaveTimeout::Level 1",
        "EvaluatePowerSaveTimeout::Level 2", "EvaluatePowerSaveTimeout::Level 3",
        "EvaluatePowerSaveTimeout::Level 4", "EvaluatePowerSaveTimeout::Level 5",
    };
    Diagnostic(Text(kLevelLines[level]));
    const OptionsManager& options = OptionsManager::The();
    const std::uint32_t minutes[] = {
        options.GetPowerSaveTimeout0(), options.GetPowerSaveTimeout1(),
        options.GetPowerSaveTimeout2(), options.GetPowerSaveTimeout3(),
        options.GetPowerSaveTimeout4(), options.GetPowerSaveTimeout5(),
    };
    result = std::uint64_t(minutes[level]) * 60000u;
  }
  lastNetworkState_ = networkConnected;
  lastPowerLevel_ = flags;
  return result;
}

}  // namespace orv::control
