#include "content/evaluation/advice_list.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "content/evaluation/advice_list_receiver.h"
#include "content/evaluation/advice_list_services.h"
#include "content/evaluation/message_cache.h"
#include "content/evaluation/notation_cache.h"
#include "foundation/files/site_type.h"
#include "foundation/files/url.h"
#include "trust/registry/message_file.h"
#include "trust/registry/notation_file.h"
#include "trust/registry/site.h"
#include "trust/registry/site_services.h"

namespace orv::evaluation {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

std::uint32_t AdviceList::changeCount = 0;
std::uint32_t AdviceList::relevanceCount = 0;
AdviceList* AdviceList::theAdviceList = nullptr;
bool AdviceList::bufferedFlush = true;

namespace {

// What a relevant-only walk over a site's items looks for in an entry's own flags.
constexpr MessageFlags kCountedRelevant = MessageFlag::complete | MessageFlag::relevant;
// The bits whose change can change what the content-item inspectors yield.
constexpr MessageFlags kSeenBits = MessageFlag::complete | MessageFlag::relevant |
                                   MessageFlag::leaf | MessageFlag::multiActionGroup |
                                   MessageFlag::offer;

bool IsMasterActionSite(const SiteType& t) {
  return t.isActionSite && !t.isOperatorSite && !t.isCustomSite && !t.isMailboxSite;
}

// Batched notation writes for a scope; off again however the scope ends.
class BufferedWrites {
 public:
  explicit BufferedWrites(bool on) { NotationFile::SetBufferedWrite(on); }
  BufferedWrites(const BufferedWrites&) = delete;
  BufferedWrites& operator=(const BufferedWrites&) = delete;
  ~BufferedWrites() noexcept(false) {
    if (std::uncaught_exceptions() == 0) {
      NotationFile::SetBufferedWrite(false);
      return;
    }
    try {
      NotationFile::SetBufferedWrite(false);
    } catch (...) {
      // The error on its way out is the one that counts.
    }
  }
};

}  // namespace

// ---- The index as a whole

AdviceList& AdviceList::TheAdviceList() {
  if (theAdviceList == nullptr)
    theAdviceList = new AdviceList();
  return *theAdviceList;
}

void AdviceList::ReleaseAll() {
  delete theAdviceList;
  theAdviceList = nullptr;
}

AdviceList::~AdviceList() {
  // A receiver may outlive the index it read for; it must not reach back into it.
  for (AdviceListReceiver* r : receivers_)
    r->list_ = nullptr;
  // The cached notations point at the entries: written back (or, when that fails, dropped
  // after the failure was logged) before the entries go. Cached messages in use are
  // detached by the entries' destructors.
  NotationCache* notations = NotationCache::TheNotationCache();
  for (auto& [file, run] : runs_) {
    (void)run;
    notations->ReleaseAll(*const_cast<MessageFile*>(file));
    notations->Discard(*const_cast<MessageFile*>(file));
  }
  entries_.ReleaseAll();
  AdviceListServices::The().ClearRelevantActionList();
  ++changeCount;
  receivers_.clear();
}

std::uint32_t AdviceList::AddEntry(MessageFile& file, const PersistentMessageLocationData& data,
                                   unsigned long long contentId) {
  // A new file's run joins the end, after any left entries; the sweep moves it with the rest.
  auto found = runs_.find(&file);
  if (found != runs_.end() && lastFile_ != &file)
    throw MessageFileNotLast();
  const std::uint32_t index = Count();
  std::uint32_t ordinal = found == runs_.end() ? 0 : found->second.count;
  MessageLocation* entry = entries_.Allocate(file, ordinal, data, contentId);
  entry->SetList(this);
  if (found == runs_.end()) {
    found =
        runs_.emplace(&file, Run{index, 0, {}, static_cast<std::uint32_t>(order_.size())}).first;
    order_.emplace_back(&file, &found->second);
    file.SetFirstIndex(index);
  }
  ++found->second.count;
  // The new entry is the run's last, so the ordinals stay in order.
  if ((data.flags & kCountedRelevant) == kCountedRelevant)
    found->second.relevant.push_back(ordinal);
  lastFile_ = &file;
  if (!byIdStale_)
    byId_[contentId].push_back(index);
  ++changeCount;
  return index;
}

void AdviceList::FlagsChanged(const MessageLocation& entry, MessageFlags from, MessageFlags to) {
  if (((from ^ to) & kSeenBits) != 0)
    ++relevanceCount;
  const bool was = (from & kCountedRelevant) == kCountedRelevant;
  const bool is = (to & kCountedRelevant) == kCountedRelevant;
  if (was == is)
    return;
  auto found = runs_.find(&entry.File());
  if (found == runs_.end())
    return;
  std::vector<std::uint32_t>& ordinals = found->second.relevant;
  auto at = std::lower_bound(ordinals.begin(), ordinals.end(), entry.Ordinal());
  const bool listed = at != ordinals.end() && *at == entry.Ordinal();
  if (is && !listed)
    ordinals.insert(at, entry.Ordinal());
  else if (!is && listed)
    ordinals.erase(at);
}

const std::vector<const AdviceList::SiteRun*>& AdviceList::RunsOfSite(const SiteMap* site) {
  if (!siteRunsValid_ || siteRunsAt_ != changeCount) {
    siteRuns_.clear();
    for (const auto& [file, run] : runs_)
      siteRuns_[file->GetSite().GetSiteMap()].push_back(&run);
    for (auto& [map, runs] : siteRuns_) {
      (void)map;
      std::sort(runs.begin(), runs.end(),
                [](const Run* a, const Run* b) { return a->first < b->first; });
    }
    siteRunsAt_ = changeCount;
    siteRunsValid_ = true;
  }
  static const std::vector<const SiteRun*> none;
  auto found = siteRuns_.find(site);
  return found == siteRuns_.end() ? none : found->second;
}

void AdviceList::Register(AdviceListReceiver* receiver) {
  receivers_.push_back(receiver);
}

void AdviceList::Unregister(AdviceListReceiver* receiver) {
  auto it = std::find(receivers_.begin(), receivers_.end(), receiver);
  if (it != receivers_.end())
    receivers_.erase(it);
}

std::uint32_t AdviceList::StartFile(MessageFile& file) {
  auto found = runs_.find(&file);
  std::uint32_t first = found == runs_.end() ? Count() : found->second.first;
  file.SetFirstIndex(first);
  return first;
}

std::uint32_t AdviceList::FileCount(const MessageFile& file) const {
  auto found = runs_.find(&file);
  return found == runs_.end() ? 0 : found->second.count;
}

std::uint32_t AdviceList::FirstEntryOf(const MessageFile& file) const {
  auto found = runs_.find(&file);
  return found == runs_.end() ? Count() : found->second.first;
}

std::uint32_t AdviceList::IndexOf(const MessageLocation& entry) const {
  auto found = runs_.find(&entry.File());
  return found == runs_.end() ? kNone : found->second.first + entry.Ordinal();
}

std::uint32_t AdviceList::FindContentId(unsigned long long id, std::uint32_t near) const {
  const auto& byId = ById();
  auto found = byId.find(id);
  if (found == byId.end() || found->second.empty())
    return kNone;
  const std::vector<std::uint32_t>& at = found->second;
  auto it = std::lower_bound(at.begin(), at.end(), near);
  return it != at.begin() ? *(it - 1) : *it;
}

void AdviceList::ContentIdChanged(std::uint32_t i, unsigned long long from) {
  if (byIdStale_)
    return;  // the rebuild reads the entry's id as it is then
  auto old = byId_.find(from);
  if (old != byId_.end()) {
    auto it = std::lower_bound(old->second.begin(), old->second.end(), i);
    if (it != old->second.end() && *it == i)
      old->second.erase(it);
    if (old->second.empty())
      byId_.erase(old);
  }
  std::vector<std::uint32_t>& now = byId_[entries_[i].ContentId()];
  now.insert(std::lower_bound(now.begin(), now.end(), i), i);
}

const std::unordered_map<unsigned long long, std::vector<std::uint32_t>>& AdviceList::ById() const {
  if (byIdStale_) {
    byId_.clear();
    SortLeft();
    auto left = left_.begin();
    for (std::uint32_t i = 0; i < Count(); ++i) {
      if (left != left_.end() && i == left->first) {
        i = left->second - 1;  // the entries of a file that left are not looked up
        ++left;
        continue;
      }
      byId_[entries_[i].ContentId()].push_back(i);
    }
    byIdStale_ = false;
  }
  return byId_;
}

void AdviceList::ForgetIds(std::uint32_t first, std::uint32_t end) {
  for (std::uint32_t i = first; i < end; ++i) {
    auto ids = byId_.find(entries_[i].ContentId());
    if (ids == byId_.end())
      continue;
    std::vector<std::uint32_t>& at = ids->second;
    auto it = std::lower_bound(at.begin(), at.end(), i);
    if (it != at.end() && *it == i)
      at.erase(it);
    if (at.empty())
      byId_.erase(ids);
  }
}

bool AdviceList::FilesMissing() {
  for (const Site* s = Site::First(); s != nullptr; s = s->Next())
    if (s->FileMissingCount() != 0)
      return true;
  return false;
}

bool AdviceList::Followed(std::uint32_t first, std::uint32_t end) const {
  const auto inside = [&](std::uint32_t i) { return i >= first && i < end; };
  for (const AdviceListReceiver* r : receivers_)
    if (!r->released_ &&
        (inside(r->current_) || inside(r->container_) || inside(r->parent_) || inside(r->first_)))
      return true;
  return false;
}

void AdviceList::Problematic(MessageFile& file, bool reevaluate) {
  auto found = runs_.find(&file);
  if (found != runs_.end()) {
    // A run before others leaves as a side-lined file's does, and the later entries move
    // down in one sweep once enough left: moving them at each file would cost a gather of
    // many files the index's size for every one.
    // When the sweep would be due with this run, it is made first and the run goes at once.
    const std::uint32_t end = found->second.first + found->second.count;
    if (end != Count() && leftCount_ + found->second.count < Count() / 8 &&
        !Followed(found->second.first, end)) {
      Leave(file, reevaluate);
      return;
    }
  } else {
    // A file with no run has nothing here to take out: one that left (side-lined in a pass,
    // which marks it not missing again) has its blank entries go with the next sweep, as
    // every left file's do. A sweep here moved the whole index for each such file a gather
    // merged.
    if (file.FileMissing())
      return;
    AdviceListServices::The().MessageFileClosing(file);
    file.SetFileMissing(true);
    return;
  }
  TakeOutLeft();
  // A file marked missing elsewhere while its messages are still indexed leaves all the
  // same: its entries must not outlive it.
  found = runs_.find(&file);
  if (file.FileMissing() && found == runs_.end())
    return;
  AdviceListServices::The().MessageFileClosing(file);
  file.SetFileMissing(true);
  if (found == runs_.end())
    return;

  // Changed notations are written back; one whose write fails has been logged and cannot
  // outlive its entry.
  NotationCache* notations = NotationCache::TheNotationCache();
  notations->ReleaseAll(file);
  notations->Discard(file);

  // The file's cached headers go with its entries, found from them: a released one is
  // destroyed, one in use detached. A walk of the cache's free list would cost every
  // released file the whole list, however few headers the file had.
  const std::uint32_t first = found->second.first;
  const std::uint32_t n = found->second.count;
  const std::uint32_t end = first + n;
  for (std::uint32_t i = first; i < end; ++i)
    if (CachedMessage* m = entries_[i].GetCachedMessage())
      m->Cache()->CreatorGone(m);

  AdviceListServices::The().RemoveAdviceIndices(first, end);
  // A reader whose own entries go raises; the removal still goes through whole (the
  // action engine was told already), and every other reader still follows it.
  std::exception_ptr failure;
  std::vector<AdviceListReceiver*> told(receivers_);
  for (AdviceListReceiver* r : told) {
    try {
      r->AdjustIndices(first, end, reevaluate);
    } catch (...) {
      if (!failure)
        failure = std::current_exception();
    }
  }

  const std::uint32_t count = Count();
  const bool last = end == count;
  if (last && !byIdStale_) {
    // Nothing moves: the run's entries leave the id look-up, each the greatest of its id.
    ForgetIds(first, end);
  } else if (!last) {
    byIdStale_ = true;
  }
  for (std::uint32_t i = end; i < count; ++i)
    entries_[i - n].Transfer(entries_[i]);
  entries_.Release(n);

  auto slot = order_.erase(order_.begin() + found->second.slot);
  runs_.erase(found);
  for (; slot != order_.end(); ++slot) {
    slot->second->first -= n;
    --slot->second->slot;
    if (slot->first != nullptr)
      const_cast<MessageFile*>(slot->first)->SetFirstIndex(slot->second->first);
  }
  lastFile_ = order_.empty() ? nullptr : order_.back().first;
  if (lastGroupIndex_ != kNone && lastGroupIndex_ >= first)
    lastGroupIndex_ = kNone;
  ++changeCount;
  changed_ = true;
  if (failure)
    std::rethrow_exception(failure);
}

void AdviceList::Leave(MessageFile& file, bool reevaluate) {
  auto found = runs_.find(&file);
  if (found == runs_.end()) {
    Problematic(file, reevaluate);
    return;
  }
  const std::uint32_t first = found->second.first;
  const std::uint32_t end = first + found->second.count;
  const auto inside = [&](std::uint32_t i) { return i >= first && i < end; };
  if (Followed(first, end)) {
    Problematic(file, reevaluate);
    return;
  }

  AdviceListServices::The().MessageFileClosing(file);
  file.SetFileMissing(true);
  NotationCache* notations = NotationCache::TheNotationCache();
  notations->ReleaseAll(file);
  notations->Discard(file);
  // The file's cached headers are found from its entries, not by a walk of the cache.
  for (std::uint32_t i = first; i < end; ++i)
    if (CachedMessage* m = entries_[i].GetCachedMessage())
      m->Cache()->CreatorGone(m);

  if (!byIdStale_)
    ForgetIds(first, end);
  // Until the sweep, a walk over the index by position passes these entries: with no id and
  // no flags they are no item, no action and nothing to report for it, as if gone.
  for (std::uint32_t i = first; i < end; ++i) {
    MessageLocation& e = entries_[i];
    e.contentId_ = 0;
    e.data_.flags = 0;
    e.data_.parentDistance = 0;
  }

  // The slot keeps its place in the order, with no file, and a copy of the run.
  const std::uint32_t slot = found->second.slot;
  leftRuns_.push_back(Run{first, end - first, {}, slot});
  order_[slot] = {nullptr, &leftRuns_.back()};
  runs_.erase(found);
  if (leftSorted_ == left_.size() && (left_.empty() || left_.back() <= std::make_pair(first, end)))
    ++leftSorted_;
  left_.emplace_back(first, end);
  leftCount_ += end - first;
  if (lastFile_ == &file)
    lastFile_ = nullptr;  // no entry joins a run with left entries after it
  if (lastGroupIndex_ != kNone && inside(lastGroupIndex_))
    lastGroupIndex_ = kNone;
  ++changeCount;
  changed_ = true;
}

bool AdviceList::LeftDue() const {
  // A sweep moves every entry after the first left one: waiting until an eighth of the index
  // left spreads its cost over at least that many entries, whatever the index's size.
  return leftCount_ != 0 && leftCount_ >= Count() / 8;
}

void AdviceList::FileGoing(const MessageFile&) {
  // One of the left runs may be the file's: its entries must not outlive it. Nothing left
  // follows a reader (Leave makes such a file Problematic), so no reader raises here.
  if (leftCount_ == 0)
    return;
  try {
    TakeOutLeft();
  } catch (...) {
    // Only a reader whose own entries went raises, and none follows a left file.
  }
}

void AdviceList::SortLeft() const {
  if (leftSorted_ == left_.size())
    return;
  const auto sorted = left_.begin() + static_cast<std::ptrdiff_t>(leftSorted_);
  std::sort(sorted, left_.end());
  std::inplace_merge(left_.begin(), sorted, left_.end());
  leftSorted_ = left_.size();
}

std::uint32_t AdviceList::SkipLeftRanges(std::uint32_t i) const {
  SortLeft();
  // The last left range that starts at or before i; ranges may touch, so go on past each.
  auto range =
      std::upper_bound(left_.begin(), left_.end(), i,
                       [](std::uint32_t v, const std::pair<std::uint32_t, std::uint32_t>& r) {
                         return v < r.first;
                       });
  if (range == left_.begin())
    return i;
  --range;
  while (range != left_.end() && i >= range->first && i < range->second) {
    i = range->second;
    ++range;
  }
  return i;
}

void AdviceList::TakeOutLeft() {
  if (left_.empty())
    return;
  SortLeft();
  // The engine hears of every range at once; the readers (a few) of each range from the last
  // to the first, so that each is told in the positions it holds.
  AdviceListServices::The().RemoveAdviceRanges(left_);
  std::exception_ptr failure;
  {
    std::vector<AdviceListReceiver*> told(receivers_);
    for (auto range = left_.rbegin(); range != left_.rend(); ++range) {
      for (AdviceListReceiver* r : told) {
        try {
          r->AdjustIndices(range->first, range->second, true);
        } catch (...) {
          if (!failure)
            failure = std::current_exception();
        }
      }
    }
  }

  // One sweep moves every later entry down past the left ones before it.
  const std::uint32_t count = Count();
  std::uint32_t to = left_.front().first;
  auto range = left_.begin();
  for (std::uint32_t from = to; from < count; ++from) {
    if (range != left_.end() && from == range->first) {
      from = range->second - 1;
      ++range;
      continue;
    }
    entries_[to++].Transfer(entries_[from]);
  }
  entries_.Release(leftCount_);

  // The runs after a left one move down by the entries left before them.
  std::uint32_t gone = 0;
  auto kept = order_.begin();
  for (auto slot = order_.begin(); slot != order_.end(); ++slot) {
    if (slot->first == nullptr) {
      gone += slot->second->count;
      continue;
    }
    if (gone != 0) {
      slot->second->first -= gone;
      const_cast<MessageFile*>(slot->first)->SetFirstIndex(slot->second->first);
    }
    slot->second->slot = static_cast<std::uint32_t>(kept - order_.begin());
    *kept++ = *slot;
  }
  order_.erase(kept, order_.end());

  // The id look-up's positions move the same way: the number of left entries before each.
  if (!byIdStale_) {
    std::vector<std::uint32_t> before;  // left entries before range k's end
    before.reserve(left_.size());
    std::uint32_t sum = 0;
    for (const auto& [first, end] : left_)
      before.push_back(sum += end - first);
    for (auto& [id, at] : byId_) {
      (void)id;
      for (std::uint32_t& i : at) {
        auto after =
            std::upper_bound(left_.begin(), left_.end(), i,
                             [](std::uint32_t v, const std::pair<std::uint32_t, std::uint32_t>& r) {
                               return v < r.first;
                             });
        if (after != left_.begin())
          i -= before[static_cast<std::size_t>(after - left_.begin()) - 1];
      }
    }
  }

  lastFile_ = order_.empty() ? nullptr : order_.back().first;
  if (lastGroupIndex_ != kNone && lastGroupIndex_ >= left_.front().first)
    lastGroupIndex_ = kNone;
  left_.clear();
  leftSorted_ = 0;
  leftRuns_.clear();
  leftCount_ = 0;
  ++changeCount;
  changed_ = true;
  if (failure)
    std::rethrow_exception(failure);
}

void AdviceList::InvalidateFingerprints() {
  for (std::uint32_t i = 0; i < Count(); ++i)
    entries_[i].SetFingerprint(kNoFingerprint);
}

void AdviceList::FlushDirty(const Site& site) {
  SiteServices::The().Balance();
  // Only the notation cache holds changed notations (every other one was written when it
  // left the cache), so the save of a large site costs what changed, not the site.
  std::vector<std::uint32_t> dirty;
  if (const NotationCache* cache = NotationCache::ExistingNotationCache())
    cache->ForEachEntry([&](const CachedNotation& n) {
      if (!n.Changed() || &n.File().GetSite() != &site)
        return;
      // Of this index's entries only: a file that left keeps its notations unwritten.
      const std::uint32_t i = IndexOf(n.Creator());
      if (i < Count() && &entries_[i] == &n.Creator())
        dirty.push_back(i);
    });
  std::sort(dirty.begin(), dirty.end());
  std::exception_ptr firstFailure;
  {
    BufferedWrites batch(bufferedFlush);
    for (std::size_t k = 0; k < dirty.size(); ++k) {
      // Read again: the budget's yield may have let the cache change.
      CachedNotation* n = entries_[dirty[k]].GetCachedNotation();
      if (n != nullptr && n->Changed()) {
        try {
          n->Flush();
        } catch (...) {
          // Stays changed; the others are still written.
          if (!firstFailure)
            firstFailure = std::current_exception();
        }
      }
      if (k % 8 == 7)
        SiteServices::The().Balance();
    }
  }
  if (firstFailure)
    std::rethrow_exception(firstFailure);
}

// ---- Per entry

void AdviceList::SetInDisplay(std::uint32_t i, bool on) {
  MessageLocation& e = entries_[i];
  e.SetDisplayFlags(on ? (e.DisplayFlags() | DisplayFlag::inDisplay)
                       : (e.DisplayFlags() & ~DisplayFlag::inDisplay));
}

void AdviceList::MarkForAnalysis(std::uint32_t i) {
  if (i < Count())
    entries_[i].MarkForReport();
}

AutoUString<UTF8> AdviceList::GetWindowTitle(std::uint32_t i) {
  MessageReference m(entries_[i]);
  const char* title = m->Title();
  if (title == nullptr)
    return AutoUString<UTF8>();
  const auto* p = reinterpret_cast<const std::uint8_t*>(title);
  return MakeUString(UStringRef<UTF8>(p, p + std::strlen(title)));
}

// ---- Groups and children

bool AdviceList::IsMultiActionGroupLeader(std::uint32_t i) const {
  if (i >= Count())
    return false;
  const MessageLocation& e = (*this)[i];
  std::uint32_t d = e.ParentDistance();
  return e.Has(MessageFlag::multiActionGroup) && d != 0 && d <= i &&
         !(*this)[i - d].Has(MessageFlag::multiActionGroup);
}

bool AdviceList::IsSubAction(std::uint32_t i) const {
  if (i >= Count())
    return false;
  const MessageLocation& e = (*this)[i];
  std::uint32_t d = e.ParentDistance();
  return e.Has(MessageFlag::multiActionGroup) && d != 0 && d <= i &&
         (*this)[i - d].Has(MessageFlag::multiActionGroup);
}

std::uint32_t AdviceList::GetMultiActionGroupLeaderIndex(std::uint32_t i) const {
  if (i >= Count())
    throw NoGroupLeader();
  while (i != 0) {
    const MessageLocation& e = (*this)[i];
    std::uint32_t d = e.ParentDistance();
    if (!e.Has(MessageFlag::multiActionGroup) || d == 0 || d > i)
      break;
    if (!(*this)[i - d].Has(MessageFlag::multiActionGroup))
      return i;
    i -= d;
  }
  throw NoGroupLeader();
}

MessageLocation& AdviceList::GetMultiActionGroupLeader(std::uint32_t i) {
  return entries_[GetMultiActionGroupLeaderIndex(i)];
}

bool AdviceList::IsLeafOrGroupLeader(const MessageLocation& entry, std::uint32_t i) const {
  return entry.Has(MessageFlag::leaf) || IsMultiActionGroupLeader(i);
}

// The children of p: the entries after it, in its file, whose range lies within p's.
template <class Visit>
void AdviceList::ForChildren(std::uint32_t p, Visit visit) const {
  if (p >= Count())
    return;
  const MessageLocation& parent = (*this)[p];
  const std::uint32_t b = parent.RangeBegin();
  const std::uint32_t e = parent.RangeEnd();
  for (std::uint32_t i = p + 1; i < Count(); ++i) {
    const MessageLocation& c = (*this)[i];
    if (&c.File() != &parent.File() || c.RangeBegin() < b || c.RangeBegin() >= e ||
        c.RangeEnd() < b || c.RangeEnd() >= e)
      return;
    if (!visit(i, c))
      return;
  }
}

bool AdviceList::ChildApplicabilitySatisfied(std::uint32_t p) const {
  bool satisfied = false;
  bool counted = false;
  ForChildren(p, [&](std::uint32_t, const MessageLocation& c) {
    if (!c.Has(MessageFlag::leaf | MessageFlag::includeApplicability))
      return true;
    counted = true;
    satisfied = c.Has(MessageFlag::applicable);
    return !satisfied;
  });
  return satisfied || !counted;
}

bool AdviceList::ChildApplicabilityBecameSatisfied(std::uint32_t p) const {
  bool satisfied = false;
  bool counted = false;
  ForChildren(p, [&](std::uint32_t, const MessageLocation& c) {
    if (!c.Has(MessageFlag::leaf | MessageFlag::includeApplicability))
      return true;
    counted = true;
    satisfied = c.Has(MessageFlag::applicable | MessageFlag::becameApplicable);
    return !satisfied;
  });
  return satisfied || !counted;
}

bool AdviceList::AnyChildFailed(std::uint32_t p) const {
  bool failed = false;
  ForChildren(p, [&](std::uint32_t, const MessageLocation& c) {
    failed = c.Has(MessageFlag::leaf | MessageFlag::failedValid | MessageFlag::failed);
    return !failed;
  });
  return failed;
}

void AdviceList::ClearAllChildApplicable(std::uint32_t p) {
  ForChildren(p, [&](std::uint32_t i, const MessageLocation& c) {
    if (!c.Has(MessageFlag::leaf))
      return true;
    if (c.Has(MessageFlag::becameApplicable))
      entries_[i].SetBecameApplicable(false);
    if (c.Has(MessageFlag::applicable))
      entries_[i].SetApplicable(false);
    return true;
  });
}

void AdviceList::ClearAllChildBecameApplicable(std::uint32_t p) {
  ForChildren(p, [&](std::uint32_t i, const MessageLocation& c) {
    if (c.Has(MessageFlag::leaf | MessageFlag::becameApplicable))
      entries_[i].SetBecameApplicable(false);
    return true;
  });
}

void AdviceList::ClearAllChildFailedValid(std::uint32_t p) {
  ForChildren(p, [&](std::uint32_t i, const MessageLocation& c) {
    if (c.Has(MessageFlag::leaf | MessageFlag::failedValid))
      entries_[i].SetFailedValid(false);
    return true;
  });
}

// ---- Group look-up

bool AdviceList::GetGroupFromId(unsigned long long id, const URL& site, InspectorGroupData* out,
                                void (*tick)(), bool) {
  if (out == nullptr)
    return false;
  auto matches = [&](std::uint32_t i) {
    const MessageLocation& e = (*this)[i];
    if (!e.Has(MessageFlag::complete | MessageFlag::leaf) || e.ContentId() != id)
      return false;
    const Site& s = e.File().GetSite();
    const SiteType& type = s.GetSiteType();
    return (IsMasterActionSite(type) || type.isCustomSite) && s.SiteLocator() == site;
  };
  auto answer = [&](std::uint32_t i) {
    out->relevant = (*this)[i].Has(MessageFlag::relevant);
    out->id = id;
    lastGroupIndex_ = i;
    lastGroupId_ = id;
    return true;
  };
  if (lastGroupIndex_ < Count() && lastGroupId_ == id && matches(lastGroupIndex_))
    return answer(lastGroupIndex_);

  const auto& byId = ById();
  auto found = byId.find(id);
  if (found == byId.end())
    return false;
  const std::vector<std::uint32_t>& at = found->second;
  const std::uint32_t s = std::min(currentEvaluation_, Count());
  auto split = std::lower_bound(at.begin(), at.end(), s);
  auto tested = [&](std::uint32_t i) {
    if (tick != nullptr && tickCounter_++ > 10) {
      tickCounter_ = 0;
      tick();
    }
    return matches(i);
  };
  for (auto it = split; it != at.begin();) {
    --it;
    if (tested(*it))
      return answer(*it);
  }
  for (auto it = split; it != at.end(); ++it)
    if (tested(*it))
      return answer(*it);
  return false;
}

}  // namespace orv::evaluation
