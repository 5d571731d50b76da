#include "trust/secrets/host_name_history.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "foundation/base/text/text_ops.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/retry.h"
#include "foundation/files/text_file.h"
#include "foundation/settings/folder_lock.h"
#include "trust/secrets/key_folder.h"
#include "trust/secrets/key_inputs.h"
#include "foundation/xml/xml_element.h"
#include "foundation/xml/xml_writer.h"

namespace orv::secrets {

using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;
using namespace orv::xml;

namespace {

constexpr char cHostnamesTag[] = "Hostnames";
constexpr char cHostTag[] = "Host";
constexpr char cNameTag[] = "Name";
constexpr char cComponentTag[] = "Component";
constexpr unsigned kHistoryMode = 0600;

FileLocation HistoryFile() {
  return CommonKeyFolder::Child(U8(cIVHistoryFileName));
}

// The history's lock, held for the scope; an operation never goes on without it.
class HistoryLock {
 public:
  HistoryLock()
      : lock_(LockingDataLocation(CommonKeyFolder::Child(U8(cIVHistoryLockName))),
              TimeInterval::Second() * 10) {
    if (!lock_.IsLocked())
      throw CommonKeyFolderBusy();
  }
  FileWriteLock& Lock() { return lock_; }

 private:
  FileWriteLock lock_;
};

FileLocation BackupOf(const FileLocation& file) {
  AutoUString<UTF8> name = MakeUString(file.Name().NameURef());
  name += U8(".tmp");
  return file.Parent().Child(name.Ref());
}

}  // namespace

bool IVHistory::AddIVToList(const UStringRef<UTF8>& hostName, const UStringRef<UTF8>& component,
                            std::vector<IVHistory>& list) {
  for (IVHistory& entry : list) {
    if (!(entry.hostName.Ref() == hostName))
      continue;
    for (const CopiedUString<UTF8>& known : entry.components)
      if (known.Ref() == component)
        return false;
    entry.components.emplace_back(MakeUString(component));
    return true;
  }
  IVHistory added;
  added.hostName = MakeUString(hostName);
  added.components.emplace_back(MakeUString(component));
  list.push_back(std::move(added));
  return true;
}

bool IVHistory::RemoveNonMatchingFromList(const UStringRef<UTF8>& hostName,
                                          const UStringRef<UTF8>& component,
                                          std::vector<IVHistory>& list) {
  bool removed = false;
  for (auto entry = list.begin(); entry != list.end();) {
    if (entry->hostName.Ref() == hostName) {
      ++entry;
      continue;
    }
    auto& names = entry->components;
    auto kept = std::remove_if(names.begin(), names.end(), [&](const CopiedUString<UTF8>& name) {
      return name.Ref() == component;
    });
    if (kept != names.end()) {
      removed = true;
      names.erase(kept, names.end());
    }
    if (names.empty())
      entry = list.erase(entry);
    else
      ++entry;
  }
  return removed;
}

void IVHistory::LoadIVs(const FileLocation& file, std::vector<IVHistory>& list) {
  list.clear();
  if (!files::UnixPlatform::Exists(file))
    return;
  AutoUString<UTF8> text = ReadFileIntoUString(file, IANANamedTextEncoding("UTF-8"));
  host_name_history_internal::ReadDocument(text.Ref(), list);
}

namespace host_name_history_internal {

void ReadDocument(const UStringRef<UTF8>& text, std::vector<IVHistory>& list) {
  list.clear();
  std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(text);
  if (!(root->Name() == U8(cHostnamesTag)))
    return;
  for (const XMLElement& host : root->Children()) {
    if (!(host.Name() == U8(cHostTag)))
      continue;
    CopiedUString<UTF8> current;
    for (const XMLElement& child : host.Children()) {
      if (child.Name() == U8(cNameTag))
        current = MakeUString(child.GetValue());
      else if (child.Name() == U8(cComponentTag))
        IVHistory::AddIVToList(current.Ref(), child.GetValue(), list);
    }
  }
}

AutoUString<UTF8> WriteDocument(const std::vector<IVHistory>& list) {
  AutoUString<UTF8> document;
  UStringReceiver<AutoUString<UTF8>> out(document);
  XMLWriter writer(out, XMLWriter::TabIndented);
  writer.BeginDocument(XMLWriter::DeclareUTF8Encoding);
  writer.BeginElement(cHostnamesTag);
  for (const IVHistory& entry : list) {
    writer.BeginElement(cHostTag);
    writer.BeginElement(cNameTag).WriteString(entry.hostName.Ref()).EndElement();
    for (const CopiedUString<UTF8>& component : entry.components)
      writer.BeginElement(cComponentTag).WriteString(component.Ref()).EndElement();
    writer.EndElement();
  }
  writer.EndDocument(XMLWriter::EndWithoutLineBreak);
  return document;
}

}  // namespace host_name_history_internal

void IVHistory::SaveIVs(const FileLocation& file, const std::vector<IVHistory>& list) {
  AutoUString<UTF8> document = host_name_history_internal::WriteDocument(list);
  const FileLocation backup = BackupOf(file);
  if (files::UnixPlatform::Exists(file))
    ForceCopyFileWithRetry(file, backup);
  try {
    WriteUStringToFile(document.Ref(), file);
  } catch (...) {
    // The previous history comes back; the caller still learns that the new one was not
    // written.
    std::exception_ptr failure = std::current_exception();
    try {
      if (files::UnixPlatform::Exists(backup))
        ForceMoveFileWithRetry(backup, file);
      ForceNonexistenceWithRetry(backup);
    } catch (...) {
      // Best-effort restore; the write's own failure is rethrown below.
    }
    std::rethrow_exception(failure);
  }
  ForceNonexistenceWithRetry(backup);
}

namespace UnixPlatform {

void SetPermissionOnIVHistoryFile(const files::UnixPlatform::FileLocation& file) {
  files::UnixPlatform::Chmod(file, kHistoryMode);
}

void EnsurePermissionOnIVHistoryFile(const files::UnixPlatform::FileLocation& file) {
  if (files::UnixPlatform::Exists(file))
    SetPermissionOnIVHistoryFile(file);
}

void SaveIVsInFile(const files::UnixPlatform::FileLocation& file,
                   const std::vector<IVHistory>& list) {
  IVHistory::SaveIVs(file, list);
  SetPermissionOnIVHistoryFile(file);
}

void AddIVToFile(const UStringRef<UTF8>& hostName, const UStringRef<UTF8>& component) {
  ForceDirectoryExistenceWithRetry(CommonKeyFolder::Location());
  HistoryLock lock;
  std::vector<IVHistory> list;
  const files::UnixPlatform::FileLocation file = HistoryFile();
  IVHistory::LoadIVs(file, list);
  if (IVHistory::AddIVToList(hostName, component, list))
    SaveIVsInFile(file, list);
}

std::vector<IVHistory> GetIVHistory() {
  std::vector<IVHistory> list;
  if (!files::UnixPlatform::Exists(CommonKeyFolder::Location()))
    return list;
  HistoryLock lock;
  IVHistory::LoadIVs(HistoryFile(), list);
  return list;
}

void PurgeIVHistory() {
  if (!files::UnixPlatform::Exists(CommonKeyFolder::Location()))
    return;
  HistoryLock lock;
  std::vector<IVHistory> list;
  const files::UnixPlatform::FileLocation file = HistoryFile();
  IVHistory::LoadIVs(file, list);
  AutoUString<UTF8> current = key_inputs_internal::CurrentComputerName();
  if (IVHistory::RemoveNonMatchingFromList(current.Ref(), U8(cSystemDerivedComponentName), list))
    SaveIVsInFile(file, list);
}

void FixPermissionOfIVHistoryFiles() {
  if (!files::UnixPlatform::Exists(CommonKeyFolder::Location()))
    return;
  HistoryLock lock;
  EnsurePermissionOnIVHistoryFile(HistoryFile());
  lock.Lock().EnsureReadWriteForUserOnly();
}

}  // namespace UnixPlatform

void AddIVToFile(const UStringRef<UTF8>& hostName, const UStringRef<UTF8>& component) {
  UnixPlatform::AddIVToFile(hostName, component);
}

std::vector<IVHistory> GetIVHistory() {
  return UnixPlatform::GetIVHistory();
}

void PurgeIVHistory() {
  UnixPlatform::PurgeIVHistory();
}

void FixPermissionOfIVHistoryFiles() {
  UnixPlatform::FixPermissionOfIVHistoryFiles();
}

}  // namespace orv::secrets
