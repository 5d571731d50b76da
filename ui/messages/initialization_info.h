#pragma once

// InitializationInfo: the record with which the agent sets up a new UI process, sent as
// the message "InitializationInfo" once the process is ready and before anything else. It
// names the UI's working folder, carries the support files (pages, the icon, translation
// files) as FileTransfer records, and carries InitialUISettings, the settings that shape
// the UI's behaviour.
//
// Document: "BaseDirectory" (a location), one "SupportFiles" per file in vector order (none
// for an empty vector), "InitialUISettings" with the settings in member order. A reader
// starts from a fresh record: a missing "InitialUISettings" leaves every setting at its
// default, a missing "BaseDirectory" leaves the folder empty.
//
// Support-file lookups walk the files in vector order, skip every file with a subfolder
// name, and return the first whose name equals the wanted one ignoring ASCII case; null when
// none matches. They never fail. The references point into the record and must not outlive
// it (or a change of its files).
//
// Building from files: a file that cannot be read makes the constructor fail with the file
// error; no record is produced.
//
// Threads: a plain value; one thread at a time.
//
// Example:
//   InitializationInfo info(files, pairs, FileLocation(U8("/var/opt/ORVClient/ui")),
//                           U8("3_alice"), settings);
//   AutoUString<UTF8> document = ConvertToXML(info);
//   NullOrConstRef<FileTransfer> icon = info.BrandIcon();

#include <set>
#include <utility>
#include <vector>

#include "foundation/base/numbers/null_or.h"
#include "foundation/base/numbers/null_or_const_ref.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"
#include "ui/messages/file_transfer.h"
#include "ui/messages/ui_messages.h"
#include "ui/messages/xml_values.h"

namespace orv::messages {

// The names of the support files.
inline constexpr char cBrandXlatFileName[] = "_brand.xlat";
base::UStringRef<base::UTF8> BrandXlatFileName();
base::UStringRef<base::UTF8> IconFileName();                 // "_clientui.ico"
base::UStringRef<base::UTF8> NoSelectionFileName();          // "_noselection.html"
base::UStringRef<base::UTF8> StandardDashboardFileName();    // "_currentDashboard.html"
base::UStringRef<base::UTF8> TechnicianDashboardFileName();  // "_currentTechnician.html"

// Equal UTF-8 texts ignoring ASCII case.
bool NamesEqualIgnoringCase(const files::FileName& a, const files::FileName& b);

struct InitialUISettings {
  base::TimeInterval remindInterval;
  base::NullOr<base::TimeObject> remindTime;
  unsigned historyMode = 0;      // a HistoryMode
  unsigned techHistoryMode = 0;  // a HistoryMode
  base::NullOr<base::TimeInterval> maxHistoryAge;
  base::NullOr<base::TimeInterval> maxTechHistoryAge;
  unsigned balloonMode = static_cast<unsigned>(BalloonMode::HalfBalloon);
  unsigned trayMode = static_cast<unsigned>(TrayMode::OffersTray);
  bool hasMainDialog = true;
  bool allowSnooze = true;
  bool alwaysTopmost = false;
  bool displaySingleActionSummary = true;
  bool useLocale = false;
  base::TimeInterval idleThreshold;
  bool useActivityTracking = false;
  bool actionRunningTray = false;
  base::NullOr<UIText> initialTabID;
  bool hideProgressTab = false;
  unsigned mainDialogMinWidth = 0;
  unsigned mainDialogMinHeight = 0;
  base::NullOr<UIText> selfServiceApp;
  bool persistRunningMessage = false;
  bool topmostRunningMessage = false;
  unsigned pelmv2Mode = static_cast<unsigned>(Pelmv2Mode::PelmV2UINone);
  bool pelmv3Enable = false;
};

template <class Archive, UIRecordOf<InitialUISettings> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "RemindInterval", r.remindInterval);
  XMLSerialize(archive, "RemindTime", r.remindTime);
  XMLSerialize(archive, "HistoryMode", r.historyMode);
  XMLSerialize(archive, "TechHistoryMode", r.techHistoryMode);
  XMLSerialize(archive, "MaxHistoryAge", r.maxHistoryAge);
  XMLSerialize(archive, "MaxTechHistoryAge", r.maxTechHistoryAge);
  XMLSerialize(archive, "BalloonMode", r.balloonMode);
  XMLSerialize(archive, "TrayMode", r.trayMode);
  XMLSerialize(archive, "HasMainDialog", r.hasMainDialog);
  XMLSerialize(archive, "AllowSnooze", r.allowSnooze);
  XMLSerialize(archive, "AlwaysTopmost", r.alwaysTopmost);
  XMLSerialize(archive, "DisplaySingleActionSummary", r.displaySingleActionSummary);
  XMLSerialize(archive, "UseLocale", r.useLocale);
  XMLSerialize(archive, "IdleThreshold", r.idleThreshold);
  XMLSerialize(archive, "UseActivityTracking", r.useActivityTracking);
  XMLSerialize(archive, "ActionRunningTray", r.actionRunningTray);
  XMLSerialize(archive, "InitialTabID", r.initialTabID);
  XMLSerialize(archive, "HideProgressTab", r.hideProgressTab);
  XMLSerialize(archive, "MainDialogMinWidth", r.mainDialogMinWidth);
  XMLSerialize(archive, "MainDialogMinHeight", r.mainDialogMinHeight);
  XMLSerialize(archive, "SelfServiceApp", r.selfServiceApp);
  XMLSerialize(archive, "PersistRunningMessage", r.persistRunningMessage);
  XMLSerialize(archive, "TopmostRunningMessage", r.topmostRunningMessage);
  XMLSerialize(archive, "Pelmv2Mode", r.pelmv2Mode);
  XMLSerialize(archive, "Pelmv3Enable", r.pelmv3Enable);
}

