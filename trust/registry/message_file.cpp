#include "trust/registry/message_file.h"

#include "foundation/base_services/client_file_retry_log.h"
#include "trust/crypto/random.h"
#include "foundation/files/open_file.h"
#include "trust/registry/notation_file.h"
#include <sys/stat.h>
#include <time.h>

#include "foundation/files/file_item.h"
#include "foundation/files/retry.h"
#include "foundation/files/storage_path.h"
#include "trust/registry/site.h"
#include "trust/registry/site_services.h"

namespace orv::registry {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

MessageFile::MessageFile(Site& site, const FileLocation& location, unsigned long long size,
                         const Instant& date)
    : OpenFileCache(location), site_(site), size_(size), date_(date) {
  OrderByGroup();
  MarkUnsaved();
}

namespace {
// The site's entry in the site list carries the count for relevance ("evaluated").
void MirrorUnprocessedCount(const Site& site) {
  if (SiteMap* entry = site.GetSiteMap())
    entry->unprocessedMessageFiles = site.m_unprocessedCount;
}
}  // namespace

MessageFile::MessageFile(Site& site, const FileLocation& location)
    : OpenFileCache(location), site_(site), missing_(true) {
  OrderByGroup();
  MarkUnsaved();
}

MessageFile::~MessageFile() {
  // A cache that kept the notations of a file gone would read freed memory later.
  SiteServices::The().DiscardCachedNotations(*this);
  if (unprocessed_) {
    --site_.m_unprocessedCount;
    if (site_.m_countsUnprocessed)
      --Site::m_sumOfEvaluateUnprocessMessageFileCount;
    MirrorUnprocessedCount(site_);
  }
  site_.ForgetUnsaved(*this);
  for (MessageFile** link = &site_.m_firstMessageFile; *link; link = &(*link)->next_)
    if (*link == this) {
      *link = next_;
      break;
    }
  DeleteNotationFile(true);
}

bool MessageFile::IsGroupFile() const {
  return Location().Name().HasPrefix(U8("Group"), false);
}

void MessageFile::OrderByGroup() {
  MessageFile** link = &site_.m_firstMessageFile;
  if (!IsGroupFile())
    while (*link && (*link)->Location().Name().HasPrefix(U8("Group"), false))
      link = &(*link)->next_;
  next_ = *link;
  *link = this;
}

MessageFile* MessageFile::AddMessageFile(Site& site, const FileLocation& location) {
  FileLocation notations = StoragePath::GetNotationFileLocation(site.SiteFolder(), location);
  if (NotationFile::Find(notations))
    return nullptr;
  return new MessageFile(site, location);
}

void MessageFile::SetFileId(uint32_t id) {
  if (id != fileId_)
    MarkUnsaved();
  fileId_ = id;
  site_.NoteGivenId(id);
}

void MessageFile::MarkUnsaved() {
  site_.NoteUnsaved(*this);
}

void MessageFile::RecordSavedRow(uint32_t value, bool asStored) {
  savedRow_ = true;
  savedValue_ = value;
  if (asStored)
    site_.ForgetUnsaved(*this);
}

void MessageFile::SetSideLined(bool sideLined) {
  if (sideLined != sideLined_) {
    sideLined_ = sideLined;
    site_.MessageFileChanged();
    MarkUnsaved();
  }
  if (!sideLined) {
    if (sideLinedState_.Count() != 0)
      MarkUnsaved();
    sideLinedState_.Clear();
  } else if (notationFile_) {
    MarkUnsaved();
    notationFile_->inDatabaseOnly = false;
    notationFile_->inSiteData = false;
    notationFile_->count_ = 0;
    notationFile_->ForgetLocalRecords();
  }
}

void MessageFile::SetUnprocessed(bool unprocessed) {
  if (unprocessed == unprocessed_)
    return;
  unprocessed_ = unprocessed;
  MarkUnsaved();
  if (unprocessed) {
    ++site_.m_unprocessedCount;
    if (site_.m_countsUnprocessed)
      ++Site::m_sumOfEvaluateUnprocessMessageFileCount;
  } else {
    --site_.m_unprocessedCount;
    if (site_.m_countsUnprocessed)
      --Site::m_sumOfEvaluateUnprocessMessageFileCount;
  }
  MirrorUnprocessedCount(site_);
  attemptCounter_ = 0;
}

bool MessageFile::FileChanged() const {
  files::UnixPlatform::UnixFileInfo info;
  int result = info.Set(Location());
  return FileChanged(result, info);
}

bool MessageFile::FileChanged(int setResult, const files::UnixPlatform::UnixFileInfo& info) const {
  if (setResult != 0 || info.Kind() == files::UnixPlatform::kStatusNone ||
      info.Kind() == files::UnixPlatform::kStatusBrokenLink) {
    SiteServices::The().ClientLog(U8("MFE: Can't find file in FileChanged"));
    throw MessageFileError(const_cast<MessageFile&>(*this));
  }
  if (static_cast<unsigned long long>(info.TargetStatus().st_size) != size_ ||
      info.ModificationTime() != date_)
    return true;
  return uncertain_ && SiteServices::The().MonotonicNow() - uncertainSince_ >= kUncertainWindow;
}

void MessageFile::FileInSync() {
  try {
    files::UnixPlatform::UnixFileInfo info;
    if (info.Set(Location()) != 0 || info.Kind() == files::UnixPlatform::kStatusNone ||
        info.Kind() == files::UnixPlatform::kStatusBrokenLink)
      throw MessageFileError(*this);
    const auto size = static_cast<unsigned long long>(info.TargetStatus().st_size);
    if (size != size_ || info.ModificationTime() != date_)
      MarkUnsaved();
    size_ = size;
    date_ = info.ModificationTime();
    // The file system's own clock, not the agent's adjusted one.
    const Instant now(static_cast<int64_t>(::time(nullptr)) * 1000000);
    uncertain_ = now - date_ < TimeInterval::Second() * kRecentModificationSeconds &&
                 !(size_ == uncertainSize_ && date_ == uncertainDate_);
    if (uncertain_) {
      uncertainSince_ = SiteServices::The().MonotonicNow();
      uncertainSize_ = size_;
      uncertainDate_ = date_;
    }
  } catch (const MessageFileError&) {
    throw;
  } catch (...) {
    SiteServices::The().ClientLog(U8("MFE: Turning ... into MessageFileError in FileInSync"));
    throw MessageFileError(*this);
  }
}

FileLocation MessageFile::GetNotationFileLocation() const {
  return StoragePath::GetNotationFileLocation(site_.SiteFolder(), Location());
}

FileLocation MessageFile::GetTempNotationFileLocation() const {
  return StoragePath::GetTempNotationFileLocation(site_.SiteFolder(), Location());
}

NotationFile& MessageFile::GetNotationFile() {
  if (!notationFile_)
    notationFile_ = new NotationFile(*this, GetNotationFileLocation());
  return *notationFile_;
}

void MessageFile::DeleteNotationFile(bool removeFile) {
  if (!notationFile_)
    return;
  if (removeFile) {
    // Records still batched for a file that goes are not written (writing would make it
    // again).
    NotationFile::Batch().Discard(notationFile_);
    notationFile_->RealClose();
    try {
      ForceNonexistenceWithRetry(notationFile_->Location(), ClientFileRetryLog::The());
    } catch (...) {
      // Best-effort removal; a notation file left behind is removed with its site.
    }
  }
  delete notationFile_;
  notationFile_ = nullptr;
}

void MessageFile::SiteDataContainsNotations() {
  if (!notationFile_)
    return;
  // A store still in the database only has written no local file since it was restored or
  // last saved: nothing changes.
  bool hadLocalFile = !notationFile_->inDatabaseOnly;
  notationFile_->inDatabaseOnly = notationFile_->inSiteData;
  if (!hadLocalFile)
    return;
  notationFile_->RealClose();
  // The local file stays, to be written over at the store's next first write: the database
  // holds its records (or, for a side-lined file, there are none), so neither the next change
  // makes it anew nor this save (the stop's among them) waits on its removal. It goes with
  // its message file.
  if (!notationFile_->inSiteData)
    notationFile_->localFileOwn_ = false;
  // Records kept in memory are the database's now (or, side-lined, nobody's).
  notationFile_->DropMemory();
}

void MessageFileLoop::Start(const Site* site) {
  file_ = site ? site->FirstMessageFile() : nullptr;
}

namespace {

// Each of 0 to 32 once, in an order that halves the gaps as it goes.
constexpr int32_t kSpreadTable[33] = {0, 32, 16, 8,  24, 4,  20, 12, 28, 2,  26,
                                      6, 10, 22, 18, 14, 30, 1,  17, 31, 7,  21,
                                      3, 27, 13, 19, 5,  29, 15, 9,  25, 11, 23};
unsigned spreadPosition = 0;

}  // namespace

int32_t MessageFile::GetSpreadFactor() {
  int32_t value = kSpreadTable[spreadPosition];
  spreadPosition = (spreadPosition + 1) % 33;
  uint32_t random = 0;
  try {
    random = SecureRandom32() % 10;
  } catch (...) {
    // Without a random number the spread factor is the table's alone.
  }
  return value * 10 + static_cast<int32_t>(random);
}

void MessageFile::SetEvaluationPeriod(const TimeInterval& period, const TimeInterval& second,
                                      const TimeInterval& third) {
  if (spreadFactor_ == -1)
    spreadFactor_ = period.Microseconds() < 1000000 ? 0 : GetSpreadFactor();
  // The factor is at most 329, so the product overflows only for periods beyond
  // 890 years; such a period is spread by its thousandth part first.
  int64_t p = period.Microseconds();
  int64_t offset = (p > INT64_MAX / 330 || p < INT64_MIN / 330) ? p / 1000 * spreadFactor_
                                                                : p * spreadFactor_ / 1000;
  spreadOffset_ = TimeInterval(offset < 0 ? 0 : offset);
  evaluationPeriod_ = period;
  secondInterval_ = second;
  thirdInterval_ = third;
}

void MessageFile::ResetEvaluationPeriod() {
  evaluationPeriod_ = secondInterval_ = thirdInterval_ = spreadOffset_ = TimeInterval();
}

void MessageFileReadingPath::Read(unsigned long long offset, char* destination, unsigned count) {
  FileReader reader(file_.ReadingPath(), offset);
  reader >> Data(reinterpret_cast<unsigned char*>(destination), count);
}

}  // namespace orv::registry
