#pragma once
// The control manager's registration and relay-selection triggers and its power-save
// timeout (members of ControlManager, runtime/control/control_manager.h; the triggers that
// reach relay selection, command polling or gathering live in agent/service as free
// functions of the same names).
//
// Registration decision (NeedToRegister), each pass of the service loop:
//   - a delay (DelayReRegistration) less than 300 s ahead answers false at once; one 300 s
//     or more ahead is ignored;
//   - the clock set back by more than 5 minutes since the previous call forces registration
//     with "Backward clock shift";
//   - an address-list change not seen by this decision before forces it with "IP address
//     changed" (unless "_ORVClient_RelaySelect_DisableIPChangeTrigger"; with
//     "_ORVClient_RelaySelect_DelayOnIPChange", default on, the delay flag is set);
//   - otherwise, registered, the last registration older than
//     "_ORVClient_Register_IntervalSeconds" (600 to 82800, default 21600) forces it with
//     "Configured interval reached";
//   - the relay-selection decision runs too; the answer is "either is due".
// Relay-selection decision (NeedToRelaySelect): the same clock and address rules with a copy
// of its own of the last change (so one change counts once for each decision), else the
// relay-selection timer's next try. The timer uses
// "_ORVClient_RelaySelect_MinRetryIntervalSeconds" (0 to 31536000, 60),
// "_ORVClient_RelaySelect_MaxRetryIntervalSeconds" (1 to 31536000, 7200) and
// "_ORVClient_RelaySelect_IntervalSeconds" (600 to 31536000, 21600), re-read when the clock
// left the minute after the last check; it starts due. A selection time earlier than the
// timer's last attempt (the saved relay cleared: 1970) restarts the timer from that time,
// since the timer itself ignores such a success, so the selection is due at once.
//
// Address list (IPChanged): refreshed at most once a minute (a clock set back waits until it
// is a minute past the last check again). A change that still holds the wake-on-LAN
// adapter's own address does not count while registered, unless
// "_ORVClient_RelaySelect_AlwaysOnIPListChange". The list is read through the interface
// record source of net/http (SetInterfaceRecordSource: the seam of tests).
//
// Power-save timeout (EvaluatePowerSaveTimeout): the battery flags (ControlManagerHooks::
// batteryFlags, 0x80 when it reports nothing) and the network state pick a level:
//   connected:     0x01 or 0x80 -> 0, 0x02 -> 1, else 2
//   not connected: 0x01 or 0x80 -> 3, 0x02 -> 4, else 5
// and the level's minutes ("_ORVClient_Resource_PowerSaveTimeout0".."5") x 60000 is the
// answer. A change of the flags since the previous call, or connected after not connected,
// answers 0 once.
//
// Threads: main thread only.

#include <cstdint>

#include "foundation/base/text/ustring.h"

namespace orv::control {

// Battery flags of the hardware query.
inline constexpr std::int32_t kBatteryHighCharge = 0x01;
inline constexpr std::int32_t kBatteryLowCharge = 0x02;
inline constexpr std::int32_t kBatteryNoSystemBattery = 0x80;

// The power-save level (0 to 5) of the flags and the network state.
int PowerSaveLevel(std::int32_t batteryFlags, bool networkConnected);

}  // namespace orv::control
