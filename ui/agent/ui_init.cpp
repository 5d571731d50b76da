#include "ui/agent/ui_init.h"

#include <memory>
#include <utility>

#include "agent/service/neighbour_services.h"
#include "files/storage_path.h"
#include "files/unique_names.h"
#include "settings/setting_value.h"
#include "ui/agent/pelm_offer_manager.h"
#include "ui/agent/ui_interface.h"

namespace {

std::string& ProgramOverride() {
  static std::string path;
  return path;
}

std::string Text(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

std::string SettingText(const char* name, const char* otherwise) {
  AutoUString<UTF8> text;
  bool found = false;
  if (GetSettingValueString(EncodingCast<UStringRef<UTF8>>(name), text, found) && found)
    return Text(text.Ref());
  return otherwise;
}

bool SettingBool(const char* name, bool otherwise) {
  bool value = otherwise;
  GetSettingValueBoolean(EncodingCast<UStringRef<UTF8>>(name), value, otherwise);
  return value;
}

UStringRef<UTF8> View(const std::string& s) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(b, b + s.size());
}

}  // namespace

void SetUIProgramLocation(const std::string& path) { ProgramOverride() = path; }

IOManConfig ReadInitialUIConfig() {
  IOManConfig config;
  config.uiProgram = ProgramOverride().empty()
                         ? Text(StoragePath::GetUIAppLocation().PathRef().Ref())
                         : ProgramOverride();
  config.uiCacheFolder = StoragePath::GetUICacheLocation();
  config.uiLoginFolder = UISessionDefaultDirectory(U8(""));
  config.uiEnableMode = SettingText("_ORVClient_ActionManager_UIEnableMode", "All");
  config.uiMissingHoldMode = SettingText("_ORVClient_ActionManager_UIMissingHoldMode", "failed");
  InitialUISettings& s = config.settings;
  s.trayMode = static_cast<unsigned>(
      GetTrayModeFromString(View(SettingText("_ORVClient_ActionManager_TrayMode", ""))));
  s.balloonMode = static_cast<unsigned>(
      GetBalloonModeFromString(View(SettingText("_ORVClient_ActionManager_BalloonMode", ""))));
  s.pelmv2Mode = static_cast<unsigned>(
      GetPelmv2ModeFromString(View(SettingText("_ORVClient_ActionManager_Pelmv2Mode", ""))));
  s.hasMainDialog = false;
  s.allowSnooze = SettingBool("_ORVClient_ActionManager_UIAllowSnooze", true);
  s.alwaysTopmost = SettingBool("_ORVClient_ActionManager_UIAlwaysTopmost", false);
  s.displaySingleActionSummary =
      SettingBool("_ORVClient_ActionManager_DisplaySingleActionSummary", true);
  s.persistRunningMessage = SettingBool("_ORVClient_ActionManager_PersistRunningMessage", false);
  s.topmostRunningMessage = SettingBool("_ORVClient_ActionManager_UIActionRunningTopmost", false);
  s.actionRunningTray = SettingBool("_ORVClient_ActionManager_ActionRunningTray", false);
  s.hideProgressTab = SettingBool("_ORVClient_ActionManager_HideProgressTab", false);
  s.pelmv3Enable = SettingBool("_ORVClient_ActionManager_Pelmv3Enable", false);
  return config;
}

void InstallUserInterfaceServices() {
  UserInterfaceServices& ui = NeighbourServices::The().ui;
  ui.start = [](Site*) {
    IOManConfig config = ReadInitialUIConfig();
    // Without a source of offers the engine keeps announcing them itself.
    PelmOfferManager& offers = PelmOfferManager::The();
    offers.SetPelmV3(config.settings.pelmv3Enable && offers.HasSource());
    UIMainInitialize(std::move(config));
  };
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
    WriteToIOMan(std::make_unique<UIStartQuietModeData>(Instant(start * second),
                                                        Instant(end * second)));
  };
  ui.endQuietMode = [] { WriteToIOMan(std::make_unique<UIEndQuietModeData>()); };
}
