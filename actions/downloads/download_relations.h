#pragma once

// Download list relations: which entries of one action's download list are the same
// content, and the relation files that record which target names hold copies of it.
//
//   DownloadNameOfFile          one target name and the list entry it comes from
//   RelatedFilenameInfo         one content as seen from one list entry: its target names,
//                               the later entries that repeat its name, its relation-file
//                               (redirect) names, its hash and size; reads, writes and
//                               places itself
//   DownloadListRelator         one RelatedFilenameInfo per list entry, folded: a later
//                               entry with the same target name is a duplicate, a later
//                               entry in a true block with the same algorithm and hash is a
//                               synonym; only entries that are neither produce work
//   RelatedFilenameInfoCompared the five lists of CompareListsOfRelatedFiles
//
// Relation file: {"Verno":1716,"IsSyn":false,"Names":[{"Name":"a","DLIndex":0},...]} in
// the relation folder, named by a redirect name ("sha256_3_ab..", "sha1_ab.."); the names
// it lists are files of the target folder.
//
// Names. A name is joined to a folder only when it is a plain file name
// (IsPlainDownloadFileName: no "/", not "." or ".."): Add refuses any other name, and a
// relation file that lists one is invalid (read as absent, removed when asked). So neither
// a download list nor a relation file on disk can make a placement leave its folders.
//
// Saving replaces a relation file whole: the text goes to the sibling "{name}_", which is
// then renamed over the file; a process killed at any moment leaves the old file or the new
// one, never a part. A sibling left by such a kill is removed, not read, by the next walk.
//
// Threads: no lock; callers own the folders they pass and use them from one thread.
//
// Example:
//   DownloadListRelator relator(list);            // list: a.bin and b.bin, both sha256:H
//   relator[0].NameCount();                       // 2: a.bin (0) and b.bin (1)
//   relator[1].IsSynonym();                       // true: served by entry 0
//   relator[0].PushTargetFilesIntoPlace(actionFolder, actionFolder.Child(U8("named")),
//                                       downloaded, true, true);   // 0: both in place

#include <cstdint>
#include <vector>

#include "actions/commands/download_list.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/threads/sharing.h"
#include "foundation/files/file_location.h"

namespace orv::downloads {

// A relation file's "Verno" is not RelatedFilenameInfo::ClassVersionNumber.
class RedirectionFileVersionMismatch : public base::DebuggableException {};
// A relation file lists a name that is not a plain file name.
class RedirectionFileBadName : public base::DebuggableException {};

struct DownloadNameOfFile {
  base::CopiedUString<base::UTF8> name;
  uint32_t downloadIndex = 4294967295u;
};

struct ListComparisonItem {
  enum State : uint32_t { Exists = 1, Missing = 2 };
  uint32_t index = 0;
  uint32_t state = Missing;
  uint32_t otherIndex = 4294967295u;
};

struct RelatedFilenameInfoCompared {
  std::vector<ListComparisonItem> onlyCurrentPresent;   // 1
  std::vector<ListComparisonItem> onlyPreviousPresent;  // 2
  std::vector<ListComparisonItem> onlyPreviousMissing;  // 3
  std::vector<ListComparisonItem> bothPresent;          // 4
  std::vector<ListComparisonItem> bothMissingOrNew;     // 5
};

class RelatedFilenameInfo {
 public:
  static constexpr uint32_t ClassVersionNumber = 1716;
  static constexpr uint32_t NoIndex = 4294967295u;

  enum PushTargetFilesInPlaceResult : uint32_t { AllInPlace = 0, SomeMissing = 1 };

  RelatedFilenameInfo() = default;

  // Appends the name unless it is empty, not a plain file name, or already present; true
  // when it was appended.
  bool Add(const base::UStringRef<base::UTF8>& name, uint32_t downloadIndex);
  // Appends the redirect name unless it is empty, not plain, or already present.
  bool AddRedirectFilename(const base::UStringRef<base::UTF8>& name, uint32_t index);

  size_t NameCount() const { return names_.size(); }
  const std::vector<DownloadNameOfFile>& Names() const { return names_; }
  // Past the end: a shared empty name with index NoIndex.
  const DownloadNameOfFile& GetAt(size_t position) const;
  const std::vector<base::CopiedUString<base::UTF8>>& RedirectNames() const {
    return redirectNames_;
  }
  // Past the end: empty.
  base::UStringRef<base::UTF8> GetRedirectNameAt(size_t position) const;
  const std::vector<uint32_t>& SameNameIndices() const { return sameNameIndices_; }
  // The position of the name, or -1.
  int32_t FindDownloadNameOfFileInList(const base::UStringRef<base::UTF8>& name) const;
  // Removes the name at position if there is one; the number of names left.
  size_t removeAt(size_t position);
  void CopyHashAndSizeIfNeeded(const RelatedFilenameInfo& other);

