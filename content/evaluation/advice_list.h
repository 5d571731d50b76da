#pragma once

// AdviceList: the agent-wide index of every content message of every subscribed site, one
// MessageLocation (content/evaluation/message_location.h) per message, addressed by its
// position (an unsigned 32-bit advice index).
//
// Layout: the entries of one message file form one contiguous run in document order, every
// multipart container before the messages it contains; a new file's run is appended at the
// end. Positions are stable except when a whole file leaves the index (Problematic): then
// every later entry moves down by the run's length, and the registered receivers, the
// action engine's indices (through the services' RemoveAdviceIndices) and the caches'
// back-pointers follow. Files side-lined in a pass, and files that leave from before the
// last run, leave in a batch (Leave, TakeOutLeft):
// the look-ups forget them at once, and one sweep moves the rest past all of them, once an
// eighth of the index left or at the pass's end (LeftDue), so that a sweep's cost follows
// what left, not the index's size. Entries
// never move while the index grows (the first 20 inside the object, further ones in doubling
// heap blocks).
//
// Look-ups by file and by content id go through indexes kept with the entries (a file's
// run; the positions of each content id in ascending order), so none of them scans the
// whole list: StartFile and GetGroupFromId cost what the file's run or the id's entries
// cost, at 50,000 messages as at 50; FlushDirty costs the notation cache's entries.
//
// Groups: a message with multiActionGroup whose parent (ParentDistance entries back) lacks
// the bit leads a multi-action group; one whose parent has the bit is a sub-action. A
// message's children are the entries after it whose range lies within its own.
//
// The change count is process-wide: it goes on counting across a destroyed and recreated
// index, so an inspector never sees an old count again.
//
// Failures: NoGroupLeader from the group-leader walk; MessageFileNotLast when entries are
// added for a file whose run is not the last; errors of the notation store pass through.
//
// Main thread only; nothing locks.
//
// Example:
//   AdviceList& index = AdviceList::TheAdviceList();
//   uint32_t i = index.AddEntry(file, PersistentMessageLocationData{0x30, 0, 812, 0}, 42);
//   index.SetUserNotify(i, true);
//   index.Problematic(file, true);      // the file's run leaves; later entries move down

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/extensible_array.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "content/evaluation/message_location.h"

namespace orv::registry {
class MessageFile;
}  // namespace orv::registry
namespace orv::files {
class SiteMap;
}  // namespace orv::files
namespace orv::registry {
class Site;
}  // namespace orv::registry
namespace orv::files {
class URL;
}  // namespace orv::files
namespace orv::mime {
struct GuardResult;
}  // namespace orv::mime

namespace orv::evaluation {

class NotationHolder;

// Texts: the class names.
class NoGroupLeader : public base::DebuggableException {};
class MessageFileNotLast : public base::DebuggableException {};

// The readers of message files into the index (content/evaluation/advice_list_receiver.h).
class AdviceListReceiver;

// What an evaluator does with a message after its first relevance: the value of its
// "x-classify-subsequent-relevance" field, compared byte for byte.
enum class SubsequentRelevanceState : unsigned {
  none = 0,
  applicability = 1,
  targeting = 2,
  expiration = 3,
  failure = 4,
};
SubsequentRelevanceState DetermineSubsequentRelevanceState(base::ConstData value);

// What a group look-up answers.
struct InspectorGroupData {
  bool relevant = false;
  unsigned long long id = 0;
};

class AdviceList {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  // The index, made empty on first use.
  static AdviceList& TheAdviceList();
  // Destroys the index (when it exists); the next TheAdviceList() makes a fresh one.
  static void ReleaseAll();
  // The index when one was made, else null.
  static AdviceList* ExistingAdviceList() { return theAdviceList; }

  AdviceList(const AdviceList&) = delete;
  AdviceList& operator=(const AdviceList&) = delete;

  std::uint32_t Count() const { return entries_.Count(); }
  const MessageLocation& operator[](std::uint32_t i) const {
    return const_cast<AdviceList*>(this)->entries_[i];
  }
  MessageLocation& At(std::uint32_t i) { return entries_[i]; }

  // Appends an entry for the file (ordinal: its place in the file's run); returns its index.
  // MessageFileNotLast when the file has entries but its run is not the last one.
  std::uint32_t AddEntry(registry::MessageFile& file, const PersistentMessageLocationData& data,
                         unsigned long long contentId);

