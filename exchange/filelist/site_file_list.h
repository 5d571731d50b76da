#pragma once

// The site file list in memory, and the receiver that fills it from a file-list document.
//
//   STDFileList        the header values of one site file list and its entries as
//                      STDFileItem values, filtered by kind (ClientFilesOnly keeps "FILE"
//                      entries, AllFileTypes also "NONCLIENTFILE" and "NONCLIENTFILEPATH")
//   STDFileLoop        walks a list's items by index
//   STDFileListMaker   the FileListReceiver at the end of a reading: at the start of the
//                      list it copies the header (also into the caller's header set, when
//                      one is bound) into the list, then adds each entry
//   SetHeaderInformation  the copy of a header into a list: reset, full-site URL and size,
//                      relevance, version, source versions, the difference archive URL for
//                      the version the agent holds, unique id, action-site epoch (present
//                      only when the header has one) and display name; an epoch text
//                      that is not a time raises the time parser's failure before the list
//                      changes
//
// Lookups: LookupByName is a binary search that ignores ASCII case, so it relies on the
// items being in that order, the order in which lists are written and merged; among names
// equal but for case it prefers the exact name. The lookups by name and path, by URL and by
// the URL's last component are linear scans; every lookup gives null when nothing matches.
//
// Adding paces itself: after each item kept, the list's CPU budget (when it has one) is
// balanced, so that reading a large list leaves the main loop its share.
//
// Failures: Set with an index not below the count raises IndexError; operator[] the
// standard out_of_range; AddItem of a file on disk without a readable status raises
// FileItemError and leaves the list unchanged.
//
// Lifetimes and threads: a list owns its items; its CPU budget is borrowed. A maker points
// to its list and header set, which must outlive the reading. One thread at a time (the main
// thread in the agent); nothing locks.
//
// Example:
//   STDFileList list(ClientFilesOnly, &budget);
//   STDFileListMaker maker;
//   merger.PutMergedFileList(maker(heldVersion, list));
//   for (STDFileLoop loop(list); loop.Unfinished(); ++loop)
//     Fetch(loop.Item());
//   const STDFileItem* item = list.LookupByName(FileName(U8("readme.txt")));

#include <cstdint>
#include <vector>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/numbers/version.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/cpu_budget.h"
#include "foundation/files/file_item.h"
#include "foundation/files/file_location.h"
#include "foundation/files/url.h"
#include "exchange/filelist/file_item.h"
#include "exchange/filelist/file_list_reader.h"
#include "exchange/filelist/header_set.h"

namespace orv::filelist {

// An index not below the count of items.
class IndexError : public base::DebuggableException {};

enum STDFileListMode : std::int32_t { AllFileTypes = 0, ClientFilesOnly = 1 };

class STDFileList : public FileListEntryReceiver {
 public:
  // Empty: version 0, versions zero, URLs and texts empty, no epoch.
  STDFileList(STDFileListMode mode, files::CpuBudget* budget);

  std::size_t Count() const { return items_.size(); }
  const std::vector<STDFileItem>& Items() const { return items_; }
  const STDFileItem& operator[](unsigned long index) const { return items_.at(index); }
  STDFileItem& Set(unsigned long index);

  // Keeps a copy when the kind is exactly "FILE", or one of the other two kinds and the list
  // keeps them; drops any other item silently.
  void AddItem(const STDFileItem& item);
  void ReceiveFileListEntry(const STDFileItem& item) override { AddItem(item); }
  void TakeFileListEntry(STDFileItem&& item) override;
  void ExpectFileListEntries(std::size_t count) override { items_.reserve(items_.size() + count); }
  // A list that holds no entries yet takes the store itself and drops, in place, the kinds
  // its mode does not keep; otherwise each entry is taken as TakeFileListEntry takes it.
  void TakeFileListEntries(std::vector<STDFileItem>&& items) override;
  // A "FILE" item of a file on disk: its location, name, modification time and size, its
  // "file" URL, no digests, zero versions.
  void AddItem(const files::FileItem& file);

  const STDFileItem* LookupByName(const files::FileName& name) const;
  // The first item of exactly that name and path (byte for byte).
  const STDFileItem* FindByName(const files::FileName& name,
                                const base::UStringRef<base::UTF8>& path) const;
  // The first item fetched from that URL.
  const STDFileItem* FindByPreHAURL(const files::URL& url) const;
  // The first item whose URL's last component is exactly that text.
  const STDFileItem* FindByPreHAURLName(const base::UStringRef<base::UTF8>& name) const;

  void SetFullSiteURL(files::URL url) { fullSiteURL = std::move(url); }
  void SetDiffURL(files::URL url) { diffURL = std::move(url); }
  const files::URL& GetFullSiteURL() const { return fullSiteURL; }
  const files::URL& GetDiffURL() const { return diffURL; }

  // Empties the items and puts every header value back but the unique id.
  void Reset();
  // Empties the items only.
  void RemoveItems() { items_.clear(); }
  // Empties the items and gives their memory back.
  void ReleaseItems() { std::vector<STDFileItem>().swap(items_); }

  // Header values, read directly by the list's users.
  std::uint32_t version = 0;
  base::ManyVersionOfSize<128> sourceVersions;
  files::URL fullSiteURL;
  files::URL diffURL;
  std::uint64_t fullSiteSize = 0;
  base::CopiedUString<base::UTF8> relevance;
  std::uint32_t uniqueId = 0;
  base::TimeObject actionSiteEpoch;  // valid only when epochPresent
  bool epochPresent = false;
  bool keepNonClientEntries;
  base::CopiedUString<base::UTF8> siteDisplayName;
  files::CpuBudget* budget;

 private:
  // The entries of the kinds the list's mode keeps.
  bool Keeps(const STDFileItem& item) const;
  void Append(const STDFileItem& item);

  std::vector<STDFileItem> items_;
};

class STDFileLoop {
 public:
  explicit STDFileLoop(const STDFileList& list) : list_(&list) {}
  bool Unfinished() const { return index_ < list_->Count(); }
  STDFileLoop& operator++() {
    ++index_;
    return *this;
  }
  const STDFileItem& Item() const { return (*list_)[index_]; }
  std::uint64_t Index() const { return index_; }

 private:
  const STDFileList* list_;
  std::uint64_t index_ = 0;
};

void SetHeaderInformation(const FileListHeaderSet& header, std::uint32_t heldVersion,
                          STDFileList& list);

class STDFileListMaker : public FileListReceiver {
 public:
  STDFileListMaker() = default;

  // Binds the held version (for the difference archive URL) and the list; no header copy.
  FileListReceiver& operator()(std::uint32_t heldVersion, STDFileList& list);
  // The same, and the header set receives a whole copy of the list's header at its start.
  FileListReceiver& operator()(std::uint32_t heldVersion, STDFileList& list,
                               FileListHeaderSet& headerCopy);

  void Start(const FileListHeaderSet& header) override;
  void ReceiveFileListEntry(const STDFileItem& item) override;
  void TakeFileListEntry(STDFileItem&& item) override;
  void ExpectFileListEntries(std::size_t count) override;
  void TakeFileListEntries(std::vector<STDFileItem>&& items) override;
  void ReceiveEnd() override {}  // each entry was added as it came

 private:
  STDFileList* list_ = nullptr;
  FileListHeaderSet* headerCopy_ = nullptr;
  std::uint32_t heldVersion_ = 0;
};

}  // namespace orv::filelist
