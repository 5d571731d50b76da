#pragma once

// NotationFile: the notation store of one message file. The lasting home of the notations
// is the site database, one NOTATION_FILE row per message (site name, file id, sequence
// number, the 104-byte NotationBuffer). While the agent changes a file's notations it works
// on a local notation file instead: 104-byte records back to back, record n at byte
// n * 104, no header. The store reads the rows at start-up (RestoreNotations), copies them
// into the local file on the first write, and writes them back when the site is saved
// (WriteNotations).
//
// The checksum of a file's rows is the system checksum (ChecksumReceiver) of their 104-byte
// records in sequence order; the site's check value covers it.
//
// Every live store is in the static list, indexed by its path for Find; a location has at
// most one store.
//
// A local file outlives the save that put its records into the database: the store reads the
// database again, and its next first write copies the rows over the file in place, so that a
// pass neither makes nor removes the same file again and a stop removes none. Only a file
// this process wrote since it made or took it over is ever read: one left by an earlier run
// (or by a store before a restart) is overwritten at the store's first write and reads as no
// file until then. The file goes with its message file.
//
// Records in memory: a store whose records fit in one batch area (39) writes them to memory
// instead of a local file of its own, while all such stores together stay within the memory
// budget (16 MiB unless set), or within two records for each live store when that is more, so
// that the share of a site's stores kept in memory does not shrink as the site grows. A site of
// many small files thus makes no file (an inode, on a busy disk the main cost of a pass, and
// more of it in a folder of many entries) for each file whose notations change: its records go from
// memory to the database at the save, and the save frees the memory. A store that grows past
// the area, a store beyond the budget, and one whose file is moved aside for a new version
// (MoveToLocalFile) keep their records in the local file as above. Like the local file, the
// memory holds what no save holds yet: a killed agent evaluates those messages again.
//
// Batched writes (NotationFileBuffer): while NotationFile::SetBufferedWrite(true) is in
// force, a written record goes to one shared batch of up to 39 neighbouring records of one
// file (4096 bytes), which is written to the local file in one write when a record that
// does not extend the run comes, when batching is switched off, on FlushBufferedWrite, or
// before the file's records go to the database. A record of the batch is read from the
// batch, so a read never sees an older record from the file.
//
// Failures of reading and writing records become MessageFileError naming the message file;
// database steps raise the SQLite layer's error. A batch whose write fails keeps its
// records.
//
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/base/bytes/checksum.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "trust/registry/notation_buffer.h"
#include "foundation/files/file_item.h"
#include "foundation/files/file_location.h"
#include "trust/registry/open_file_pool.h"

namespace orv::base {
class DataReader;
class DataWriter;
}  // namespace orv::base
struct sqlite3;

namespace orv::registry {

class MessageFile;

// The layout of stored notations that a conversion of older site data reads: 0 to 4 are the
// per-file record layouts of older agents (80, 80, 80, 96 and 104 bytes), 5 the 96-byte
// record (the current one without its last word), 6 the current layout (96-byte records in
// a notation file, 104-byte ones in the database).
using NotationBufferType = unsigned;
// The 96-byte record of older site data.
inline constexpr unsigned kNotationBuffer5Size = 96;

// A store for this location is alive already. Text: the class name.
class NotationFileExists : public base::DebuggableException {};
// Misuse of the write batch: a record added while held records are lent out, a record that
// does not extend the held run, a release of an address that is not a valid held record.
// Texts: the class names.
class AddNotationWhileOutstandingReference : public base::DebuggableException {};
class NotationFileBufferError : public base::DebuggableException {};
class InvalidNotationBufferRelease : public base::DebuggableException {};

class NotationFile;

// The write batch: a run of consecutive records first..last of one notation file, kept in a
// 4096-byte area so that the run can grow at either end.
class NotationFileBuffer {
 public:
  static constexpr unsigned kAreaSize = 4096;
  static constexpr unsigned kMaxRecords = kAreaSize / kNotationBufferSize;  // 39

