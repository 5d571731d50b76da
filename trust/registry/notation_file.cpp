#include "trust/registry/notation_file.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/base_services/sqlite.h"
#include "trust/registry/message_file.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/open_file.h"
#include "trust/registry/site.h"
#include "trust/registry/site_services.h"

namespace orv::registry {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

NotationFile* NotationFile::list = nullptr;
bool NotationFile::bufferedWrite = false;
// 16 MiB hold the records of some 160,000 one-item files between two saves.
size_t NotationFile::memoryBudget = size_t{16} << 20;
size_t NotationFile::memoryInUse = 0;

// The live stores by the bytes of their path: a site of many files makes one store per file,
// and a linear Find would make loading it quadratic.
class NotationFileIndex {
 public:
  static std::string Key(const FileLocation& location) {
    if (location.IsBinary()) {
      UStringRef<Binary8Bit> bytes = location.BinaryPathRef();
      return std::string(reinterpret_cast<const char*>(bytes.begin()), bytes.SizeInUnits());
    }
    CopiedUString<UTF8> text = location.PathRef();
    return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
  }
  static std::unordered_map<std::string, NotationFile*>& Map() {
    static std::unordered_map<std::string, NotationFile*> map;
    return map;
  }
};

namespace {

// Records move between the local file and the database in chunks of this many.
constexpr uint32_t kChunkRecords = 39;

void AppendText(std::string& to, const UStringRef<UTF8>& text) {
  to.append(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

UStringRef<UTF8> TextOf(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

}  // namespace

NotationFile::NotationFile(MessageFile& file, const FileLocation& location)
    : OpenReadWriteFileCache(location), file_(file) {
  if (!NotationFileIndex::Map().emplace(NotationFileIndex::Key(location), this).second)
    throw NotationFileExists();
  next_ = list;
  if (list != nullptr)
    list->prev_ = this;
  list = this;
  // A new store holds no record: until a load restores it from the rows, the next save writes
  // what it holds.
  file_.MarkUnsaved();
}

void NotationFile::LeaveBatch() {
  NotationFileBuffer& batch = Batch();
  if (batch.File() == this) {
    // A store released or emptied without its file being removed keeps what was written to
    // it.
    try {
      batch.FlushNotations();
    } catch (...) {
      // Called where nothing may throw; the batched records are lost.
    }
    batch.Discard(this);
  }
}

NotationFile::~NotationFile() {
  LeaveBatch();
  DropMemory();
  NotationFileIndex::Map().erase(NotationFileIndex::Key(Location()));
  if (next_ != nullptr)
    next_->prev_ = prev_;
  if (prev_ != nullptr)
    prev_->next_ = next_;
  else if (list == this)
    list = next_;
}

NotationFile* NotationFile::Find(const FileLocation& location) {
  auto& map = NotationFileIndex::Map();
  auto found = map.find(NotationFileIndex::Key(location));
  return found == map.end() ? nullptr : found->second;
}

void NotationFile::ReleaseAll() {
  while (list)
    list->file_.DeleteNotationFile(false);
}

void NotationFile::Convert(const char* operation) {
  std::string line = "MFE: Turning ";
  std::string kind;
  std::string text;
  bool diskFull = false;
  try {
    throw;
  } catch (const FileIOError& e) {
    kind = "FileIOError";
    text = e.what();
    diskFull = IsDiskFull(e);
  } catch (const MessageFileError& e) {
    // Another store's batched records, written first, found the disk full.
    kind = "DebuggableException";
    text = e.what();
    diskFull = e.DiskFull();
  } catch (const DebuggableException& e) {
    kind = "DebuggableException";
    text = e.what();
  } catch (const std::exception& e) {
    kind = "std::exception";
    text = e.what();
  } catch (...) {
    kind = "...";
  }
  std::string diagnostic = std::string(operation) + " caught " +
                           (kind == "..." ? std::string("exception") : kind + " " + text);
  SiteServices::The().DebugMessage(TextOf(diagnostic));
  line += kind + " into MessageFileError in " + operation;
  if (kind != "...")
    line += " (" + text + ")";
  SiteServices::The().ClientLog(TextOf(line));
  throw MessageFileError(file_, diskFull);
}

void NotationFile::Read(NotationBuffer& buffer, uint32_t n) {
  try {
    if (inDatabaseOnly) {
      SQLite::AutoStmt& select = Site::GetSelectNotationsBySequenceStmt();
      SQLite::bind(select, 1, file_.GetSite().Name());
      SQLite::bind(select, 2, file_.FileId());
      SQLite::bind(select, 3, n);
      SQLite::Stepper step(select);
      buffer =
          step.HasRow() ? NotationBuffer::From(SQLite::column_blob(select, 0)) : NotationBuffer();
      return;
    }
    if (inMemory_) {
      buffer = n < memory_.size() ? memory_[n] : NotationBuffer();
      return;
    }
    if (const NotationBuffer* held = Batch().Held(this, n)) {
      buffer = *held;
      return;
    }
    buffer = NotationBuffer();
    // A file this store never wrote is not its own: as if there were none.
    if (!localFileOwn_)
      return;
    PoolUse<OpenReadWriteFileCache> use(*this);
    uint64_t at = uint64_t{n} * kNotationBufferSize;
    // A record announced but never written lies past the end and reads as zeros, which no
    // notation accepts.
    if (WritingPath().Length() >= at + kNotationBufferSize) {
      FileReader reader(WritingPath(), at);
      reader >> Data(buffer.bytes, kNotationBufferSize);
    }
  } catch (...) {
    Convert("NotationFile::Read");
  }
}

void NotationFile::CopyDatabaseToLocalFile() {
  SQLite::AutoStmt& select = Site::GetSelectNotationsOrderedStmt();
  SQLite::bind(select, 1, file_.GetSite().Name());
  SQLite::bind(select, 2, file_.FileId());
  PoolUse<OpenReadWriteFileCache> use(*this);
  // The rows are written over whatever the file held (a file left by the last save or an
  // earlier run is used again rather than made anew), then it is cut after them.
  localFileOwn_ = false;
  uint32_t copied = 0;
  {
    FileWriter writer(WritingPath(), 0);
    bool badDates = false, badState = false, badId = false;
    for (SQLite::Stepper step(select); step.HasRow(); step.step()) {
      NotationBuffer record = NotationBuffer::From(SQLite::column_blob(select, 0));
      ValidateNotationBuffer(record, count_, badDates, badState, badId);
      writer << record.Ref();
      ++copied;
    }
  }
  if (WritingPath().Length() != uint64_t{copied} * kNotationBufferSize)
    WritingPath().SetLength(uint64_t{copied} * kNotationBufferSize);
  localFileOwn_ = true;
  if (copied > count_)
    count_ = copied;
}

size_t NotationFile::MemoryAllowance() {
  if (memoryBudget == 0)
    return 0;
  // A fixed budget would send every store past it to a local file of its own, so that each
  // file of a large site would cost an inode the small site's files never paid for.
  return std::max(memoryBudget,
                  NotationFileIndex::Map().size() * kMemoryRecordsPerStore * kNotationBufferSize);
}

bool NotationFile::MemoryCanHold(uint32_t records) const {
  const size_t own = memory_.size() * kNotationBufferSize;
  return records <= NotationFileBuffer::kMaxRecords &&
         memoryInUse - own + size_t{records} * kNotationBufferSize <= MemoryAllowance();
}

void NotationFile::ResizeMemory(size_t records) {
  memoryInUse -= memory_.size() * kNotationBufferSize;
  memory_.resize(records);
  memoryInUse += memory_.size() * kNotationBufferSize;
}

void NotationFile::DropMemory() {
  memoryInUse -= memory_.size() * kNotationBufferSize;
  std::vector<NotationBuffer>().swap(memory_);
  inMemory_ = false;
}

void NotationFile::CopyDatabaseToMemory() {
  SQLite::AutoStmt& select = Site::GetSelectNotationsOrderedStmt();
  SQLite::bind(select, 1, file_.GetSite().Name());
  SQLite::bind(select, 2, file_.FileId());
  // As the copy into the local file: the rows one after another from record 0.
  std::vector<NotationBuffer> rows;
  bool badDates = false, badState = false, badId = false;
  for (SQLite::Stepper step(select); step.HasRow(); step.step()) {
    rows.push_back(NotationBuffer::From(SQLite::column_blob(select, 0)));
    ValidateNotationBuffer(rows.back(), count_, badDates, badState, badId);
  }
  DropMemory();
  const size_t copied = rows.size();
  ResizeMemory(std::max<size_t>(copied, count_));
  std::copy(rows.begin(), rows.end(), memory_.begin());
  inMemory_ = true;
  if (copied > count_)
    count_ = static_cast<uint32_t>(copied);
}

void NotationFile::MoveToLocalFile() {
  if (!inMemory_)
    return;
  try {
    TakeOverLeftFile();
    if (!memory_.empty()) {
      PoolUse<OpenReadWriteFileCache> use(*this);
      FileWriter writer(WritingPath(), 0);
      writer << ConstData(memory_.front().bytes, memory_.size() * kNotationBufferSize);
    }
  } catch (...) {
    // The records stay in memory; the file, cut short, holds nothing of them.
    localFileOwn_ = false;
    Convert("NotationFile::Write");
  }
  DropMemory();
}

void NotationFile::ForgetLocalRecords() {
  DropMemory();
  // Its local file, if any, now holds nothing of it: written over at the next write.
  localFileOwn_ = false;
}

size_t NotationFile::SetMemoryBudget(size_t bytes) {
  const size_t old = memoryBudget;
  memoryBudget = bytes;
  return old;
}

void NotationFile::TakeOverLeftFile() {
  PoolUse<OpenReadWriteFileCache> use(*this);
  if (WritingPath().Length() != 0)
    WritingPath().SetLength(0);
  localFileOwn_ = true;
}

void NotationFile::Write(const NotationBuffer& buffer, uint32_t n) {
  file_.MarkUnsaved();
  try {
    const uint32_t records = std::max(count_, n + 1);
    if (inMemory_ && !MemoryCanHold(records))
      MoveToLocalFile();
    if (inDatabaseOnly) {
      if (MemoryCanHold(records))
        CopyDatabaseToMemory();
      else
        CopyDatabaseToLocalFile();
    } else if (!inMemory_ && !localFileOwn_) {
      if (MemoryCanHold(records)) {
        // Nothing of this store is anywhere but in the cache: no file needs to be made.
        DropMemory();
        inMemory_ = true;
      } else {
        TakeOverLeftFile();
      }
    }
    if (inMemory_) {
      if (n >= memory_.size())
        ResizeMemory(n + 1);
      memory_[n] = buffer;
    } else if (bufferedWrite) {
      Batch().Write(this, n, buffer);
    } else {
      PoolUse<OpenReadWriteFileCache> use(*this);
      FileWriter writer(WritingPath(), uint64_t{n} * kNotationBufferSize);
      writer << buffer.Ref();
    }
    inDatabaseOnly = false;
    if (n >= count_)
      count_ = n + 1;
  } catch (...) {
    Convert("NotationFile::Write");
  }
}

void NotationFile::New(uint32_t n) {
  if (n >= count_) {
    count_ = n + 1;
    file_.MarkUnsaved();
  }
}

void NotationFile::StartAfresh() {
  file_.MarkUnsaved();
  LeaveBatch();
  DropMemory();
  RealClose();
  count_ = 0;
  // Whatever stays at the location (the holder moves the file aside) is not this store's.
  localFileOwn_ = false;
  inDatabaseOnly = false;
  inSiteData = false;
}

void NotationFile::ValidateNotations(ChecksumReceiver& checksum, uint32_t fileId) {
  UStringRef<UTF8> site = file_.GetSite().Name();
  {
    SQLite::AutoStmt& count = Site::GetSelectNotationsCountStmt();
    SQLite::bind(count, 1, site);
    SQLite::bind(count, 2, fileId);
    SQLite::Stepper step(count);
    count_ = SQLite::column<uint32_t>(count, 0);
  }
  SQLite::AutoStmt& select = Site::GetSelectNotationsOrderedStmt();
  SQLite::bind(select, 1, site);
  SQLite::bind(select, 2, fileId);
  bool badDates = false, badState = false, badId = false;
  for (SQLite::Stepper step(select); step.HasRow(); step.step()) {
    NotationBuffer record = NotationBuffer::From(SQLite::column_blob(select, 0));
    ValidateNotationBuffer(record, count_, badDates, badState, badId);
    checksum.Receive(record.Ref());
  }
}

void NotationFile::RestoreNotations(MessageFile& file, ChecksumReceiver& checksum, uint32_t fileId,
                                    const files::UnixPlatform::UnixFileInfo* onDisk,
                                    int onDiskResult) {
  SiteServices& services = SiteServices::The();
  services.ReleaseCachedNotations(file);
  NotationFile& store = file.GetNotationFile();
  // One pass over the rows: they are counted, checked and fed to the checksum (as
  // ValidateNotations does) and kept for rebuilding the index entries.
  struct Row {
    NotationBuffer record;
    uint32_t sequence;
  };
  // The room of the rows is kept between calls, as a site restores its files one after
  // another; a nested call would find it taken and use room of its own.
  static std::vector<Row> spare;
  struct Keep {
    std::vector<Row>& rows;
    ~Keep() {
      rows.clear();
      spare = std::move(rows);
    }
  };
  std::vector<Row> rows = std::move(spare);
  Keep keep{rows};
  rows.clear();
  {
    SQLite::AutoStmt& select = Site::GetSelectNotationBufferAndSequenceStmt();
    SQLite::bind(select, 1, file.GetSite().Name());
    SQLite::bind(select, 2, fileId);
    for (SQLite::Stepper step(select); step.HasRow(); step.step())
      rows.push_back(Row{NotationBuffer::From(SQLite::column_blob(select, 0)),
                         SQLite::column<uint32_t>(select, 1)});
  }
  std::string problem;
  bool keepNotations = false;
  try {
    store.count_ = static_cast<uint32_t>(rows.size());
    bool badDates = false, badState = false, badId = false;
    for (const Row& row : rows) {
      ValidateNotationBuffer(row.record, store.count_, badDates, badState, badId);
      checksum.Receive(row.record.Ref());
    }
    store.inDatabaseOnly = true;
  } catch (const NotationBufferError&) {
    problem = "NotationFile::RestoreNotations bad notation database file ";
  }
  if (problem.empty()) {
    bool changed = true;
    try {
      changed = onDisk ? file.FileChanged(onDiskResult, *onDisk) : file.FileChanged();
    } catch (const MessageFileError&) {
    }
    if (changed) {
      problem = "NotationFile::RestoreNotations file changed ";
      keepNotations = true;
      file.SetFoundChangedAtLoad(true);
    }
  }
  if (problem.empty()) {
    for (const Row& row : rows) {
      const NotationBuffer& r = row.record;
      uint16_t a = r.ActionFlags();
      bool pending = (a & 0xF8) != 0 && (a & 0x10) == 0;
      bool offer = (a & 0x10) != 0 && (r.Flags() & 0x2000) != 0 && (a & 0x100) == 0;
      services.RestoreAdvice(file, row.sequence, r.RangeBegin(), r.RangeEnd(), r.ParentDistance(),
                             r.Flags(), InspectionFingerprint{0, 1, 1, 1}, r.ContentId(), pending,
                             offer);
    }
    return;
  }
  AppendText(problem, file.Location().GetDisplayPath().Ref());
  services.ClientLog(TextOf(problem));
  services.ReadAdviceFile(file, keepNotations);
}

void NotationFile::WriteNotations(uint32_t fileId, bool inSiteDataValue) {
  SiteServices::The().ReleaseCachedNotations(file_);
  if (Batch().File() == this)
    Batch().FlushNotations();
  if (!inDatabaseOnly) {
    UStringRef<UTF8> site = file_.GetSite().Name();
    {
      SQLite::AutoStmt& remove = Site::GetDeleteNotationsStmt();
      SQLite::bind(remove, 1, site);
      SQLite::bind(remove, 2, fileId);
      SQLite::Stepper step(remove);
    }
    ChecksumReceiver checksum;
    if (count_ != 0) {
      try {
        SQLite::AutoStmt& insert = Site::GetInsertNotationsStmt();
        auto insertRecord = [&](uint32_t sequence, ConstData record) {
          SQLite::bind(insert, 1, site);
          SQLite::bind(insert, 2, fileId);
          SQLite::bind(insert, 3, sequence);
          SQLite::bind_blob(insert, 4, record, SQLITE_TRANSIENT);
          SQLite::Stepper step(insert);
          checksum.Receive(record);
        };
        if (inMemory_) {
          // Records announced but never written are zeros, as past a local file's end.
          const NotationBuffer zeros;
          for (uint32_t i = 0; i < count_; ++i)
            insertRecord(i, (i < memory_.size() ? memory_[i] : zeros).Ref());
        } else {
          if (!localFileOwn_)
            TakeOverLeftFile();
          PoolUse<OpenReadWriteFileCache> use(*this);
          FileReader reader(WritingPath(), 0);
          std::vector<unsigned char> chunk(kChunkRecords * kNotationBufferSize);
          for (uint32_t first = 0; first < count_; first += kChunkRecords) {
            uint32_t records = std::min(kChunkRecords, count_ - first);
            reader >> Data(chunk.data(), uint64_t{records} * kNotationBufferSize);
            for (uint32_t i = 0; i < records; ++i)
              insertRecord(first + i,
                           ConstData(chunk.data() + i * kNotationBufferSize, kNotationBufferSize));
          }
        }
      } catch (const SQLite::Error&) {
        throw;
      } catch (...) {
        Convert("NotationFile::WriteNotations");
      }
    }
    // The rows were replaced, so the file's checksum is theirs, also when there are none.
    file_.SetNotationChecksum(checksum.Checksum());
  }
  inSiteData = inSiteDataValue;
}

// ---------------------------------------------------------------------------------------
// The write batch.

NotationFileBuffer& NotationFile::Batch() {
  static NotationFileBuffer* batch = new NotationFileBuffer;
  return *batch;
}

void NotationFile::SetBufferedWrite(bool on) {
  bufferedWrite = on;
  if (!on)
    Batch().FlushNotations();
}

void NotationFile::FlushBufferedWrite() {
  if (bufferedWrite)
    Batch().FlushNotations();
}

bool NotationFileBuffer::CanAddNotation(const NotationFile* file, uint32_t n) const {
  if (!file_)
    return true;
  if (file != file_)
    return false;
  bool neighbour = (last_ != UINT32_MAX && n == last_ + 1) || (first_ != 0 && n == first_ - 1);
  return neighbour && HeldCount() + 1 <= kMaxRecords;
}

void NotationFileBuffer::MoveRun(unsigned toSlot) {
  if (toSlot == startSlot_)
    return;
  std::memmove(area_ + toSlot * kNotationBufferSize, area_ + startSlot_ * kNotationBufferSize,
               HeldCount() * kNotationBufferSize);
  startSlot_ = toSlot;
}

void NotationFileBuffer::AddNotation(NotationFile* file, uint32_t n, const NotationBuffer& record) {
  if (outstanding_ != 0)
    throw AddNotationWhileOutstandingReference();
  if (!file_) {
    file_ = file;
    first_ = last_ = n;
    startSlot_ = 0;
    *Record(0) = record;
    return;
  }
  if (!CanAddNotation(file, n))
    throw NotationFileBufferError();
  if (n == last_ + 1) {
    MoveRun(0);
    *Record(HeldCount()) = record;
    last_ = n;
  } else {
    if (startSlot_ == 0)
      MoveRun(kMaxRecords - HeldCount());
    --startSlot_;
    *Record(startSlot_) = record;
    first_ = n;
  }
}

void NotationFileBuffer::Write(NotationFile* file, uint32_t n, const NotationBuffer& record) {
  if (outstanding_ != 0)
    throw AddNotationWhileOutstandingReference();
  if (!CanAddNotation(file, n))
    FlushNotations();
  AddNotation(file, n, record);
}

void NotationFileBuffer::FlushNotations() {
  if (!file_)
    return;
  NotationFile& file = *file_;
  try {
    PoolUse<OpenReadWriteFileCache> use(file);
    FileWriter writer(file.WritingPath(), uint64_t{first_} * kNotationBufferSize);
    writer << ConstData(area_ + startSlot_ * kNotationBufferSize,
                        HeldCount() * kNotationBufferSize);
  } catch (...) {
    file.Convert("NotationFile::Write");
  }
  if (outstanding_ == 0)
    file_ = nullptr;
}

const NotationBuffer* NotationFileBuffer::Held(const NotationFile* file, uint32_t n) const {
  if (!file_ || file != file_ || n < first_ || n > last_)
    return nullptr;
  return Record(startSlot_ + (n - first_));
}

NotationBuffer* NotationFileBuffer::GetNotationBuffer(const NotationFile* file, uint32_t n) {
  NotationBuffer* record = const_cast<NotationBuffer*>(Held(file, n));
  if (record)
    ++outstanding_;
  return record;
}

void NotationFileBuffer::ReleaseNotationBuffer(const NotationBuffer* record) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(record);
  const unsigned char* begin = area_ + startSlot_ * kNotationBufferSize;
  const unsigned char* end = begin + HeldCount() * kNotationBufferSize;
  if (!file_ || outstanding_ == 0 || p < begin || p >= end ||
      (p - begin) % kNotationBufferSize != 0 || record->RangeBegin() >= record->RangeEnd())
    throw InvalidNotationBufferRelease();
  --outstanding_;
}

void NotationFileBuffer::Discard(const NotationFile* file) {
  if (file_ && file_ == file) {
    file_ = nullptr;
    outstanding_ = 0;
  }
}

}  // namespace orv::registry