  void Register(AdviceListReceiver* receiver);
  void Unregister(AdviceListReceiver* receiver);

  // Reads the receiver's file from its start to its end in 1024-byte pieces through the
  // open-file pool, then records the file as in step with its bytes. false when a stop was
  // requested (the entries made so far stay); any failure becomes MessageFileError.
  bool ReadAdviceFile(AdviceListReceiver& receiver);

  // The index of the file's first entry (Count() when it has none), also recorded in the
  // file.
  std::uint32_t StartFile(registry::MessageFile& file);
  // The number of the file's entries.
  std::uint32_t FileCount(const registry::MessageFile& file) const;
  // The index of the file's first entry; Count() when it has none.
  std::uint32_t FirstEntryOf(const registry::MessageFile& file) const;
  // The entry of the content id nearest before (else after) `near`; kNone when none.
  std::uint32_t FindContentId(unsigned long long id, std::uint32_t near = 0) const;
  // Whether any site misses a message file.
  static bool FilesMissing();
  static bool ContextFilesMissing() { return FilesMissing(); }

  // Takes the file's entries out of the index: the file is marked missing, its cached
  // notations written back and its cached messages released. The run of the index's last
  // file, or of one a reader follows, goes at once (every later entry moves down); any other
  // run leaves as Leave's does, and the later entries move down with the next sweep, made
  // here (before the run goes at once) when the left entries with this run are due
  // (LeftDue), so that a file's leaving costs what its own entries cost. Nothing happens for a file
  // marked missing that has no entries; one marked missing elsewhere whose entries are still here
  // loses them all the same. A reader of the file whose entries went raises InvalidIndex here,
  // after the removal is complete.
  void Problematic(registry::MessageFile& file, bool reevaluate);
  // The same for a file side-lined in a pass, in a batch: the file leaves every look-up at
  // once (by file, by content id, a site's runs) and is marked missing, its caches are
  // written back and released; its entries keep their places, unseen by those look-ups and
  // blank (no content id, no flags) to a walk by position, until TakeOutLeft moves the later
  // entries down past all the left runs in one sweep and tells the action engine and the
  // readers. The positions the engine and the readers hold stay right in between, since
  // nothing moves; entries added in between join the end, after the left ones. A reader
  // still following the file's entries makes it an immediate Problematic instead.
  void Leave(registry::MessageFile& file, bool reevaluate);
  // Removes the entries of every file that left; nothing when none did. Problematic does
  // this first, and so does a message file's destruction (FileGoing). A reader whose own
  // entries went raises InvalidIndex after the removal is complete.
  void TakeOutLeft();
  // Whether the left entries are many enough for a sweep (an eighth of the index): the
  // background evaluation sweeps then, and at the end of each pass.
  bool LeftDue() const;
  // A message file is destroyed: the left entries go first (one run may be its own), so
  // that no entry outlives its file.
  void FileGoing(const registry::MessageFile& file);
  // The number of entries of files that left and still keep their places.
  std::uint32_t LeftCount() const { return leftCount_; }
  // The first position at or after i whose entry no file left (i itself when none left),
  // for walks by position that group entries by their file or site.
  std::uint32_t SkipLeft(std::uint32_t i) const { return left_.empty() ? i : SkipLeftRanges(i); }
  // Every entry is evaluated again at its next turn.
  void InvalidateFingerprints();
  // Writes the changed cached notations of the site's messages, in batches; a failing one
  // stays changed, the others are still written, and the first failure is raised at the end.
  // Found among the notation cache's entries, written in index order, the CPU budget's turn
  // after every eighth.
  void FlushDirty(const registry::Site& site);
  // Whether FlushDirty batches its writes.
  static bool bufferedFlush;

  // Per entry, by index (valid indices only).
  void SetUserRead(std::uint32_t i, bool on) { entries_[i].SetUserRead(on); }
  void SetUserNotify(std::uint32_t i, bool on) { entries_[i].SetUserNotify(on); }
  void SetInTrash(std::uint32_t i, bool on, bool unused) { entries_[i].SetInTrash(on, unused); }
  void SetAnalysis(std::uint32_t i, bool on) { entries_[i].SetAnalysis(on); }
  void SetInDisplay(std::uint32_t i, bool on);
  // Marks the entry for the next report (nothing beyond the count).
  void MarkForAnalysis(std::uint32_t i);
  // Clears the report mark of the entry with this content id whose mark still has this
  // serial (content/evaluation/report_marks.h); false when none has.
  bool ClearReportMark(unsigned long long id, std::uint64_t serial);
  // The message's subject ("" without one).
  base::AutoUString<base::UTF8> GetWindowTitle(std::uint32_t i);

