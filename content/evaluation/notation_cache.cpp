/*
 * Shares one in-memory notation among all users of a message and writes changes back to the
 * notation store later. A reference finds the entry through its location or loads it; dropping the
 * last reference puts the entry on the free list, from which eviction writes and destroys it.
 * Buffered references take another path when the write batch holds the record: they share one
 * unpacked notation per record and pack it back when the last of them goes. Setters mark the entry
 * changed and the file unsaved, and later write-back depends on that mark.
 */
#include "content/evaluation/notation_cache.h"

#include <string>
#include <vector>

#include "foundation/base/seams/report_pending.h"
#include "trust/registry/message_file.h"
#include "trust/registry/notation_file.h"
#include "trust/registry/site.h"
#include "trust/registry/site_services.h"

namespace orv::evaluation {

using namespace orv::registry;
using namespace orv::base;

namespace {

void Log(const std::string& line) {
  const auto* p = reinterpret_cast<const uint8_t*>(line.data());
  SiteServices::The().ClientLog(UStringRef<UTF8>(p, p + line.size()));
}

// The length is passed explicitly, so the path needs no terminating zero.
std::string PathOf(const MessageFile& file) {
  CopiedUString<UTF8> path = file.Location().PathRef();
  return std::string(reinterpret_cast<const char*>(path.begin()), path.SizeInUnits());
}

// What the client log says of a failed write-back.
std::string Reason() {
  // Rethrows the exception being handled, so this may be called only inside a catch block; with
  // none active, a bare throw ends the process.
  try {
    throw;
  } catch (const MessageFileError&) {
    return "MessageFileError";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "...";
  }
}

// The records that buffered references share, one per batch record in use; at most the
// batch's 39.
struct RefCountedNotation {
  uint32_t count;
  // Owned by this entry and deleted with it, while the record belongs to the batch and is only
  // handed back.
  Notation* notation;
  NotationBuffer* record;
  // Whether any sharer changed it: packed back when the last one goes.
  bool changed;
};
// References hold the Notation pointer and not a pointer to an element, because push_back and
// erase move the elements.
std::vector<RefCountedNotation>& CountedRefs() {
  static std::vector<RefCountedNotation> refs;
  return refs;
}

}  // namespace

void ReadNotation(MessageFile& file, Notation& notation, uint32_t n) {
  NotationBuffer record;
  // The read stays outside the try block, so only a failed unpack is turned into MessageFileError.
  file.GetNotationFile().Read(record, n);
  try {
    notation.Unpack(record);
  } catch (const InvalidNotation&) {
    Log("MFE: Turning DebuggableException into MessageFileError in NotationFile::Read "
        "(InvalidNotation)");
    throw MessageFileError(file);
  }
}

void WriteNotation(MessageFile& file, const Notation& notation, uint32_t n) {
  NotationBuffer record;
  notation.Pack(record);
  file.GetNotationFile().Write(record, n);
}

// ---------------------------------------------------------------------------------------
// Cached notation.

CachedNotation::CachedNotation(MessageLocation& creator, NotationCache& cache, bool isNew,
                               unsigned long long contentId)
    : Notation(contentId, creator.LocationData()), cache_(&cache), creator_(&creator) {
  creator.SetNotation(this);
  if (isNew) {
    changed_ = true;
    // A changed notation is written with its file at the next save, which releases it.
    creator.File().MarkUnsaved();
    GetActionState().SetNewAction();
    if (creator.LocationData().flags & MessageFlag::relevant)
      SetDateTrue(Instant::Now());
    else
      SetDateFalse(Instant::Now());
    creator.File().GetNotationFile().New(creator.Ordinal());
    return;
  }
  try {
    ReadNotation(creator.File(), *this, creator.Ordinal());
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the location's
    // pointer to it has to be cleared here.
    creator.SetNotation(nullptr);
    throw;
  }
}

CachedNotation::~CachedNotation() {
  // After TryDeleteCachedNotation has written the entry, changed_ is false and nothing is written
  // twice. This write serves entries deleted without that step, and its failure is only logged
  // because the entry is going anyway.
  if (changed_ && !File().SideLined()) {
    try {
      Write();
    } catch (...) {
      Log("NotationCache: a changed notation of " + PathOf(File()) + " (message " +
          std::to_string(creator_->Ordinal()) + ") could not be written: " + Reason());
    }
  }
  // The location is cleared only if it still points here, so an entry that has replaced this one
  // is left alone.
  if (creator_->GetCachedNotation() == this)
    creator_->SetNotation(nullptr);
}

void CachedNotation::Write() {
  WriteNotation(File(), *this, creator_->Ordinal());
  // Reached only when the write did not throw; after a failure the entry still counts as changed
  // and can be tried again.
  changed_ = false;
}

void CachedNotation::Flush() {
  if (changed_)
    Write();
}

Notation* CachedNotation::SettableNotation() {
  changed_ = true;
  File().MarkUnsaved();
  // The change date decides which action analyses the next report runs.
  base::MarkReportPending();
  File().GetSite().SetChanged();
  Instant now = Instant::Now();
  SetDateChanged(now);
  // Keeps the analysis date from lying after the change date just set. With now at 100 s, an
  // analysis date of 160 s becomes 99 s, while one of 100 s or less stays.
  if (DateAnalyzed() > now)
    SetDateAnalyzed(now - TimeInterval::Second());
  return this;
}

Notation* CachedNotation::SetMutableNotation() {
  changed_ = true;
  File().MarkUnsaved();
  File().GetSite().SetChanged();
  return this;
}

// ---------------------------------------------------------------------------------------
// Cache.

namespace {
NotationCache* theCache = nullptr;
}  // namespace

NotationCache* NotationCache::TheNotationCache() {
  if (!theCache)
    theCache = new NotationCache(kCapacity);
  return theCache;
}

NotationCache* NotationCache::ExistingNotationCache() {
  return theCache;
}

NotationCache::NotationCache(uint32_t capacity) : capacity_(capacity) {}

NotationCache::~NotationCache() {
  ReleaseWhere([](const CachedNotation&) { return true; }, true);
}

CachedNotation* NotationCache::AddReference(MessageLocation& location) {
  if (CachedNotation* cached = location.GetCachedNotation()) {
    // An entry without references sits on the free list and must leave it before it is counted
    // again, or eviction could destroy it while in use.
    if (cached->references_ == 0)
      ExtractFromFreeList(cached);
    ++cached->references_;
    return cached;
  }
  return AddCachedNotation(location, false, 0);
}

CachedNotation* NotationCache::AddNewReference(MessageLocation& location,
                                               unsigned long long contentId) {
  if (CachedNotation* old = location.GetCachedNotation()) {
    // The location is taken over by a new message: the old entry must not linger.
    if (old->references_ != 0)
      throw InvalidRelease();
    // This must come before the new entry is made, because the location holds one cached notation.
    // A changed old entry is still written, by its destructor.
    DeleteCachedNotation(old);
  }
  return AddCachedNotation(location, true, contentId);
}

CachedNotation* NotationCache::AddCachedNotation(MessageLocation& location, bool isNew,
                                                 unsigned long long contentId) {
  // Room first: a cache at capacity evicts the entry released longest ago; when none can
  // go it grows.
  if (count_ >= capacity_)
    EvictOne();
  // The constructor may throw while loading, so the count and the set are updated only afterwards
  // and a failed load leaves neither altered.
  CachedNotation* made = new CachedNotation(location, *this, isNew, contentId);
  ++count_;
  entries_.insert(made);
  made->references_ = 1;
  return made;
}

void NotationCache::DeleteCacheReference(CachedNotation* notation) {
  if (!notation || notation->references_ == 0)
    throw InvalidRelease();
  if (--notation->references_ != 0)
    return;
  AddToHeadOfFreeList(notation);
  // Shrinks a cache that grew while nothing could be evicted. With capacity 2 and three referenced
  // entries, the first one released is evicted at once. The break stops the loop when no free
  // entry can be written, which would otherwise repeat forever.
  while (count_ > capacity_ && freeTail_)
    if (!EvictOne())
      break;
}

bool NotationCache::EvictOne() {
  for (CachedNotation* victim = freeTail_; victim;) {
    // Read before the attempt, since a successful one deletes the victim. A victim whose write
    // fails stays in its place, and the search goes on toward more recently released entries.
    CachedNotation* newer = victim->previous_;
    if (TryDeleteCachedNotation(victim))
      return true;
    victim = newer;
  }
  return false;
}

bool NotationCache::TryDeleteCachedNotation(CachedNotation* notation) {
  if (notation->changed_ && !notation->File().SideLined()) {
    try {
      notation->Write();
    } catch (...) {
      Log("NotationCache: a changed notation of " + PathOf(notation->File()) + " (message " +
          std::to_string(notation->creator_->Ordinal()) +
          ") could not be written and stays "
          "cached: " +
          Reason());
      return false;
    }
  }
  DeleteCachedNotation(notation);
  return true;
}

void NotationCache::DeleteCachedNotation(CachedNotation* notation) {
  // Unlinked first, so that no neighbour or list end points to freed memory; a referenced entry is
  // not on the list.
  if (IsOnFreeList(notation))
    ExtractFromFreeList(notation);
  entries_.erase(notation);
  --count_;
  delete notation;
}

template <class Filter>
void NotationCache::ReleaseWhere(Filter filter, bool write) {
  // Deleting erases from entries_ and would invalidate the iterator of a loop over it, so the
  // matching entries are collected first.
  std::vector<CachedNotation*> chosen;
  for (CachedNotation* c : entries_)
    if (c->references_ == 0 && filter(*c))
      chosen.push_back(c);
  for (CachedNotation* c : chosen) {
    if (write) {
      TryDeleteCachedNotation(c);
    } else {
      // Clearing the mark keeps the destructor from writing the entry, which is what makes this
      // path a discard.
      c->changed_ = false;
      DeleteCachedNotation(c);
    }
  }
}

void NotationCache::ReleaseAll() {
  ReleaseWhere([](const CachedNotation&) { return true; }, true);
}

void NotationCache::ReleaseAll(MessageFile& file) {
  ReleaseWhere([&file](const CachedNotation& c) { return &c.File() == &file; }, true);
}

void NotationCache::ReleaseAll(NotationFile& store) {
  ReleaseWhere([&store](const CachedNotation& c) { return c.File().NotationStore() == &store; },
               true);
}

void NotationCache::Discard(MessageFile& file) {
  ReleaseWhere([&file](const CachedNotation& c) { return &c.File() == &file; }, false);
}

// A null previous_ alone does not tell the head from an entry off the list, hence the comparison
// with freeHead_.
bool NotationCache::IsOnFreeList(const CachedNotation* notation) const {
  return notation->previous_ != nullptr || freeHead_ == notation;
}

void NotationCache::AddToHeadOfFreeList(CachedNotation* notation) {
  notation->previous_ = nullptr;
  // On an empty list the new entry becomes the tail too; otherwise the old head is linked back to
  // it.
  notation->next_ = freeHead_;
  (freeHead_ ? freeHead_->previous_ : freeTail_) = notation;
  freeHead_ = notation;
}

void NotationCache::ExtractFromFreeList(CachedNotation* notation) {
  (notation->previous_ ? notation->previous_->next_ : freeHead_) = notation->next_;
  (notation->next_ ? notation->next_->previous_ : freeTail_) = notation->previous_;
  notation->next_ = notation->previous_ = nullptr;
}

bool NotationCache::CheckFreeListInvariant() const {
  size_t forward = 0;
  const CachedNotation* last = nullptr;
  for (const CachedNotation* c = freeHead_; c; c = c->next_) {
    if (c->previous_ != last || c->references_ != 0 ||
        !entries_.count(const_cast<CachedNotation*>(c)))
      return false;
    last = c;
    // Ends the walk if the links form a cycle, since a sound list cannot be longer than the set of
    // entries.
    if (++forward > entries_.size())
      return false;
  }
  if (last != freeTail_)
    return false;
  // The walk proves that listed entries are unreferenced; comparing totals also finds an
  // unreferenced entry missing from the list.
  size_t unreferenced = 0;
  for (const CachedNotation* c : entries_)
    unreferenced += c->references_ == 0 ? 1 : 0;
  return unreferenced == forward && entries_.size() == count_;
}

// ---------------------------------------------------------------------------------------
// Buffered references.

BufferedNotationReference::BufferedNotationReference(MessageLocation& location)
    : file_(&location.File()) {
  if (NotationFile::BufferedWrite()) {
    NotationFile& store = location.File().GetNotationFile();
    // May yield null, in which case the cache serves the message. Otherwise each reference makes
    // this call once and hands the record back once, even when it joins an existing share.
    record_ = NotationFile::Batch().GetNotationBuffer(&store, location.Ordinal());
  }
  if (!record_) {
    reference_ = new NotationReference(location);
    return;
  }
  for (RefCountedNotation& shared : CountedRefs())
    if (shared.record == record_) {
      ++shared.count;
      shared_ = shared.notation;
      return;
    }
  Notation* notation = new Notation;
  try {
    notation->Unpack(*record_);
  } catch (...) {
    delete notation;
    // No destructor will run after the throw, so the record taken above is handed back here.
    NotationFile::Batch().ReleaseNotationBuffer(record_);
    throw;
  }
  CountedRefs().push_back(RefCountedNotation{1, notation, record_, false});
  shared_ = notation;
}

// May throw on misuse, hence noexcept(false). A reference that went through the cache just drops
// its NotationReference.
BufferedNotationReference::~BufferedNotationReference() noexcept(false) {
  if (reference_) {
    delete reference_;
    return;
  }
  if (!record_)
    return;
  NotationBuffer* record = record_;
  record_ = nullptr;
  if (record->RangeBegin() >= record->RangeEnd())
    throw InvalidNotationBufferRelease();
  std::vector<RefCountedNotation>& refs = CountedRefs();
  for (size_t i = 0; i < refs.size(); ++i) {
    if (refs[i].record != record)
      continue;
    if (refs[i].count == 0)
      throw InvalidRelease();
    // The entry gathers the marks of all sharers. If A changed the notation and goes first, the
    // mark is kept, and B packs it on leaving though B changed nothing.
    refs[i].changed = refs[i].changed || changed_;
    if (--refs[i].count == 0) {
      // Until this point the change exists only in the shared notation. It must be packed before
      // the record is handed back to the batch below.
      if (refs[i].changed)
        refs[i].notation->Pack(*record);
      delete refs[i].notation;
      refs.erase(refs.begin() + static_cast<std::ptrdiff_t>(i));
    }
    break;
  }
  NotationFile::Batch().ReleaseNotationBuffer(record);
}

Notation* BufferedNotationReference::Shared() const {
  if (!shared_)
    throw InvalidNotationBufferNotation();
  return shared_;
}

const Notation* BufferedNotationReference::operator->() const {
  if (reference_)
    return reference_->operator->();
  return Shared();
}

Notation* BufferedNotationReference::Set() {
  if (reference_)
    return reference_->Set();
  // Every sharer sees the change at once, as all hold the same Notation; changed_ only tells the
  // destructor that it has to be packed.
  Notation* n = Shared();
  changed_ = true;
  file_->MarkUnsaved();
  base::MarkReportPending();
  file_->GetSite().SetChanged();
  Instant now = Instant::Now();
  n->SetDateChanged(now);
  if (n->DateAnalyzed() > now)
    n->SetDateAnalyzed(now - TimeInterval::Second());
  return n;
}

// Unlike Set, this leaves the dates alone and does not mark a report as pending.
Notation* BufferedNotationReference::SetMutable() {
  if (reference_)
    return reference_->SetMutable();
  Notation* n = Shared();
  changed_ = true;
  file_->MarkUnsaved();
  file_->GetSite().SetChanged();
  return n;
}

}  // namespace orv::evaluation
