#pragma once

// MessageFile: the agent's record of one content file of a site, a file holding one or more
// content messages: where it lies, the Site that owns it, the size and modification time
// recorded when it was last read, its id in the site database, the checksum of its stored
// notations, and whether it is missing, side-lined, unprocessed or owed an absolute report.
// Its notations live in its notation store (NotationFile), made on first use.
//
// Ownership: the site owns its message files in one singly linked list (Site's first file,
// then each file's next); both constructors link the new file in, files named "Group..."
// first (they hold group headers, read before the other files), and the destructor unlinks
// it. A file has at most one notation store, and a store exists at most once per location.
//
// Evaluation schedule: SetEvaluationPeriod keeps the period and two further intervals that
// the background evaluation uses to decide when the file is due, and a spread offset of
// period * factor / 1000, with a per-mille factor chosen once per file from a fixed
// sequence that covers 0 to 32 evenly (times 10, plus a random 0 to 9): files that start
// one after another get offsets spread over the first third of their period. A period
// below one second gets the factor 0. ResetEvaluationPeriod makes the file due at once.
//
// MessageFileLoop walks a site's files. MessageFileReadingPath reads bytes at any offset of
// a message file that the caller has opened through the pool (Open()/Close()).
//
// Main thread only; the site's counts and lists change without locks.
//
// Example:
//   MessageFile* f = MessageFile::AddMessageFile(site, site.SiteFolder().Child(U8("a.msg")));
//   f->FileInSync();                             // records size and modification time
//   for (MessageFileLoop loop(&site); loop; ++loop) Use(*loop);

#include <cstdint>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/seams/report_pending.h"
#include "foundation/base/time/clock.h"
#include "foundation/base/time/instant.h"
#include "trust/registry/side_lined_state.h"
#include "foundation/files/file_item.h"
#include "foundation/files/file_location.h"
#include "trust/registry/open_file_pool.h"

namespace orv::registry {

class NotationFile;
class Site;

class MessageFile;

// A failure of a message file or its notations; names the file, and whether a write found the
// disk full (a failure the update retries once there is room, not a damaged site). Text: the
// class name.
class MessageFileError : public base::DebuggableException {
 public:
  explicit MessageFileError(MessageFile& file, bool diskFull = false)
      : file_(&file), diskFull_(diskFull) {}
  MessageFile& File() const { return *file_; }
  bool DiskFull() const { return diskFull_; }

 private:
  MessageFile* file_;
  bool diskFull_;
};

// A message file is a member of the pool of open message files: readers bracket their
// access with Open() and Close() and read through ReadingPath().
class MessageFile : public OpenFileCache {
 public:
  // Restored from the site database with its recorded size and date; not missing.
  MessageFile(Site& site, const files::FileLocation& location, unsigned long long size,
              const base::Instant& date);
  // Newly found: size and date 0, missing.
  MessageFile(Site& site, const files::FileLocation& location);
  MessageFile(const MessageFile&) = delete;
  MessageFile& operator=(const MessageFile&) = delete;
  // First drops what is kept of the file elsewhere (the cached notations, through the site
  // services' DiscardCachedNotations); then undoes its share of the unprocessed counts,
  // unlinks itself from the site, deletes its notation store and the local notation file.
  ~MessageFile();

  // Null when a live notation store for the location's notation file exists already.
  static MessageFile* AddMessageFile(Site& site, const files::FileLocation& location);

  Site& GetSite() const { return site_; }
  const files::FileLocation& Location() const { return PoolLocation(); }
  MessageFile* Next() const { return next_; }

  unsigned long long Size() const { return size_; }
  const base::Instant& Date() const { return date_; }
  uint32_t FileId() const { return fileId_; }
  void SetFileId(uint32_t id);
  uint32_t NotationChecksum() const { return notationChecksum_; }
  void SetNotationChecksum(uint32_t value) { notationChecksum_ = value; }

