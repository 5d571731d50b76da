#pragma once

// NotationHolder: keeps the notations of message files across their replacement by newer
// versions (or their removal), so that each message of a new version takes over the state
// of the previous message with its content id: relevance history, report mark, action
// state.
//
// Lifecycle of one update:
//   1. Add (a file to be replaced) or PrepareToDelete (a file that goes) for each file, before
//      the new versions are read. The file's changed cached notations are written first;
//      then its notation records are read (copied out of the site database into the local
//      notation file when they were only there), the messages that can pass their state on
//      (leaves and multi-action group leaders) are indexed by content id, the notation file
//      is moved aside to the file's temporary notation file, and the file's store starts
//      afresh, empty (the same store: NotationFile::StartAfresh). A holder made with
//      Holding::untilReached reads and indexes at once but leaves the notation file and the
//      store as they are until the update reaches the file (Reach): a gather holds every
//      file first and may stop before it reaches them.
//   2. TransferNotation for each message of the new versions: writes its new notation at its
//      ordinal; a leaf (or a forced entry) takes over the held notation with its content id,
//      a multipart container is always made afresh and relevant.
//   2a. Optionally, once committed, Merged for each file whose new version is read: when
//      every held entry of it was taken over its set-aside records go at once, so that
//      neither a stop nor the end of the update removes one file's records after another
//      (a later message with one of its ids then starts afresh).
//   3. Optionally TransferRemaining: the held notations nobody took over.
//   4. Commit when the merge succeeded; the destructor then deletes the files marked for
//      deletion and the temporary files. Without Commit the destructor puts every old
//      notation file back with its record count, so the site saves the old notations.
//
// A stopped update (the gather's stop between two files of its merge) keeps every notation
// for the next one instead of committing:
//   PutBack for the files not merged yet: each gets its old notation file back at once, as
//     without Commit (one not reached yet has it still), and leaves the holder; the ids that
//     merged files already took over from it are remembered under its name.
//   Carry(folder) for the rest: the records of every item with an entry nobody took over
//     move into the site's carry folder, with an index of those entries and of the
//     remembered ids (written whole or not at all). The destructor then neither deletes
//     nor restores them; it still deletes the files marked for deletion.
//   The next update's LoadCarried(site, folder): the carried items come last in list order,
//     so the files that update holds win an id; they have no message file. A file held
//     again whose ids were remembered has them taken over at once: they live on in the
//     merged files, are never reported as remaining and win no id (a newer version's file
//     that holds them takes them over from its own records); that update's journal names
//     them again, so that a second cut loses none. Once the update's merge is done
//     and TransferRemaining has heard of them, RemoveCarry(folder) lets them go; a second
//     stop carries them again with the new ones.
// A carry whose index cannot be read is logged and left out, as if nothing had been carried.
//
// A killed update (or a stop whose carry could not be written) leaves the journal instead:
//   Journal(folder), once every file is held and before anything of them changes, writes the
//     carry's index with an item for every held file, named, whose records file is where the
//     file's notation file moves when the update reaches it. A kill leaves that index whole
//     and, for each file reached, the records of its old version; a stop's Carry replaces it,
//     and RemoveCarry at the merge's end removes it.
//   A stop's Carry keeps the journal beside the carry it writes: the reached files' merges are
//     saved only by the save after the stop, and a kill before it leaves them unsaved. The
//     next LoadCarried keeps the journal in place of the carry when the site's load found a
//     file it names changed (or the carry was never written), and drops it otherwise.
//   A merge that ended keeps the journal too, with the ids taken over alone
//     (KeepJournalUntilSaved): its files are recorded only by the save after the update.
//   The next update's LoadCarried takes each named item whose records it finds as the state
//     the killed merge started from: such an item wins its ids over every file that update
//     holds (their entries of the same id are passed over, never reported), and its file,
//     merged before the kill with nothing of it saved, is named in MergedBeforeKill for the
//     update to merge again over it, or, when that update holds it for a newer version, in
//     ReachedBeforeCut to be held afresh (AddAfresh): its records are the cut merge's own.
//     A stop's journal kept beside the carry is marked so, for the log to say which it was
//     (MergedBeforeStop); so is a journal a full disk left (MarkNoRoom, MergedBeforeNoRoom).
//   Each save the update makes of its site in the merge lists the files whose merges it
//     recorded beside the journal (MergesSaved); the next update leaves such a file as it is
//     (LeaveMerged): the ids it holds live on there, and the journal's item of it keeps its
//     other records as a carry's.
//
// A file whose records cannot be read (or indexed) is still given a fresh store, so a new
// version never starts on top of old records; its messages simply keep fresh notations.
// When the old notation file cannot be moved aside it is removed instead, for the same
// reason. Failures are logged (diagnostic log) and never stop the update, but for the writes
// that move a reached file's records out to its notation file (the site database's rows, the
// records kept in memory): one that fails (a full disk) leaves the file as it was, not reached,
// and raises HeldNotationsNotWritten, so that the update ends there rather than replace the
// file over records it could not hold.
//
// Look-ups by content id go through one index of the holder (the first item in list order
// that holds the id) and one per item (its first entry with the id).
//
// The held message files must outlive the holder (the files it deletes itself excepted).
// Cached notations of a held file that are still referenced when it is held belong to the
// old version: whoever replaces a file's messages releases their references first.
//
// Main thread only; a holder is used by one update and never shared.
//
// Example:
//   NotationHolder holder;
//   holder.Add(changed);
//   holder.PrepareToDelete(gone);
//   for (each message m of the new version of changed)
//     flags = holder.TransferNotation(changed, m.id, m.ordinal, m.data, false);
//   holder.TransferRemaining(irrelevantList, &ToDeletionNotifier);
//   holder.Commit();
//   // ~NotationHolder deletes `gone` and the temporary files

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "content/evaluation/notation.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/files/file_location.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/open_file.h"

