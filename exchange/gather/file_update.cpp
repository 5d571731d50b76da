// The file-by-file update: its price, the fetching of what is not staged yet, the cleanup of
// the staging area, and the moves into the site folder with the message index kept in step.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>

#include "foundation/base/seams/report_pending.h"
#include "runtime/control/client_cpu_budget.h"
#include "runtime/control/client_log.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/evaluation_pacing.h"
#include "runtime/control/log_messages.h"
#include "runtime/control/options_manager.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base_services/client_file_retry_log.h"
#include "foundation/base_services/file_error_message.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/advice_pool.h"
#include "content/evaluation/merge_receivers.h"
#include "content/evaluation/notation_holder.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_loop.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/file_types.h"
#include "foundation/files/retry.h"
#include "foundation/files/storage_path.h"
#include "net/http/authentication_handler.h"
#include "exchange/gather/agent_transform.h"
#include "exchange/gather/gather.h"
#include "exchange/gather/held_files.h"
#include "exchange/gather/internal/message_file_index.h"
#include "exchange/gather/internal/update_transfer.h"
#include "trust/registry/message_file.h"
#include "trust/registry/notation_file.h"
#include "trust/registry/site.h"
#include "trust/signatures/allowable_hash_algorithms.h"

using namespace orv::filelist;
using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::gather {

using namespace orv::crypto;
using namespace orv::registry;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

void Balance() {
  ClientCpuBudget::The().Balance();
}

std::uint64_t SizeOf(const FileItem& file) {
  return static_cast<std::uint64_t>(file.Info().TargetStatus().st_size);
}

void OpenMetadata(const STDFileItem& item, AuthenticationHandler& authentication) {
  if (!item.encryptedData.empty() && !authentication.credentials.privateKey.IsEmpty())
    item.Decrypt(authentication.credentials.privateKey.Get());
}

bool SameRoundedTime(Instant a, Instant b) {
  return FileItem::RoundToFileSystem(a) == FileItem::RoundToFileSystem(b);
}

AutoUString<UTF8> Counted(const char* text, std::size_t count) {
  AutoUString<UTF8> line;
  line.append(UStringRef<UTF8>(reinterpret_cast<const unsigned char*>(text),
                               reinterpret_cast<const unsigned char*>(text) + std::strlen(text)));
  const std::string n = std::to_string(count);
  line.append(UStringRef<UTF8>(reinterpret_cast<const unsigned char*>(n.data()),
                               reinterpret_cast<const unsigned char*>(n.data()) + n.size()));
  return line;
}

bool IsMessageFileName(const FileName& name) {
  return name.ExtensionType() == AdviceFileTypes::Advice();
}

// The deletion notifier of the current update, for the holder's plain callback.
const Gather::DeletionNotifier* currentNotifier = nullptr;
void NotifyRemaining(unsigned long long id, const Site& site) {
  if (currentNotifier != nullptr && *currentNotifier)
    (*currentNotifier)(id, site);
}

void LogListedFile(const Site& site, const char* text, const STDFileItem& item) {
  AutoUString<UTF8> line;
  line.append(UStringRef<UTF8>(reinterpret_cast<const unsigned char*>(text),
                               reinterpret_cast<const unsigned char*>(text) + std::strlen(text)));
  line.append(item.Name().NameURef());
  Log::MakeEntry(site, line.Ref());
}

// Action processing is turned on when the stage ends, whatever its result.
class ProcessingActionSetter {
 public:
  ~ProcessingActionSetter() {
    if (on)
      EvaluationManager::The().SetProcessingAction();
  }
  bool on = false;
};

// Reads a new or changed message file into the index over the update's holder, whole
// whatever the agent's stop, which the stage asks between two files. A failure is logged
// with the file's name after the text, leaves the file's messages out of the index and is
// raised again.
void MergeMessageFile(NotationHolder& holder, AdviceList& index, MessageFile& file,
                      const UStringRef<UTF8>& failureText) {
  try {
    MergeAdvisoryReceiver merge(holder, index, file);
    merge.readsWhole = true;
    index.ReadAdviceFile(merge);
  } catch (...) {
    AutoUString<UTF8> line;
    line.append(failureText);
    line.append(file.Location().Name().NameURef());
    Log::MakeEntry(file.GetSite(), line.Ref());
    index.Problematic(file, false);
    throw;
  }
}

void CloseOpenHandle(MessageFile& file) {
  if (file.IsOpen())
    file.RealClose();
}

std::string NativePath(const FileLocation& location) {
  const UStringRef<Binary8Bit> path = location.BinaryPathRef();
  return std::string(reinterpret_cast<const char*>(path.begin()), path.SizeInUnits());
}

// An unlisted file of the site folder that the system refuses to remove (an immutable mark,
// EPERM; a mount point, EBUSY) stays: named in the client log as the other removals name what
// they leave, never raised, since a file left behind harms no update. The next update tries
// it again.
void RemoveUnlisted(const FileLocation& file) {
  try {
    ForceNonexistenceWithRetry(file, ClientFileRetryLog::The());
  } catch (const FileIOError& error) {
    RemovalLeftovers left;
    left.Refused(NativePath(file), error.GetCode());
    Log::MakeEntry(left.LogLine(file).Ref());
  }
}

// The staged file moved over the site file. False when the system refused (the site file
// cannot be removed or replaced): the refusal is named in the client log, the site file stays
// as it was and the staged one waits in the staging area, so that the update fails as a sync
// whose file operation failed and is tried again on the gather's retry schedule.
bool MovedIntoSiteFolder(const FileLocation& staged, const FileLocation& siteFile) {
  try {
    ForceMoveFileWithRetry(staged, siteFile, ClientFileRetryLog::The());
    return true;
  } catch (const FileIOError& error) {
    AutoUString<UTF8> line = MakeUString(U8("Gather: the site file \""));
    line += siteFile.GetDisplayPath().Ref();
    const std::string reason = "\" could not be put in place (" +
                               std::string(std::strerror(error.GetCode())) +
                               "); the synchronization is tried again";
    line += UStringRef<UTF8>(reinterpret_cast<const unsigned char*>(reason.data()),
                             reinterpret_cast<const unsigned char*>(reason.data()) + reason.size());
    Log::MakeEntry(line.Ref());
    return false;
  }
}

// A site file already at its listed version goes into the stage as a second name of the same
// file, not as a copy: a gather after one stopped in its merge finds every file that merge
// moved in so, and a copy flushed to the disk each made the restart cost far more than the
// rest of the first gather. A copy where the system refuses the link.
void StageAsItIs(const FileLocation& siteFile, const FileLocation& staged) {
  ForceNonexistenceWithRetry(staged, ClientFileRetryLog::The());
  if (::link(NativePath(siteFile).c_str(), NativePath(staged).c_str()) == 0)
    return;
  ForceCopyFileWithRetry(siteFile, staged, ClientFileRetryLog::The());
}

// The end of a file-by-file stage that a stop request ended.
TransportStatus Cancelled() {
  currentNotifier = nullptr;
  return TransportStatus::UserCanceled();
}

// The end of batched writes after a failed stage: records a full disk kept from their file
// go with the update that wrote them.
void EndBatchedWrites() {
  try {
    NotationFile::SetBufferedWrite(false);
    return;
  } catch (const MessageFileError&) {
  }
  NotationFileBuffer& batch = NotationFile::Batch();
  if (batch.File() != nullptr)
    batch.Discard(batch.File());
  NotationFile::SetBufferedWrite(false);
}

// The end of a file-by-file stage that an exception stopped: "far" is the index of the
// entry of the pass being processed.
TransportStatus StageFailed(const Site& site, const char* kind, std::size_t far,
                            const UStringRef<UTF8>& detail) {
  EndBatchedWrites();
  currentNotifier = nullptr;
  std::string text = kind != nullptr ? std::string("Gather::SyncSiteByFile caught ") + kind + " ("
                                     : std::string("Gather::SyncSiteByFile Unhandled exception (");
  text += std::to_string(far) + ")";
  if (kind != nullptr)
    text += " " + std::string(reinterpret_cast<const char*>(detail.begin()), detail.SizeInUnits());
  Log::MakeEntry(
      site, UStringRef<UTF8>(reinterpret_cast<const unsigned char*>(text.data()),
                             reinterpret_cast<const unsigned char*>(text.data()) + text.size()));
  return TransportStatus(TransportStatusCode::SiteDataCorrupted);
}

// The regular files of the site folder that the list does not name, the local notation
// files of its message files excepted: they live beside them in the site folder and are no
// list's entries, holding notations not yet saved. False when the agent's stop ended the walk.
bool UnlistedFiles(const Gather& gather, const STDFileList& list, std::vector<FileItem>& deleted) {
  const MessageFileIndex records(gather.site);
  std::size_t n = 0;
  for (FileLoop loop(gather.site.SiteFolder(), U8(""), false); loop.Unfinished(); ++loop) {
    if (++n % 16 == 0) {
      Balance();
      if (gather.Stopping())
        return false;
    }
    if (!loop->IsFile() || StoragePath::IsReservedFileLocation(loop->Location()))
      continue;
    if (Gather::STDFileListFindFileNameInList(list, loop->Name()) == nullptr &&
        !records.IsNotationFile(loop->Location()))
      deleted.push_back(*loop);
  }
  return true;
}

// The changes a file-by-file stage makes to the site once its checker let it go on, phase by
// phase: the stores and the hold, the removals, the merge of the changed files, the adding of
// the new ones and the end. Each phase is false when the agent's stop ended it between two
// files; StopHere then ends the stage.
class ByFileStage {
 public:
  ByFileStage(Gather& gather, const STDFileList& list, bool& changed,
              const std::vector<FileItem>& deleted, ListedItems& newFiles,
              ListedItems& changedFiles)
      : gather_(gather),
        list_(list),
        site_(gather.site),
        changed_(changed),
        deleted_(deleted),
        newFiles_(newFiles),
        changedFiles_(changedFiles),
        carry_(StoragePath::SiteCarriedNotationsLocation(
            StoragePath::SiteDataLocation(gather.site.SiteFolder()))) {}  // bound, nothing to run
  ByFileStage(const ByFileStage&) = delete;
  ByFileStage& operator=(const ByFileStage&) = delete;

  // A file replaced that has no notation store yet (a side-lined one) gets it here, one after
  // another: made as the holder takes the file, each store would lie among the holder's
  // records, which go when the update ends, and keep their memory from going back to the
  // system. A store that cannot be made fails the same way in the holder.
  bool MakeStores(const MessageFileIndex& records) {
    std::size_t made = 0;
    for (const STDFileItem& item : changedFiles_) {
      if (++made % 256 == 0) {
        Balance();
        if (gather_.Stopping())
          return false;
      }
      if (MessageFile* file = records.Find(SiteFile(item))) {
        try {
          file->GetNotationFile();
        } catch (...) {
          // The holder logs it when it takes the file.
        }
      }
    }
    return true;
  }

  // A stop while the files are held: nothing of them moved yet, and the holder, not
  // committed, leaves the carry as it was.
  bool Hold(const MessageFileIndex& records, NotationHolder& holder) {
    records_ = &records;
    holder_ = &holder;
    // Whether the holder keeps notations that the new files may take over: first those an
    // update stopped during its merge carried here, which lose to this update's own.
    holding_ = holder.LoadCarried(site_, carry_);
    KilledMerges(holder);
    std::size_t n = 0;
    for (const FileItem& gone : deleted_) {
      if (++n % 256 == 0) {
        Balance();
        if (gather_.Stopping())
          return false;
      }
      if (!IsMessageFileName(gone.Name()))
        continue;
      if (MessageFile* file = records.Find(gone.Location())) {
        holder.PrepareToDelete(*file);
        holding_ = true;
      }
    }
    for (const STDFileItem& item : changedFiles_) {
      if (++n % 256 == 0) {
        Balance();
        if (gather_.Stopping())
          return false;
      }
      if (MessageFile* file = records.Find(SiteFile(item))) {
        // Reached by a cut update whose journal holds its records: what its store holds now
        // was made after that (the cut merge, or the load that found it changed), a later
        // copy of the journal's state; this update, of a newer version, merges over the
        // journal's records as a merge again would.
        if (holder.ReachedBeforeCut(NameText(item.Name())))
          holder.AddAfresh(*file);
        else
          holder.Add(*file);
        holding_ = true;
      }
    }
    for (MessageFile* file : again_) {
      if (++n % 256 == 0) {
        Balance();
        if (gather_.Stopping())
          return false;
      }
      holder.AddAfresh(*file);
    }
    holder.LeaveMerged(savedMerges_, living_);
    std::vector<std::string>().swap(savedMerges_);
    std::unordered_set<unsigned long long>().swap(living_);
    return true;
  }

  bool Remove(const MessageFileIndex& records, NotationHolder& holder) {
    if (!deleted_.empty())
      Log::MakeEntry(
          site_, Counted("Gather::SyncSiteByFile deleting files - count: ", deleted_.size()).Ref());
    far = 0;
    const auto notReachedFrom = [&](std::size_t from) {
      for (std::size_t i = from; i < deleted_.size(); ++i)
        if (IsMessageFileName(deleted_[i].Name()))
          if (MessageFile* file = records.Find(deleted_[i].Location()))
            notReached_.push_back(file);
      notReached_.insert(notReached_.end(), again_.begin(), again_.end());
      ChangedFrom(0);
      return false;
    };
    for (const FileItem& gone : deleted_) {
      if (gather_.Stopping())
        return notReachedFrom(far);
      ++far;
      MessageFile* file = IsMessageFileName(gone.Name()) ? records.Find(gone.Location()) : nullptr;
      if (file != nullptr) {
        if (!Reached(holder, *file))
          return notReachedFrom(far - 1);
        EMsg::GatherSiteFile(site_.Name(), U8("Gather removing deleted file of "), gone.Name());
        IdleInterruptor idle;
        gather_.adviceList.Problematic(*file, false);
        CloseOpenHandle(*file);
        changed_ = true;
      }
      // An unlisted message file the site has no record of is only removed: nothing of a
      // file that is gone is put into the index.
      RemoveUnlisted(gone.Location());
      changed_ = true;
      if (!WithRoom(nullptr, [&] { DealtWith(); }))
        return notReachedFrom(far);
    }
    return true;
  }

  bool Merge(const MessageFileIndex& records, NotationHolder& holder) {
    if (!again_.empty())
      Log::MakeEntry(site_,
                     Counted(holder.MergedBeforeStop()
                                 ? "Gather::SyncSiteByFile merging again files a stopped update "
                                   "merged - count: "
                             : holder.MergedBeforeNoRoom()
                                 ? "Gather::SyncSiteByFile merging again files an update ended "
                                   "for want of room merged - count: "
                                 : "Gather::SyncSiteByFile merging again files a killed update "
                                   "merged - count: ",
                             again_.size())
                         .Ref());
    far = 0;
    for (MessageFile* file : again_) {
      if (gather_.Stopping() || !Reached(holder, *file)) {
        notReached_.insert(notReached_.end(), again_.begin() + static_cast<std::ptrdiff_t>(far),
                           again_.end());
        ChangedFrom(0);
        return false;
      }
      ++far;
      changed_ = true;
      {
        IdleInterruptor idle;
        file->SetUnprocessed(true);
        CloseOpenHandle(*file);
      }
      if (!WithRoom(file, [&] {
            MergeReplaced(holder, *file);
            DealtWith();
          })) {
        notReached_.insert(notReached_.end(), again_.begin() + static_cast<std::ptrdiff_t>(far),
                           again_.end());
        ChangedFrom(0);
        return false;
      }
    }
    again_.clear();
    if (!changedFiles_.empty())
      Log::MakeEntry(
          site_,
          Counted("Gather::SyncSiteByFile merging files - count: ", changedFiles_.size()).Ref());
    far = 0;
    for (const STDFileItem& item : changedFiles_) {
      if (gather_.Stopping()) {
        ChangedFrom(far);
        return false;
      }
      ++far;
      const FileLocation siteFile = SiteFile(item);
      MessageFile* file = records.Find(siteFile);
      if (file != nullptr) {
        if (!Reached(holder, *file)) {
          ChangedFrom(far - 1);
          return false;
        }
        changed_ = true;
        IdleInterruptor idle;
        file->SetUnprocessed(true);
        CloseOpenHandle(*file);
      }
      // The staged file is whole and verified; the rename puts it in place at once. A site
      // file that may not be replaced is merged as it is, so that its notations stay with it.
      if (!MovedIntoSiteFolder(StoragePath::StageLocation(gather_.gatherFolder, item.Name()),
                               siteFile))
        NoteRefused(siteFile);
      if (!WithRoom(file, [&] {
            if (file != nullptr)
              MergeReplaced(holder, *file);
            DealtWith();
          })) {
        ChangedFrom(far);
        return false;
      }
    }
    changedFiles_.clear();
    return true;
  }

  bool AddNew(NotationHolder& holder) {
    if (!newFiles_.empty())
      Log::MakeEntry(
          site_, Counted("Gather::SyncSiteByFile adding files - count: ", newFiles_.size()).Ref());
    far = 0;
    for (const STDFileItem& item : newFiles_) {
      // Each new file moved in is recorded and read whole; the rest wait staged.
      if (gather_.Stopping())
        return false;
      ++far;
      const FileLocation siteFile = SiteFile(item);
      if (!MovedIntoSiteFolder(StoragePath::StageLocation(gather_.gatherFolder, item.Name()),
                               siteFile)) {
        NoteRefused(siteFile);
        continue;
      }
      if (!Exists(siteFile) || !IsMessageFileName(item.Name()))
        continue;
      MessageFile* file = site_.AddMessageFile(siteFile);
      if (file == nullptr)
        continue;
      changed_ = true;
      added_.insert(file);
      IdleInterruptor idle;
      file->SetUnprocessed(true);
      EMsg::GatherSiteFile(site_.Name(), U8("Gather adding new file "), item.Name());
      file->SetFileMissing(false);
      if (!WithRoom(file, [&] {
            if (far % 16 == 0)
              NotationFile::FlushBufferedWrite();
            MergeMessageFile(holder, gather_.adviceList, *file,
                             U8("Gather::SyncSiteByFile error merging data2 problematic "));
            DealtWith();
          }))
        return false;
    }
    newFiles_.clear();
    return true;
  }

  // The last file's batched notations written before the end: false when the disk is full.
  bool Flushed() {
    return WithRoom(nullptr, [] { NotationFile::FlushBufferedWrite(); });
  }

  // After Flushed(): nothing is batched.
  void Finish(NotationHolder& holder) {
    // A list of the items gone that cannot be written (a full disk) would leave the next
    // report without their lines: the next report is a full one, which names what is left.
    if (!holder.TransferRemaining(StoragePath::GetSiteDeletedStoreLocation(site_.Name()),
                                  &NotifyRemaining)) {
      OptionsManager::The().SetFullReportNeeded(true);
      Log::MakeEntry(site_, U8("Gather::SyncSiteByFile: the list of the items gone could not be "
                               "written; the next report is a full one"));
    }
    // Every carried notation is passed on or reported now. The journal stays until the site
    // is saved (Gather::SiteSaved): a kill before that save leaves this merge unrecorded. A
    // journal that cannot be cut down to the ids taken over (a full disk, which may have failed
    // the stage's last saves too) stays whole, as a kill in the merge finds it: the next gather
    // merges again the files it names.
    gather_.journalKept = holder.Journalled();
    if (gather_.journalKept) {
      std::vector<std::string> added;
      added.reserve(added_.size());
      for (const MessageFile* file : added_)
        added.push_back(NameText(file->Location().Name()));
      holder.KeepJournalUntilSaved(carry_, added);
    } else
      NotationHolder::RemoveCarry(carry_);
    // The site changed: its deleted items, its new files' properties and analyses wait for
    // the next report.
    base::MarkReportPending();
    Balance();
    NotationFile::SetBufferedWrite(false);
  }

  // A stop between two files of the removals, the merge or the adding: the message files
  // not reached keep their old version and notations; the notations of the files dealt
  // with that nobody took over yet are carried to the next update, which passes them on
  // as this one would have. Nothing else is recorded; what is staged stays staged.
  // A file whose records could not be written out to be moved aside ends the stage the same
  // way, as a failed sync, to be tried again once there is room; so does a stop whose carry
  // could not be written: the journal keeps what it held for the next update.
  TransportStatus StopHere(NotationHolder& holder) {
    if (noRoom_ || !WithRoom(nullptr, [] { NotationFile::FlushBufferedWrite(); }))
      return NoRoomEnd(holder);
    holder.PutBack(notReached_);
    const bool carried = !holding_ || holder.Carry(carry_);
    base::MarkReportPending();
    NotationFile::SetBufferedWrite(false);
    if (!failed_.IsEmpty() || !carried) {
      currentNotifier = nullptr;
      return TransportStatus(TransportStatusCode::SiteSyncFileOperationFailed,
                             failed_.IsEmpty() ? carry_ : failed_);
    }
    return Cancelled();
  }

  bool Holding() const { return holding_; }
  const FileLocation& Carry() const { return carry_; }

  // The index of the entry of the pass being processed, for the failure's log line.
  std::size_t far = 0;
  // The first site file the system would not let be replaced: the update's result names it.
  FileLocation refused;

 private:
  FileLocation SiteFile(const STDFileItem& item) const {
    return StoragePath::LocalSiteFile(site_.SiteFolder(), item.Name());
  }
  void NoteRefused(const FileLocation& file) {
    if (refused.IsEmpty())
      refused = file;
  }
  // One file's merge or adding with the batched writes it flushes; false when a notation
  // write found the disk full. The notations lost are the file in hand's and the batch's, which
  // NoRoomEnd notes: the error names one of those two files, since a flush that fails keeps its
  // records and their file in the batch, and a write of the file in hand that flushed another
  // file's batch is raised as the file in hand's.
  template <typename Work>
  bool WithRoom(MessageFile* current, Work&& work) {
    MessageFile* named = current;
    try {
      work();
      return true;
    } catch (const MessageFileError& error) {
      if (!error.DiskFull())
        throw;
      named = &error.File();
    } catch (const FileIOError& error) {
      if (!IsDiskFull(error))
        throw;
    }
    noRoom_ = true;
    noRoomFile_ = named != nullptr ? named->Location() : site_.SiteFolder();
    NoteLost(current);
    return false;
  }
  void NoteLost(MessageFile* file) {
    if (file != nullptr && std::find(lost_.begin(), lost_.end(), file) == lost_.end())
      lost_.push_back(file);
  }
  // A notation write that found the disk full in the merge or the adding ends the stage as a
  // kill there would leave it, for the retry once there is room: the journal stays the
  // carry's index, so that the retry merges again, over the records it names, every held file
  // this update put in place. Of the files whose notations were lost, a new one goes back to
  // the stage and out of the site's records, to be added again; a replaced one keeps its new
  // version with no notations and its messages out of the index until that merge. Nothing is
  // carried, since that write wants room too, and nothing is reported gone.
  TransportStatus NoRoomEnd(NotationHolder& holder) {
    // The batch's file: records a flush could not write stay in the batch.
    NotationFileBuffer& batch = NotationFile::Batch();
    if (batch.File() != nullptr)
      NoteLost(&batch.File()->OfFile());
    for (MessageFile* file : lost_) {
      if (added_.count(file) != 0) {
        TakeOutAdded(*file);
      } else {
        gather_.adviceList.Problematic(*file, false);
        CloseOpenHandle(*file);
        file->DeleteNotationFile(true);
      }
    }
    EndBatchedWrites();
    holder.PutBack(notReached_);
    holder.MarkNoRoom(carry_);
    base::MarkReportPending();
    currentNotifier = nullptr;
    AutoUString<UTF8> line = MakeUString(
        U8("Gather::SyncSiteByFile: a notation file could not be written for want of room; "
           "the synchronization is tried again: "));
    line.append(noRoomFile_.Name().NameURef());
    Log::MakeEntry(site_, line.Ref());
    return TransportStatus(TransportStatusCode::SiteSyncFileOperationFailed, noRoomFile_);
  }
  // A new file added by this update, as if the adding had not reached it: its file back in
  // the stage (a rename, which wants no room), its record and notations gone.
  void TakeOutAdded(MessageFile& file) {
    const FileLocation siteFile = file.Location();
    gather_.adviceList.Problematic(file, false);
    CloseOpenHandle(file);
    file.DeleteNotationFile(true);
    site_.DeleteMessageFile(&file);
    added_.erase(&file);
    const FileLocation staged = StoragePath::StageLocation(gather_.gatherFolder, siteFile.Name());
    try {
      ForceMoveFileWithRetry(siteFile, staged, ClientFileRetryLog::The());
    } catch (...) {
      // Not staged: the retry fetches it again.
      RemoveUnlisted(siteFile);
    }
  }
  // A replaced file's new version, in place, read into the index over the holder.
  void MergeReplaced(NotationHolder& holder, MessageFile& file) {
    EMsg::GatherSiteFile(site_.Name(), U8("Gather merging changes from file"),
                         file.Location().Name());
    gather_.adviceList.Problematic(file, false);
    file.SetFileMissing(false);
    file.SetSideLined(false);
    file.ResetEvaluationPeriod();
    if (far % 16 == 0)
      NotationFile::FlushBufferedWrite();
    MergeMessageFile(holder, gather_.adviceList, file,
                     U8("Gather::SyncSiteByFile error merging data problematic "));
    // Its set-aside notations go now, not one file after another at a stop or the end.
    holder.Merged(file);
    if (gather_.saveSite)
      mergedSinceSave_.push_back(&file);
  }
  // One more file removed, merged or added: every so many the site is saved as it stands, so
  // that the save after a stop writes only the files since, whatever their number before. A
  // kill after such a save finds what the journal needs: each file it names is merged again
  // over its records, saved or not.
  void DealtWith() {
    if (!gather_.saveSite || ++sinceSave_ < gather_.filesBetweenSaves)
      return;
    sinceSave_ = 0;
    NotationFile::FlushBufferedWrite();
    gather_.saveSite(site_);
    // The merges the save recorded (a failed save leaves its files unsaved), for a restart
    // after a cut to leave as they are.
    std::vector<std::string> saved;
    for (const MessageFile* file : mergedSinceSave_)
      if (!file->Unsaved())
        saved.push_back(NameText(file->Location().Name()));
    mergedSinceSave_.clear();
    if (holder_ != nullptr)
      holder_->MergesSaved(carry_, saved);
  }
  // The holder reaches the file; false, the failure noted, when its records could not be
  // written out.
  bool Reached(NotationHolder& holder, MessageFile& file) {
    try {
      holder.Reach(file);
      return true;
    } catch (const HeldNotationsNotWritten&) {
      failed_ = file.GetNotationFileLocation();
      AutoUString<UTF8> line =
          MakeUString(U8("Gather::SyncSiteByFile: the notations of a replaced file could not be "
                         "written; the synchronization is tried again: "));
      line.append(file.Location().Name().NameURef());
      Log::MakeEntry(site_, line.Ref());
      return false;
    }
  }
  // The message files that the journal of a killed update names and that this update would
  // not merge otherwise: put in place and merged before the kill, with nothing of the merge
  // saved, they are merged again over the journal's records. One whose merge a save of the
  // cut update recorded (the list beside the journal names it, and the load found it as its
  // row holds it) stays as it is, the ids it holds living on there: merged again, each would
  // cost as much as it did. A save made after a load that found a file changed records no
  // merge of it, which is why the list and not the row tells. After a full disk every one is
  // merged again, since a file whose notations it lost may have been saved without them.
  void KilledMerges(const NotationHolder& holder) {
    if (holder.MergedBeforeKill().empty())
      return;
    const std::unordered_set<std::string> named(holder.MergedBeforeKill().begin(),
                                                holder.MergedBeforeKill().end());
    std::unordered_set<std::string> merged;
    for (const STDFileItem& item : changedFiles_)
      merged.insert(NameText(item.Name()));
    for (MessageFile* file = site_.FirstMessageFile(); file != nullptr; file = file->Next()) {
      const FileName name = file->Location().Name();
      const std::string text = NameText(name);
      if (named.count(text) == 0 || merged.count(text) != 0 ||
          Gather::STDFileListFindFileNameInList(list_, name) == nullptr ||
          !Exists(file->Location()))
        continue;
      const std::uint32_t entries = gather_.adviceList.FileCount(*file);
      if (!holder.MergedBeforeNoRoom() && holder.ReachedBeforeCut(text) &&
          holder.MergeSaved(text) && !file->FoundChangedAtLoad() && entries != 0) {
        const std::uint32_t first = gather_.adviceList.FirstEntryOf(*file);
        for (std::uint32_t i = first; i < first + entries; ++i)
          living_.insert(gather_.adviceList[i].ContentId());
        savedMerges_.push_back(text);
        continue;
      }
      again_.push_back(file);
    }
  }
  static std::string NameText(const FileName& name) {
    const UStringRef<UTF8> text = name.NameURef();
    return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
  }
  // The held files of the changed files from the `from`th on are not reached.
  void ChangedFrom(std::size_t from) {
    for (std::size_t i = from; i < changedFiles_.size(); ++i)
      if (MessageFile* file = records_->Find(SiteFile(changedFiles_[i].get())))
        notReached_.push_back(file);
  }

  Gather& gather_;
  const STDFileList& list_;
  Site& site_;
  bool& changed_;
  const std::vector<FileItem>& deleted_;
  ListedItems& newFiles_;
  ListedItems& changedFiles_;
  const FileLocation carry_;
  const MessageFileIndex* records_ = nullptr;
  NotationHolder* holder_ = nullptr;
  // The files merged since the last of the stage's saves.
  std::vector<const MessageFile*> mergedSinceSave_;
  bool holding_ = false;
  std::vector<MessageFile*> notReached_;
  std::vector<MessageFile*> again_;
  // The journal's files whose merges were saved, and the ids they hold, until the hold's end.
  std::vector<std::string> savedMerges_;
  std::unordered_set<unsigned long long> living_;
  std::size_t sinceSave_ = 0;
  // The notation file whose records could not be written out.
  FileLocation failed_;
  // The new files this update recorded, and the files a full disk left without their
  // notations.
  std::unordered_set<MessageFile*> added_;
  std::vector<MessageFile*> lost_;
  // A notation write found the disk full: the stage ends by NoRoomEnd.
  bool noRoom_ = false;
  FileLocation noRoomFile_;
};

}  // namespace