  bool FileMissing() const { return missing_; }
  // Each report states the items of a missing file, and every item of a file flagged for an
  // absolute report: the next one is wanted.
  void SetFileMissing(bool missing) {
    missing_ = missing;
    if (missing)
      base::MarkReportPending();
  }
  bool AbsoluteReport() const { return absoluteReport_; }
  void SetAbsoluteReport(bool absolute) {
    if (absolute != absoluteReport_)
      MarkUnsaved();
    absoluteReport_ = absolute;
    if (absolute)
      base::MarkReportPending();
  }
  // Whether the site's load found the file changed since its row was saved (a new version put
  // in place by an update whose merge was never saved) and read it again.
  bool FoundChangedAtLoad() const { return foundChangedAtLoad_; }
  void SetFoundChangedAtLoad(bool found) { foundChangedAtLoad_ = found; }
  bool SideLined() const { return sideLined_; }
  // A change tells the site that its file table changed. false empties the fingerprints;
  // true resets the notation store's marks and count.
  void SetSideLined(bool sideLined);
  bool Unprocessed() const { return unprocessed_; }
  // A change adjusts the site's unprocessed count and, when the site counts in it, the
  // agent-wide sum.
  void SetUnprocessed(bool unprocessed);
  // The changeable state counts as changed (the next save writes it); readers use the const one.
  SideLinedState& GetSideLinedState() {
    MarkUnsaved();
    return sideLinedState_;
  }
  const SideLinedState& GetSideLinedState() const { return sideLinedState_; }

  // Whether the file's size or modification time differ from the recorded ones, or the
  // recording is uncertain and its window has passed; MessageFileError when the file is gone.
  bool FileChanged() const;
  // The same from a status read just before (`setResult` the result of info.Set).
  bool FileChanged(int setResult, const files::UnixPlatform::UnixFileInfo& info) const;
  bool UnparsedFile() const { return size_ == 0 && date_ == base::Instant(); }
  // The token under which a watcher of the file's folder last found it unchanged on disk
  // (0: never); the watcher asks the disk again once the token is not its current one.
  uint64_t UnchangedUnder() const { return unchangedUnder_; }
  void SetUnchangedUnder(uint64_t token) { unchangedUnder_ = token; }
  // Records the current size and modification time; MessageFileError when that fails.
  // A modification time within kRecentModificationSeconds of the file system's clock, or after it,
  // may belong to a write whose bytes had not landed when the content was read (the kernel
  // moves the time first): the recording is then uncertain, and once kUncertainWindow has
  // passed on the site services' monotonic clock the file answers changed until it is
  // recorded again.
  // A stamp (size and time) is made uncertain once, so a clock set back re-reads a file
  // once per change, not for ever.
  void FileInSync();
  // Whether the last recording is uncertain (the file is to be asked again, not trusted).
  bool SyncUncertain() const { return uncertain_; }
  static constexpr int64_t kRecentModificationSeconds = 3;
  // The monotonic time (SiteServices::MonotonicNow) an uncertain recording waits before it
  // answers changed.
  static constexpr base::TimeInterval kUncertainWindow = base::TimeInterval::Second() * 2;

  // The index of the file's first entry in the message index.
  uint32_t FirstIndex() const { return firstIndex_; }
  void SetFirstIndex(uint32_t index) { firstIndex_ = index; }

  // The period and the two further intervals last given, and the spread offset.
  void SetEvaluationPeriod(const base::TimeInterval& period, const base::TimeInterval& second,
                           const base::TimeInterval& third);
  // Period, intervals and offset 0 (due at once); the spread factor stays.
  void ResetEvaluationPeriod();
  const base::TimeInterval& EvaluationPeriod() const { return evaluationPeriod_; }
  const base::TimeInterval& SecondInterval() const { return secondInterval_; }
  const base::TimeInterval& ThirdInterval() const { return thirdInterval_; }
  const base::TimeInterval& SpreadOffset() const { return spreadOffset_; }
  // -1 until the first period of a second or more.
  int32_t SpreadFactor() const { return spreadFactor_; }
  // The next factor of the process-wide sequence: a value of the table times 10 plus a
  // random 0 to 9 (0 when no random source is available yet).
  static int32_t GetSpreadFactor();

  // A request to evaluate the file at once, cleared when the evaluation reaches it.
  bool EvaluateNow() const { return evaluateNow_; }
  void SetEvaluateNow(bool now) { evaluateNow_ = now; }
  // The background evaluation's attempt counter; 0 whenever the unprocessed state changes.
  uint32_t AttemptCounter() const { return attemptCounter_; }
  void SetAttemptCounter(uint32_t count) { attemptCounter_ = count; }

