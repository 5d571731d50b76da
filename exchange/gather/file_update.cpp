// The file-by-file update: its price, the fetching of what is not staged yet, the cleanup of
// the staging area, and the moves into the site folder with the message index kept in step.
#include <unistd.h>

#include <cstring>
#include <string>

#include "foundation/base/seams/report_pending.h"
#include "runtime/control/client_cpu_budget.h"
#include "runtime/control/client_log.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/evaluation_pacing.h"
#include "runtime/control/log_messages.h"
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

// Reads a new or changed message file into the index over the update's holder. A failure
// is logged with the file's name after the text, leaves the file's messages out of the
// index and is raised again.
void MergeMessageFile(NotationHolder& holder, AdviceList& index, MessageFile& file,
                      const UStringRef<UTF8>& failureText) {
  try {
    MergeAdvisoryReceiver merge(holder, index, file);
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

// The end of a file-by-file stage that an exception stopped: "far" is the index of the
// entry of the pass being processed.
TransportStatus StageFailed(const Site& site, const char* kind, std::size_t far,
                            const UStringRef<UTF8>& detail) {
  NotationFile::SetBufferedWrite(false);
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
  {
    // The local notation files of the site's message files live beside them in the site
    // folder and are no list's entries: they hold notations not yet saved.
    const MessageFileIndex records(site);
    std::size_t n = 0;
    for (FileLoop loop(site.SiteFolder(), U8(""), false); loop.Unfinished(); ++loop) {
      if (++n % 16 == 0) {
        Balance();
        if (Stopping())
          return TransportStatus::UserCanceled();
      }
      if (!loop->IsFile() || StoragePath::IsReservedFileLocation(loop->Location()))
        continue;
      if (STDFileListFindFileNameInList(list, loop->Name()) == nullptr &&
          !records.IsNotationFile(loop->Location()))
        deleted.push_back(*loop);
    }
  }

  // The last point at which nothing of the site has changed.
  if (Stopping())
    return TransportStatus::UserCanceled();
  ProcessingActionSetter processingAction;
  if (checker) {
    status = checker(list, site, processingAction.on);
    if (!status.GetSuccess())
      return status;
  }

  std::size_t far = 0;
  // The first site file the system would not let be replaced: the update's result names it.
  FileLocation refused;
  auto noteRefused = [&refused](const FileLocation& file) {
    if (refused.IsEmpty())
      refused = file;
  };
  currentNotifier = &notifier;
  try {
    // Taken after the checker; no record of the site goes before the holder does.
    const MessageFileIndex records(site);
    // A file replaced that has no notation store yet (a side-lined one) gets it here, one
    // after another: made as the holder takes the file, each store would lie among the
    // holder's records, which go when the update ends, and keep their memory from going
    // back to the system. A store that cannot be made fails the same way in the holder.
    std::size_t made = 0;
    for (const STDFileItem& item : changedFiles) {
      if (++made % 256 == 0) {
        Balance();
        if (Stopping())
          return Cancelled();
      }
      const FileLocation siteFile = StoragePath::LocalSiteFile(site.SiteFolder(), item.Name());
      if (MessageFile* file = records.Find(siteFile)) {
        try {
          file->GetNotationFile();
        } catch (...) {
          // The holder logs it when it takes the file.
        }
      }
    }
    // Each file's notation file stays in place until the removals or the merge reach it, so
    // that a stop before then has nothing to put back: a rename each would hold the stop of a
    // re-gather of many files past its bound.
    NotationHolder holder(Holding::untilReached);
    const FileLocation carry =
        StoragePath::SiteCarriedNotationsLocation(StoragePath::SiteDataLocation(site.SiteFolder()));
    // Whether the holder keeps notations that the new files may take over: first those an
    // update stopped during its merge carried here, which lose to this update's own.
    bool holding = holder.LoadCarried(site, carry);
    // A stop while the files are held: nothing of them moved yet, and the holder, not
    // committed, leaves the carry as it was.
    std::size_t n = 0;
    for (const FileItem& gone : deleted) {
      if (++n % 256 == 0) {
        Balance();
        if (Stopping())
          return Cancelled();
      }
      if (!IsMessageFileName(gone.Name()))
        continue;
      if (MessageFile* file = records.Find(gone.Location())) {
        holder.PrepareToDelete(*file);
        holding = true;
      }
    }
    for (const STDFileItem& item : changedFiles) {
      if (++n % 256 == 0) {
        Balance();
        if (Stopping())
          return Cancelled();
      }
      const FileLocation siteFile = StoragePath::LocalSiteFile(site.SiteFolder(), item.Name());
      if (MessageFile* file = records.Find(siteFile)) {
        holder.Add(*file);
        holding = true;
      }
    }
    Balance();
    holder.Commit();
    NotationFile::SetBufferedWrite(true);

    // A stop between two files of the removals, the merge or the adding: the message files
    // not reached keep their old version and notations; the notations of the files dealt
    // with that nobody took over yet are carried to the next update, which passes them on
    // as this one would have. Nothing else is recorded; what is staged stays staged.
    const auto stopHere = [&](const std::vector<MessageFile*>& notReached) {
      NotationFile::FlushBufferedWrite();
      holder.PutBack(notReached);
      if (holding)
        holder.Carry(carry);
      base::MarkReportPending();
      NotationFile::SetBufferedWrite(false);
      return Cancelled();
    };
    // The held files of the changed files from the `from`th on.
    const auto changedFrom = [&](std::size_t from, std::vector<MessageFile*>& files) {
      for (std::size_t i = from; i < changedFiles.size(); ++i) {
        const FileLocation siteFile =
            StoragePath::LocalSiteFile(site.SiteFolder(), changedFiles[i].get().Name());
        if (MessageFile* file = records.Find(siteFile))
          files.push_back(file);
      }
    };

    if (!deleted.empty())
      Log::MakeEntry(
          site, Counted("Gather::SyncSiteByFile deleting files - count: ", deleted.size()).Ref());
    far = 0;
    for (const FileItem& gone : deleted) {
      if (Stopping()) {
        std::vector<MessageFile*> notReached;
        for (std::size_t i = far; i < deleted.size(); ++i)
          if (IsMessageFileName(deleted[i].Name()))
            if (MessageFile* file = records.Find(deleted[i].Location()))
              notReached.push_back(file);
        changedFrom(0, notReached);
        return stopHere(notReached);
      }
      ++far;
      MessageFile* file = IsMessageFileName(gone.Name()) ? records.Find(gone.Location()) : nullptr;
      if (file != nullptr) {
        holder.Reach(*file);
        EMsg::GatherSiteFile(site.Name(), U8("Gather removing deleted file of "), gone.Name());
        IdleInterruptor idle;
        adviceList.Problematic(*file, false);
        CloseOpenHandle(*file);
        changed = true;
      }
      // An unlisted message file the site has no record of is only removed: nothing of a
      // file that is gone is put into the index.
      RemoveUnlisted(gone.Location());
      changed = true;
    }

    if (!changedFiles.empty())
      Log::MakeEntry(
          site,
          Counted("Gather::SyncSiteByFile merging files - count: ", changedFiles.size()).Ref());
    far = 0;
    for (const STDFileItem& item : changedFiles) {
      if (Stopping()) {
        std::vector<MessageFile*> notReached;
        changedFrom(far, notReached);
        return stopHere(notReached);
      }
      ++far;
      const FileLocation siteFile = StoragePath::LocalSiteFile(site.SiteFolder(), item.Name());
      MessageFile* file = records.Find(siteFile);
      if (file != nullptr) {
        holder.Reach(*file);
        changed = true;
        IdleInterruptor idle;
        file->SetUnprocessed(true);
        CloseOpenHandle(*file);
      }
      // The staged file is whole and verified; the rename puts it in place at once. A site
      // file that may not be replaced is merged as it is, so that its notations stay with it.
      if (!MovedIntoSiteFolder(StoragePath::StageLocation(gatherFolder, item.Name()), siteFile))
        noteRefused(siteFile);
      if (file != nullptr) {
        EMsg::GatherSiteFile(site.Name(), U8("Gather merging changes from file"), item.Name());
        adviceList.Problematic(*file, false);
        file->SetFileMissing(false);
        file->SetSideLined(false);
        file->ResetEvaluationPeriod();
        if (far % 16 == 0)
          NotationFile::FlushBufferedWrite();
        MergeMessageFile(holder, adviceList, *file,
                         U8("Gather::SyncSiteByFile error merging data problematic "));
        // Its set-aside notations go now, not one file after another at a stop or the end.
        holder.Merged(*file);
      }
    }
    changedFiles.clear();

    if (!newFiles.empty())
      Log::MakeEntry(
          site, Counted("Gather::SyncSiteByFile adding files - count: ", newFiles.size()).Ref());
    far = 0;
    for (const STDFileItem& item : newFiles) {
      // Each new file moved in is recorded and read whole; the rest wait staged.
      if (Stopping())
        return stopHere({});
      ++far;
      const FileLocation siteFile = StoragePath::LocalSiteFile(site.SiteFolder(), item.Name());
      if (!MovedIntoSiteFolder(StoragePath::StageLocation(gatherFolder, item.Name()), siteFile)) {
        noteRefused(siteFile);
        continue;
      }
      if (!Exists(siteFile) || !IsMessageFileName(item.Name()))
        continue;
      MessageFile* file = site.AddMessageFile(siteFile);
      if (file == nullptr)
        continue;
      changed = true;
      IdleInterruptor idle;
      file->SetUnprocessed(true);
      EMsg::GatherSiteFile(site.Name(), U8("Gather adding new file "), item.Name());
      file->SetFileMissing(false);
      if (far % 16 == 0)
        NotationFile::FlushBufferedWrite();
      MergeMessageFile(holder, adviceList, *file,
                       U8("Gather::SyncSiteByFile error merging data2 problematic "));
    }
    newFiles.clear();

    NotationFile::FlushBufferedWrite();
    holder.TransferRemaining(StoragePath::GetSiteDeletedStoreLocation(site.Name()),
                             &NotifyRemaining);
    // Every carried notation is passed on or reported now.
    NotationHolder::RemoveCarry(carry);
    // The site changed: its deleted items, its new files' properties and analyses wait for
    // the next report.
    base::MarkReportPending();
    Balance();
    NotationFile::SetBufferedWrite(false);
  } catch (const FileIOError&) {
    return StageFailed(site, "FileIOError", far, FileErrorMessage::GetErrorMessage());
  } catch (const DebuggableException& e) {
    return StageFailed(site, "DebuggableException", far, e.uwhat());
  } catch (...) {
    return StageFailed(site, nullptr, far, U8(""));
  }
  currentNotifier = nullptr;
  if (!refused.IsEmpty())
    return TransportStatus(TransportStatusCode::SiteSyncFileOperationFailed, refused);
  return TransportStatus::Success();
}

}  // namespace orv::gather
