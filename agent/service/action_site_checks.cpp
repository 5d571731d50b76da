#include "agent/service/action_site_checks.h"

#include <fstream>
#include <iterator>
#include <string>

#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/options_manager.h"
#include "agent/service/neighbour_services.h"
#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/current_exception_text.h"
#include "foundation/base/numbers/version.h"
#include "foundation/base/text/text_ops.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/digest_receiver.h"
#include "content/evaluation/advice_list_receiver.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/open_file.h"
#include "foundation/files/storage_path.h"
#include "exchange/reports/property_manager.h"
#include "exchange/reports/report_content.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/subsection_store.h"
#include "exchange/filelist/site_file_list.h"
#include "exchange/gather/gather.h"
#include "trust/registry/message_file.h"
#include "trust/registry/site.h"

using namespace orv::reports;
using namespace orv::gather;
using namespace orv::filelist;
using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::service {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

constexpr char kEpochFile[] = "ActionSiteEpoch.txt";
constexpr char kEpochValue[] = "ActionSiteEpoch";
constexpr std::size_t kEpochRoom = 64;

bool IsMaster(const Site& s) {
  const SiteType& t = s.GetSiteType();
  return t.isActionSite && !t.isOperatorSite && !t.isMailboxSite;
}

std::string Str(UStringRef<UTF8> text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}
UStringRef<UTF8> Ref(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

// The first line of the first 64 bytes of the staged epoch file; false when the new list
// does not name the file, when it cannot be read, or when its first line is empty (a file
// cut short must not reset the agent).
bool ReadEpoch(const STDFileList& list, const Site& site, std::string& epoch) {
  const FileLocation file = site.GatherFolder().Child(U8(kEpochFile));
  if (Gather::STDFileListFindFileNameInList(list, file.Name()) == nullptr)
    return false;
  std::ifstream in(Str(file.PathRef().Ref()), std::ios::binary);
  if (!in)
    return false;
  char bytes[kEpochRoom];
  in.read(bytes, kEpochRoom);
  if (in.bad())
    return false;
  epoch.assign(bytes, static_cast<std::size_t>(in.gcount()));
  const std::size_t end = epoch.find_first_of("\r\n");
  if (end != std::string::npos)
    epoch.resize(end);
  return !epoch.empty();
}

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z')
      x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z')
      y = static_cast<unsigned char>(y + 32);
    if (x != y)
      return false;
  }
  return true;
}

// Feeds the parser one step; false when it refuses the bytes, which ends the scan there with
// what was found before them (as BytesHoldAction does).
template <class Step>
bool Parsed(Step step) {
  try {
    step();
    return true;
  } catch (...) {
    return false;
  }
}

// Whether the staged copy holds the action. A copy that cannot be opened or whose read fails
// part way raises its file error: it tells nothing of the action, which must not be stopped
// for it, and the sync fails on that error as on any file it cannot read.
bool StagedFileHoldsAction(const FileLocation& file, std::uint64_t contentId) {
  ActionExistsReceiver receiver(contentId, true);
  AdviceMaker maker(receiver);
  maker.StartFile();
  FileReadingPath in(file, false);
  unsigned char buffer[AdviceMaker::readSize];
  for (FileReadingLoop loop(Data(buffer, sizeof buffer), in, 0); !loop.Done(); ++loop) {
    if (!Parsed([&] { maker.Receive(loop.Chunk()); }) || receiver.Found())
      return receiver.Found();
  }
  Parsed([&] { maker.EndFile(); });
  return receiver.Found();
}

}  // namespace

bool BytesHoldAction(ConstData bytes, std::uint64_t contentId) {
  ActionExistsReceiver receiver(contentId, true);
  try {
    AdviceMaker maker(receiver);
    maker.StartFile();
    maker.Receive(bytes);
    maker.EndFile();
  } catch (...) {
    // Bytes that cannot be read end the scan; what was found so far stands.
  }
  return receiver.Found();
}

namespace {

void ScanForHighPriorityActions() {
  Require(NeighbourServices::The().actions.setScanForHighPriorityActions);
}

}  // namespace

