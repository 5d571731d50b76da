#include "content/evaluation/notation_holder.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <unordered_set>

#include "foundation/base_services/client_file_retry_log.h"
#include "content/evaluation/carried_notations.h"
#include "content/evaluation/notation_cache.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/retry.h"
#include "foundation/files/storage_path.h"
#include "foundation/files/text_file.h"
#include "trust/registry/message_file.h"
#include "trust/registry/notation_file.h"
#include "trust/registry/site.h"
#include "trust/registry/site_services.h"

namespace orv::evaluation {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

UStringRef<UTF8> TextOf(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

void Debug(const std::string& line) {
  SiteServices::The().DebugMessage(TextOf(line));
}

// "<where> caught FileIOError <text>" and the like, for the exception being handled.
std::string Caught(const std::string& where, const std::string& detail) {
  std::string prefix = where + " caught ";
  try {
    throw;
  } catch (const FileIOError& e) {
    return prefix + "FileIOError " + detail + e.what();
  } catch (const DebuggableException& e) {
    return prefix + "DebuggableException " + detail + e.what();
  } catch (...) {
    return prefix + "exception " + detail;
  }
}

std::string PathOf(const FileLocation& location) {
  auto display = location.GetDisplayPath();
  UStringRef<UTF8> text = display.Ref();
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

bool AllZero(const NotationBuffer& b) {
  for (unsigned char c : b.bytes)
    if (c != 0)
      return false;
  return true;
}

std::string NameOf(const MessageFile& file) {
  const FileName whole = file.Location().Name();
  UStringRef<UTF8> name = whole.NameURef();
  return std::string(reinterpret_cast<const char*>(name.begin()), name.SizeInUnits());
}

FileLocation CarriedRecords(const FileLocation& folder, uint32_t file) {
  return folder.Child(TextOf(std::to_string(file)));
}

FileLocation CarryIndex(const FileLocation& folder) {
  return folder.Child(U8("index"));
}

// The journal a stop's carry keeps until the stop's save is known to have been made.
FileLocation KeptJournal(const FileLocation& folder) {
  return folder.Child(U8("journal"));
}

// Beside a kept journal: a stop kept it, not the end of a merge.
FileLocation StopMark(const FileLocation& folder) {
  return folder.Child(U8("stopped"));
}

// Beside a journal: the files whose merges the site's saves recorded, a name a line.
FileLocation SavedMergesList(const FileLocation& folder) {
  return folder.Child(U8("saved"));
}

// Beside a journal left as the index: a full disk ended the merge, not a kill.
FileLocation NoRoomMark(const FileLocation& folder) {
  return folder.Child(U8("full"));
}

// Whether the site's load found a file the journal names changed, or does not record one that
// it names as taking ids over and that lies in the site folder (a file the merge added): a merge
// the journal saw begin was put in place and never saved.
bool MergeUnsaved(const Site& site, const CarriedNotations& journal) {
  std::unordered_set<std::string> named;
  for (const CarriedNotations::Item& item : journal.items)
    if (!item.name.empty())
      named.insert(item.name);
  std::unordered_set<std::string> recorded;
  for (MessageFile* file = site.FirstMessageFile(); file != nullptr; file = file->Next()) {
    std::string name = NameOf(*file);
    if (file->FoundChangedAtLoad() && named.count(name) != 0)
      return true;
    recorded.insert(std::move(name));
  }
  for (const CarriedNotations::Taken& taken : journal.taken)
    if (recorded.count(taken.name) == 0 && Exists(site.SiteFolder().Child(TextOf(taken.name))))
      return true;
  return false;
}

// The item's entries that were taken over (or those that were not), as a carry's index lists
// them.
void ListEntries(const NotationHolderItem& item, bool takenOver, CarriedNotations::Item& out) {
  for (const NotationHolderItem::Entry& entry : item.Entries())
    if (((entry.marks & HeldMark::takenOver) != 0) == takenOver)
      out.entries.push_back({entry.contentId, entry.ordinal, entry.marks});
}

// The ids merged files took over, by the name of the file they came from, as an index lists them.
void ListTaken(const std::unordered_map<std::string, std::vector<unsigned long long>>& taken,
               CarriedNotations& carry) {
  for (const auto& [name, ids] : taken)
    if (!name.empty() && name.size() <= kCarriedNameLimit)
      carry.taken.push_back({name, ids});
}

// The ids an earlier stop's merged files took over from the held files, by file, as a journal
// lists them: a cut of this update leaves them where they live.
void ListTakenBefore(const std::deque<std::unique_ptr<NotationHolderItem>>& items,
                     CarriedNotations& carry) {
  for (const auto& item : items)
    if (item->File() != nullptr && !item->TakenBefore().empty()) {
      std::string name = NameOf(*item->File());
      if (!name.empty() && name.size() <= kCarriedNameLimit)
        carry.taken.push_back({std::move(name), item->TakenBefore()});
    }
}

uint64_t SizeOrZero(const FileLocation& location) {
  struct stat status {};
  if (::stat(reinterpret_cast<const char*>(location.LibPath().begin()), &status) != 0 ||
      !S_ISREG(status.st_mode))
    return 0;
  return static_cast<uint64_t>(status.st_size);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Holding one file.

NotationHolderItem::NotationHolderItem(Site& site, const FileLocation& records,
                                       uint32_t carriedFile, std::vector<Entry> entries)
    : temporary_(records),
      file_(nullptr),
      site_(&site),
      deleteAfterCommit_(false),
      entries_(std::move(entries)),
      carriedFile_(carriedFile) {
  IndexEntries();
}

NotationHolderItem::NotationHolderItem(MessageFile& file, bool deleteAfterCommit, bool moveNow)
    : file_(&file), site_(&file.GetSite()), deleteAfterCommit_(deleteAfterCommit) {
  toMove_ = ReadRecords();
  if (moveNow)
    MoveAside();
}

bool NotationHolderItem::ReadRecords() {
  // The step reached, for the log.
  int far = 0;
  NotationFile* store = nullptr;
  bool moveAside = false;
  try {
    // Changes that wait in the cache belong to the old version: written before the records
    // are read, so they are held too.
    NotationCache::TheNotationCache()->ReleaseAll(*file_);
    store = &file_->GetNotationFile();
    notationFile_ = store;
    if (file_->SideLined()) {
      store->inDatabaseOnly = false;
      return false;
    }
    savedCount_ = recordCount_ = store->Count();
    savedInSiteData_ = store->inSiteData;
    moveAside = true;
    far = 1;
    std::vector<std::pair<uint32_t, Notation>> records;
    records.reserve(recordCount_);
    for (uint32_t i = 0; i < recordCount_; ++i) {
      far = 3;
      NotationBuffer record;
      store->Read(record, i);
      // Announced but never written: no message's state.
      if (AllZero(record))
        continue;
      records.emplace_back(i, Notation());
      records.back().second.Unpack(record);
    }
    far = 5;
    IndexRecords(records);
  } catch (...) {
    Debug(Caught("NotationHolderItem::NotationHolderItem", std::to_string(far) + " "));
    entries_.clear();
    firstEntry_.reset();
  }
  return store != nullptr && moveAside;
}

void NotationHolderItem::MoveAside() {
  if (!toMove_)
    return;
  NotationFile* store = notationFile_;
  int far = 2;
  try {
    if (store->inDatabaseOnly && recordCount_ != 0) {
      // The first write copies every row into the local file, so that the whole file can
      // be moved aside (and moved back).
      NotationBuffer first;
      store->Read(first, 0);
      far = 4;
      store->Write(first, 0);
    }
    far = 6;
    // Records kept in memory go to the file that is moved aside, as every store's do.
    store->MoveToLocalFile();
  } catch (...) {
    // A write that fails leaves the store as it was, its records where they were: the file
    // is not reached, and the update must not replace it over records it could not hold.
    Debug(Caught("NotationHolderItem::NotationHolderItem", std::to_string(far) + " "));
    if (far != 2)
      throw HeldNotationsNotWritten();
    entries_.clear();
    firstEntry_.reset();
  }
  toMove_ = false;
  FileLocation notations;
  try {
    // Only a file the store wrote holds its records; one left by an earlier run stays where
    // it is, to be written over.
    const bool ownFile = store->HoldsLocalFile();
    // The same store, emptied: one made again would lie among the update's short-lived
    // blocks and keep their memory from going back once they are freed.
    store->StartAfresh();
    far = 7;
    notations = file_->GetNotationFileLocation();
    FileLocation temporary =
        journalFolder_ == nullptr ? file_->GetTempNotationFileLocation() : JournalTarget();
    far = 8;
    if (ownFile && Exists(notations)) {
      ForceMoveFileWithRetry(notations, temporary, ClientFileRetryLog::The());
      temporary_ = temporary;
    } else {
      entries_.clear();
      firstEntry_.reset();
    }
  } catch (...) {
    Debug(Caught("NotationHolderItem::NotationHolderItem", std::to_string(far) + " "));
    entries_.clear();
    firstEntry_.reset();
    // Old records left under the new version would mix with its own: they go.
    if (far == 8) {
      try {
        ForceNonexistenceWithRetry(notations, ClientFileRetryLog::The());
      } catch (...) {
        Debug(Caught("NotationHolderItem::NotationHolderItem", "8 "));
      }
    }
  }
  try {
    notationFile_ = &file_->GetNotationFile();
  } catch (...) {
    Debug(Caught("NotationHolderItem::NotationHolderItem", "9 "));
  }
}

void NotationHolderItem::IndexRecords(const std::vector<std::pair<uint32_t, Notation>>& records) {
  bool inGroup = false;
  uint32_t groupBegin = 0, groupEnd = 0;
  entries_.reserve(records.size());
  for (const auto& [i, n] : records) {
    MessageFlags flags = n.Flags();
    uint32_t begin = n.Location().rangeBegin, end = n.Location().rangeEnd;
    bool startsGroup = (flags & MessageFlag::multiActionGroup) != 0 &&
                       !(inGroup && begin >= groupBegin && end <= groupEnd);
    if (startsGroup) {
      inGroup = true;
      groupBegin = begin;
      groupEnd = end;
    }
    if ((flags & MessageFlag::leaf) == 0 && !startsGroup)
      continue;
    uint8_t marks = 0;
    if (flags & MessageFlag::userNotify)
      marks |= HeldMark::reportMarked;
    uint16_t actionFlags = n.GetActionState().actionFlags;
    if (((flags & MessageFlag::relevant) != 0 || n.DateFalse() != Instant()) &&
        (actionFlags & 0x18) == 0)
      marks |= HeldMark::relevanceHistory;
    entries_.push_back(Entry{n.ContentId(), i, marks});
  }
  // Reserved for every record, most of which are no leaves in a file of many.
  entries_.shrink_to_fit();
  IndexEntries();
}

void NotationHolderItem::IndexEntries() {
  if (entries_.size() <= kScannedEntries)
    return;
  firstEntry_ = std::make_unique<std::unordered_map<unsigned long long, uint32_t>>();
  firstEntry_->reserve(entries_.size());
  for (uint32_t i = 0; i < entries_.size(); ++i)
    firstEntry_->emplace(entries_[i].contentId, i);
}

FileLocation NotationHolderItem::JournalTarget() const {
  return journalFolder_ == nullptr ? FileLocation() : CarriedRecords(*journalFolder_, carriedFile_);
}

uint32_t NotationHolderItem::FindPragleID(const unsigned long long& contentId) {
  Entry* entry = nullptr;
  if (firstEntry_ == nullptr) {
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const Entry& e) { return e.contentId == contentId; });
    if (found == entries_.end())
      return kNotFound;
    entry = &*found;
  } else {
    const auto found = firstEntry_->find(contentId);
    if (found == firstEntry_->end())
      return kNotFound;
    entry = &entries_[found->second];
  }
  entry->marks |= HeldMark::takenOver;
  return entry->ordinal;
}

// ---------------------------------------------------------------------------------------
// The holder.

NotationHolder::NotationHolder(MessageFile& file) {
  AddItem(file, false);
}

void NotationHolder::Add(MessageFile& file) {
  AddItem(file, false);
}

void NotationHolder::PrepareToDelete(MessageFile& file) {
  AddItem(file, true);
}

void NotationHolder::AddAfresh(MessageFile& file) {
  AddItem(file, false, false);
}

void NotationHolder::AddItem(MessageFile& file, bool deleteAfterCommit, bool keepEntries) {
  if (auto held = itemOfFile_.find(&file); held != itemOfFile_.end()) {
    held->second->deleteAfterCommit_ = held->second->deleteAfterCommit_ || deleteAfterCommit;
    return;
  }
  auto item =
      std::make_unique<NotationHolderItem>(file, deleteAfterCommit, holding_ == Holding::atOnce);
  if (!keepEntries) {
    item->entries_.clear();
    item->firstEntry_.reset();
  }
  if (item->InPlace())
    ++inPlace_;
  if (!takenElsewhere_.empty() && (carriedSite_ == nullptr || carriedSite_ == &file.GetSite())) {
    auto taken = takenElsewhere_.find(NameOf(file));
    if (taken != takenElsewhere_.end()) {
      // A merged file took these over before an earlier update stopped: they live on there.
      for (unsigned long long id : taken->second)
        item->FindPragleID(id);
      item->takenBefore_ = std::move(taken->second);
      takenElsewhere_.erase(taken);
    }
  }
  // The new item comes first in list order, so its ids win; but for those that live on
  // elsewhere, whose copy here is older than the one there.
  for (const NotationHolderItem::Entry& entry : item->Entries())
    if ((entry.marks & HeldMark::takenOver) == 0)
      Claim(*item, entry);
  itemOfFile_.emplace(&file, item.get());
  items_.push_front(std::move(item));
}

void NotationHolder::Reach(MessageFile& file) {
  MoveAsideInPlace(file);
  // Merged by this update from here on: what the load found of it no longer says whether a
  // merge was saved.
  file.SetFoundChangedAtLoad(false);
}

void NotationHolder::MoveAsideInPlace(const MessageFile& file) const {
  if (inPlace_ == 0)
    return;
  auto held = itemOfFile_.find(&file);
  if (held == itemOfFile_.end() || !held->second->InPlace())
    return;
  held->second->MoveAside();
  --inPlace_;
}

MessageFlags NotationHolder::TransferNotation(MessageFile& file,
                                              const unsigned long long& contentId, unsigned ordinal,
                                              const PersistentMessageLocationData& data,
                                              bool force) const {
  // Written before it was reached, the file's old records would take the new ones.
  MoveAsideInPlace(file);
  Notation notation(contentId, data);
  if ((data.flags & MessageFlag::leaf) == 0 && !force) {
    // A multipart container carries no state of its own worth keeping.
    notation.SetRelevant(true);
    WriteNotation(file, notation, ordinal);
    return notation.Flags();
  }
  auto found = itemOf_.find(contentId);
  if (found != itemOf_.end()) {
    NotationHolderItem& item = *found->second;
    uint32_t old = item.FindPragleID(contentId);
    if (old != NotationHolderItem::kNotFound && item.InPlace()) {
      try {
        NotationBuffer record;
        item.notationFile_->Read(record, old);
        notation.Transfer(record);
      } catch (...) {
        Debug(Caught("NotationHolder::TransferNotation", ""));
      }
    } else if (old != NotationHolderItem::kNotFound && !item.TemporaryLocation().IsEmpty()) {
      try {
        if (openItem_ != &item) {
          openItem_ = nullptr;
          openFile_.Close();
          openFile_.OpenExisting(item.TemporaryLocation(), false);
          openItem_ = &item;
        }
        NotationBuffer record;
        FileReader reader(openFile_, uint64_t{old} * kNotationBufferSize);
        reader >> Data(record.bytes, kNotationBufferSize);
        notation.Transfer(record);
      } catch (...) {
        Debug(Caught("NotationHolder::TransferNotation", ""));
      }
    }
  }
  WriteNotation(file, notation, ordinal);
  return notation.Flags();
}

bool NotationHolder::TransferRemaining(const FileLocation& output, RemainingCallback callback) {
  std::unique_ptr<FileWritingPath> out;
  // A list that cannot be written is given up (logged once), but every remaining id still
  // reaches the callback: it is the only notice that the message went.
  bool listFailed = false;
  for (const auto& item : items_)
    for (const NotationHolderItem::Entry& entry : item->Entries()) {
      if (entry.marks & HeldMark::takenOver)
        continue;
      try {
        if (callback)
          callback(entry.contentId, item->GetSite());
      } catch (...) {
        Debug(Caught("NotationHolder::TransferRemaining", ""));
      }
      if (listFailed || (entry.marks & (HeldMark::takenOver | HeldMark::relevanceHistory)) !=
                            HeldMark::relevanceHistory)
        continue;
      try {
        if (!out)
          out = std::make_unique<FileWritingPath>(output, OpenExistingFileOrNewFile);
        std::string line(1, (entry.marks & HeldMark::reportMarked) ? cBECAMEIRRELEVANT_CHAR
                                                                   : cISIRRELEVANT_CHAR);
        line += std::to_string(entry.contentId) + "\r\n";
        FileWriter writer(*out, FileWriter::WritePositionEndOfFile);
        writer << ConstData(reinterpret_cast<const unsigned char*>(line.data()),
                            static_cast<uint32_t>(line.size()));
      } catch (...) {
        Debug(Caught("NotationHolder::TransferRemaining", ""));
        listFailed = true;
      }
    }
  return !listFailed;
}

void NotationHolder::Merged(MessageFile& file) {
  if (!committed_)
    return;
  auto held = itemOfFile_.find(&file);
  if (held == itemOfFile_.end())
    return;
  NotationHolderItem& item = *held->second;
  if (item.InPlace() || item.temporary_.IsEmpty() || item.deleteAfterCommit_ ||
      item.carriedFile_ != NotationHolderItem::kNotCarried)
    return;
  for (const NotationHolderItem::Entry& entry : item.entries_)
    if ((entry.marks & HeldMark::takenOver) == 0)
      return;
  if (openItem_ == &item)
    CloseOpenFile();
  try {
    ForceNonexistenceWithRetry(item.temporary_, ClientFileRetryLog::The());
    item.temporary_ = FileLocation();
  } catch (...) {
    Debug(Caught("NotationHolder::Merged", PathOf(item.temporary_) + " "));
  }
}

void NotationHolder::DeleteMessageFiles() {
  for (const auto& item : items_)
    if (item->deleteAfterCommit_ && item->file_) {
      MessageFile* file = item->file_;
      // A file made later at the same address is another file.
      itemOfFile_.erase(file);
      if (item->toMove_) {
        // Its notation file goes with it.
        item->toMove_ = false;
        --inPlace_;
      }
      item->file_ = nullptr;
      item->notationFile_ = nullptr;
      item->GetSite().DeleteMessageFile(file);
    }
}

void NotationHolder::Restore(NotationHolderItem& item) {
  MessageFile& file = *item.file_;
  FileLocation notations;
  try {
    // What the new version wrote goes; the old file takes its place.
    file.DeleteNotationFile(true);
    item.notationFile_ = nullptr;
    notations = file.GetNotationFileLocation();
    ForceMoveFileWithRetry(item.temporary_, notations, ClientFileRetryLog::The());
    // The records are all in the local file again (holding copied them there).
    NotationFile& store = file.GetNotationFile();
    store.TakeLocalFile();
    store.inDatabaseOnly = false;
    store.inSiteData = item.savedInSiteData_;
    if (item.savedCount_ != 0)
      store.New(item.savedCount_ - 1);
  } catch (...) {
    std::string line = "NotationHolder destructor failed to restore notation after no-commit '" +
                       PathOf(notations.IsEmpty() ? file.Location() : notations) + "'";
    SiteServices::The().ClientLog(TextOf(line));
  }
}

void NotationHolder::CloseOpenFile() {
  openItem_ = nullptr;
  try {
    openFile_.Close();
  } catch (...) {
    Debug(Caught("NotationHolder::CloseOpenFile", ""));
  }
}

void NotationHolder::Claim(NotationHolderItem& item, const NotationHolderItem::Entry& entry) {
  NotationHolderItem*& holder = itemOf_[entry.contentId];
  if (holder != nullptr && holder != &item && holder->journal_) {
    // The journal's state is the one the killed merge started from; this one is a later
    // copy of the same message, neither taken over nor reported.
    item.FindPragleID(entry.contentId);
    return;
  }
  holder = &item;
}

void NotationHolder::PutBack(const std::vector<MessageFile*>& files) {
  if (files.empty())
    return;
  CloseOpenFile();
  const std::unordered_set<const MessageFile*> wanted(files.begin(), files.end());
  std::deque<std::unique_ptr<NotationHolderItem>> kept;
  for (auto& item : items_) {
    if (item->file_ == nullptr || wanted.count(item->file_) == 0) {
      kept.push_back(std::move(item));
      continue;
    }
    putBackNames_.insert(NameOf(*item->file_));
    std::vector<unsigned long long> taken;
    for (const NotationHolderItem::Entry& entry : item->entries_)
      if (entry.marks & HeldMark::takenOver)
        taken.push_back(entry.contentId);
    if (!taken.empty()) {
      carriedSite_ = item->site_;
      // Those a carried list named are on it already.
      std::vector<unsigned long long>& ids = takenElsewhere_[NameOf(*item->file_)];
      const std::unordered_set<unsigned long long> listed(ids.begin(), ids.end());
      for (unsigned long long id : taken)
        if (listed.count(id) == 0)
          ids.push_back(id);
    }
    if (item->toMove_) {
      // Never reached: its notation file and store are as they were.
      item->toMove_ = false;
      --inPlace_;
    }
    // Nothing moved aside: without Commit nothing would be put back either.
    if (!item->temporary_.IsEmpty())
      Restore(*item);
    item->temporary_ = FileLocation();
    itemOfFile_.erase(item->file_);
  }
  items_ = std::move(kept);
  // A stopped update takes nothing over any more: only the carry and the end follow.
  itemOf_.clear();
}

bool NotationHolder::Carry(const FileLocation& folder) {
  CloseOpenFile();
  bool whole = true;
  try {
    ForceDirectoryExistenceWithRetry(folder, ClientFileRetryLog::The());
  } catch (...) {
    Debug(Caught("NotationHolder::Carry", ""));
  }
  CarriedNotations carry;
  std::unordered_set<uint32_t> named;
  for (const auto& item : items_) {
    if (item->temporary_.IsEmpty())
      continue;
    CarriedNotations::Item out;
    ListEntries(*item, false, out);
    // A journal's item of a file this update put back before merging it again keeps its name:
    // the next update merges the file again over it.
    if (item->journal_ && putBackNames_.count(item->name_) != 0)
      out.name = item->name_;
    // Every entry taken over: its records go as at a commit.
    if (out.entries.empty() && out.name.empty())
      continue;
    try {
      if (item->carriedFile_ == NotationHolderItem::kNotCarried) {
        if (nextCarriedFile_ >= kCarriedFileLimit) {
          whole = false;
          continue;
        }
        const uint32_t number = nextCarriedFile_++;
        const FileLocation to = CarriedRecords(folder, number);
        ForceMoveFileWithRetry(item->temporary_, to, ClientFileRetryLog::The());
        item->temporary_ = to;
        item->carriedFile_ = number;
      }
      out.file = item->carriedFile_;
      named.insert(out.file);
      carry.items.push_back(std::move(out));
    } catch (...) {
      Debug(Caught("NotationHolder::Carry", PathOf(item->temporary_) + " "));
      whole = false;
    }
  }
  ListTaken(takenElsewhere_, carry);
  const FileLocation index = CarryIndex(folder);
  bool written = false;
  try {
    // The journal stays until the next start knows whether the stop's save was made: a kill
    // before it leaves the reached files' merges unsaved, and the journal is what holds.
    if (journalled_ && !journalKept_) {
      WriteWhole(folder.Child(U8("stopped.new")), StopMark(folder), "");
      ForceMoveFileWithRetry(index, KeptJournal(folder), ClientFileRetryLog::The());
      journalKept_ = true;
    }
    if (carry.items.empty() && carry.taken.empty())
      ForceNonexistenceWithRetry(index, ClientFileRetryLog::The());
    else
      WriteIndex(folder, FormatCarriedNotations(carry));
    written = true;
  } catch (...) {
    SiteServices::The().ClientLog(TextOf(
        "NotationHolder: the notations held by a stopped update could not be carried to '" +
        PathOf(folder) + "'" +
        (indexLoaded_ || journalled_ ? "; the next update takes them from its journal" : "")));
    whole = false;
  }
  // The carry folder's files are the index's: the destructor never deletes them. Those the
  // new index does not name go now; after a failure they wait for the folder's removal.
  for (const auto& item : items_) {
    if (item->carriedFile_ == NotationHolderItem::kNotCarried)
      continue;
    // A file the journal named but this update never reached has no records file.
    if (item->temporary_.IsEmpty())
      continue;
    if (written && !journalKept_ && named.count(item->carriedFile_) == 0) {
      try {
        ForceNonexistenceWithRetry(item->temporary_, ClientFileRetryLog::The());
      } catch (...) {
        Debug(Caught("NotationHolder::Carry", ""));
      }
    }
    item->temporary_ = FileLocation();
  }
  return whole;
}

bool NotationHolder::LoadCarried(Site& site, const FileLocation& folder) {
  carriedSite_ = &site;
  const FileLocation index = CarryIndex(folder);
  CarriedNotations carry;
  bool read = false;
  try {
    // A stop's journal, kept beside its carry: the journal holds when the stop's save was
    // never made, the carry otherwise.
    const FileLocation kept = KeptJournal(folder);
    if (Exists(kept)) {
      CarriedNotations journal;
      if (ParseCarriedNotations(ReadFileIntoRawString(kept), journal) &&
          (!Exists(index) || MergeUnsaved(site, journal))) {
        stopJournal_ = Exists(StopMark(folder));
        ForceMoveFileWithRetry(kept, index, ClientFileRetryLog::The());
      } else {
        ForceNonexistenceWithRetry(kept, ClientFileRetryLog::The());
        // Its records files stay until the folder goes: this update's are numbered past them.
        for (const CarriedNotations::Item& item : journal.items)
          nextCarriedFile_ = std::max(nextCarriedFile_, item.file + 1);
      }
    }
    if (!Exists(index))
      return false;
    if (!stopJournal_)
      noRoomJournal_ = Exists(NoRoomMark(folder));
    read = ParseCarriedNotations(ReadFileIntoRawString(index), carry);
    if (read && Exists(SavedMergesList(folder))) {
      // A line cut by a kill names no file whole: it only leaves that file to merge again.
      const std::string list = ReadFileIntoRawString(SavedMergesList(folder));
      for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find('\n', at);
        if (end == std::string::npos)
          break;
        if (end > at)
          savedMerges_.insert(list.substr(at, end - at));
        at = end + 1;
      }
    }
  } catch (...) {
    Debug(Caught("NotationHolder::LoadCarried", ""));
  }
  if (!read) {
    SiteServices::The().ClientLog(TextOf("NotationHolder: the carried notations of '" +
                                         PathOf(folder) + "' could not be read; left out"));
    return false;
  }
  indexLoaded_ = true;
  bool loaded = false;
  for (CarriedNotations::Item& carried : carry.items) {
    nextCarriedFile_ = std::max(nextCarriedFile_, carried.file + 1);
    const bool journal = !carried.name.empty();
    if (journal) {
      again_.push_back(carried.name);
      loaded = true;
    }
    const FileLocation records = CarriedRecords(folder, carried.file);
    const uint64_t size = SizeOrZero(records);
    uint64_t needed = 0;
    std::vector<NotationHolderItem::Entry> entries;
    entries.reserve(carried.entries.size());
    for (const CarriedNotations::Entry& e : carried.entries) {
      needed = std::max(needed, (uint64_t{e.ordinal} + 1) * kNotationBufferSize);
      entries.push_back(
          {e.contentId, e.ordinal, static_cast<uint8_t>(e.marks & ~HeldMark::takenOver)});
    }
    if (needed > size) {
      // A file the killed update never reached has no records: it is held again in place.
      if (!journal)
        SiteServices::The().ClientLog(TextOf("NotationHolder: the carried notations '" +
                                             PathOf(records) + "' are not whole; left out"));
      continue;
    }
    if (journal && Exists(records))
      reached_.insert(carried.name);
    auto item =
        std::make_unique<NotationHolderItem>(site, records, carried.file, std::move(entries));
    item->journal_ = journal;
    item->name_ = std::move(carried.name);
    for (const NotationHolderItem::Entry& entry : item->Entries()) {
      auto [holder, fresh] = itemOf_.try_emplace(entry.contentId, item.get());
      if (fresh)
        continue;
      // Last in list order: an id held already keeps its item, unless a journal's item comes
      // for it; the copy that loses is passed over.
      if (journal && !holder->second->journal_) {
        holder->second->FindPragleID(entry.contentId);
        holder->second = item.get();
      } else if (holder->second->journal_) {
        item->FindPragleID(entry.contentId);
      }
    }
    items_.push_back(std::move(item));
    loaded = true;
  }
  for (CarriedNotations::Taken& taken : carry.taken) {
    std::vector<unsigned long long>& ids = takenElsewhere_[taken.name];
    ids.insert(ids.end(), taken.ids.begin(), taken.ids.end());
    loaded = true;
  }
  return loaded;
}

void NotationHolder::WriteIndex(const FileLocation& folder, const std::string& text) {
  WriteWhole(folder.Child(U8("index.new")), CarryIndex(folder), text);
}

void NotationHolder::WriteWhole(const FileLocation& fresh, const FileLocation& to,
                                const std::string& text) {
  {
    FileWritingPath out(fresh, OpenNewFileOrAsNewFile);
    {
      FileWriter writer(out, 0);
      writer << ConstData(text.data(), text.size());
    }
    // Whole on the disk before it takes the old file's place.
    out.Flush();
    out.Close();
  }
  ForceMoveFileWithRetry(fresh, to, ClientFileRetryLog::The());
}

bool NotationHolder::KeepJournalUntilSaved(const FileLocation& folder,
                                           const std::vector<std::string>& added) {
  CloseOpenFile();
  try {
    CarriedNotations journal;
    for (int pass = 0; pass < 2; ++pass)
      for (const auto& item : items_) {
        if (item->journal_ != (pass == 0) || item->carriedFile_ == NotationHolderItem::kNotCarried)
          continue;
        CarriedNotations::Item out;
        // What nobody took over was passed on already; merged again, the files take the rest,
        // but for what an earlier stop's merged files took: it lives on there, and is listed
        // as theirs below.
        ListEntries(*item, true, out);
        if (!item->takenBefore_.empty()) {
          const std::unordered_set<unsigned long long> before(item->takenBefore_.begin(),
                                                              item->takenBefore_.end());
          std::erase_if(out.entries, [&](const CarriedNotations::Entry& entry) {
            return before.count(entry.contentId) != 0;
          });
        }
        out.name = item->file_ != nullptr ? NameOf(*item->file_) : item->name_;
        if (out.entries.empty() && out.name.empty())
          continue;
        out.file = item->carriedFile_;
        journal.items.push_back(std::move(out));
      }
    ListTaken(takenElsewhere_, journal);
    ListTakenBefore(items_, journal);
    // The files added, named as taking nothing over: one the next load does not record tells
    // that the save after this merge was never made.
    for (const std::string& name : added)
      if (!name.empty() && name.size() <= kCarriedNameLimit)
        journal.taken.push_back({name, {}});
    // The journal first: a kill before the empty carry replaces the index leaves the whole
    // journal as the index, which the journal kept takes over at the next start.
    WriteWhole(folder.Child(U8("journal.new")), KeptJournal(folder),
               FormatCarriedNotations(journal));
    journalKept_ = true;
    WriteIndex(folder, FormatCarriedNotations(CarriedNotations()));
    return true;
  } catch (...) {
    Debug(Caught("NotationHolder::KeepJournalUntilSaved", ""));
    SiteServices::The().ClientLog(
        TextOf("NotationHolder: the journal of a merge could not be kept in '" + PathOf(folder) +
               "' until the site is saved"));
    return false;
  }
}

bool NotationHolder::Journal(const FileLocation& folder) {
  CloseOpenFile();
  try {
    // Records files that no index names (a carry whose index went before its folder) would
    // be taken for this update's: set aside for the next start's removal, or removed here.
    if (!indexLoaded_ && Exists(folder) && !StoragePath::SetAsideForRemoval(folder))
      ForceDeleteRecursiveWithRetry(folder, ClientFileRetryLog::The());
    ForceDirectoryExistenceWithRetry(folder, ClientFileRetryLog::The());
    // An earlier cut's mark would name this update's journal a stop's or a full disk's.
    ForceNonexistenceWithRetry(StopMark(folder), ClientFileRetryLog::The());
    ForceNonexistenceWithRetry(NoRoomMark(folder), ClientFileRetryLog::The());
    // The saves an earlier update made of its merges say nothing of this one's.
    ForceNonexistenceWithRetry(SavedMergesList(folder), ClientFileRetryLog::The());
    journalFolder_ = folder;
    CarriedNotations journal;
    // A journal's items first, in their order, so that the earliest state keeps its ids.
    for (int pass = 0; pass < 2; ++pass)
      for (const auto& item : items_) {
        if (item->journal_ != (pass == 0))
          continue;
        CarriedNotations::Item out;
        ListEntries(*item, false, out);
        if (item->file_ != nullptr) {
          out.name = NameOf(*item->file_);
          if (out.name.empty() || out.name.size() > kCarriedNameLimit ||
              nextCarriedFile_ >= kCarriedFileLimit)
            continue;
          if (item->carriedFile_ == NotationHolderItem::kNotCarried) {
            item->carriedFile_ = nextCarriedFile_++;
            item->journalFolder_ = &journalFolder_;
          }
          // Moved aside already: its records go where the journal names them.
          const FileLocation target = item->JournalTarget();
          if (!item->temporary_.IsEmpty() && item->temporary_.Compare(target) != 0) {
            ForceMoveFileWithRetry(item->temporary_, target, ClientFileRetryLog::The());
            item->temporary_ = target;
          }
        } else {
          out.name = item->name_;
          if (out.entries.empty() && out.name.empty())
            continue;
        }
        out.file = item->carriedFile_;
        journal.items.push_back(std::move(out));
      }
    ListTaken(takenElsewhere_, journal);
    ListTakenBefore(items_, journal);
    WriteIndex(folder, FormatCarriedNotations(journal));
    journalled_ = true;
    return true;
  } catch (...) {
    Debug(Caught("NotationHolder::Journal", ""));
    SiteServices::The().ClientLog(
        TextOf("NotationHolder: the journal of the held notations could not be written to '" +
               PathOf(folder) + "'; the update does not go on"));
    return false;
  }
}

void NotationHolder::LeaveMerged(const std::vector<std::string>& names,
                                 const std::unordered_set<unsigned long long>& living) {
  if (!names.empty()) {
    const std::unordered_set<std::string> left(names.begin(), names.end());
    std::erase_if(again_, [&](const std::string& name) { return left.count(name) != 0; });
    for (const auto& item : items_)
      if (item->journal_ && left.count(item->name_) != 0)
        item->name_.clear();
  }
  if (living.empty())
    return;
  for (const auto& item : items_)
    for (NotationHolderItem::Entry& entry : item->entries_)
      if ((entry.marks & HeldMark::takenOver) == 0 && living.count(entry.contentId) != 0) {
        entry.marks |= HeldMark::takenOver;
        item->takenBefore_.push_back(entry.contentId);
      }
  for (unsigned long long id : living)
    itemOf_.erase(id);
}

void NotationHolder::MergesSaved(const FileLocation& folder,
                                 const std::vector<std::string>& names) const {
  if (!journalled_)
    return;
  std::string lines;
  for (const std::string& name : names)
    if (!name.empty() && name.size() <= kCarriedNameLimit &&
        name.find_first_of(std::string("\r\n\0", 3)) == std::string::npos)
      lines += name + "\n";
  if (lines.empty())
    return;
  try {
    FileWritingPath out(SavedMergesList(folder), OpenExistingFileOrNewFile);
    FileWriter writer(out, FileWriter::WritePositionEndOfFile);
    writer << ConstData(lines.data(), lines.size());
  } catch (...) {
    Debug(Caught("NotationHolder::MergesSaved", ""));
  }
}

void NotationHolder::MarkNoRoom(const FileLocation& folder) const {
  if (!journalled_)
    return;
  try {
    // Empty, so that it wants no room for its bytes; a disk too full even for its name leaves
    // the journal to be taken for a kill's.
    FileWritingPath mark(NoRoomMark(folder), OpenNewFileOrAsNewFile);
    mark.Close();
  } catch (...) {
    Debug(Caught("NotationHolder::MarkNoRoom", ""));
  }
}

void NotationHolder::RemoveCarry(const FileLocation& folder, const RemovalStop& stop) {
  try {
    if (!Exists(folder))
      return;
    ForceNonexistenceWithRetry(CarryIndex(folder), ClientFileRetryLog::The());
    ForceNonexistenceWithRetry(KeptJournal(folder), ClientFileRetryLog::The());
    // A merge of many files leaves as many records: renamed aside at once, they are removed
    // from there for as long as the stop lets it, and the next start removes the rest. A
    // folder that cannot be renamed is removed in place to its end.
    if (!stop || !StoragePath::SetAsideForRemoval(folder)) {
      ForceDeleteRecursiveWithRetry(folder, ClientFileRetryLog::The());
      return;
    }
    const RemovalLeftovers left = StoragePath::RemoveSetAside(stop);
    if (left.stopped)
      SiteServices::The().ClientLog(
          TextOf("NotationHolder: the removal of the carried notations '" + PathOf(folder) +
                 "' was stopped; the rest of it is removed at the next start"));
    else if (!left.Complete())
      SiteServices::The().ClientLog(left.LogLine(StoragePath::SetAsideLocation()).Ref());
  } catch (...) {
    Debug(Caught("NotationHolder::RemoveCarry", ""));
  }
}

NotationHolder::~NotationHolder() {
  if (committed_) {
    try {
      DeleteMessageFiles();
    } catch (...) {
      Debug(Caught("NotationHolder::~NotationHolder", ""));
    }
  }
  try {
    openItem_ = nullptr;
    openFile_.Close();
  } catch (const FileIOError& e) {
    Debug(std::string("NotationHolder::~NotationHolder - Close() failed (") + e.what() + ")");
  } catch (...) {
    Debug("NotationHolder::~NotationHolder - Close() failed (not FileIOError)");
  }
  for (const auto& item : items_) {
    if (item->temporary_.IsEmpty())
      continue;
    // Records in the carry folder are its index's: they go with the folder.
    if (committed_ && item->carriedFile_ != NotationHolderItem::kNotCarried)
      continue;
    if (committed_) {
      try {
        ForceNonexistenceWithRetry(item->temporary_, ClientFileRetryLog::The());
      } catch (...) {
        Debug(Caught("NotationHolder::~NotationHolder", ""));
      }
    } else if (item->file_) {
      Restore(*item);
    }
  }
}

}  // namespace orv::evaluation
