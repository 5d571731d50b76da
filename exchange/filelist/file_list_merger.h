#pragma once

// FileListMerger: merges the leaf lists of one file-list document into one list sorted by
// name, and replays it into any FileListReceiver.
//
// Each leaf is the site as one source saw it: its header's "source-versions" say which
// source versions it covers, and each entry's creation and modification version vectors
// when it was made and last changed. Leaves are merged one after the other:
//   - an entry counts only when its leaf covers its change (the leaf's versions dominate the
//     entry's modification versions, which dominate its creation versions);
//   - a file in the result so far and in the leaf: the entry whose change the other side has
//     not seen wins; when both or neither have seen the other's change, the leaf wins when it
//     is newer (the result's versions <= the leaf's, lexicographically), the result's entry
//     otherwise;
//   - a file only in the leaf is dropped when the result so far already covers its change
//     strictly (an earlier leaf saw it and no longer lists it, so it was deleted);
//   - a file only in the result so far is dropped when the leaf covers its change strictly
//     (the leaf has seen the change and does not list the file: deleted).
// The header of the first leaf with source versions is the merged header; later leaves
// raise its source versions to the part-wise maximum and give their "version" when newer.
//
// Names: the order is the case-insensitive one of UTF-8 names (FileItemNameIsLess), and a
// file is the same file only under exactly the same name: Readme and README are two files,
// adjacent in the result, and each is matched to its own entry whatever order the two have
// among themselves.
//
// Use: Reset, then per leaf StartLeafList() receiving Start, the entries, ReceiveEnd; then
// PutMergedFileList any number of times, or TakeMergedFileList once. Between leaves the result is
// sorted. One thread.
//
// Example:
//   FileListMerger merger;
//   merger.Reset();
//   ReadLeaf(first, merger.StartLeafList());
//   ReadLeaf(second, merger.StartLeafList());
//   merger.PutMergedFileList(siteListMaker);

#include <vector>

#include "foundation/base/numbers/version.h"
#include "exchange/filelist/file_item.h"
#include "exchange/filelist/file_list_reader.h"
#include "exchange/filelist/header_set.h"

namespace orv::filelist {

// Whether x's name sorts before y's, ASCII letters compared without case.
bool FileItemNameIsLess(const STDFileItem& x, const STDFileItem& y);

class FileListMerger : public FileListReceiver {
 public:
  FileListMerger() = default;

  // Versions zero, header cleared, no items: ready for the first leaf of a document.
  void Reset();
  // The merger itself, as the receiver of the next leaf.
  FileListReceiver& StartLeafList() { return *this; }

  void Start(const FileListHeaderSet& header) override;
  void ReceiveFileListEntry(const STDFileItem& item) override;
  void ReceiveEnd() override;

  // Start with the merged header, every merged item in order, ReceiveEnd.
  void PutMergedFileList(FileListReceiver& receiver) const;
  // The same, once: the whole store of items is handed to the receiver
  // (TakeFileListEntries) and the merger holds none after, so that a list is never held
  // twice whole, not even as the moved-from entries of a second vector. Reset before the
  // next document.
  void TakeMergedFileList(FileListReceiver& receiver);

  const FileListHeaderSet& MergedHeader() const { return mergedHeader_; }
  const std::vector<STDFileItem>& MergedItems() const { return mergedItems_; }

 private:
  base::ManyVersionOfSize<128> previousVersions_;
  base::ManyVersionOfSize<128> incomingVersions_;
  bool incomingIsNewer_ = false;
  FileListHeaderSet mergedHeader_;
  std::vector<STDFileItem> previousItems_;
  std::vector<STDFileItem> mergedItems_;
};

}  // namespace orv::filelist
