#include "actions/downloads/download_relations.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "actions/downloads/internal/plain_files.h"
#include "actions/downloads/job_thread.h"
#include "foundation/base/errors/current_exception_text.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/json_serialize.h"
#include "foundation/files/json_value.h"
#include "foundation/files/json_writer.h"
#include "foundation/files/retry.h"

using namespace orv::commands;
using namespace orv::base;
using namespace orv::files;

namespace orv::downloads {

namespace {

// Relation files hold a few names; anything far larger is not one of ours.
constexpr size_t kMaxRelationFileBytes = 1024 * 1024;

bool SameBytes(const UStringRef<UTF8>& a, const UStringRef<UTF8>& b) {
  return a.SizeInUnits() == b.SizeInUnits() &&
         std::equal(a.begin(), a.begin() + a.SizeInUnits(), b.begin());
}

using download_files::Native;
using download_files::Ref;
using download_files::Str;

// folder/name, or the folder itself for an empty name. Only plain names are joined.
bool RelationFile(const FileLocation& folder, const UStringRef<UTF8>& name, FileLocation& out) {
  if (name.SizeInUnits() == 0) {
    out = folder;
    return true;
  }
  if (!IsPlainDownloadFileName(name))
    return false;
  out = folder.Child(name);
  return true;
}

// The regular files of the folder whose names begin with prefix, in ascending order.
std::vector<std::string> FilesWithPrefix(const FileLocation& folder, const std::string& prefix) {
  std::vector<std::string> out;
  DIR* dir = ::opendir(Native(folder).c_str());
  if (!dir)
    return out;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0)
      continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode))
      out.push_back(name);
  }
  ::closedir(dir);
  std::sort(out.begin(), out.end());
  return out;
}

void RemoveIfThere(const FileLocation& file, const FileLocation& keep) {
  if (!keep.IsEmpty() && file.Compare(keep) == 0)
    return;
  if (Exists(file))
    ForceNonexistenceWithRetry(file);
}

const DownloadNameOfFile& EmptyName() {
  static const DownloadNameOfFile empty;
  return empty;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// One relation

bool RelatedFilenameInfo::Add(const UStringRef<UTF8>& name, uint32_t downloadIndex) {
  if (!IsPlainDownloadFileName(name) || FindDownloadNameOfFileInList(name) >= 0)
    return false;
  names_.push_back(DownloadNameOfFile{CopiedUString<UTF8>(name), downloadIndex});
  return true;
}

bool RelatedFilenameInfo::AddRedirectFilename(const UStringRef<UTF8>& name, uint32_t /*index*/) {
  if (!IsPlainDownloadFileName(name))
    return false;
  for (const auto& existing : redirectNames_)
    if (SameBytes(existing, name))
      return false;
  redirectNames_.emplace_back(name);
  return true;
}

const DownloadNameOfFile& RelatedFilenameInfo::GetAt(size_t position) const {
  return position < names_.size() ? names_[position] : EmptyName();
}

UStringRef<UTF8> RelatedFilenameInfo::GetRedirectNameAt(size_t position) const {
  return position < redirectNames_.size() ? UStringRef<UTF8>(redirectNames_[position])
                                          : UStringRef<UTF8>();
}

int32_t RelatedFilenameInfo::FindDownloadNameOfFileInList(const UStringRef<UTF8>& name) const {
  for (size_t i = 0; i < names_.size(); ++i)
    if (SameBytes(names_[i].name, name))
      return static_cast<int32_t>(i);
  return -1;
}

size_t RelatedFilenameInfo::removeAt(size_t position) {
  if (position < names_.size())
    names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(position));
  return names_.size();
}

void RelatedFilenameInfo::CopyHashAndSizeIfNeeded(const RelatedFilenameInfo& other) {
  if (!hashKnown_ && other.hashKnown_) {
    hashKnown_ = true;
    hashAlgorithm_ = other.hashAlgorithm_;
    hashValue_ = other.hashValue_;
  }
  if (!sizeKnown_ && other.sizeKnown_) {
    sizeKnown_ = true;
    size_ = other.size_;
  }
}