  // Whether record n of the file can join without a flush: the batch is empty, or it holds
  // records of that file and n extends the run by one at either end within the area.
  bool CanAddNotation(const NotationFile* file, uint32_t n) const;
  // Joins record n; the batch's misuse errors when it cannot.
  void AddNotation(NotationFile* file, uint32_t n, const NotationBuffer& record);
  // Flushes first when record n cannot join, then joins it.
  void Write(NotationFile* file, uint32_t n, const NotationBuffer& record);
  // Writes the held records to their file in one write and empties the batch (records lent
  // out stay held, so their addresses stay valid, until they are returned).
  void FlushNotations();
  // Lends record n of the file out (null when it is not held).
  NotationBuffer* GetNotationBuffer(const NotationFile* file, uint32_t n);
  void ReleaseNotationBuffer(const NotationBuffer* record);
  // The held record n of the file, or null; nothing is lent.
  const NotationBuffer* Held(const NotationFile* file, uint32_t n) const;
  // Forgets the held records of the file without writing them.
  void Discard(const NotationFile* file);

  const NotationFile* File() const { return file_; }
  uint32_t First() const { return first_; }
  uint32_t Last() const { return last_; }
  unsigned Outstanding() const { return outstanding_; }

 private:
  unsigned HeldCount() const { return file_ ? last_ - first_ + 1 : 0; }
  NotationBuffer* Record(unsigned slot) {
    return reinterpret_cast<NotationBuffer*>(area_ + slot * kNotationBufferSize);
  }
  const NotationBuffer* Record(unsigned slot) const {
    return reinterpret_cast<const NotationBuffer*>(area_ + slot * kNotationBufferSize);
  }
  void MoveRun(unsigned toSlot);

  NotationFile* file_ = nullptr;
  uint32_t first_ = 0;
  uint32_t last_ = 0;
  unsigned startSlot_ = 0;  // the slot of record first
  unsigned char area_[kAreaSize] = {};
  uint8_t outstanding_ = 0;
};
static_assert(sizeof(NotationBuffer) == kNotationBufferSize, "records lie back to back");

// The local notation file is a member of the pool of open notation files.
class NotationFile : public OpenReadWriteFileCache {
 public:
  // NotationFileExists when a live store has an equal location; else joins the list.
  NotationFile(MessageFile& file, const files::FileLocation& location);
  NotationFile(const NotationFile&) = delete;
  NotationFile& operator=(const NotationFile&) = delete;
  ~NotationFile();

  static NotationFile* Find(const files::FileLocation& location);
  static void ReleaseAll();
  // The message file whose notations this store holds.
  MessageFile& OfFile() const { return file_; }

  // Record n, from the database while the store is in the database only, else from the
  // local file (all zeros past its end).
  void Read(NotationBuffer& buffer, uint32_t n);
  // Stores record n in the local file, copying the database rows there first when the
  // store was in the database only.
  void Write(const NotationBuffer& buffer, uint32_t n);
  // Announces record n without writing it.
  void New(uint32_t n);
  // Leaves the store as one made afresh at its location: the records batched for it are
  // written first (a failure loses them), its local file is closed, and it counts no
  // record, in the local file or in the database. The store keeps its place in the list and
  // the index, so that a message file whose notations go aside for a new version does not
  // make its store again among the short-lived blocks of the update.
  void StartAfresh();
  // Forgets the records written since the store was last saved (a side-lined file's): its
  // local file, if any, is written over at the next write.
  void ForgetLocalRecords();
  // The store's records, if in memory, go to its local file (written over, or made), so that
  // the file holds every record as a local file does.
  void MoveToLocalFile();

  // Counts the file's rows (count becomes that number), checks each and feeds it to the
  // checksum; NotationBufferError for a record that fails the check.
  void ValidateNotations(base::ChecksumReceiver& checksum, uint32_t fileId);
  // Start-up restore of one message file from its rows; the checksum receives the rows.
  // `onDisk`, when given, is the message file's status read just before, with the result of
  // its Set (saves reading it again).
  static void RestoreNotations(MessageFile& file, base::ChecksumReceiver& checksum, uint32_t fileId,
                               const files::UnixPlatform::UnixFileInfo* onDisk = nullptr,
                               int onDiskResult = 0);
  // Moves the local file's records into the database as the file's rows and sets the
  // message file's notation checksum; a store still in the database only changes nothing.
  void WriteNotations(uint32_t fileId, bool inSiteData);