namespace orv::registry {
class MessageFile;
class NotationFile;
class Site;
}  // namespace orv::registry

namespace orv::evaluation {

// A held file's records could not be written out to be moved aside (a full disk): nothing
// of the file changed, and the update must not go on past it.
class HeldNotationsNotWritten : public base::DebuggableException {};

// Marks of a held entry.
namespace HeldMark {
inline constexpr uint8_t takenOver = 1;
// It was marked for the next report.
inline constexpr uint8_t reportMarked = 2;
// It had a relevance history (relevant, or a date false) while its action state was not in
// use.
inline constexpr uint8_t relevanceHistory = 4;
}  // namespace HeldMark

// The first character of a line of TransferRemaining's output file.
inline constexpr char cBECAMEIRRELEVANT_CHAR = '-';
inline constexpr char cISIRRELEVANT_CHAR = '!';

class NotationHolderItem {
 public:
  struct Entry {
    unsigned long long contentId;
    uint32_t ordinal;
    uint8_t marks;
  };
  static constexpr uint32_t kNotFound = 0xFFFFFFFF;

  static constexpr uint32_t kNotCarried = 0xFFFFFFFF;

  // Holds the notations of `file` (see the lifecycle above); its notation file moves aside
  // now or at MoveAside.
  NotationHolderItem(registry::MessageFile& file, bool deleteAfterCommit, bool moveNow);
  // A carried item: the records at `records` (file `carriedFile` of the carry folder).
  NotationHolderItem(registry::Site& site, const files::FileLocation& records, uint32_t carriedFile,
                     std::vector<Entry> entries);
  NotationHolderItem(const NotationHolderItem&) = delete;
  NotationHolderItem& operator=(const NotationHolderItem&) = delete;

  // The ordinal of the first entry with the id, marked taken over; kNotFound when none.
  uint32_t FindPragleID(const unsigned long long& contentId);

  // Whether the notation file still lies in place, to be moved aside when the file is reached.
  bool InPlace() const { return toMove_; }
  // Empty when nothing was moved aside.
  const files::FileLocation& TemporaryLocation() const { return temporary_; }
  // Null for a carried item.
  registry::MessageFile* File() const { return file_; }
  registry::Site& GetSite() const { return *site_; }
  bool DeleteAfterCommit() const { return deleteAfterCommit_; }
  const std::vector<Entry>& Entries() const { return entries_; }
  uint32_t RecordCount() const { return recordCount_; }
  uint32_t SavedCount() const { return savedCount_; }
  // The ids an earlier stopped update's merged files took over from this file.
  const std::vector<unsigned long long>& TakenBefore() const { return takenBefore_; }