std::uint64_t Gather::SyncSiteByFileCost(const STDFileList& list, const STDFileList& old,
                                         bool oldPresent, ListedItems& newFiles,
                                         ListedItems& changedFiles,
                                         AuthenticationHandler& authentication) {
  const HeldFiles held = !oldPresent     ? HeldFiles()
                         : &list == &old ? HeldFiles::Same(old)
                                         : HeldFiles(old, allowedHashes);
  return SyncSiteByFileCost(list, held, newFiles, changedFiles, authentication);
}

std::uint64_t Gather::SyncSiteByFileCost(const STDFileList& list, const HeldFiles& old,
                                         ListedItems& newFiles, ListedItems& changedFiles,
                                         AuthenticationHandler& authentication) {
  newFiles.clear();
  changedFiles.clear();
  const SiteType& kind = site.GetSiteType();
  const MessageFileIndex records(site);
  std::uint64_t sum = 0;
  std::uint32_t count = 0;
  std::size_t seen = 0;
  // Listed files the folder holds at the new version already, which the held list does not
  // name so (or there is none): what an update stopped or killed in its merge had moved in.
  std::size_t asItIs = 0;
  for (STDFileLoop loop(list); loop.Unfinished(); ++loop) {
    if (++seen % 16 == 0) {
      Balance();
      // The lists are left part way: SyncSite asks the stop test before it uses them.
      if (Stopping())
        return UINT64_MAX;
    }
    const STDFileItem& item = loop.Item();
    if (kind.isActionSite && site.OmittedFiles().IsOmittedFile(item.Name()))
      continue;
    const FileLocation siteFile = StoragePath::LocalSiteFile(site.SiteFolder(), item.Name());
    if (StoragePath::IsReservedFileLocation(siteFile))
      continue;
    const FileLocation staged = StoragePath::StageLocation(gatherFolder, item.Name());

    bool added = false;
    if (!Exists(siteFile)) {
      OpenMetadata(item, authentication);
      // A listed file that the site held and that is gone from the folder is fetched again.
      if (old.Names(item.Name()))
        LogListedFile(
            site, "Gather: listed file missing from the site folder, fetching it again: ", item);
      newFiles.push_back(item);
      added = true;
    } else {
      FileItem file(siteFile);
      if (!file.IsFile())
        continue;
      // The site's records are saved after the files are moved in: a message file moved in
      // by an update that was stopped before the save is in the folder but not recorded.
      // It is added as a new file: taken from the folder when it is whole, else fetched.
      if (IsMessageFileName(item.Name()) && records.Find(siteFile) == nullptr) {
        OpenMetadata(item, authentication);
        if (SizeOf(file) == ExpectedLocalSize(item) &&
            PostTransformFileValid(item, file, allowedHashes)) {
          LogListedFile(site,
                        "Gather: listed file in the site folder not recorded, adding it: ", item);
          StageAsItIs(siteFile, staged);
          FileItem(staged).SetModificationTimeWithRetry(item.modified);
        } else {
          LogListedFile(site,
                        "Gather: listed file in the site folder not recorded and not whole, "
                        "fetching it again: ",
                        item);
        }
        newFiles.push_back(item);
        added = true;
        if (!Exists(staged)) {
          sum += item.size;
          ++count;
        }
        continue;
      }
      if (kind.isMailboxSite && SameRoundedTime(item.modified, file.ModificationTime()))
        continue;
      OpenMetadata(item, authentication);
      if (SizeOf(file) == ExpectedLocalSize(item)) {
        if (old.Present()) {
          if (old.IsSameAs(list)) {
            if (SameRoundedTime(item.modified, file.ModificationTime()))
              continue;
          } else if (const HeldFile* held = old.Find(item.Name())) {
            const HeldFile::Local before = held->Open(authentication, allowedHashes);
            const OpenSSLHashValue* a =
                AllowableHashAlgorithms::ChooseBestHash(allowedHashes, ExpectedLocalHashes(item));
            const OpenSSLHashValue* b = before.digest;
            if (before.size == ExpectedLocalSize(item) &&
                SameRoundedTime(before.modified, file.ModificationTime()) && a != nullptr &&
                b != nullptr && *a == *b) {
              if (!SameRoundedTime(item.modified, before.modified)) {
                try {
                  file.SetModificationTimeWithRetry(item.modified);
                } catch (...) {
                  // The file is current; a time that cannot be set is compared again next time.
                }
              }
              continue;
            }
          }
        }
        if (PostTransformFileValid(item, file, allowedHashes)) {
          StageAsItIs(siteFile, staged);
          FileItem(staged).SetModificationTimeWithRetry(item.modified);
          ++asItIs;
          continue;
        }
      }
      changedFiles.push_back(item);
      added = true;
    }
    if (added && !Exists(staged)) {
      sum += item.size;
      ++count;
    }
  }
  if (asItIs != 0)
    Log::MakeEntry(site, Counted("Gather: resuming an update that ended in its merge; files "
                                 "already at the new version in the site folder, taken as they "
                                 "are - count: ",
                                 asItIs)
                             .Ref());
  if (count >= list.Count())
    return UINT64_MAX;
  return SyncCost(count, sum);
}