bool ResetActionSiteIfNeedBe(const STDFileList& list, const Site& site) {
  bool changed = false;
  try {
    std::string epoch;
    if (ReadEpoch(list, site, epoch)) {
      SubsectionStore& store = settings::UnixPlatform::ORVGlobalOptionStore();
      bool found = false;
      const AutoUString<UTF8> stored = store.GetString(U8(kEpochValue), found, nullptr);
      changed = found && !SameIgnoringAsciiCase(Str(stored.Ref()), epoch);
      if (!found || changed) {
        settings::KeptSettingsWrites kept;
        store.SetString(U8(kEpochValue), Ref(epoch));
      }
    }
  } catch (...) {
    EMsg::DebugMessage(U8("Checking the action site epoch failed:"), CurrentExceptionText());
    changed = false;
  }
  if (changed) {
    Log::MakeEntry(U8("Action site epoch changed, starting client reset"));
    try {
      ControlManager& control = ControlManager::The();
      control.SetSoftClientResetPending();
      control.ForceRelaySelect(RegisterOrRelaySelectReason::EpochChanged);
      OptionsManager::The().SetComputerId(0);
      OptionsManager::The().SetRegistrationCount(0);
    } catch (...) {
      // The reset asked for above takes its course either way.
    }
  }
  PropertyManager::The().PurgeRevisedQuestionResults();
  return changed;
}

TransportStatus CheckForActionConflict(const STDFileList& list, const Site& site,
                                       bool& newActionSiteVersion) {
  newActionSiteVersion = false;
  if (!site.GetSiteType().isActionSite)
    return TransportStatus::Success();
  if (IsMaster(site) && ResetActionSiteIfNeedBe(list, site))
    return TransportStatus(TransportStatusCode::ClientResetting);

  if (!SameVersions(list.version, WithoutTrailingZeroes(list.sourceVersions), site.CurrentVersion(),
                    WithoutTrailingZeroes(site.CurrentManyVersion()))) {
    EMsg::NewActionSiteVersion(list.version, list.sourceVersions);
    if (OptionsManager::The().GetForceNotActiositeEvaluation())
      EMsg::DebugMessage(
          U8("New Actionsite version received but _ORVClient_Comm_ForceNotActionsiteEvaluation "
             "is true, so keep evaluating custom and external sites"));
    else
      newActionSiteVersion = true;
  }

  ActionEngineServices& actions = NeighbourServices::The().actions;
  std::uint32_t index = 0;
  if (Require(actions.isActiveAction, false) &&
      Require(actions.getActionOfInterestIndex, false, index) &&
      index < AdviceList::TheAdviceList().Count()) {
    const MessageLocation& action = AdviceList::TheAdviceList()[index];
    const MessageFile& file = action.File();
    if (&file.GetSite() == &site) {
      const FileName name = file.Location().Name();
      if (Gather::STDFileListFindFileNameInList(list, name) == nullptr) {
        Require(actions.stopActiveAction, false);
      } else {
        const FileLocation staged = StoragePath::StageLocation(site.GatherFolder(), name);
        if (!Exists(staged)) {
          // The file is unchanged: the action's own site waits for it.
          if (Require(actions.isActionOriginSite, true, site)) {
            Require(actions.gatherAfterAction);
            return TransportStatus(TransportStatusCode::ActiveActionPreventsGather);
          }
          ScanForHighPriorityActions();
          return TransportStatus::Success();
        }
        if (StagedFileHoldsAction(staged, action.ContentId())) {
          Require(actions.gatherAfterAction);
          return TransportStatus(TransportStatusCode::ActiveActionPreventsGather);
        }
        Require(actions.stopActiveAction, false);
      }
    }
  }
  ScanForHighPriorityActions();
  return TransportStatus::Success();
}

void NotifyDeletionAction(std::uint64_t contentId, const Site& site) {
  Require(NeighbourServices::The().actions.notifyDeletionAction, contentId, site);
  ::NotifyDeletionAction(contentId, &site);
}

}  // namespace orv::service