 private:
  friend class NotationHolder;
  // Reads and indexes the records; true when the notation file is to move aside.
  bool ReadRecords();
  void MoveAside();
  void IndexRecords(const std::vector<std::pair<uint32_t, Notation>>& records);
  // The map of first entries, for an item of more entries than a scan reads quickly.
  void IndexEntries();

  files::FileLocation temporary_;
  registry::MessageFile* file_;
  registry::Site* site_;
  bool deleteAfterCommit_;
  bool savedInSiteData_ = false;
  // An item of a few entries (a re-gather of one-item files holds one for every file) has
  // its first entry of an id found by a scan, with no map of its own: the map's buckets and
  // nodes would be most of the hold's memory.
  static constexpr std::size_t kScannedEntries = 8;
  std::vector<Entry> entries_;
  // Made only for an item of more entries than that.
  std::unique_ptr<std::unordered_map<unsigned long long, uint32_t>> firstEntry_;
  uint32_t recordCount_ = 0;
  registry::NotationFile* notationFile_ = nullptr;
  uint32_t savedCount_ = 0;
  uint32_t carriedFile_ = kNotCarried;
  bool toMove_ = false;
  // Where MoveAside moves the notation file: the records file the journal names (number
  // carriedFile_ of this folder, the holder's), or the file's temporary notation file when
  // null. A path of its own for every held file would be a third of the hold's memory.
  const files::FileLocation* journalFolder_ = nullptr;
  files::FileLocation JournalTarget() const;
  // Loaded from a journal: its ids win over the files the update holds.
  bool journal_ = false;
  // The ids that merged files of an earlier, stopped update took over from this file, or that
  // files whose merges a cut update saved hold (LeaveMerged): they live on there, and every
  // journal of this update names them again under the file.
  std::vector<unsigned long long> takenBefore_;
  // The message file a journal's item was held for.
  std::string name_;
};

// How Add and PrepareToDelete hold a file.
enum class Holding {
  // Its notation file moves aside and its store starts afresh at once.
  atOnce,
  // Its records are read and indexed at once, but its notation file stays where it is, its
  // store untouched, until Reach: a stop before then has nothing of it to put back. Ids other
  // files take over from it meanwhile are read from its store.
  untilReached,
};

class NotationHolder {
 public:
  NotationHolder() = default;
  explicit NotationHolder(Holding holding) : holding_(holding) {}
  // One item for the file, not to be deleted.
  explicit NotationHolder(registry::MessageFile& file);
  NotationHolder(const NotationHolder&) = delete;
  NotationHolder& operator=(const NotationHolder&) = delete;
  ~NotationHolder();

  // A file being replaced; a file held already is not held again.
  void Add(registry::MessageFile& file);
  // A file that goes away: held, and deleted after the commit.
  void PrepareToDelete(registry::MessageFile& file);
  // A file merged again over a journal's records (MergedBeforeKill): held so that its store
  // starts afresh when reached, its own records passed over, since the start that found it
  // changed made them from its old version.
  void AddAfresh(registry::MessageFile& file);
  // Holding::untilReached: the update comes to the held file, before anything of it
  // changes; its notation file moves aside and its store starts afresh. A file written by
  // TransferNotation is reached first. Nothing for a file not held or reached already.
  // HeldNotationsNotWritten leaves the file held in place, not reached.
  void Reach(registry::MessageFile& file);

  // Makes, stores (at the ordinal in the file's store) and returns the flags of the
  // notation of a message of a new version. A store's write failure passes on as
  // MessageFileError; a failure to read the held record is logged and the message keeps
  // its fresh notation.
  MessageFlags TransferNotation(registry::MessageFile& file, const unsigned long long& contentId,
                                unsigned ordinal, const PersistentMessageLocationData& data,
                                bool force) const;