  // Groups and children. The queries are false (or true for the satisfied ones) for an
  // index at or beyond the count.
  bool IsMultiActionGroupLeader(std::uint32_t i) const;
  bool IsSubAction(std::uint32_t i) const;
  std::uint32_t GetMultiActionGroupLeaderIndex(std::uint32_t i) const;
  MessageLocation& GetMultiActionGroupLeader(std::uint32_t i);
  bool IsLeafOrGroupLeader(const MessageLocation& entry, std::uint32_t i) const;
  bool ChildApplicabilitySatisfied(std::uint32_t p) const;
  bool ChildApplicabilityBecameSatisfied(std::uint32_t p) const;
  bool AnyChildFailed(std::uint32_t p) const;
  void ClearAllChildApplicable(std::uint32_t p);
  void ClearAllChildBecameApplicable(std::uint32_t p);
  void ClearAllChildFailedValid(std::uint32_t p);

  // A computer-group item by content id and site URL: a complete leaf of the master action
  // site or a custom site. The one nearest before the message under evaluation wins, else
  // the nearest after it; tick (when given) runs on every 12th candidate tested.
  bool GetGroupFromId(unsigned long long id, const files::URL& site, InspectorGroupData* out,
                      void (*tick)(), bool unused);
  static bool ContextGetGroupFromId(unsigned long long id, const files::URL& site,
                                    InspectorGroupData* out, void (*tick)(), bool unused) {
    return TheAdviceList().GetGroupFromId(id, site, out, tick, unused);
  }

  // ---- On-demand evaluation (content/evaluation/relevant_message.cpp).
  // Applies one evaluation result to entry i (each flag only when it differs); with
  // checkGroup, a part of a multi-action group has its leader evaluated and updated too
  // (NoGroupLeader when there is none). Stores the result's fingerprint.
  void UpdateRelevance(MessageLocation& entry, std::uint32_t i, const mime::GuardResult& result,
                       bool targeted, bool failed, bool expired, bool applicable,
                       bool becameApplicable, bool checkGroup);
  // Evaluates the first leaf or group leader of the site with the content id and applies the
  // result: its index, or the entry count when none matched (id 0, no such site). A file
  // that cannot be read leaves the index (logged for the site); an interruption is
  // swallowed; both answer the entry count.
  std::uint32_t EvaluatePragleRelevance(const files::URL& site, unsigned long long id);
  // The same over the site's complete entries; the three out-arguments get the opened
  // message's retry-delay, run-to-completion and abort-on-error results (all false when
  // nothing matched).
  void EvaluatePragleRelevance(const registry::Site* site, unsigned long long id,
                               bool& retryDelaySet, bool& runToCompletion, bool& abortOnError);

