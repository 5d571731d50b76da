#include "agent/service/action_site_masthead.h"

#include <string>

#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/options_manager.h"
#include "agent/service/neighbour_services.h"
#include "agent/service/site_text.h"
#include "foundation/base/threads/background_worker.h"
#include "trust/crypto/signature_set.h"
#include "foundation/files/file_location.h"
#include "foundation/files/url_path.h"
#include "foundation/settings/subsection_store.h"
#include "foundation/charsets/character_set.h"
#include "trust/masthead/masthead.h"
#include "trust/registry/site_services.h"
#include "trust/transcoding/client_transcode.h"
#include "trust/signatures/allowable_hash_algorithms.h"

using namespace orv::control;

namespace orv::service {

using namespace orv::crypto;
using namespace orv::masthead;
using namespace orv::registry;
using namespace orv::signatures;
using namespace orv::transcoding;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;
using namespace orv::charsets;

using site_text::Bytes;
using site_text::Utf8;

namespace {

// The lists of the last transferred masthead.
HashAlgorithms& DownloadAlgorithms() {
  static HashAlgorithms list;
  return list;
}
HashAlgorithms& SignatureAlgorithms() {
  static HashAlgorithms list;
  return list;
}

// The encoding the masthead asks for: its own charset, else the local code set, replaced by
// the deployment setting and then by the kind's own setting when they exist.
std::string WantedEncoding(const Masthead::Text& fromMasthead, const char* kindSetting) {
  if (fromMasthead.SizeInUnits() != 0)
    return Bytes(fromMasthead.Ref());
  std::string wanted;
  GetClientTranscodeLocalSetName(wanted);
  SubsectionStore& client = ORVClientSettingStore();
  for (const char* name : {"_ORVClient_DeploymentEncoding_IANAName", kindSetting}) {
    bool found = false;
    AutoUString<UTF8> value = client.GetString(Utf8(name), found, nullptr);
    if (found)
      wanted = Bytes(value.Ref());
  }
  return wanted;
}

void CheckEncoding(const Masthead::Text& fromMasthead, const char* kindSetting,
                   const std::string& current, const char* kind) {
  std::string wanted = WantedEncoding(fromMasthead, kindSetting);
  if (EquivalentCharacterSets(Utf8(wanted), Utf8(current)))
    return;
  std::string line = fromMasthead.SizeInUnits() != 0
                         ? std::string("Detected Masthead ") + kind + " Encoding change from " +
                               current + " to " + wanted + ". Scheduling restart"
                         : std::string("Detected Masthead ") + kind +
                               " Encoding empty. Returning to " + wanted + ". Scheduling restart";
  Log::MakeEntry(Utf8(line));
  OptionsManager::The().SetTranscodeRestartNeeded(true);
}

// A running worker is asked to pause, waiting at most a second; start-up and the service
// loop reconfigure and resume it.
void PauseWorker(BackgroundWorker* worker) {
  if (worker != nullptr && !worker->IsPaused())
    worker->Pause(1);
}

}  // namespace

bool LoadActionSiteMasthead(Masthead& masthead, const FileLocation& file) {
  try {
    masthead.Load(file, file, SiteServices::The().MastheadGuard());
  } catch (const NoAuthorizedSignature& e) {
    EMsg::MastheadInvalidSignature(Utf8(e.what()));
    return false;
  } catch (...) {
    EMsg::MastheadLoadFailure();
    return false;
  }
  if (masthead.mastheadVersion() != VersionEqual) {
    EMsg::MastheadIncompatible();
    return false;
  }
  if (masthead.state() == 0) {
    EMsg::MastheadIncompatible();
    return false;
  }
  if (masthead.state() == 1) {
    EMsg::MastheadInvalidSignature();
    return false;
  }
  if (masthead.GatherUrl().IsEmpty()) {
    EMsg::MastheadIncompatible();
    return false;
  }
  if (!masthead.relevant()) {
    EMsg::MastheadNotRelevant();
    return false;
  }
  if (!IsActionSiteMastheadType(masthead.mastheadType())) {
    EMsg::MastheadIncompatible();
    return false;
  }
  return true;
}

void TransferActionSiteMastheadInformation(const Masthead& masthead) {
  // The registration manager reads its deployment fields through the options manager and
  // the action masthead file itself; nothing to hand it here.
  ControlManager& control = ControlManager::The();
  control.SetMinimumSupportedClient(masthead.minimumClientLevel().Ref());
  control.SetMinimumSupportedRelay(masthead.minimumRelayLevel().Ref());

  OptionsManager& options = OptionsManager::The();
  options.SetRegistrationUrl(URLPath(masthead.registrationURL().Text()));
  options.SetReportUrl(URLPath(masthead.reportURL().Text()));
  options.SetMirrorGatherUrl(URLPath(masthead.mirrorGatherURL().Text()));
  options.SetMirrorDownloadUrl(URLPath(masthead.mirrorDownloadURL().Text()));
  options.SetArchiveAllowUTF8(masthead.archiveAllowUTF8());

  options.ResetActionLockOmit();
  for (std::uint32_t i = 0; i < masthead.actionLockOmitSites().size(); ++i) {
    UStringRef<UTF8> site = masthead.GetActionLockOmitSite(i);
    if (site.SizeInUnits() != 0)
      options.SetActionLockOmitSite(site);
  }
  options.SetActionLockController(masthead.actionLockController().Ref());
  options.SetActionLockInitialMastheadValue(masthead.actionLockInitial().Ref());

  UpdateAllowedHashAlgorithmsFromMasthead(masthead);

  options.SetRequireTLS12(masthead.requireTLS12());
  NeighbourServices& neighbours = NeighbourServices::The();
  Require(neighbours.fileServer.setCipherList, masthead.tlsCiphers().Ref());
  options.SetFallbackServer(masthead.fallbackServer().Ref());

  std::string current;
  GetClientTranscodeZqfSetName(current);
  CheckEncoding(masthead.zqfCharset(), "_ORVClient_ZqfEncoding_IANAName", current, "ZQF");
  current.clear();
  GetClientTranscodeReportSetName(current);
  CheckEncoding(masthead.reportCharset(), "_ORVClient_ReportEncoding_IANAName", current, "Report");

  PauseWorker(Require(neighbours.realtime.worker, nullptr));
  PauseWorker(Require(neighbours.fileServer.worker, nullptr));

  Require(neighbours.notifications.updateDeploymentId, masthead.serialNumber());
}

void UpdateAllowedHashAlgorithmsFromMasthead(const Masthead& masthead) {
  DownloadAlgorithms() = masthead.downloadHashAlgorithms();
  SignatureAlgorithms() = masthead.signatureHashAlgorithms();
  UpdateAllowedHashAlgorithms();
}

void UpdateAllowedHashAlgorithms() {
  HashAlgorithms download = DownloadAlgorithms();
  HashAlgorithms signature = SignatureAlgorithms();
  AllowableHashAlgorithms::The().SetAlgorithms(download, signature);
}

}  // namespace orv::service