  // Conversions of older site data (notation_transform.cpp); each record passes the record
  // check (NotationBufferError otherwise) and the three results are only ever set.
  // Rewrites the file's rows in the current 104-byte form (type 5 rows are widened) and
  // feeds the 4-byte checksum of the rewritten records to `checksum`.
  static void TransformNotations(sqlite3* db, base::ChecksumReceiver& checksum,
                                 const base::UStringRef<base::UTF8>& site, NotationBufferType type,
                                 uint32_t fileId, bool& badDates, bool& badState, bool& badId);
  // Inserts the records of an intermediate notation section (a 4-byte count, then 96-byte
  // records) as the file's rows and feeds the 4-byte checksum of the records to `checksum`.
  static void TransformFileNotations(sqlite3* db, base::DataReader& in,
                                     base::ChecksumReceiver& checksum,
                                     const base::UStringRef<base::UTF8>& site, uint32_t fileId,
                                     bool& badDates, bool& badState, bool& badId);
  // Copies an older notation section of layout `type` to `out` as an intermediate one;
  // `maskActionFlags` keeps only the bits 0x7807 of the action flags.
  static void TransformLegacyNotations(base::DataWriter& out, base::DataReader& in,
                                       NotationBufferType type, bool maskActionFlags,
                                       bool& badDates, bool& badState, bool& badId);

  // Batching of writes for all stores; switching it off flushes the batch.
  static void SetBufferedWrite(bool on);
  static bool BufferedWrite() { return bufferedWrite; }
  // Writes the batch when batching is on.
  static void FlushBufferedWrite();
  static NotationFileBuffer& Batch();
  // The bytes that all stores may keep in memory, or kMemoryRecordsPerStore records for each
  // live store when that is more; 0 keeps every store's records in its local file. Returns the
  // budget it replaces.
  static size_t SetMemoryBudget(size_t bytes);
  static constexpr size_t kMemoryRecordsPerStore = 2;
  // What all stores together may now keep in memory (see SetMemoryBudget).
  static size_t MemoryAllowance();
  static size_t MemoryInUse() { return memoryInUse; }

  const files::FileLocation& Location() const { return PoolLocation(); }
  uint32_t Count() const { return count_; }
  // Whether the file at the location holds what this store wrote (it may read it).
  bool HoldsLocalFile() const { return localFileOwn_; }
  // Whether the records written since the last save are in memory, not in a local file.
  bool InMemory() const { return inMemory_; }
  // The file now at the location holds this store's records (moved back into place).
  void TakeLocalFile() { localFileOwn_ = true; }

  bool inDatabaseOnly = false;
  bool inSiteData = false;

 private:
  void CopyDatabaseToLocalFile();
  // Before the first write: a file at the location that this store did not write holds
  // nothing of it; it is emptied (in place, so no new file is made).
  void TakeOverLeftFile();
  // Writes out and drops the records batched for this store, if any.
  void LeaveBatch();
  // Whether the records 0..records-1 may be kept in memory.
  bool MemoryCanHold(uint32_t records) const;
  void ResizeMemory(size_t records);
  void DropMemory();
  void CopyDatabaseToMemory();
  [[noreturn]] void Convert(const char* operation);

  uint32_t count_ = 0;
  bool localFileOwn_ = false;
  bool inMemory_ = false;
  std::vector<NotationBuffer> memory_;
  MessageFile& file_;
  // The list is linked both ways: a store leaves it at once however many are live.
  NotationFile* next_ = nullptr;
  NotationFile* prev_ = nullptr;
  static NotationFile* list;
  static bool bufferedWrite;
  static size_t memoryBudget;
  static size_t memoryInUse;
  friend class NotationFileBuffer;
  friend class MessageFile;
  friend class NotationFileIndex;
};

}  // namespace orv::registry
