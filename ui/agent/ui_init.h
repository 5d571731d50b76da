#pragma once

// The start of the agent's user-interface side: the UI settings read once at start-up, and
// the agent's user-interface services (agent/service/neighbour_services.h) filled with the
// functions of ui_interface.h.
//
//   ReadInitialUIConfig            the I/O manager's start values from the settings
//   InstallUserInterfaceServices   start, terminate, the visible-dialog and child-UI tests,
//                                  the power-save and quiet-mode notices
//   SetUIProgramLocation           where the UI program is ("" for the file "XORVClientUI"
//                                  beside the agent's executable); for tests and tools
//
// Settings read (defaults in brackets): "_ORVClient_ActionManager_UIEnableMode" ["All"],
// "_ORVClient_ActionManager_UIMissingHoldMode" ["failed"], "..._TrayMode", "..._BalloonMode",
// "..._Pelmv2Mode" (their texts), "..._UIAllowSnooze" [true], "..._UIAlwaysTopmost" [false],
// "..._DisplaySingleActionSummary" [true], "..._PersistRunningMessage" [false],
// "..._UIActionRunningTopmost" [false], "..._ActionRunningTray" [false],
// "..._HideProgressTab" [false], "..._Pelmv3Enable" [false]; "HasMainDialog" is always false.
//
// Threads: main thread, at start-up.
//
// Example:
//   InstallUserInterfaceServices();
//   CallIf(NeighbourServices::The().ui.start, actionSite);   // the I/O manager starts

#include <string>

#include "ui/agent/io_man.h"

IOManConfig ReadInitialUIConfig();
void InstallUserInterfaceServices();
void SetUIProgramLocation(const std::string& path);