AutoUString<UTF8> RelatedFilenameInfo::ToJSONText() const {
  AutoUString<UTF8> text;
  UStringReceiver<AutoUString<UTF8>> out(text);
  JSONWriter writer(out);
  writer.BeginDocument().BeginObject();
  writer.AddKey(U8("Verno")).WriteUnsignedInteger(version_);
  writer.AddKey(U8("IsSyn")).WriteBool(synonym_);
  writer.AddKey(U8("Names")).BeginArray();
  for (const auto& name : names_) {
    writer.BeginObject();
    writer.AddKey(U8("Name")).WriteString(name.name);
    writer.AddKey(U8("DLIndex")).WriteUnsignedInteger(name.downloadIndex);
    writer.EndObject();
  }
  writer.EndArray().EndObject().EndDocument();
  return text;
}

RelatedFilenameInfo RelatedFilenameInfo::FromJSONText(const UStringRef<UTF8>& text) {
  SharingPtr<JSONValue> root = ParseJSONToTree(text);
  Get<JSONObject>(*root);
  RelatedFilenameInfo relation;
  uint32_t version = 0;
  JSONSerialize(root, "Verno", version);
  if (version != ClassVersionNumber)
    throw RedirectionFileVersionMismatch();
  relation.version_ = version;
  JSONSerialize(root, "IsSyn", relation.synonym_);
  const JSONObject& object = Get<JSONObject>(*root);
  auto names = object.members.find(U8("Names"));
  if (names == object.members.end())
    throw NoSuchJSONValue();
  for (const SharingPtr<JSONValue>& entry : Get<JSONArray>(*names->second).values) {
    CopiedUString<UTF8> name;
    uint32_t index = 0;
    JSONSerialize(entry, "Name", name);
    JSONSerialize(entry, "DLIndex", index);
    // A name that would leave the target folder makes the whole file untrustworthy.
    if (!IsPlainDownloadFileName(name))
      throw RedirectionFileBadName();
    relation.Add(name, index);
  }
  return relation;
}

SharingPtr<RelatedFilenameInfo> RelatedFilenameInfo::ReadDownloadInfoFileListFromFile(
    const FileLocation& folder, const UStringRef<UTF8>& name, bool deleteInvalid) {
  FileLocation file;
  if (!RelationFile(folder, name, file))
    return SharingPtr<RelatedFilenameInfo>(new RelatedFilenameInfo());
  if (!Exists(file))
    return SharingPtr<RelatedFilenameInfo>(new RelatedFilenameInfo());
  bool valid = false;
  RelatedFilenameInfo read;
  std::string bytes;
  if (download_files::ReadRegularFile(file, kMaxRelationFileBytes, bytes)) {
    try {
      read = FromJSONText(Ref(bytes));
      valid = true;
    } catch (...) {
      valid = false;
    }
  }
  if (deleteInvalid && (!valid || read.NameCount() == 0)) {
    ForceNonexistenceWithRetry(file);
    valid = false;
  }
  if (!valid)
    return SharingPtr<RelatedFilenameInfo>(new RelatedFilenameInfo());
  return SharingPtr<RelatedFilenameInfo>(new RelatedFilenameInfo(std::move(read)));
}

SharingPtr<RelatedFilenameInfo> RelatedFilenameInfo::ReadDownloadInfoFileListFromFile(
    const FileLocation& folder, const std::vector<CopiedUString<UTF8>>& names, bool deleteInvalid) {
  SharingPtr<RelatedFilenameInfo> all(new RelatedFilenameInfo());
  for (const auto& name : names) {
    SharingPtr<RelatedFilenameInfo> one =
        ReadDownloadInfoFileListFromFile(folder, name, deleteInvalid);
    for (const auto& entry : one->Names())
      all->Add(entry.name, entry.downloadIndex);
  }
  return all;
}

