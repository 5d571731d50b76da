#include "ui/messages/initialization_info.h"

#include "foundation/base/text/text_ops.h"
#include "foundation/files/unique_names.h"

namespace orv::messages {

using namespace orv::base;
using namespace orv::files;

UStringRef<UTF8> BrandXlatFileName() {
  return U8("_brand.xlat");
}
UStringRef<UTF8> IconFileName() {
  return U8("_clientui.ico");
}
UStringRef<UTF8> NoSelectionFileName() {
  return U8("_noselection.html");
}
UStringRef<UTF8> StandardDashboardFileName() {
  return U8("_currentDashboard.html");
}
UStringRef<UTF8> TechnicianDashboardFileName() {
  return U8("_currentTechnician.html");
}

bool NamesEqualIgnoringCase(const FileName& a, const FileName& b) {
  return EqualIgnoringCase(a.NameURef(), b.NameURef());
}

bool FileLocationAndFolderOrder::operator()(const std::pair<FileLocation, FileName>& a,
                                            const std::pair<FileLocation, FileName>& b) const {
  const int32_t byLocation = a.first.Compare(b.first);
  if (byLocation != 0)
    return byLocation < 0;
  return a.second.Compare(b.second) < 0;
}

InitializationInfo::InitializationInfo(const SupportFileSet& files,
                                       const SupportFileInFolderSet& filesInFolders,
                                       const FileLocation& baseLocation,
                                       const UStringRef<UTF8>& sessionLabel,
                                       const InitialUISettings& initialSettings)
    : settings(initialSettings) {
  LoadSupportFiles(files, filesInFolders);
  if (baseLocation.IsEmpty()) {
    baseDirectory = UISessionDefaultDirectory(sessionLabel);
  } else {
    AutoUString<UTF8> child = MakeUString(U8("."));
    child += sessionLabel;
    baseDirectory = baseLocation.Child(child.Ref());
  }
}

void InitializationInfo::LoadSupportFiles(const SupportFileSet& files,
                                          const SupportFileInFolderSet& filesInFolders) {
  for (const FileLocation& file : files)
    supportFiles.emplace_back(file, file.Name(), FileName());
  for (const auto& [file, folder] : filesInFolders)
    supportFiles.emplace_back(file, file.Name(), folder);
}

NullOrConstRef<FileTransfer> InitializationInfo::FindSupportFile(
    const UStringRef<UTF8>& name) const {
  for (const FileTransfer& file : supportFiles) {
    if (!file.subFolder.IsEmpty())
      continue;
    if (EqualIgnoringCase(file.fileName.NameURef(), name))
      return NullOrConstRef<FileTransfer>(file);
  }
  return NullOrConstRef<FileTransfer>::Null();
}

NullOrConstRef<FileTransfer> InitializationInfo::BrandIcon() const {
  return FindSupportFile(IconFileName());
}
NullOrConstRef<FileTransfer> InitializationInfo::BrandTranslation() const {
  return FindSupportFile(BrandXlatFileName());
}
NullOrConstRef<FileTransfer> InitializationInfo::NoSelectionPage() const {
  return FindSupportFile(NoSelectionFileName());
}
NullOrConstRef<FileTransfer> InitializationInfo::Dashboard() const {
  return FindSupportFile(StandardDashboardFileName());
}
NullOrConstRef<FileTransfer> InitializationInfo::TechnicianPage() const {
  return FindSupportFile(TechnicianDashboardFileName());
}

NullOrConstRef<FileTransfer> InitializationInfo::GetLocalization(
    const UStringRef<UTF8>& prefix, const UStringRef<UTF8>& first,
    const UStringRef<UTF8>& second) const {
  for (const UStringRef<UTF8>& language : {first, second}) {
    if (language.SizeInUnits() == 0)
      continue;
    AutoUString<UTF8> name = MakeUString(prefix);
    name += language;
    name += U8(".xlat");
    NullOrConstRef<FileTransfer> found = FindSupportFile(name.Ref());
    if (!found.IsNull())
      return found;
  }
  return NullOrConstRef<FileTransfer>::Null();
}

NullOrConstRef<FileTransfer> InitializationInfo::LocalizedBrandTranslation(
    const UStringRef<UTF8>& first, const UStringRef<UTF8>& second) const {
  return GetLocalization(U8("_brand"), first, second);
}

NullOrConstRef<FileTransfer> InitializationInfo::GeneralLocalization(
    const UStringRef<UTF8>& first, const UStringRef<UTF8>& second) const {
  return GetLocalization(UStringRef<UTF8>(), first, second);
}

void InitializationInfo::CopyPersistentData(const InitializationInfo& other) {
  baseDirectory = other.baseDirectory;
  settings = other.settings;
}

AutoUString<UTF8> ConvertToXMLWithin(InitializationInfo& info, std::size_t limit,
                                     std::vector<FileTransfer>& leftOut) {
  AutoUString<UTF8> document = ConvertToXML(info);
  while (document.SizeInUnits() > limit && !info.supportFiles.empty()) {
    auto largest = info.supportFiles.begin();
    for (auto it = info.supportFiles.begin(); it != info.supportFiles.end(); ++it)
      if (it->content.SizeInUnits() > largest->content.SizeInUnits())
        largest = it;
    leftOut.push_back(std::move(*largest));
    info.supportFiles.erase(largest);
    document = ConvertToXML(info);
  }
  return document;
}

}  // namespace orv::messages