bool Gather::HasUnrecordedMessageFiles(const STDFileList& list) const {
  const SiteType& kind = site.GetSiteType();
  const MessageFileIndex records(site);
  std::size_t seen = 0;
  for (STDFileLoop loop(list); loop.Unfinished(); ++loop) {
    if (++seen % 16 == 0)
      Balance();
    const STDFileItem& item = loop.Item();
    if (!IsMessageFileName(item.Name()))
      continue;
    if (kind.isActionSite && site.OmittedFiles().IsOmittedFile(item.Name()))
      continue;
    const FileLocation siteFile = StoragePath::LocalSiteFile(site.SiteFolder(), item.Name());
    if (StoragePath::IsReservedFileLocation(siteFile) || !Exists(siteFile))
      continue;
    if (records.Find(siteFile) == nullptr) {
      LogListedFile(site, "Gather: listed file in the site folder not recorded: ", item);
      return true;
    }
  }
  return false;
}

TransportStatus Gather::GetSiteFile(const STDFileItem& item, const FileLocation& staged,
                                    std::uint64_t& bytes, const UStringRef<UTF8>& applicationName,
                                    AuthenticationHandler& authentication, bool archiveHeaders,
                                    AutoUString<UTF8>& usedUrl) {
  ForceNonexistenceWithRetry(staged, ClientFileRetryLog::The());
  URL url = item.url;
  if (!relayLocalAddress.Path().IsEmpty()) {
    if (archiveHeaders && item.haurlname.Ref().SizeInUnits() != 0)
      url = OnLocalAddress(relayLocalAddress.Text(), item.haurlname.Ref());
    else
      url = OnLocalAddress(relayLocalAddress.Text(), NameComponentOfURL(item.url.Text()));
  }
  usedUrl = AutoUString<UTF8>();
  usedUrl.append(url.Text());
  // Nothing larger than the list says is written.
  TransportStatus status =
      FetchToGatherFile(url, staged, item.size, bytes, applicationName, authentication);
  if (!status.GetSuccess())
    return status;
  if (Exists(staged)) {
    FileItem file(staged);
    if (SizeOf(file) == item.size && FileValid(item, file, allowedHashes))
      return AgentTransformSiteFile(staged, item, allowedHashes);
  }
  return TransportStatus(TransportStatusCode::ContentChecksumError);
}

