#include "ui/agent/ui_init.h"

#include <sys/stat.h>

#include <dirent.h>

#include <memory>
#include <utility>
#include <vector>

#include "runtime/control/diagnostic_log.h"
#include "runtime/control/options_manager.h"
#include "agent/service/neighbour_services.h"
#include "foundation/base_services/client_file_retry_log.h"
#include "trust/crypto/openssl_error.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/retry.h"
#include "foundation/files/storage_path.h"
#include "foundation/files/unique_names.h"
#include "foundation/settings/setting_value.h"
#include "foundation/settings/subsection_store.h"
#include "trust/registry/site.h"
#include "ui/agent/page_relevance.h"
#include "ui/agent/pelm_offer_manager.h"
#include "ui/agent/ui_folders.h"
#include "ui/agent/ui_interface.h"

using namespace orv::messages;
using namespace orv::service;
using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::agent_ui {

using namespace orv::crypto;
using namespace orv::registry;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;
using namespace orv::settings;

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

std::string& ProgramOverride() {
  static std::string path;
  return path;
}

std::function<void(bool)>& OfferDisplayHook() {
  static std::function<void(bool)> hook;
  return hook;
}

std::string Text(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

UStringRef<UTF8> View(const std::string& s) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(b, b + s.size());
}

bool SettingFound(const char* name, std::string& text) {
  AutoUString<UTF8> value;
  bool found = false;
  if (!GetSettingValueString(EncodingCast<UStringRef<UTF8>>(name), value, found) || !found)
    return false;
  text = Text(value.Ref());
  return true;
}

std::string SettingText(const char* name, const char* otherwise) {
  std::string text;
  return SettingFound(name, text) ? text : std::string(otherwise);
}

bool SettingBool(const char* name, bool otherwise) {
  bool value = otherwise;
  GetSettingValueBoolean(EncodingCast<UStringRef<UTF8>>(name), value, otherwise);
  return value;
}

std::uint32_t SettingNumber(const char* name, std::uint32_t minimum, std::uint32_t maximum,
                            std::uint32_t otherwise) {
  std::uint32_t value = otherwise;
  GetSettingValueNumeric(EncodingCast<UStringRef<UTF8>>(name), value, minimum, maximum, otherwise);
  return value;
}

NullOr<TimeInterval> Days(const char* name) {
  return NullOr<TimeInterval>(TimeInterval::Second() * kSecondsPerDay *
                              static_cast<std::int64_t>(SettingNumber(name, 0, 4294967295u, 30)));
}

bool StartsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

bool EndsWith(const std::string& s, const char* suffix) {
  std::string tail(suffix);
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string PathOf(const FileLocation& location) {
  return Text(location.PathRef().Ref());
}

// The names in the folder (no "." or ".."); a folder that cannot be read has none.
std::vector<std::string> Entries(const FileLocation& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(PathOf(folder).c_str());
  if (dir == nullptr)
    return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(name);
  }
  closedir(dir);
  return names;
}

bool Exists(const FileLocation& location) {
  struct stat st {};
  return lstat(PathOf(location).c_str(), &st) == 0;
}

bool IsFolder(const FileLocation& location) {
  struct stat st {};
  return stat(PathOf(location).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const FileLocation& location) {
  struct stat st {};
  return stat(PathOf(location).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void CopyIntoCache(const FileLocation& file, const FileLocation& target) {
  if (IsFile(file) && ShouldPlaceFileInCache(file) && !Exists(target))
    ForceCopyFileWithRetry(file, target, ClientFileRetryLog::The());
}

void NoteInDiagnosticLog(const char* what) {
  AutoUString<UTF8> line = MakeUString(EncodingCast<UStringRef<UTF8>>(what));
  line += MakeDiagnosticMessage().Ref();
  EMsg::DebugMessage(line.Ref());
}

FileLocation UILoginFolder() {
  FileLocation configured;
  GetSettingValueFileLocation(U8("_ORVClient_ActionManager_UISessionDirectory"), configured,
                              FileLocation());
  if (configured.IsEmpty())
    return UISessionDefaultDirectory(U8(""));
  return configured.Child(U8("ClientUI"));
}

}  // namespace

void SetUIProgramLocation(const std::string& path) {
  ProgramOverride() = path;
}

bool ShouldPlaceFileInCache(const FileLocation& file) {
  std::string name = Text(file.Name().NameURef());
  if (!StartsWith(name, "_"))
    return true;
  if (name == "_clientui.ico" || name == "_noselection.html" || name == "_dashboard.html" ||
      name == "_technician.html")
    return true;
  return StartsWith(name, "_brand") && EndsWith(name, ".xlat");
}

void CopyFilesIntoMergedCache(const FileLocation& source, const FileLocation& cache) {
  for (const std::string& name : Entries(source)) {
    FileLocation entry = source.Child(View(name));
    FileLocation target = cache.Child(View(name));
    if (!IsFolder(entry)) {
      CopyIntoCache(entry, target);
      continue;
    }
    if (!Exists(target))
      CreateDirectory(target, DirectoryCreatingInfo(0755));
    for (const std::string& inner : Entries(entry))
      CopyIntoCache(entry.Child(View(inner)), target.Child(View(inner)));
  }
}

void PreprocessDashboards(const FileLocation& cache) {
  std::uint32_t seconds = SettingNumber("_ORVClient_Resource_DashboardEvalSeconds", 1, 300, 60);
  TimingInspectorInterrupterPortSetTimer timeout(TimeInterval::Second() *
                                                 static_cast<std::int64_t>(seconds));
  for (const std::string& name : Entries(cache)) {
    FileLocation folder = cache.Child(View(name));
    if (!IsFolder(folder) || !IsFile(folder.Child(U8("_dashboard.html"))))
      continue;
    PreprocessRelevance(folder.Child(U8("_dashboard.html")),
                        folder.Child(U8("_currentDashboard.html")));
  }
  PreprocessRelevance(cache.Child(U8("_dashboard.html")),
                      cache.Child(U8("_currentDashboard.html")));
  PreprocessRelevance(cache.Child(U8("_technician.html")),
                      cache.Child(U8("_currentTechnician.html")));
}

IOManConfig ReadInitialUIConfig() {
  IOManConfig config;
  config.uiProgram = ProgramOverride().empty()
                         ? Text(StoragePath::GetUIAppLocation().PathRef().Ref())
                         : ProgramOverride();
  config.uiCacheFolder = StoragePath::GetUICacheLocation();
  config.uiLoginFolder = UILoginFolder();
  config.actionHistoryLocation = StoragePath::GetActionHistoryLocation();
  config.userSettingsLocation = StoragePath::GetUserSettingsLocation();
  config.uiArgument = SettingText("_ORVClient_ActionManager_UIArg", "");
  config.uiEnableMode = SettingText("_ORVClient_ActionManager_UIEnableMode", "All");
  config.uiMissingHoldMode = SettingText("_ORVClient_ActionManager_UIMissingHoldMode", "failed");

  InitialUISettings& s = config.settings;
  OptionsManager& options = OptionsManager::The();
  s.remindInterval = TimeInterval::Second() *
                     static_cast<std::int64_t>(options.GetPostponedActionRemindIntervalSeconds());
  Instant remindAt;
  if (options.GetPostponedActionRemindTime(remindAt))
    s.remindTime = NullOr<TimeObject>(TimeObject(remindAt, TimeZone()));
  s.historyMode = static_cast<unsigned>(
      StringToHistoryMode(View(SettingText("_ORVClient_ActionManager_HistoryModeUser", "UI"))));
  s.maxHistoryAge = Days("_ORVClient_ActionManager_HistoryDisplayDaysUser");
  s.techHistoryMode = static_cast<unsigned>(
      StringToHistoryMode(View(SettingText("_ORVClient_ActionManager_HistoryModeTech", "All"))));
  s.maxTechHistoryAge = Days("_ORVClient_ActionManager_HistoryDisplayDaysTech");
  s.balloonMode = static_cast<unsigned>(
      GetBalloonModeFromString(View(SettingText("_ORVClient_ActionManager_BalloonMode", ""))));
  s.trayMode = static_cast<unsigned>(
      GetTrayModeFromString(View(SettingText("_ORVClient_ActionManager_TrayMode", ""))));
  s.hasMainDialog = false;
  s.allowSnooze = SettingBool("_ORVClient_ActionManager_UIAllowSnooze", true);
  s.alwaysTopmost = SettingBool("_ORVClient_ActionManager_UIAlwaysTopmost", false);
  s.displaySingleActionSummary =
      SettingBool("_ORVClient_ActionManager_DisplaySingleActionSummary", true);
  s.useLocale = options.GetActionLocaleEnable();
  s.persistRunningMessage = SettingBool("_ORVClient_ActionManager_PersistRunningMessage", false);
  s.topmostRunningMessage = SettingBool("_ORVClient_ActionManager_UIActionRunningTopmost", false);
  s.idleThreshold = TimeInterval::Second() *
                    static_cast<std::int64_t>(ORVClientSettingStore().GetUInt64WithDefault(
                        U8("_ORVClient_PowerHistory_IdleThresholdSeconds"), 600, 0));
  s.useActivityTracking = SettingBool("_ORVClient_PowerHistory_EnablePowerHistory", false);
  s.actionRunningTray = SettingBool("_ORVClient_ActionManager_ActionRunningTray", false);
  std::string tab;
  if (SettingFound("_ORVClient_ActionManager_InitialUITab", tab))
    s.initialTabID = NullOr<UIText>(UIText(View(tab)));
  s.hideProgressTab = SettingBool("_ORVClient_ActionManager_HideProgressTab", false);
  s.mainDialogMinWidth =
      SettingNumber("_ORVClient_ActionManager_InitialMainDialogWidth", 0, 1600, 800);
  s.mainDialogMinHeight =
      SettingNumber("_ORVClient_ActionManager_InitialMainDialogHeight", 0, 1200, 600);
  std::string app = SettingText("_ORVClient_ActionManager_SelfServiceApp", "");
  if (!app.empty())
    s.selfServiceApp = NullOr<UIText>(UIText(View(app)));
  s.pelmv2Mode = static_cast<unsigned>(
      GetPelmv2ModeFromString(View(SettingText("_ORVClient_ActionManager_Pelmv2Mode", ""))));
  s.pelmv3Enable = SettingBool("_ORVClient_ActionManager_Pelmv3Enable", false);
  return config;
}

void UIInit(const Site* actionSite, bool actionHistory) {
  const ClientFileRetryLog& retryLog = ClientFileRetryLog::The();
  FileLocation loginFolder = UILoginFolder();
  try {
    RebuildUILoginFolder(loginFolder);
  } catch (...) {
    NoteInDiagnosticLog("UI login folder not made: ");
  }

  const FileLocation& cache = StoragePath::GetUICacheLocation();
  StoragePath::DeleteIfEqualToOrBelowDataLocation(cache);
  ForceDirectoryExistenceWithInfoWithRetry(cache, DirectoryCreatingInfo(0755), retryLog);
  StoragePath::DeleteIfEqualToOrBelowDataLocation(StoragePath::DeprecatedGetUISessionLocation());
  CopyFilesIntoMergedCache(StoragePath::GetUISupportLocation(), cache);
  CopyFilesIntoMergedCache(StoragePath::GetUIReferenceLocation(), cache);
  PreprocessDashboards(cache);

  if (actionSite != nullptr) {
    try {
      FileLocation icon = actionSite->SiteFolder().Child(U8("_clientui.ico"));
      if (IsFile(icon))
        ForceCopyFileWithRetry(icon, cache.Child(U8("_clientui.ico")), retryLog);
    } catch (...) {
      NoteInDiagnosticLog("UI icon not copied: ");
    }
  }

  IOManConfig config = ReadInitialUIConfig();
  config.withActionHistory = actionHistory;
  if (OfferDisplayHook())
    OfferDisplayHook()(!config.settings.selfServiceApp.IsNull());
  // Without a source of offers the engine keeps announcing them itself.
  PelmOfferManager& offers = PelmOfferManager::The();
  offers.SetPelmV3(config.settings.pelmv3Enable && offers.HasSource());
  UIMainInitialize(std::move(config));
}

void InstallUserInterfaceServices(std::function<void(bool)> setCanDisplayOffers) {
  OfferDisplayHook() = std::move(setCanDisplayOffers);
  UserInterfaceServices& ui = NeighbourServices::The().ui;
  ui.start = [](Site* actionSite) { UIInit(actionSite, true); };
  ui.terminate = [] { TerminateUI(); };
  ui.existsVisibleDialog = [] { return ExistsMDVisible(); };
  ui.hasChildUIActive = [] { return HasChildUIActive(); };
  ui.notifyPowerSave = [](int kind) {
    if (kind == UIStartDeepPowerSaveModeData::kTypeId)
      WriteToIOMan(std::make_unique<UIStartDeepPowerSaveModeData>());
    else if (kind == UIStartLightPowerSaveModeData::kTypeId)
      WriteToIOMan(std::make_unique<UIStartLightPowerSaveModeData>());
    else if (kind == UIStartNormalPowerSaveModeData::kTypeId)
      WriteToIOMan(std::make_unique<UIStartNormalPowerSaveModeData>());
  };
  ui.startQuietMode = [](std::int64_t start, std::int64_t end) {
    const std::int64_t second = TimeInterval::Second().Microseconds();
    WriteToIOMan(
        std::make_unique<UIStartQuietModeData>(Instant(start * second), Instant(end * second)));
  };
  ui.endQuietMode = [] { WriteToIOMan(std::make_unique<UIEndQuietModeData>()); };
}

}  // namespace orv::agent_ui