  // ---- State updates of evaluation results (content/evaluation/message_state.cpp).
  // A background evaluation's results for entry i, each applied only when it differs.
  void EasyBackgroundAdvice(registry::MessageFile& /*unused*/, std::uint32_t i, bool relevant,
                            const relevance_engine::InspectionFingerprint& fingerprint,
                            bool multiActionGroup, bool actionContent70, bool targeted, bool failed,
                            bool expired, bool applicable, bool becameApplicable) {
    EasyBackgroundAdvice(entries_[i], i, relevant, fingerprint, multiActionGroup, actionContent70,
                         targeted, failed, expired, applicable, becameApplicable);
  }
  // The same for e, the entry i (which the caller holds already). Inline: most passes
  // change no bit, which one comparison tells.
  void EasyBackgroundAdvice(MessageLocation& e, std::uint32_t i, bool relevant,
                            const relevance_engine::InspectionFingerprint& fingerprint,
                            bool multiActionGroup, bool actionContent70, bool targeted, bool failed,
                            bool expired, bool applicable, bool becameApplicable) {
    constexpr MessageFlags kSettled = MessageFlag::multiActionGroup | MessageFlag::actionContent70 |
                                      MessageFlag::relevant | MessageFlag::failed |
                                      MessageFlag::expired | MessageFlag::applicable |
                                      MessageFlag::becameApplicable;
    const MessageFlags wanted =
        (multiActionGroup ? MessageFlag::multiActionGroup : 0u) |
        (actionContent70 ? MessageFlag::actionContent70 : 0u) |
        (relevant ? MessageFlag::relevant : 0u) | (failed ? MessageFlag::failed : 0u) |
        (expired ? MessageFlag::expired : 0u) | (applicable ? MessageFlag::applicable : 0u) |
        (becameApplicable ? MessageFlag::becameApplicable : 0u);
    if ((e.Flags() & kSettled) == wanted && (!targeted || e.Has(MessageFlag::beenTargeted))) {
      AddRelevantAction(false, relevant, e, i, false);
      e.SetFingerprint(fingerprint);
      return;
    }
    ChangeBackgroundAdvice(e, i, relevant, fingerprint, multiActionGroup, actionContent70, targeted,
                           failed, expired, applicable, becameApplicable);
  }
  // The part of EasyBackgroundAdvice that changes bits.
  void ChangeBackgroundAdvice(MessageLocation& e, std::uint32_t i, bool relevant,
                              const relevance_engine::InspectionFingerprint& fingerprint,
                              bool multiActionGroup, bool actionContent70, bool targeted,
                              bool failed, bool expired, bool applicable, bool becameApplicable);
  // Whether (and which of) a relevant item reaches the action engine.
  void AddRelevantAction(bool notAnAction, bool relevant, MessageLocation& entry, std::uint32_t i,
                         bool relevanceChanged);
  // ---- Entries of merged files (content/evaluation/merge_receivers.cpp).
  // Appends the entry of a message whose header was read; index must be Count().
  void AdviceStart(registry::MessageFile& file, std::uint32_t index, std::uint32_t rangeBegin,
                   std::uint32_t rangeEnd, std::uint32_t parentIndex, bool analysis, bool leaf,
                   bool urgent, const relevance_engine::InspectionFingerprint& fingerprint,
                   bool group, bool content70, const unsigned long long& id, bool offer,
                   bool suppress, bool includeApplicability);
  // Finishes entry i at end: its notation is the held one of its content id (or a fresh
  // one), the bits that describe the new text win over the old state, and the content kind
  // is recorded in the notation's action state.
  void AdviceTransferEnd(bool kindAnalysis, bool kindOwnAnalysisType, bool kindAnalysisTemplate,
                         bool kindAction, const NotationHolder& holder, std::uint32_t i,
                         std::uint32_t end);
  // Appends a finished entry from its stored notation, without parsing.
  void RestoreAdvice(registry::MessageFile& file, std::uint32_t ordinal, std::uint32_t rangeBegin,
                     std::uint32_t rangeEnd, std::uint32_t parentDistance,
                     const MessageFlags& flags,
                     const relevance_engine::InspectionFingerprint& fingerprint,
                     const unsigned long long& id, bool checkGroup, bool resetDateAnalyzed);

  // Finishes entry i without a notation transfer.
  void AdviceEnd(std::uint32_t i, std::uint32_t end, const MessageFlags& flags);

  bool Changed() const { return changed_; }
  void SetChanged() { changed_ = true; }
  std::uint32_t CurrentEvaluationIndex() const { return currentEvaluation_; }
  void SetCurrentEvaluationIndex(std::uint32_t i) { currentEvaluation_ = i; }
  bool EvaluatingPragleRelevance() const { return evaluatingRelevance_; }
  void SetEvaluatingPragleRelevance(bool on) { evaluatingRelevance_ = on; }
  static std::uint32_t ContextGetChangeCount() { return changeCount; }
  // Counts every change of what the content-item inspectors see of an entry (its relevant,
  // complete, leaf, group and offer bits); process-wide like the change count.
  static std::uint32_t ContextGetRelevanceCount() { return relevanceCount; }