  // The ".dat" and ".tmp" notation files of this file in the site folder.
  files::FileLocation GetNotationFileLocation() const;
  files::FileLocation GetTempNotationFileLocation() const;
  // The notation store, made on first use at the notation file location.
  NotationFile& GetNotationFile();
  NotationFile* NotationStore() const { return notationFile_; }
  // Deletes the store; with true also its file (failures ignored).
  void DeleteNotationFile(bool removeFile);
  // After the site database was saved: the notations are read from there from now on and
  // the local notation file goes.
  void SiteDataContainsNotations();

  // What a save writes follows what changed (Site::Save): a file whose row, notations or
  // fingerprints may differ from what the site database holds is on its site's list of unsaved
  // files until a save of it commits. Every file starts there; a load takes off the files it
  // restored as they are stored.
  void MarkUnsaved();
  bool Unsaved() const { return unsavedSlot_ != kNotUnsaved; }
  // Whether the site database holds a row of the file, and the per-file value that row adds
  // to the site's check value.
  bool HasSavedRow() const { return savedRow_; }
  uint32_t SavedValue() const { return savedValue_; }
  // The row the database now holds has this value; `asStored` takes the file off the list.
  void RecordSavedRow(uint32_t value, bool asStored);
  // Whether the file holds group headers (its name begins with "Group", any case): such files
  // come first in the site's list.
  bool IsGroupFile() const;

 private:
  friend class Site;
  static constexpr uint32_t kNotUnsaved = UINT32_MAX;
  void OrderByGroup();

  Site& site_;
  NotationFile* notationFile_ = nullptr;
  unsigned long long size_ = 0;
  base::Instant date_;
  uint32_t fileId_ = 0;
  uint32_t notationChecksum_ = 0;
  // The file's place in its site's list of unsaved files, and the value of its stored row.
  uint32_t unsavedSlot_ = kNotUnsaved;
  uint32_t savedValue_ = 0;
  // The id, size, date and side-lining of the stored row, as one value (Site's RowShape).
  uint32_t savedShape_ = 0;
  uint64_t unchangedUnder_ = 0;
  // The monotonic time of an uncertain recording, and the stamp last made uncertain.
  base::TimeMark uncertainSince_;
  unsigned long long uncertainSize_ = 0;
  base::Instant uncertainDate_;
  MessageFile* next_ = nullptr;
  bool savedRow_ = false;  // the site database holds a row of the file
  bool missing_ = false;
  bool uncertain_ = false;
  bool absoluteReport_ = true;
  bool sideLined_ = false;
  bool foundChangedAtLoad_ = false;
  SideLinedState sideLinedState_;
  bool unprocessed_ = false;
  uint32_t attemptCounter_ = 0;
  uint32_t firstIndex_ = 0;
  base::TimeInterval evaluationPeriod_;
  base::TimeInterval secondInterval_;
  base::TimeInterval thirdInterval_;
  base::TimeInterval spreadOffset_;
  int32_t spreadFactor_ = -1;
  bool evaluateNow_ = false;
};

// Positioned reads of a message file opened through the pool.
class MessageFileReadingPath {
 public:
  explicit MessageFileReadingPath(MessageFile& file) : file_(file) {}
  // Exactly count bytes at the offset; the reader's end-of-file error when the file is
  // shorter, FileNotOpenError when the file is not open.
  void Read(unsigned long long offset, char* destination, unsigned count);
  MessageFile& File() const { return file_; }

 private:
  MessageFile& file_;
};

class MessageFileLoop {
 public:
  MessageFileLoop() = default;
  explicit MessageFileLoop(const Site* site) { Start(site); }
  void Start(const Site* site);
  explicit operator bool() const { return file_ != nullptr; }
  MessageFile& operator*() const { return *file_; }
  MessageFile* operator->() const { return file_; }
  MessageFile* Get() const { return file_; }
  MessageFileLoop& operator++() {
    file_ = file_->Next();
    return *this;
  }

 private:
  MessageFile* file_ = nullptr;
};

}  // namespace orv::registry
