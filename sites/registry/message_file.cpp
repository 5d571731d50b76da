/*
 * Tracks a site's message files: the size and date last seen on disk, the place in the site's
 * linked list, the share in the unprocessed counts and the notation store that goes with a file.
 * Constructors link the object into the list headed by the site and the destructor unlinks it, so
 * the site has to outlive its message files. GetNotationFile makes the notation store on first
 * use, and DeleteNotationFile ends it.
 */
#include "sites/registry/message_file.h"

#include "base_services/client_file_retry_log.h"
#include "sites/registry/notation_file.h"
#include <sys/stat.h>

#include "files/file_item.h"
#include "files/retry.h"
#include "files/storage_path.h"
#include "sites/registry/site.h"
#include "sites/registry/site_services.h"

MessageFile::MessageFile(Site& site, const FileLocation& location, unsigned long long size,
                         const Instant& date)
    : OpenFileCache(location), site_(site), size_(size), date_(date) {
  OrderByGroup();
}

MessageFile::MessageFile(Site& site, const FileLocation& location)
    : OpenFileCache(location), site_(site), missing_(true) {
  OrderByGroup();
}

MessageFile::~MessageFile() {
  // A file that goes while still unprocessed has to give back what SetUnprocessed added, or the
  // site's count and the shared sum would stay too high.
  if (unprocessed_) {
    --site_.m_unprocessedCount;
    if (site_.m_countsUnprocessed)
      --Site::m_sumOfEvaluateUnprocessMessageFileCount;
  }
  for (MessageFile** link = &site_.m_firstMessageFile; *link; link = &(*link)->next_)
    if (*link == this) {
      *link = next_;
      break;
    }
  DeleteNotationFile(true);
}

// Keeps files whose name starts with "Group" ahead of the others. Such a file goes to the very
// front; another goes right after the leading run of them, so the newest comes first within its
// part.
void MessageFile::OrderByGroup() {
  MessageFile** link = &site_.m_firstMessageFile;
  if (!Location().Name().HasPrefix(U8("Group"), false))
    while (*link && (*link)->Location().Name().HasPrefix(U8("Group"), false))
      link = &(*link)->next_;
  next_ = *link;
  *link = this;
}

MessageFile* MessageFile::AddMessageFile(Site& site, const FileLocation& location) {
  FileLocation notations = StoragePath::GetNotationFileLocation(site.SiteFolder(), location);
  // A notation store already found for this location means no object is made, so callers must
  // expect null.
  if (NotationFile::Find(notations))
    return nullptr;
  return new MessageFile(site, location);
}

void MessageFile::SetSideLined(bool sideLined) {
  if (sideLined != sideLined_) {
    sideLined_ = sideLined;
    site_.MessageFileChanged();
  }
  // Runs even when the flag did not change: clearing again drops fingerprints, and setting again
  // resets the notation store's flags and count.
  if (!sideLined) {
    sideLinedState_.Clear();
  } else if (notationFile_) {
    notationFile_->inDatabaseOnly = false;
    notationFile_->inSiteData = false;
    notationFile_->count_ = 0;
  }
}

void MessageFile::SetUnprocessed(bool unprocessed) {
  // Without this return a repeated call would count the file twice and also reset the attempt
  // counter.
  if (unprocessed == unprocessed_)
    return;
  unprocessed_ = unprocessed;
  if (unprocessed) {
    ++site_.m_unprocessedCount;
    if (site_.m_countsUnprocessed)
      ++Site::m_sumOfEvaluateUnprocessMessageFileCount;
  } else {
    --site_.m_unprocessedCount;
    if (site_.m_countsUnprocessed)
      --Site::m_sumOfEvaluateUnprocessMessageFileCount;
  }
  attemptCounter_ = 0;
}

bool MessageFile::FileChanged() const {
  UnixPlatform::UnixFileInfo info;
  int result = info.Set(Location());
  return FileChanged(result, info);
}

// Compares size and modification time only, not content: with size_ 120, a file of 121 bytes
// counts as changed. A file that is not there raises MessageFileError rather than answering true.
bool MessageFile::FileChanged(int setResult, const UnixPlatform::UnixFileInfo& info) const {
  if (setResult != 0 || info.Kind() == UnixPlatform::kStatusNone ||
      info.Kind() == UnixPlatform::kStatusBrokenLink) {
    SiteServices::The().ClientLog(U8("MFE: Can't find file in FileChanged"));
    throw MessageFileError(const_cast<MessageFile&>(*this));
  }
  return static_cast<unsigned long long>(info.TargetStatus().st_size) != size_ ||
         info.ModificationTime() != date_;
}

void MessageFile::FileInSync() {
  try {
    UnixPlatform::UnixFileInfo info;
    if (info.Set(Location()) != 0 || info.Kind() == UnixPlatform::kStatusNone ||
        info.Kind() == UnixPlatform::kStatusBrokenLink)
      throw MessageFileError(*this);
    size_ = static_cast<unsigned long long>(info.TargetStatus().st_size);
    date_ = info.ModificationTime();
  } catch (const MessageFileError&) {
    // Passed on as it is, so that the handler below logs and converts only foreign exceptions.
    throw;
  } catch (...) {
    SiteServices::The().ClientLog(
        U8("MFE: Turning ... into MessageFileError in FileInSync"));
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
    // Removal is best effort: a failure is swallowed and the object is still deleted below, which
    // also keeps exceptions out of the destructor.
    try {
      ForceNonexistenceWithRetry(notationFile_->Location(), ClientFileRetryLog::The());
    } catch (...) {
    }
  }
  delete notationFile_;
  notationFile_ = nullptr;
}

void MessageFile::SiteDataContainsNotations() {
  if (!notationFile_)
    return;
  // A store still in the database only has made no local file since it was restored or
  // last saved: there is nothing to remove.
  bool hadLocalFile = !notationFile_->inDatabaseOnly;
  notationFile_->inDatabaseOnly = notationFile_->inSiteData;
  if (!hadLocalFile)
    return;
  notationFile_->RealClose();
  try {
    ForceNonexistenceWithRetry(notationFile_->Location(), ClientFileRetryLog::The());
  } catch (...) {
  }
}

void MessageFileLoop::Start(const Site* site) {
  // A null site gives an empty loop.
  file_ = site ? site->FirstMessageFile() : nullptr;
}