// Locations ordered as FileLocation::Compare orders them.
struct FileLocationOrder {
  bool operator()(const files::FileLocation& a, const files::FileLocation& b) const {
    return a.Compare(b) < 0;
  }
};
struct FileLocationAndFolderOrder {
  bool operator()(const std::pair<files::FileLocation, files::FileName>& a,
                  const std::pair<files::FileLocation, files::FileName>& b) const;
};
using SupportFileSet = std::set<files::FileLocation, FileLocationOrder>;
using SupportFileInFolderSet =
    std::set<std::pair<files::FileLocation, files::FileName>, FileLocationAndFolderOrder>;

class InitializationInfo {
 public:
  static const char* XMLTag() { return "InitializationInfo"; }

  InitializationInfo() = default;
  // The files of the first set (empty subfolder), then those of the second with their
  // subfolder names; the base directory is the default session folder of the label when the
  // base location is empty, else the base location's child "." + label.
  InitializationInfo(const SupportFileSet& files, const SupportFileInFolderSet& filesInFolders,
                     const files::FileLocation& baseLocation,
                     const base::UStringRef<base::UTF8>& sessionLabel,
                     const InitialUISettings& settings);

  void LoadSupportFiles(const SupportFileSet& files, const SupportFileInFolderSet& filesInFolders);

  base::NullOrConstRef<FileTransfer> BrandIcon() const;
  base::NullOrConstRef<FileTransfer> BrandTranslation() const;
  base::NullOrConstRef<FileTransfer> NoSelectionPage() const;
  base::NullOrConstRef<FileTransfer> Dashboard() const;
  base::NullOrConstRef<FileTransfer> TechnicianPage() const;
  // prefix + first + ".xlat", then prefix + second + ".xlat"; an empty language is skipped.
  base::NullOrConstRef<FileTransfer> GetLocalization(
      const base::UStringRef<base::UTF8>& prefix, const base::UStringRef<base::UTF8>& first,
      const base::UStringRef<base::UTF8>& second) const;
  base::NullOrConstRef<FileTransfer> LocalizedBrandTranslation(
      const base::UStringRef<base::UTF8>& first, const base::UStringRef<base::UTF8>& second) const;
  base::NullOrConstRef<FileTransfer> GeneralLocalization(
      const base::UStringRef<base::UTF8>& first, const base::UStringRef<base::UTF8>& second) const;
  // The first file without subfolder whose name matches ignoring ASCII case.
  base::NullOrConstRef<FileTransfer> FindSupportFile(
      const base::UStringRef<base::UTF8>& name) const;

  const base::NullOr<UIText>& InitialTabID() const { return settings.initialTabID; }
  // The other record's base directory and settings; the support files stay.
  void CopyPersistentData(const InitializationInfo& other);

  std::vector<FileTransfer> supportFiles;
  files::FileLocation baseDirectory;
  InitialUISettings settings;
};

// The message of the record in at most limit bytes (the frame limit of the UI's pipe): while
// the document is longer, the largest support file left (the first of equal ones) is moved
// out of the record into leftOut, so the settings and the other files still arrive. The
// document returned may still be longer when no support file is left; the caller checks.
base::AutoUString<base::UTF8> ConvertToXMLWithin(InitializationInfo& info, std::size_t limit,
                                                 std::vector<FileTransfer>& leftOut);

template <class Archive, UIRecordOf<InitializationInfo> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "BaseDirectory", r.baseDirectory);
  XMLSerialize(archive, "SupportFiles", r.supportFiles);
  XMLSerialize(archive, "InitialUISettings", r.settings);
}

}  // namespace orv::messages