  // For every held entry nobody took over: the callback (when given) with its id and site;
  // one with a relevance history also gets a line in `output` (appended; made on first
  // need): '-' when it was marked for the next report, '!' otherwise, the id in decimal,
  // "\r\n". Failures are logged; a list that cannot be written is given up, but the
  // callback still hears of every remaining id. False when a line could not be written.
  using RemainingCallback = void (*)(unsigned long long contentId, const registry::Site& site);
  bool TransferRemaining(const files::FileLocation& output, RemainingCallback callback);

  // After Commit: the update read the new version of the held file (see the lifecycle).
  // Nothing for a file not held, not reached, or with an entry nobody took over.
  void Merged(registry::MessageFile& file);

  void Commit() { committed_ = true; }
  bool Committed() const { return committed_; }
  // Deletes the message files marked for deletion (once).
  void DeleteMessageFiles();

  // ---- A stopped update (see the lifecycle above).
  // The items of these files put back: each old notation file back with its record count,
  // the item gone from the holder, the ids taken over from it remembered for Carry. Files
  // the holder does not hold are passed over. Once a file is put back the update is stopped:
  // nothing takes over from any item any more.
  void PutBack(const std::vector<registry::MessageFile*>& files);
  // Moves into `folder` (made when missing) the records of every item with an entry
  // nobody took over and writes the index (a temporary renamed over "index"); the items
  // keep no temporary file for the destructor. False, logged, when something could not be
  // carried: the journal Journal wrote then stays the index, or takes the index's place at
  // the next LoadCarried when the index went, and that update merges again the files it
  // names over its records, as after a kill. Without a journal what was not carried is lost.
  bool Carry(const files::FileLocation& folder);
  // Loads the carry of `folder` when there is one, as the last items in list order: a file
  // this update holds wins an id over them, but a journal's item wins its ids over every
  // file. An item whose records file lacks a named record is left out. True when an item or
  // a remembered id was loaded. An index that cannot be read is logged (client log) and left
  // out.
  bool LoadCarried(registry::Site& site, const files::FileLocation& folder);
  // The carry's index first, so that a kill leaves it whole or gone, then the folder. With a
  // stop the folder is renamed aside and removed from there until the stop comes; the next
  // start removes the rest (nothing of it is read as a carry again).
  static void RemoveCarry(const files::FileLocation& folder,
                          const files::RemovalStop& stop = files::RemovalStop());

  // ---- A killed update (see the lifecycle above).
  // Writes the journal into `folder` (made when missing; leftovers of a carry whose index is
  // gone are removed first). False, logged in the client log, when it could not be written
  // whole: the update must not change anything then.
  bool Journal(const files::FileLocation& folder);
  // The names of the message files that the journal LoadCarried read names.
  const std::vector<std::string>& MergedBeforeKill() const { return again_; }
  // Whether that journal is a stop's, kept beside its carry (the stop's save did not record
  // the merges), rather than what a kill, a full disk or a failed carry left.
  bool MergedBeforeStop() const { return stopJournal_; }
  // Whether that journal is what a full disk in the merge left (MarkNoRoom).
  bool MergedBeforeNoRoom() const { return noRoomJournal_; }
  // A notation write found the disk full in the merge: the journal Journal wrote stays the
  // index for the retry, marked so beside it, so that the retry's log says what ended the
  // merge. A mark that cannot be made is passed over.
  void MarkNoRoom(const files::FileLocation& folder) const;
  // Whether the journal LoadCarried read found the records of the named message file: the
  // cut update reached it, and what its store holds now was made after that.
  bool ReachedBeforeCut(const std::string& name) const { return reached_.count(name) != 0; }
  // The update's site was saved with the merges of these files (the save after each so many
  // files): their names are added to the list beside the journal, which the next LoadCarried
  // reads with it; a file a cut update merged and saved so is not merged again. A name the
  // list cannot hold, or a list that cannot be written, leaves the file to be merged again.
  void MergesSaved(const files::FileLocation& folder, const std::vector<std::string>& names) const;
  // Whether the list beside the journal LoadCarried read names the file.
  bool MergeSaved(const std::string& name) const { return savedMerges_.count(name) != 0; }
  // The files of `names`, which that journal names, are not merged again: the cut update's
  // merge of each was saved, and the ids of `living` (what those files and the like hold now)
  // live on there. Every held entry of such an id is taken over, never reported nor won; the
  // journal's items of those files keep their other records as a carry's, to be passed on or
  // reported. Each journal this update writes lists those ids as taken before, so that a
  // second cut keeps them. Called once every file is held, before Journal.
  void LeaveMerged(const std::vector<std::string>& names,
                   const std::unordered_set<unsigned long long>& living);
  // Whether Journal wrote the journal.
  bool Journalled() const { return journalled_; }
  // The merge ended and TransferRemaining has passed on what nobody took over: the journal,
  // left with the ids taken over, is kept beside an empty carry until the save that records
  // the merge (RemoveCarry then). A kill before that save has the next start merge the named
  // files again over it; one after has LoadCarried drop it. The journal names the files the
  // merge added (`added`): one that the next load does not record, as one that it finds
  // changed, tells that the save was never made. False, logged, when it could not
  // be written: the journal Journal wrote stays whole then, as a kill in the merge leaves it,
  // for the caller to remove after that save all the same.
  bool KeepJournalUntilSaved(const files::FileLocation& folder,
                             const std::vector<std::string>& added = {});