bool SaveDownloadInfoFileListToFile(const RelatedFilenameInfo& relation, const FileLocation& folder,
                                    const UStringRef<UTF8>& name) {
  FileLocation file;
  if (!RelationFile(folder, name, file))
    return false;
  try {
    if (relation.NameCount() == 0) {
      ForceNonexistenceWithRetry(file);
      return false;
    }
    CopiedUString<UTF8> nameWithMark(file.Name().NameURef());
    nameWithMark += U8("_");
    FileLocation sibling = file.Parent().Child(nameWithMark);
    if (!download_files::WriteWholeFile(sibling, Str(relation.ToJSONText()), true, true)) {
      ::unlink(Native(sibling).c_str());
      return false;
    }
    ForceMoveFile(sibling, file);
    return true;
  } catch (...) {
    JobThread::DebugOut(MakeUString(U8("Could not save the related file names: ")) +
                        CurrentExceptionText());
    return false;
  }
}

bool SaveDownloadInfoFileListToFile(const RelatedFilenameInfo& relation, const FileLocation& folder,
                                    const std::vector<CopiedUString<UTF8>>& names) {
  if (names.empty())
    return false;
  bool saved = SaveDownloadInfoFileListToFile(relation, folder, names[0]);
  for (size_t i = 1; i < names.size(); ++i) {
    FileLocation other;
    if (RelationFile(folder, names[i], other) && Exists(other))
      ForceNonexistenceWithRetry(other);
  }
  return saved;
}

// ---------------------------------------------------------------------------------------
// Placement

namespace {

void Cleanup(const RelatedFilenameInfo& relation, const FileLocation& relationFolder,
             const FileLocation& targetFolder, const FileLocation& keep) {
  for (const auto& redirect : relation.RedirectNames()) {
    FileLocation file = relationFolder.Child(redirect);
    if (!Exists(file))
      continue;
    SharingPtr<RelatedFilenameInfo> previous =
        RelatedFilenameInfo::ReadDownloadInfoFileListFromFile(relationFolder, redirect, true);
    for (const auto& name : previous->Names())
      RemoveIfThere(targetFolder.Child(name.name), keep);
    RemoveIfThere(file, FileLocation());
  }
  for (const auto& name : relation.Names())
    RemoveIfThere(targetFolder.Child(name.name), keep);
}

void DeleteDefunct(const RelatedFilenameInfo& relation, const FileLocation& relationFolder,
                   const FileLocation& targetFolder, const FileLocation& keep) {
  for (const char* algorithm : {"sha1", "sha256"}) {
    for (const std::string& fileName :
         FilesWithPrefix(relationFolder, std::string(algorithm) + "_")) {
      FileLocation file = relationFolder.Child(Ref(fileName));
      // A save killed between its write and its rename leaves "{name}_": never a relation.
      if (fileName.back() == '_') {
        RemoveIfThere(file, FileLocation());
        continue;
      }
      bool own = false;
      for (const auto& redirect : relation.RedirectNames())
        own = own || SameBytes(redirect, Ref(fileName));
      if (own)
        continue;
      SharingPtr<RelatedFilenameInfo> other = RelatedFilenameInfo::ReadDownloadInfoFileListFromFile(
          relationFolder, Ref(fileName), true);
      bool dropped = false;
      for (const auto& name : relation.Names()) {
        int32_t position = other->FindDownloadNameOfFileInList(name.name);
        if (position < 0)
          continue;
        other->removeAt(static_cast<size_t>(position));
        dropped = true;
        RemoveIfThere(targetFolder.Child(name.name), keep);
      }
      if (dropped)
        SaveDownloadInfoFileListToFile(*other, relationFolder, Ref(fileName));
    }
  }
}

}  // namespace

void RelatedFilenameInfo::CleanupPreviousRedirection(const FileLocation& relationFolder,
                                                     const FileLocation& targetFolder) const {
  Cleanup(*this, relationFolder, targetFolder, FileLocation());
}

void RelatedFilenameInfo::DeleteDefunctRedirections(const FileLocation& relationFolder,
                                                    const FileLocation& targetFolder) const {
  DeleteDefunct(*this, relationFolder, targetFolder, FileLocation());
}