  uint32_t Version() const { return version_; }
  bool IsSynonym() const { return synonym_; }
  bool IsDuplicate() const { return duplicate_; }
  // Neither a synonym nor a duplicate: this entry's content is fetched and placed.
  bool ProducesWork() const { return !synonym_ && !duplicate_; }
  uint32_t OwnIndex() const { return ownIndex_; }
  bool InTrueBlock() const { return inTrueBlock_; }
  bool SizeKnown() const { return sizeKnown_; }
  uint64_t Size() const { return size_; }
  bool HashKnown() const { return hashKnown_; }
  const base::CopiedUString<base::UTF8>& HashValue() const { return hashValue_; }
  const base::CopiedUString<base::UTF8>& HashAlgorithm() const { return hashAlgorithm_; }
  uint32_t Ordinal() const { return ordinal_; }
  void SetSynonym(bool synonym) { synonym_ = synonym; }

  // The relation file's JSON text.
  base::AutoUString<base::UTF8> ToJSONText() const;
  // Parses a relation file's text; raises InvalidJSON, the JSON shape errors,
  // NumeralTooLarge, RedirectionFileVersionMismatch or RedirectionFileBadName.
  static RelatedFilenameInfo FromJSONText(const base::UStringRef<base::UTF8>& text);

  // folder/name, or folder itself when name is empty. Invalid or missing files give a
  // default relation (no names); with deleteInvalid an invalid file, or one without names,
  // is removed.
  static base::SharingPtr<RelatedFilenameInfo> ReadDownloadInfoFileListFromFile(
      const files::FileLocation& folder, const base::UStringRef<base::UTF8>& name,
      bool deleteInvalid);
  // The union of the names (with their indices) of every listed file, in order.
  static base::SharingPtr<RelatedFilenameInfo> ReadDownloadInfoFileListFromFile(
      const files::FileLocation& folder, const std::vector<base::CopiedUString<base::UTF8>>& names,
      bool deleteInvalid);

  // Places the content under every target name (see the algorithm in the .cpp). source may
  // be the empty location.
  PushTargetFilesInPlaceResult PushTargetFilesIntoPlace(const files::FileLocation& relationFolder,
                                                        const files::FileLocation& targetFolder,
                                                        const files::FileLocation& source,
                                                        bool saveWhenChanged,
                                                        bool moveSource) const;

  // Removes what an earlier placement of these redirect names left in the target folder.
  void CleanupPreviousRedirection(const files::FileLocation& relationFolder,
                                  const files::FileLocation& targetFolder) const;
  // Takes this relation's names away from other contents' relation files.
  void DeleteDefunctRedirections(const files::FileLocation& relationFolder,
                                 const files::FileLocation& targetFolder) const;
  // Fills out; the number of names in only one of current and previous.
  static size_t CompareListsOfRelatedFiles(const RelatedFilenameInfo& current,
                                           const RelatedFilenameInfo& previous,
                                           const files::FileLocation& targetFolder,
                                           RelatedFilenameInfoCompared& out);

 private:
  friend class DownloadListRelator;

  std::vector<DownloadNameOfFile> names_;
  std::vector<uint32_t> sameNameIndices_;
  std::vector<base::CopiedUString<base::UTF8>> redirectNames_;
  uint32_t version_ = ClassVersionNumber;
  bool synonym_ = false;
  bool duplicate_ = false;
  uint32_t ownIndex_ = NoIndex;
  bool inTrueBlock_ = false;
  bool sizeKnown_ = false;
  uint64_t size_ = 0;
  bool hashKnown_ = false;
  base::CopiedUString<base::UTF8> hashValue_;
  base::CopiedUString<base::UTF8> hashAlgorithm_;
  uint32_t ordinal_ = NoIndex;
};

// Saves to folder/name (folder itself when name is empty). A relation without names removes
// the file and gives false; a write or rename that fails gives false and leaves the old file.
bool SaveDownloadInfoFileListToFile(const RelatedFilenameInfo& relation,
                                    const files::FileLocation& folder,
                                    const base::UStringRef<base::UTF8>& name);
// Saves to the first name and removes the others; false when names is empty.
bool SaveDownloadInfoFileListToFile(const RelatedFilenameInfo& relation,
                                    const files::FileLocation& folder,
                                    const std::vector<base::CopiedUString<base::UTF8>>& names);

class DownloadListRelator {
 public:
  // The list must outlive the relator.
  explicit DownloadListRelator(const commands::DownloadList& list);

  size_t Count() const { return relations_.size(); }
  const RelatedFilenameInfo& operator[](size_t index) const { return relations_[index]; }
  const commands::DownloadList& List() const { return list_; }

  // Marks every entry named by relation index (by download index) and every entry of its
  // same-name indices hash-verified in list.
  void SetHashVerified(size_t index, commands::DownloadList& list) const;

 private:
  const commands::DownloadList& list_;
  std::vector<RelatedFilenameInfo> relations_;
};

}  // namespace orv::downloads