  // Newest first.
  const std::deque<std::unique_ptr<NotationHolderItem>>& Items() const { return items_; }

 private:
  void AddItem(registry::MessageFile& file, bool deleteAfterCommit, bool keepEntries = true);
  // Reach's work, for TransferNotation too.
  void MoveAsideInPlace(const registry::MessageFile& file) const;
  void Restore(NotationHolderItem& item);
  void CloseOpenFile();
  // The item wins the id unless a journal's item holds it; a loser's entry is passed over.
  void Claim(NotationHolderItem& item, const NotationHolderItem::Entry& entry);
  // The index's text, written whole to "index" of the folder or not at all.
  static void WriteIndex(const files::FileLocation& folder, const std::string& text);
  // The same to `to`, by way of `fresh`.
  static void WriteWhole(const files::FileLocation& fresh, const files::FileLocation& to,
                         const std::string& text);

  // Newest first: a deque, so that a re-gather of many files holds each at the front in
  // constant time.
  std::deque<std::unique_ptr<NotationHolderItem>> items_;
  // The item of each held message file, so that holding a file twice is found without a
  // walk of every item.
  std::unordered_map<const registry::MessageFile*, NotationHolderItem*> itemOfFile_;
  // For each held id the first item in list order that holds it; empty once PutBack put a
  // file back.
  std::unordered_map<unsigned long long, NotationHolderItem*> itemOf_;
  Holding holding_ = Holding::atOnce;
  // The items whose notation file still lies in place.
  mutable std::size_t inPlace_ = 0;
  bool committed_ = false;
  // Loaded by LoadCarried or left by PutBack: by message file name, the ids that merged
  // files took over from it.
  std::unordered_map<std::string, std::vector<unsigned long long>> takenElsewhere_;
  const registry::Site* carriedSite_ = nullptr;
  // The folder Journal wrote the journal into, where the items it names move their records.
  files::FileLocation journalFolder_;
  uint32_t nextCarriedFile_ = 0;
  // Whether LoadCarried found an index (its folder's files are the index's).
  bool indexLoaded_ = false;
  // Whether Journal wrote the journal, and whether Carry kept it beside the carry.
  bool journalled_ = false;
  bool journalKept_ = false;
  std::vector<std::string> again_;
  // Whether the journal LoadCarried read was a stop's; the names whose records it found.
  bool stopJournal_ = false;
  bool noRoomJournal_ = false;
  std::unordered_set<std::string> reached_;
  // The files whose merges the cut update saved, as the list beside its journal names them.
  std::unordered_set<std::string> savedMerges_;
  // The names of the files PutBack put back: a journal's item of one is still to merge again.
  std::unordered_set<std::string> putBackNames_;
  mutable const NotationHolderItem* openItem_ = nullptr;
  mutable files::FileReadingPath openFile_;
};

}  // namespace orv::evaluation