TransportStatus Gather::GetFilesNotInStaging(const STDFileList&, const ListedItems& items,
                                             std::uint64_t& bytes,
                                             const UStringRef<UTF8>& applicationName,
                                             AuthenticationHandler& authentication,
                                             bool archiveHeaders) {
  std::size_t n = 0;
  for (const STDFileItem& item : items) {
    if (n++ % 16 == 0)
      Balance();
    if (Stopping())
      return TransportStatus::UserCanceled();
    const FileLocation staged = StoragePath::StageLocation(gatherFolder, item.Name());
    if (Exists(staged))
      continue;
    EMsg::DebugMessage(U8("GetFilesNotInStaging: Attempt to download:"), item.Name());
    AutoUString<UTF8> used;
    const TransportStatus status =
        GetSiteFile(item, staged, bytes, applicationName, authentication, archiveHeaders, used);
    if (!status.GetSuccess() || !Exists(staged)) {
      ForceNonexistenceWithRetry(staged, ClientFileRetryLog::The());
      if (!status.GetUserCanceled())
        LogMessage::UnsuccessfullDownload(site, URLPath(used.Ref()), IsSecureURL(URL(used.Ref())),
                                          staged);
      if (status.GetSuccess())
        return TransportStatus(TransportStatusCode::ContentChecksumError);
      return status;
    }
    FileItem(staged).SetModificationTimeWithRetry(item.modified);
    LogMessage::SuccessfullDownload(site, URLPath(used.Ref()), IsSecureURL(URL(used.Ref())),
                                    staged);
  }
  return TransportStatus::Success();
}

