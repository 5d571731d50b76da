#include "agent/service/worker_configuration.h"

#include <algorithm>

#include "agent/service/neighbour_services.h"
#include "foundation/base/threads/background_worker.h"
#include "foundation/settings/platform_defaults.h"
#include "foundation/settings/setting_store.h"

using namespace orv::reports;
using namespace orv::control;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace orv::service {

void ConfigureUploadManager(UploadManager& uploads) {
  if (uploads.IsPaused())
    ApplyUploadManagerSettings(uploads);
}

void ConfigureAndResumeFastEvaluationManager(OptionsManager& options, const URL& reportUrl,
                                             const URL& baseRelayUrl) {
  RealtimeQueryServices& realtime = NeighbourServices::The().realtime;
  BackgroundWorker* worker = Require(realtime.worker, nullptr);
  if (!worker)
    return;
  options.RefreshQueryControls();
  // The worker takes the rest of its configuration (operators, co-process limits,
  // credentials) from the options and LocalQueryOperators while it is paused.
  Require(realtime.configure, reportUrl.Text(), baseRelayUrl.Text());
  worker->Resume(30);
}

void ConfigureAndResumeHttpServerManager(OptionsManager& options) {
  if (!options.GetKestrinEnabled())
    return;
  FileServerServices& server = NeighbourServices::The().fileServer;
  BackgroundWorker* worker = Require(server.worker, nullptr);
  if (!worker)
    return;
  options.RefreshHttpServerControls();
  Require(server.setMastheadLocation, settings::UnixPlatform::ActionMasthead().PathRef());
  Require(server.refreshConfiguration);
  if (Require(server.shouldStart, false))
    worker->Resume(30);
}

std::vector<CopiedUString<UTF8>> LocalQueryOperators() {
  std::vector<CopiedUString<UTF8>> names;
  for (UnixSettingIterator it =
           settings::UnixPlatform::ORVSettingStore().IteratorForSection(U8("Administrators"));
       !it.AtEnd(); ++it) {
    const UnixSetting& setting = it.Current();
    if (!setting.Exists() || setting.Deleted())
      continue;
    const UStringRef<UTF8> value = setting.Value();
    static constexpr char kAllow[] = "allow";
    if (value.SizeInUnits() == sizeof(kAllow) - 1 &&
        std::equal(value.begin(), value.begin() + value.SizeInUnits(), kAllow))
      names.emplace_back(it.Name());
  }
  return names;
}

}  // namespace orv::service