size_t RelatedFilenameInfo::CompareListsOfRelatedFiles(const RelatedFilenameInfo& current,
                                                       const RelatedFilenameInfo& previous,
                                                       const FileLocation& targetFolder,
                                                       RelatedFilenameInfoCompared& out) {
  out = RelatedFilenameInfoCompared();
  std::vector<ListComparisonItem> onlyCurrent;
  for (size_t k = 0; k < current.NameCount(); ++k) {
    const auto& name = current.GetAt(k).name;
    uint32_t state =
        Exists(targetFolder.Child(name)) ? ListComparisonItem::Exists : ListComparisonItem::Missing;
    int32_t position = previous.FindDownloadNameOfFileInList(name);
    ListComparisonItem item{static_cast<uint32_t>(k), state,
                            position < 0 ? NoIndex : static_cast<uint32_t>(position)};
    if (position >= 0) {
      (state == ListComparisonItem::Exists ? out.bothPresent : out.bothMissingOrNew)
          .push_back(item);
    } else {
      if (state == ListComparisonItem::Exists)
        out.onlyCurrentPresent.push_back(item);
      onlyCurrent.push_back(item);
    }
  }
  size_t onlyPrevious = 0;
  for (size_t m = 0; m < previous.NameCount(); ++m) {
    const auto& name = previous.GetAt(m).name;
    if (current.FindDownloadNameOfFileInList(name) >= 0)
      continue;
    ++onlyPrevious;
    bool exists = Exists(targetFolder.Child(name));
    ListComparisonItem item{static_cast<uint32_t>(m),
                            exists ? ListComparisonItem::Exists : ListComparisonItem::Missing,
                            NoIndex};
    (exists ? out.onlyPreviousPresent : out.onlyPreviousMissing).push_back(item);
  }
  out.bothMissingOrNew.insert(out.bothMissingOrNew.end(), onlyCurrent.begin(), onlyCurrent.end());
  return onlyCurrent.size() + onlyPrevious;
}

RelatedFilenameInfo::PushTargetFilesInPlaceResult RelatedFilenameInfo::PushTargetFilesIntoPlace(
    const FileLocation& relationFolder, const FileLocation& targetFolder,
    const FileLocation& source, bool saveWhenChanged, bool moveSource) const {
  if (!source.IsEmpty() && Exists(source)) {
    // The source may itself lie in the target folder under one of the names: it is kept
    // through the clean-up, or there would be nothing left to place.
    Cleanup(*this, relationFolder, targetFolder, source);
    DeleteDefunct(*this, relationFolder, targetFolder, source);
    for (size_t k = 0; k < names_.size(); ++k) {
      FileLocation target = targetFolder.Child(names_[k].name);
      if (target.Compare(source) == 0)
        continue;
      if (k + 1 == names_.size() && moveSource)
        ForceMoveFileWithRetry(source, target);
      else
        ForceCopyFileWithRetry(source, target);
    }
    SaveDownloadInfoFileListToFile(*this, relationFolder, redirectNames_);
    return AllInPlace;
  }

  DeleteDefunct(*this, relationFolder, targetFolder, FileLocation());
  SharingPtr<RelatedFilenameInfo> previous =
      ReadDownloadInfoFileListFromFile(relationFolder, redirectNames_, true);
  RelatedFilenameInfoCompared compared;
  bool changed = CompareListsOfRelatedFiles(*this, *previous, targetFolder, compared) != 0;
  // Present under a name the record does not vouch for: not known to be this content.
  for (const auto& item : compared.onlyCurrentPresent)
    ForceNonexistenceWithRetry(targetFolder.Child(names_[item.index].name));
  if (!compared.onlyPreviousMissing.empty())
    changed = true;

  PushTargetFilesInPlaceResult result = AllInPlace;
  if (compared.bothPresent.size() != names_.size()) {
    const auto& needed = compared.bothMissingOrNew;
    const auto& stale = compared.onlyPreviousPresent;
    size_t reused = std::min(needed.size(), stale.size());
    NullOr<CopiedUString<UTF8>> copySource;
    for (size_t i = 0; i < reused; ++i) {
      const auto& want = names_[needed[i].index].name;
      ForceMoveFileWithRetry(targetFolder.Child(previous->GetAt(stale[i].index).name),
                             targetFolder.Child(want));
      if (copySource.IsNull())
        copySource = NullOr<CopiedUString<UTF8>>(want);
    }
    if (reused < needed.size()) {
      if (copySource.IsNull() && !compared.bothPresent.empty())
        copySource = NullOr<CopiedUString<UTF8>>(names_[compared.bothPresent[0].index].name);
      if (!copySource.IsNull()) {
        for (size_t i = reused; i < needed.size(); ++i)
          ForceCopyFileWithRetry(targetFolder.Child(*copySource),
                                 targetFolder.Child(names_[needed[i].index].name));
        changed = true;
      } else {
        for (size_t i = 1; i < redirectNames_.size(); ++i)
          RemoveIfThere(relationFolder.Child(redirectNames_[i]), FileLocation());
        result = SomeMissing;
      }
    }
  }
  if (result == AllInPlace && saveWhenChanged && changed)
    SaveDownloadInfoFileListToFile(*this, relationFolder, redirectNames_);
  return result;
}

