/*
 * Fills a site file list from a reader's callbacks and answers lookups over its items.
 * STDFileListMaker passes on what the reader sends: Start resets the bound list and copies the
 * header, so it has to come before the entries, which are then filtered by kind and stored in
 * arrival order. Nothing here sorts, though LookupByName needs ascending caseless names, so that
 * order is up to whoever supplies the entries. The lookups return pointers into items_, which
 * adding or removing items can leave dangling.
 */
#include "exchange/filelist/site_file_list.h"

#include <algorithm>
#include <utility>

#include "foundation/base/text/text_ops.h"
#include "foundation/base_services/last_component_name.h"

namespace orv::filelist {

using namespace orv::base;
using namespace orv::files;
using namespace orv::base_services;

namespace {

bool IsKind(const STDFileItem& item, const UStringRef<UTF8>& kind) {
  return Compare(item.type.Ref(), kind) == 0;
}

}  // namespace

STDFileList::STDFileList(STDFileListMode mode, CpuBudget* budget)
    : keepNonClientEntries(mode == AllFileTypes), budget(budget) {}

STDFileItem& STDFileList::Set(unsigned long index) {
  if (index >= items_.size())
    throw IndexError();
  return items_[index];
}

void STDFileList::Append(const STDFileItem& item) {
  items_.push_back(item);
  if (budget != nullptr)
    budget->Balance();
}

bool STDFileList::Keeps(const STDFileItem& item) const {
  return IsKind(item, STDFileItem::ClientFileType()) ||
         (keepNonClientEntries && (IsKind(item, STDFileItem::NonClientFileType()) ||
                                   IsKind(item, STDFileItem::NonClientFilePathType())));
}

void STDFileList::AddItem(const STDFileItem& item) {
  if (Keeps(item))
    Append(item);
}

// The kind is tested before the move, so a dropped item keeps its values and only a kept one is
// left moved-from.
void STDFileList::TakeFileListEntry(STDFileItem&& item) {
  if (!Keeps(item))
    return;
  items_.push_back(std::move(item));
  if (budget != nullptr)
    budget->Balance();
}

void STDFileList::TakeFileListEntries(std::vector<STDFileItem>&& items) {
  // Adopting the incoming vector would lose the entries already held, so a list with items leaves
  // the work to the base class.
  if (!items_.empty()) {
    FileListEntryReceiver::TakeFileListEntries(std::move(items));
    return;
  }
  // The first swap empties the caller's vector, and items_ stays empty until the last one, so an
  // exception midway leaves no half-filtered list.
  std::vector<STDFileItem> store;
  store.swap(items);
  // Kept items slide down over dropped ones. With ClientFilesOnly and FILE, NONCLIENTFILE, FILE,
  // the first stays in slot 0, the third moves to slot 1, and the erase cuts from slot 2.
  auto kept = store.begin();
  for (auto at = store.begin(); at != store.end(); ++at) {
    if (!Keeps(*at))
      continue;
    // Until the first drop both iterators point at the same item, which must not be moved onto
    // itself.
    if (kept != at)
      *kept = std::move(*at);
    ++kept;
    if (budget != nullptr)
      budget->Balance();
  }
  store.erase(kept, store.end());
  items_.swap(store);
}

void STDFileList::AddItem(const FileItem& file) {
  // Raises FileItemError for an item without status, before anything changes.
  const Instant modified = file.ModificationTime();
  const auto size = std::uint64_t(file.Info().TargetStatus().st_size);
  const FileName name = file.Name();
  // Lands at the end without a test by Keeps, as both modes keep "FILE" items; add files in
  // caseless name order if LookupByName is to find them.
  Append(STDFileItem(file.Location(), name.NameURef(), modified, size, ManyVersionOfSize<128>(),
                     ManyVersionOfSize<128>()));
}

const STDFileItem* STDFileList::LookupByName(const FileName& name) const {
  const UStringRef<UTF8> wanted = name.NameURef();
  auto less = [](const STDFileItem& item, const UStringRef<UTF8>& text) {
    return CompareIgnoreCase(item.name.NameURef(), text) < 0;
  };
  // Lands on the first name equal but for case. With README.txt and readme.txt stored in that
  // order, readme.txt passes over the first and returns the second, while ReadMe.txt returns
  // README.txt.
  auto at = std::lower_bound(items_.begin(), items_.end(), wanted, less);
  const STDFileItem* caseless = nullptr;
  for (; at != items_.end() && CompareIgnoreCase(at->name.NameURef(), wanted) == 0; ++at) {
    if (at->name.Compare(name) == 0)
      return &*at;
    if (caseless == nullptr)
      caseless = &*at;
  }
  return caseless;
}

const STDFileItem* STDFileList::FindByName(const FileName& name,
                                           const UStringRef<UTF8>& path) const {
  for (const STDFileItem& item : items_) {
    if (item.name.Compare(name) == 0 && Compare(item.path.Ref(), path) == 0)
      return &item;
  }
  return nullptr;
}

const STDFileItem* STDFileList::FindByPreHAURL(const URL& url) const {
  for (const STDFileItem& item : items_) {
    if (item.url == url)
      return &item;
  }
  return nullptr;
}

const STDFileItem* STDFileList::FindByPreHAURLName(const UStringRef<UTF8>& name) const {
  for (const STDFileItem& item : items_) {
    if (Compare(LastComponentName(item.url).Ref(), name) == 0)
      return &item;
  }
  return nullptr;
}

void STDFileList::Reset() {
  // The mode and the budget survive a reset along with the unique id, so the list can be filled
  // again under the same filter and pacing.
  items_.clear();
  version = 0;
  sourceVersions = ManyVersionOfSize<128>();
  fullSiteURL = URL();
  diffURL = URL();
  fullSiteSize = 0;
  relevance = UStringRef<UTF8>();
  actionSiteEpoch = TimeObject();
  epochPresent = false;
  siteDisplayName = UStringRef<UTF8>();
}

void SetHeaderInformation(const FileListHeaderSet& header, std::uint32_t heldVersion,
                          STDFileList& list) {
  // An epoch text that is not a time raises here, before the list changes.
  const bool epoch = header.UseActionSiteEpochFlag();
  list.Reset();
  list.SetFullSiteURL(header.FullSiteURL());
  list.fullSiteSize = header.fullSiteSize;
  list.relevance = header.relevance;
  list.version = header.version;
  list.sourceVersions = header.sourceVersions;
  list.SetDiffURL(header.SiteDifferenceURL(heldVersion));
  list.uniqueId = header.uniqueId;
  // Without an epoch, the default value left by Reset stays and epochPresent remains false.
  if (epoch) {
    list.actionSiteEpoch = header.ActionSiteEpoch();
    list.epochPresent = true;
  }
  list.siteDisplayName = header.displayName;
}

FileListReceiver& STDFileListMaker::operator()(std::uint32_t heldVersion, STDFileList& list) {
  heldVersion_ = heldVersion;
  list_ = &list;
  // A maker bound again must not write into the header set of an earlier reading.
  headerCopy_ = nullptr;
  return *this;
}

FileListReceiver& STDFileListMaker::operator()(std::uint32_t heldVersion, STDFileList& list,
                                               FileListHeaderSet& headerCopy) {
  (*this)(heldVersion, list);
  // Has to follow the call above, which clears headerCopy_.
  headerCopy_ = &headerCopy;
  return *this;
}

void STDFileListMaker::Start(const FileListHeaderSet& header) {
  // Copied before the epoch text is parsed, so a header that raises there has already reached the
  // caller's set.
  if (headerCopy_ != nullptr)
    *headerCopy_ = header;
  SetHeaderInformation(header, heldVersion_, *list_);
}

void STDFileListMaker::ReceiveFileListEntry(const STDFileItem& item) {
  list_->AddItem(item);
}

void STDFileListMaker::TakeFileListEntry(STDFileItem&& item) {
  list_->TakeFileListEntry(std::move(item));
}

void STDFileListMaker::TakeFileListEntries(std::vector<STDFileItem>&& items) {
  // Start has emptied the list, so a block arriving before any entry is kept is adopted whole;
  // later blocks are added to it.
  list_->TakeFileListEntries(std::move(items));
}

void STDFileListMaker::ExpectFileListEntries(std::size_t count) {
  list_->ExpectFileListEntries(count);
}

}  // namespace orv::filelist
