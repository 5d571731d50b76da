#pragma once

// The start of the agent's user-interface side (UIInit): the folders and files the UI
// programs need, the UI settings read once, and the agent's user-interface services
// (agent/service/neighbour_services.h) filled with the functions of ui_interface.h.
//
//   UIInit                       once, on the main thread, after the action site is loaded:
//                                the UI login folder rebuilt (ui_folders.h), the merged UI
//                                cache rebuilt from the UI support folder and then the UI
//                                reference folder (a support file wins), the dashboards
//                                preprocessed, the action site's "_clientui.ico" copied over
//                                the cache's, the settings read, the I/O manager created
//                                with the action history and user settings stores
//   ReadInitialUIConfig          the I/O manager's start values from the settings
//   ShouldPlaceFileInCache       which support and reference files enter the cache: names
//                                without a leading "_", and of those with one only
//                                "_clientui.ico", "_noselection.html", "_dashboard.html",
//                                "_technician.html" and "_brand...xlat" (case-sensitive)
//   CopyFilesIntoMergedCache     a source folder's accepted files and those one folder down
//                                (deeper ones are not visited) into the cache, never over a
//                                file already there; a missing source adds nothing
//   PreprocessDashboards         "_currentDashboard.html" from "_dashboard.html" in every
//                                sub-folder that has one, then in the cache itself, and
//                                "_currentTechnician.html" from "_technician.html", under the
//                                dashboard evaluation time-out (page_relevance.h)
//   InstallUserInterfaceServices start, terminate, the visible-dialog and child-UI tests,
//                                the power-save and quiet-mode notices; the hook that tells
//                                the action engine whether offers can be shown
//   SetUIProgramLocation         where the UI program is ("" for the file "XORVClientUI"
//                                beside the agent's executable); for tests and tools
//
// Folders: the UI login folder is "_ORVClient_ActionManager_UISessionDirectory"'s child
// "ClientUI", or the platform default when the setting is empty; it and the cache (inside
// the agent's data folder) are wiped at every start, so nothing a UI left there survives a
// restart. The cache and its sub-folders are made with mode 0755: the agent evaluates the
// relevance in its pages, so no other user may add to it.
//
// Failures: a login folder that cannot be made safely and an icon that cannot be copied
// are noted in the diagnostic log and the start goes on; any other failure (the cache, the
// dashboards, the settings) leaves UIInit before the I/O manager exists. A dashboard that
// fails to preprocess is logged by page_relevance.h and leaves no current page.
//
// Threads: main thread, at start-up.
//
// Example:
//   InstallUserInterfaceServices([&](bool on) { engine.SetCanDisplayOffers(on); });
//   Require(NeighbourServices::The().ui.start, actionSite);   // UIInit: the manager starts

#include <functional>
#include <string>

#include "ui/agent/io_man.h"

namespace orv::registry {
class Site;
}  // namespace orv::registry

namespace orv::agent_ui {

void UIInit(const registry::Site* actionSite, bool actionHistory);
IOManConfig ReadInitialUIConfig();
bool ShouldPlaceFileInCache(const files::FileLocation& file);
void CopyFilesIntoMergedCache(const files::FileLocation& source, const files::FileLocation& cache);
void PreprocessDashboards(const files::FileLocation& cache);
void InstallUserInterfaceServices(std::function<void(bool)> setCanDisplayOffers = {});
void SetUIProgramLocation(const std::string& path);

}  // namespace orv::agent_ui
