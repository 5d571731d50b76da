#pragma once
// Relay registration attempts: point the relay configuration at one relay, register with it
// (RegistrationManager::Register) and, when that works, record it as the selected relay.
//
//   RegisterFromConfiguration   one registration with the relay the configuration names
//   Register                    one candidate; through this computer's relay with the loop
//                               check, a candidate registered below this computer's relay
//                               (its descendant) is refused before anything is sent to it
//   RegisterWithUrl             a relay given as a URL: always registered at the first
//                               address of its list; the hop probe only supplies distances
//   RegisterFromConfigurationAndSetSelectedHostToMain
//                               the configured relay as the root server or reached directly
//   SelectedHostSelectorEntry   the relay the agent is registered with (g_selected)
//   SaveSelectedRelay / LoadSelectedRelay
//                               its stored form (net/http/relay_candidate.h), percent-
//                               encoded, under "HostSelector" with the action-site URL under
//                               "GatherUrl" in the global options; read back only for the
//                               same action-site URL
//
// The result flags come from the registration exchange: rejected (the relay refused this
// agent), forwardError (the relay could not pass the registration on), badResponse. A
// candidate refused by the loop check gives false with the flags as they were.
//
// Threads: main thread only; the probes and the exchange block it.
#include <cstdint>

#include "foundation/base/text/ustring.h"
#include "foundation/files/url.h"
#include "net/http/authentication_handler.h"
#include "net/http/relay_candidate.h"
#include "exchange/relay/registration_exchange.h"

namespace orv::relay {

bool RegisterFromConfiguration(bool relayControlServer, unsigned short minHops,
                               unsigned short maxHops, bool& rejected, bool& forwardError,
                               bool& badResponse, RegistrationMeasureLog& logger,
                               http::AuthenticationHandler& handler);
bool RegisterFromConfiguration(bool relayControlServer, bool& rejected, bool& badResponse,
                               RegistrationMeasureLog& logger,
                               http::AuthenticationHandler& handler);
bool Register(bool throughLocal, bool checkLoop, const http::HostSelectorEntry& entry,
              const files::URLInfo& root, bool& rejected, bool& forwardError, bool& badResponse,
              RegistrationMeasureLog& logger, http::AuthenticationHandler& handler);
bool RegisterWithUrl(const files::URLPath& url, bool throughLocal, bool checkLoop,
                     const files::URLInfo& root, bool& rejected, bool& badResponse,
                     RegistrationMeasureLog& logger);
bool RegisterFromConfigurationAndSetSelectedHostToMain(const files::URLInfo& root, bool& rejected,
                                                       bool& badResponse,
                                                       RegistrationMeasureLog& logger,
                                                       http::AuthenticationHandler& handler);
// Whether registering below the relay would make a loop: it gives no id, or this computer's
// relay has it as a descendant.
bool IsLoop(const base::UStringRef<base::UTF8>& relay, const files::URLInfo& root);
// This computer's relay has had registrations within the descendant expiration age.
bool IsRecentRelay();
void UpdateSelected(const files::URLInfo& root, const http::HostSelectorEntry& entry);

const http::HostSelectorEntry& SelectedHostSelectorEntry();
const http::HostSelectorEntry& LastSelectedHostSelectorEntry();
// Sets both the selected and the last selected relay.
void SetSelectedHostSelectorEntry(const http::HostSelectorEntry& entry);

void SaveSelectedRelay(const files::URLInfo& root);
// False (entry unchanged) when nothing is stored for this action-site URL or the stored form
// does not read.
bool LoadSelectedRelay(http::HostSelectorEntry& entry, const files::URLInfo& root);

// The hop-probe settings of a URL registration: maximum TTL, ping delay, repetitions.
struct ManualProbeSettings {
  std::uint8_t maximumTTL;
  std::uint32_t pingDelayMicroseconds;
  bool minimalRepetitions;
};
ManualProbeSettings ReadManualProbeSettings();

// Both selected entries back to default entries (tests).
void ResetSelectedRelayState();

}  // namespace orv::relay