bool Gather::AlreadyStaged(const FileItem& staged, const STDFileList& list,
                           AuthenticationHandler& authentication) const {
  const STDFileItem* item = STDFileListFindFileLocationOnStage(list, staged.Location());
  if (item == nullptr)
    return false;
  OpenMetadata(*item, authentication);
  return SizeOf(staged) == ExpectedLocalSize(*item) &&
         PostTransformFileValid(*item, staged, allowedHashes);
}

void Gather::CleanupSite(const STDFileList& list, AuthenticationHandler& authentication) {
  for (FileLoop loop(gatherFolder, U8(""), false); loop.Unfinished(); ++loop) {
    // What is left is checked by the next gather's cleanup; SyncSite asks the stop test next.
    if (Stopping())
      return;
    if (!loop->IsFile())
      continue;
    const FileItem staged = *loop;
    try {
      if (!AlreadyStaged(staged, list, authentication))
        ForceNonexistenceWithRetry(staged.Location(), ClientFileRetryLog::The());
    } catch (...) {
      if (STDFileListFindFileNameInList(list, staged.Name()) != nullptr)
        throw;
    }
  }
}

void Gather::SiteSaved() {
  if (!journalKept)
    return;
  journalKept = false;
  // The records of every file the merge reached: a stop ends their removal, the next start
  // ends it.
  NotationHolder::RemoveCarry(
      StoragePath::SiteCarriedNotationsLocation(StoragePath::SiteDataLocation(site.SiteFolder())),
      [this] { return Stopping(); });
}

