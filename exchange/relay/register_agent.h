#pragma once
// RegisterAgent: how the agent's start-up and its main loop obtain a parent relay and a
// registration. Each pass drives the relay selector one step (RelaySelector::DoWork); when a
// pass fails the agent goes on unregistered (the selector retries from the main loop), runs
// on the computer id of an earlier registration, or pauses two minutes and tries again.
//
// True when the agent may go on; false only when a stop was requested (seen at the start of
// a pass, with the "registration failed" diagnostic event, or right after a failed pass).
// Exceptions of the selector pass through after the busy flag has been restored.
//
//   RegistrationBusyFlag busy;
//   if (!RegisterAgent(actionSiteUrl, actionSiteFolder, true, measures, false, busy)) Stop();
//
// Threads: main thread only.
#include "foundation/files/file_location.h"
#include "foundation/files/url.h"
#include "exchange/relay/registration_exchange.h"

namespace orv::relay {

// The main loop's busy flag, raised while a registration pass runs.
struct RegistrationBusyFlag {
  bool busy = false;
};

bool RegisterAgent(const files::URL& root, const files::FileLocation& folder,
                   bool registerWithCurrent, RegistrationMeasureLog& logger, bool delayed,
                   RegistrationBusyFlag& busy);

}  // namespace orv::relay