  // ---- The content items of a site, for the content-item inspectors. The runs of the
  // site's message files in index order, each with the ordinals (in the file, ascending) of
  // its complete relevant entries, kept as the index changes, so that a walk over one
  // site's items passes only that site's entries, and a walk over its relevant items only
  // those.
  struct SiteRun {
    std::uint32_t first;
    std::uint32_t count;
    std::vector<std::uint32_t> relevant;
    // The run's place in the index's order of runs, so that a file that leaves finds it
    // without a search.
    std::uint32_t slot = 0;
  };
  // Valid until the index next changes (ContextGetChangeCount); empty for an unknown site.
  const std::vector<const SiteRun*>& RunsOfSite(const files::SiteMap* site);
  // An entry's flags word went from `from` to `to` (MessageLocation::StoreFlags).
  void FlagsChanged(const MessageLocation& entry, MessageFlags from, MessageFlags to);
  static bool ContextGetEvaluatingPragleRelevance() { return TheAdviceList().evaluatingRelevance_; }

  // The id look-up's view of entry i's content id changing from `from`.
  void ContentIdChanged(std::uint32_t i, unsigned long long from);
  // The index of an entry of this index.
  std::uint32_t IndexOf(const MessageLocation& entry) const;

 private:
  // The search and update of both EvaluatePragleRelevance forms; kNone when nothing matched
  // or the evaluation did not finish.
  std::uint32_t Evaluate(const registry::Site* site, unsigned long long id, bool completeOnly,
                         bool& retryDelaySet, bool& runToCompletion, bool& abortOnError,
                         const char* problem);
  // Whether GetMultiActionGroupLeaderIndex finds a leader for entry i.
  bool HasGroupLeader(std::uint32_t i) const;
  // Whether a reader still follows an entry of [first, end).
  bool Followed(std::uint32_t first, std::uint32_t end) const;
  // SkipLeft's search through the left ranges.
  std::uint32_t SkipLeftRanges(std::uint32_t i) const;

  using Run = SiteRun;

  AdviceList() = default;
  ~AdviceList();
  // The id look-up. The removal of the last run (a file side-lined right after its merge)
  // takes its entries out of it; any other removal moves later entries, and the look-up is
  // rebuilt at its first use after it: a gather takes out the entries of thousands of files
  // one after the other, and rebuilding it at each would allocate anew a node for every
  // entry of the index, each time.
  const std::unordered_map<unsigned long long, std::vector<std::uint32_t>>& ById() const;
  // Takes the entries [first, end) out of the id look-up (kept up, not stale); nothing moves.
  void ForgetIds(std::uint32_t first, std::uint32_t end);
  template <class Visit>
  void ForChildren(std::uint32_t p, Visit visit) const;

  base::ExtensibleArray<MessageLocation, 20> entries_;
  std::unordered_map<const registry::MessageFile*, Run> runs_;
  // The runs in index order, each with its file: a removal adjusts only the runs after it,
  // without a look-up each, and the last run (the one a new entry may join) is at the back.
  // A run whose file left (Leave) keeps its slot, pointing at its copy in leftRuns_, with
  // no file, until TakeOutLeft.
  std::vector<std::pair<const registry::MessageFile*, Run*>> order_;
  std::deque<Run> leftRuns_;
  std::uint32_t leftCount_ = 0;
  // The left runs as [first, end) ranges, sorted up to leftSorted_; a file that leaves joins
  // at the back, and the rest is sorted in when the ranges are next read (SortLeft), so that
  // files leaving out of index order cost no move of the ranges before them each.
  mutable std::vector<std::pair<std::uint32_t, std::uint32_t>> left_;
  mutable std::size_t leftSorted_ = 0;
  void SortLeft() const;
  const registry::MessageFile* lastFile_ = nullptr;
  mutable std::unordered_map<unsigned long long, std::vector<std::uint32_t>> byId_;
  mutable bool byIdStale_ = false;
  std::vector<AdviceListReceiver*> receivers_;
  bool changed_ = false;
  std::uint32_t currentEvaluation_ = kNone;
  bool evaluatingRelevance_ = true;
  // The group look-up's memo and tick counter.
  std::uint32_t lastGroupIndex_ = kNone;
  unsigned long long lastGroupId_ = ~0ULL;
  std::uint32_t tickCounter_ = 0;

  // The runs of each site by its map, rebuilt at the first use after a change of the index.
  std::unordered_map<const files::SiteMap*, std::vector<const Run*>> siteRuns_;
  std::uint32_t siteRunsAt_ = 0;
  bool siteRunsValid_ = false;

  static std::uint32_t changeCount;
  static std::uint32_t relevanceCount;
  static AdviceList* theAdviceList;
};

}  // namespace orv::evaluation