TransportStatus Gather::SyncSiteByFile(const STDFileList& list, bool& changed,
                                       const Checker& checker,
                                       const UStringRef<UTF8>& applicationName,
                                       const DeletionNotifier& notifier,
                                       AuthenticationHandler& authentication, bool archiveHeaders,
                                       ListedItems& newFiles, ListedItems& changedFiles) {
  std::uint64_t bytes = 0;
  TransportStatus status =
      GetFilesNotInStaging(list, newFiles, bytes, applicationName, authentication, archiveHeaders);
  if (!status.GetSuccess())
    return status;
  status = GetFilesNotInStaging(list, changedFiles, bytes, applicationName, authentication,
                                archiveHeaders);
  if (!status.GetSuccess())
    return status;

  std::vector<FileItem> deleted;
  if (!UnlistedFiles(*this, list, deleted))
    return TransportStatus::UserCanceled();

  // The last point at which nothing of the site has changed.
  if (Stopping())
    return TransportStatus::UserCanceled();
  ProcessingActionSetter processingAction;
  if (checker) {
    status = checker(list, site, processingAction.on);
    if (!status.GetSuccess())
      return status;
  }

  ByFileStage stage(*this, list, changed, deleted, newFiles, changedFiles);
  currentNotifier = &notifier;
  try {
    // Taken after the checker; no record of the site goes before the holder does.
    const MessageFileIndex records(site);
    if (!stage.MakeStores(records))
      return Cancelled();
    // Each file's notation file stays in place until the removals or the merge reach it, so
    // that a stop before then has nothing to put back: a rename each would hold the stop of a
    // re-gather of many files past its bound.
    NotationHolder holder(Holding::untilReached);
    if (!stage.Hold(records, holder))
      return Cancelled();
    Balance();
    // What a kill from here on leaves of the held notations; without it nothing changes.
    if (stage.Holding() && !holder.Journal(stage.Carry())) {
      currentNotifier = nullptr;
      return TransportStatus(TransportStatusCode::SiteSyncFileOperationFailed, stage.Carry());
    }
    holder.Commit();
    NotationFile::SetBufferedWrite(true);
    if (!stage.Remove(records, holder) || !stage.Merge(records, holder) || !stage.AddNew(holder) ||
        !stage.Flushed())
      return stage.StopHere(holder);
    stage.Finish(holder);
  } catch (const FileIOError&) {
    return StageFailed(site, "FileIOError", stage.far, FileErrorMessage::GetErrorMessage());
  } catch (const DebuggableException& e) {
    return StageFailed(site, "DebuggableException", stage.far, e.uwhat());
  } catch (...) {
    return StageFailed(site, nullptr, stage.far, U8(""));
  }
  currentNotifier = nullptr;
  if (!stage.refused.IsEmpty())
    return TransportStatus(TransportStatusCode::SiteSyncFileOperationFailed, stage.refused);
  return TransportStatus::Success();
}

}  // namespace orv::gather
