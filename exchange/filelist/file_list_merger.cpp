/*
 * Merges leaf lists one at a time into a sorted list, using version vectors to tell a new file
 * from a deleted one. Start turns the result so far into the previous list, ReceiveFileListEntry
 * settles each leaf entry against it, and ReceiveEnd sorts, adds the surviving previous entries
 * and leaves the order that the next leaf's searches need. The result then goes to a receiver, by
 * copyless replay or by handing over the store.
 */
#include "exchange/filelist/file_list_merger.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "foundation/base/text/text_ops.h"

namespace orv::filelist {

using namespace orv::base;

namespace {

bool AllZero(ConstManyVersionRef v) {
  return WithoutTrailingZeroes(v).IsEmpty();
}

// The item of [first, last), sorted by FileItemNameIsLess, named exactly as item; names
// equal but for case are adjacent, so the whole run of them is looked at.
template <class It>
It FindExactName(It first, It last, const STDFileItem& item) {
  // In a run of README and Readme, a search for Readme lands on README first, because the order
  // ignores case, and the loop steps on to the exact match.
  It at = std::lower_bound(first, last, item, FileItemNameIsLess);
  for (; at != last && !FileItemNameIsLess(item, *at); ++at) {
    if (at->name.Compare(item.name) == 0)
      return at;
  }
  return last;
}

}  // namespace

bool FileItemNameIsLess(const STDFileItem& x, const STDFileItem& y) {
  return CompareIgnoreCase(x.name.NameURef(), y.name.NameURef()) < 0;
}

void FileListMerger::Reset() {
  previousVersions_ = ManyVersionOfSize<128>();
  incomingVersions_ = ManyVersionOfSize<128>();
  incomingIsNewer_ = false;
  mergedHeader_.Clear();
  previousItems_.clear();
  mergedItems_.clear();
}

void FileListMerger::Start(const FileListHeaderSet& header) {
  previousItems_.swap(mergedItems_);
  mergedItems_.clear();
  // This must be saved before the header's versions are raised below, or the leaf's own versions
  // would count as already seen by the result.
  previousVersions_ = mergedHeader_.sourceVersions;
  incomingVersions_ = header.sourceVersions;
  // Equal versions count as newer, so the leaf wins a tie. The order is lexicographic: {2, 0} is
  // newer than {1, 5} although neither dominates the other.
  incomingIsNewer_ = previousVersions_.Ref() <= incomingVersions_.Ref();
  if (AllZero(mergedHeader_.sourceVersions)) {
    mergedHeader_ = header;
  } else {
    mergedHeader_.sourceVersions = Sup(mergedHeader_.sourceVersions, header.sourceVersions);
    if (incomingIsNewer_)
      mergedHeader_.version = header.version;
  }
}

void FileListMerger::ReceiveFileListEntry(const STDFileItem& item) {
  if (!Dominates(incomingVersions_, item.modificationVersions) ||
      !Dominates(item.modificationVersions, item.creationVersions))
    return;
  auto match = FindExactName(previousItems_.begin(), previousItems_.end(), item);
  if (match == previousItems_.end()) {
    // For the first leaf the previous versions are zero and strictly dominate nothing, so no entry
    // is taken for a deleted one.
    if (!StrictlyDominates(previousVersions_, item.modificationVersions))
      mergedItems_.push_back(item);
    return;
  }
  const bool previousSawIncoming = Dominates(previousVersions_, item.modificationVersions);
  const bool incomingSawPrevious = Dominates(incomingVersions_, match->modificationVersions);
  bool takeIncoming;
  // With previous versions {3, 1}, leaf versions {2, 4}, a leaf entry changed at {2, 4} and a
  // previous one at {1, 1}, only the leaf has seen the other side's change, so its entry is taken.
  if (incomingSawPrevious != previousSawIncoming) {
    takeIncoming = incomingSawPrevious;
  } else {
    takeIncoming = incomingIsNewer_;
  }
  mergedItems_.push_back(takeIncoming ? item : *match);
}

void FileListMerger::ReceiveEnd() {
  // A relay's list comes in name order: sorting it again would only take a second buffer of
  // the whole list.
  if (!std::is_sorted(mergedItems_.begin(), mergedItems_.end(), FileItemNameIsLess))
    std::stable_sort(mergedItems_.begin(), mergedItems_.end(), FileItemNameIsLess);
  if (previousItems_.empty())
    return;
  // Marks where the leaf's sorted entries end. The searches below stop there, because the previous
  // entries appended behind it form a second sorted run until the merge.
  const std::size_t sorted = mergedItems_.size();
  mergedItems_.reserve(sorted + previousItems_.size());
  for (const STDFileItem& previous : previousItems_) {
    auto end = mergedItems_.begin() + std::ptrdiff_t(sorted);
    if (FindExactName(mergedItems_.begin(), end, previous) != end)
      continue;
    if (!StrictlyDominates(incomingVersions_, previous.modificationVersions))
      mergedItems_.push_back(previous);
  }
  // The kept previous items are already in order; the leaf's come first among equal names.
  std::inplace_merge(mergedItems_.begin(), mergedItems_.begin() + std::ptrdiff_t(sorted),
                     mergedItems_.end(), FileItemNameIsLess);
  previousItems_.clear();
}

void FileListMerger::TakeMergedFileList(FileListReceiver& receiver) {
  receiver.Start(mergedHeader_);
  std::vector<STDFileItem> items;
  items.swap(mergedItems_);
  receiver.TakeFileListEntries(std::move(items));
  // Frees whatever storage the receiver left in the vector before ReceiveEnd runs.
  items = std::vector<STDFileItem>();
  receiver.ReceiveEnd();
}

void FileListMerger::PutMergedFileList(FileListReceiver& receiver) const {
  receiver.Start(mergedHeader_);
  for (const STDFileItem& item : mergedItems_)
    receiver.ReceiveFileListEntry(item);
  receiver.ReceiveEnd();
}

}  // namespace orv::filelist