// ---------------------------------------------------------------------------------------
// The list

DownloadListRelator::DownloadListRelator(const DownloadList& list) : list_(list) {
  const uint32_t count = list.GetCount();
  relations_.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const DownloadFileInfo& record = list.GetDownloadFileInfo(i);
    RelatedFilenameInfo& r = relations_[i];
    r.ownIndex_ = i;
    r.inTrueBlock_ = record.Required();
    r.sizeKnown_ = record.GetNumericFileSize(r.size_);
    r.hashAlgorithm_ = record.HashAlgorithm();
    r.hashValue_ = record.HashValue();
    r.hashKnown_ = r.hashAlgorithm_.SizeInUnits() != 0 && r.hashValue_.SizeInUnits() != 0 &&
                   !SameBytes(r.hashValue_, U8("null"));
    r.ordinal_ = record.ByOrdinal() ? record.Ordinal() : RelatedFilenameInfo::NoIndex;
    r.Add(record.GetName(), i);
    r.AddRedirectFilename(record.GetRedirectName(), i);
  }
  for (uint32_t i = 0; i + 1 < count; ++i) {
    RelatedFilenameInfo& first = relations_[i];
    if (first.synonym_ || first.duplicate_ || !first.inTrueBlock_)
      continue;
    CopiedUString<UTF8> firstName = list.GetDownloadFileInfo(i).GetName();
    for (uint32_t j = i + 1; j < count; ++j) {
      RelatedFilenameInfo& later = relations_[j];
      CopiedUString<UTF8> laterName = list.GetDownloadFileInfo(j).GetName();
      if (SameBytes(firstName, laterName)) {
        first.CopyHashAndSizeIfNeeded(later);
        first.sameNameIndices_.push_back(j);
        later.duplicate_ = true;
        first.AddRedirectFilename(later.GetRedirectNameAt(0), j);
      } else if (first.hashKnown_ && later.hashKnown_ &&
                 SameBytes(first.hashAlgorithm_, later.hashAlgorithm_) &&
                 SameBytes(first.hashValue_, later.hashValue_) && later.inTrueBlock_) {
        first.CopyHashAndSizeIfNeeded(later);
        first.Add(laterName, j);
        first.AddRedirectFilename(later.GetRedirectNameAt(0), j);
        later.synonym_ = true;
      }
    }
  }
}

void DownloadListRelator::SetHashVerified(size_t index, DownloadList& list) const {
  const RelatedFilenameInfo& relation = relations_[index];
  for (const auto& name : relation.Names())
    if (name.downloadIndex < list.GetCount())
      list.SetHashVerified(name.downloadIndex);
  for (uint32_t same : relation.SameNameIndices())
    if (same < list.GetCount())
      list.SetHashVerified(same);
}

}  // namespace orv::downloads
