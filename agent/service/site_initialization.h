#pragma once

// Bringing the agent's sites up at start-up and letting them go at shutdown.
//
//   Initialize            from "storage, settings and crypto are there" to "every subscribed
//                         site is loaded and the deployment's masthead is in force": system
//                         requirements, settings upgrade, the optional start-up sleep, the
//                         revocation list, the action-site masthead and its settings, the
//                         action site and every other site of the site map, a changed
//                         action-site masthead, a stale mailbox site, the download folders,
//                         operator and custom sites, the inspector blacklist and the site
//                         allow-list beside the executable. True when start-up may go on;
//                         false after a stop reason was set (or a stop was requested).
//   InitializeOnce        work done once per agent version (file ownership of the key
//                         folder and of the mailbox site's content folder)
//   Uninitialize          the counterpart in the shutdown sequence: stops the active action,
//                         saves changed sites, releases pool, index and sites, then the
//                         single-instance lock
//   StoreClientRevocations  writes the revocation store back; errors are counted and
//                         swallowed
//   RevocationLogIncrementCounter  one more in the named counter of the global options and
//                         a client-log line "counter:message"
//   UpdateClientProcessTable, UpdateClientProcessTableFlag  the process-table hooks, kept
//                         with the process table (inspectors/system/process_table.h)
//   InstallAgentSiteServices  installs the agent's implementations of the hooks that the
//                         site registry, the masthead-made sites and the content pool ask
//                         for (SiteServices, SiteAddingServices); the start-up sequence
//                         calls it once, before Initialize.
//                         Initialize itself gives the process table the agent's CPU budget
//                         and the server-adjusted clock
//
// Main thread only.

#include "inspectors/system/process_table.h"

namespace orv::service {

bool Initialize();
void InitializeOnce();
void Uninitialize();
void StoreClientRevocations();
void RevocationLogIncrementCounter(const char* counterName, const char* message);

void InstallAgentSiteServices();

}  // namespace orv::service
