// Full and difference archive updates: download into the gather folder, unpack what the
// list names and what matches it, remove the archive.
#include <algorithm>
#include <string>
#include <vector>

#include "runtime/control/client_cpu_budget.h"
#include "runtime/control/client_log.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/log_messages.h"
#include "foundation/base/bytes/data_tee.h"
#include "foundation/base/errors/exception_pl.h"
#include "foundation/base_services/client_file_retry_log.h"
#include "foundation/base_services/file_writer.h"
#include "trust/crypto/hash_receiver.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_item.h"
#include "foundation/files/retry.h"
#include "foundation/files/storage_path.h"
#include "exchange/filelist/compressed_file.h"
#include "exchange/filelist/file_list_entry.h"
#include "exchange/gather/agent_transform.h"
#include "exchange/gather/gather.h"
#include "exchange/gather/internal/update_archive.h"
#include "exchange/gather/internal/update_streams.h"
#include "exchange/gather/internal/update_transfer.h"
#include "net/http/authentication_handler.h"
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

constexpr char kArchiveName[] = "__TempUpdateFilename";
// Room for an entry's head (kind, two counted texts, size) in the archive's bound.
constexpr std::uint64_t kEntryHeadRoom = 1 + 1 + 1 + 255 + 1 + 255 + 8;

// What an archive of the list may expand to: every file's bytes and its entry head, and
// for a difference archive as much again for its commands.
std::uint64_t ArchiveBound(const STDFileList& list, bool full) {
  std::uint64_t sum = kCompressedFileHeadLength + 2 + CompressedFileReader::lookAheadSize;
  for (const STDFileItem& item : list.Items())
    sum += item.size + kEntryHeadRoom;
  return full ? sum : 2 * sum;
}

AutoUString<UTF8> Utf8(const std::string& s) {
  AutoUString<UTF8> text;
  text.append(UStringRef<UTF8>(reinterpret_cast<const unsigned char*>(s.data()),
                               reinterpret_cast<const unsigned char*>(s.data()) + s.size()));
  return text;
}

class ArchiveUnpacker {
 public:
  ArchiveUnpacker(const Gather& gather, const STDFileList& list, const FileLocation* current,
                  AuthenticationHandler& authentication)
      : gather_(gather), list_(list), current_(current), authentication_(authentication) {}

  // Unpacks every entry; on any failure removes every file this archive wrote and raises.
  // False when the agent's stop ended it between two entries: every file written before
  // then is whole and verified, and stays staged for the next gather.
  bool Unpack(const FileLocation& archive) {
    FileReadingPath in(archive, false);
    CompressedFileReader reader(in);
    reader.SetUntrustedByteLimit(ArchiveBound(list_, current_ == nullptr));
    try {
      ArchiveEntryHead head;
      for (;;) {
        if (gather_.Stopping())
          return false;
        if (!ReadArchiveEntryHead(reader, current_ == nullptr, head)) {
          if (alreadyStaged_ != 0)
            Log::MakeEntry(gather_.site,
                           Utf8("Gather: resuming an update that ended before its end; files of "
                                "the archive staged already, taken as they are - count: " +
                                std::to_string(alreadyStaged_))
                               .Ref());
          if (alreadyNew_ != 0)
            Log::MakeEntry(gather_.site,
                           Utf8("Gather: resuming an update that ended in its merge; files "
                                "of the difference archive already at the new version, taken "
                                "as they are - count: " +
                                std::to_string(alreadyNew_))
                               .Ref());
          return true;
        }
        if (current_ == nullptr)
          ClientCpuBudget::The().Balance();
        Entry(reader, head);
        if (current_ == nullptr)
          ClientCpuBudget::The().Balance();
      }
    } catch (...) {
      for (const FileLocation& written : written_) {
        try {
          ForceNonexistenceWithRetry(written, ClientFileRetryLog::The());
          ForceNonexistenceWithRetry(DecodedSiblingOf(written), ClientFileRetryLog::The());
        } catch (...) {
          // Best-effort removal on the failure path; the failure is passed on.
        }
      }
      throw;
    }
  }

 private:
  const char* Kept() const {
    return current_ == nullptr ? "ExtractFiles: Successfully extracted"
                               : "ApplyDiffFile: Successfully extracted";
  }
  const char* Dropped() const {
    return current_ == nullptr ? "ExtractFiles: Failed to extract"
                               : "ApplyDiffFile: Failed to extract";
  }

  void Entry(DataReader& reader, const ArchiveEntryHead& head) {
    // Names from outside become exactly one component of the gather folder. Local 8-bit
    // names are taken byte for byte: the agent's local encoding here is UTF-8.
    const AutoUString<UTF8> raw = Utf8(head.name);
    UStringRef<UTF8> kept;
    try {
      kept = StoragePath::ConditionNameComponent(raw.Ref());
    } catch (const IllegalFileName&) {
      LogOutsideName("Site archive file name refused", raw.Ref());
      throw;
    }
    if (std::find(raw.begin(), raw.end(), uint8_t('/')) != raw.end() ||
        std::find(raw.begin(), raw.end(), uint8_t('\\')) != raw.end())
      LogOutsideName("Site archive file name kept inside the site folder", raw.Ref());
    const FileName name(kept);
    const FileLocation target = StoragePath::StageLocation(gather_.gatherFolder, name);
    const STDFileItem* item = gather_.STDFileListFindFileLocationOnStage(list_, target);
    Site& site = gather_.site;
    if (item == nullptr ||
        (site.GetSiteType().isActionSite && site.OmittedFiles().IsOmittedFile(name))) {
      // Nothing the list wants: the bytes are passed over, never written.
      CopyArchiveBytes(reader, head.size, DataReceiver::Ignore());
      return;
    }
    // A sealed record is opened before the entry is weighed: closed, its file would be taken
    // as plain, compared with its stored size and digest and staged as its stored bytes.
    if (!item->encryptedData.empty() && !authentication_.credentials.privateKey.IsEmpty())
      item->Decrypt(authentication_.credentials.privateKey.Get());
    // A whole file larger than its item is refused before a byte of it is written.
    if (!head.difference && head.size > item->size)
      throw FormatError();
    if (head.difference && AlreadyNew(name, *item)) {
      // Moved in by an update stopped in its merge: the difference is from the version the
      // site held, and the file is taken as it is, its bytes passed over.
      CopyArchiveBytes(reader, head.size, DataReceiver::Ignore());
      ++alreadyNew_;
      return;
    }
    if (Whole(target, *item)) {
      // Staged by an update that ended before its end, and checked as any staged file is (its
      // size, then its digest): written again, each would be flushed to the disk once more.
      CopyArchiveBytes(reader, head.size, DataReceiver::Ignore());
      ++alreadyStaged_;
      return;
    }

    const OpenSSLHashValue* best =
        AllowableHashAlgorithms::ChooseBestHash(gather_.allowedHashes, item->hashes);
    const EVP_MD* md = best != nullptr ? GetEVP_MD(best->GetAlgorithm()) : nullptr;
    OpenSSLHashReceiver digest;
    written_.push_back(target);
    // The staged name may be a second name of the site's own file (one taken as it is): opened
    // as it stands and emptied, the site's file would be emptied and written with it, and keep
    // the stored bytes once the decoded file is renamed over the staged name. A file of its own
    // is written instead.
    ForceNonexistenceWithRetry(target, ClientFileRetryLog::The());
    {
      FileWritingPath out(target, OpenNewFileOrAsNewFile);
      FileDataSink sink;
      DataTee<2> tee(sink(out, 0), md != nullptr ? digest(md) : DataReceiver::Ignore());
      LimitedReceiver limited(tee, item->size);
      limited.Start();
      if (head.difference) {
        const FileLocation currentFile = current_->Child(name.NameURef());
        if (Exists(currentFile)) {
          FileReadingPath currentPath(currentFile, false);
          FileReader currentReader(currentPath, 0);
          UnDiffFile(head.size, &currentReader, reader, limited);
        } else {
          UnDiffFile(head.size, nullptr, reader, limited);
        }
      } else {
        CopyArchiveBytes(reader, head.size, limited);
      }
      limited.ReceiveEnd();
    }
    bool keep = md != nullptr && digest.Value() == *best;
    // The stored form of a transformed file is undone here, as a fetched one is.
    if (keep && item->agentTransform.Type() != STDFileTransform::plain)
      keep = AgentTransformSiteFile(target, *item, gather_.allowedHashes).GetSuccess();
    if (keep) {
      FileItem(target).SetModificationTimeWithRetry(item->modified);
      EMsg::DebugMessage(TextOf(Kept()), name);
    } else {
      ForceNonexistenceWithRetry(target, ClientFileRetryLog::The());
      ForceNonexistenceWithRetry(DecodedSiblingOf(target), ClientFileRetryLog::The());
      EMsg::DebugMessage(TextOf(Dropped()), name);
    }
  }

  // Whether the site file the difference applies to is already at the listed version (its
  // size first, its digest only then).
  bool AlreadyNew(const FileName& name, const STDFileItem& item) const {
    return Whole(current_->Child(name.NameURef()), item);
  }
  // Whether the file is there at the listed version (its size first, its digest only then).
  bool Whole(const FileLocation& location, const STDFileItem& item) const {
    if (!Exists(location))
      return false;
    const FileItem file(location);
    return file.IsFile() &&
           static_cast<std::uint64_t>(file.Info().TargetStatus().st_size) ==
               ExpectedLocalSize(item) &&
           PostTransformFileValid(item, file, gather_.allowedHashes);
  }

  static UStringRef<UTF8> TextOf(const char* text) {
    const auto* begin = reinterpret_cast<const unsigned char*>(text);
    return UStringRef<UTF8>(begin, begin + std::char_traits<char>::length(text));
  }

  const Gather& gather_;
  const STDFileList& list_;
  const FileLocation* current_;  // null for a full archive
  AuthenticationHandler& authentication_;
  std::vector<FileLocation> written_;
  std::size_t alreadyNew_ = 0;
  std::size_t alreadyStaged_ = 0;
};

}  // namespace

bool Gather::ExtractFiles(const FileLocation& archive, const STDFileList& list,
                          AuthenticationHandler& authentication) const {
  return ArchiveUnpacker(*this, list, nullptr, authentication).Unpack(archive);
}

bool Gather::ApplyDiffFile(const FileLocation& archive, const FileLocation& currentFolder,
                           const STDFileList& list, AuthenticationHandler& authentication) const {
  return ArchiveUnpacker(*this, list, &currentFolder, authentication).Unpack(archive);
}

namespace {

TransportStatus SyncSiteArchive(Gather& gather, const STDFileList& list,
                                const UStringRef<UTF8>& applicationName, const URL& url,
                                AuthenticationHandler& authentication, bool full) {
  const FileLocation target = gather.gatherFolder.Child(U8(kArchiveName));
  const std::uint64_t bound = ArchiveBound(list, full);
  // The archive and what it unpacks to must fit on the disk before anything is fetched.
  std::uint64_t need = bound;
  for (const STDFileItem& item : list.Items())
    need += ExpectedLocalSize(item);
  if (CalculateFreeSpace(gather.gatherFolder) < need) {
    gather.roomWanted = need;
    return TransportStatus(TransportStatusCode::LocalFileError,
                           U8("Not enough free disk space for the site archive"));
  }

  std::uint64_t bytes = 0;
  TransportStatus status =
      FetchToGatherFile(url, target, bound, bytes, applicationName, authentication);
  const URLPath used(url.Text());
  if (!status.GetSuccess()) {
    if (!status.GetUserCanceled())
      LogMessage::UnsuccessfullDownload(gather.site, used, IsSecureURL(url), target);
    ForceNonexistenceWithRetry(target, ClientFileRetryLog::The());
    return status;
  }
  LogMessage::SuccessfullDownload(gather.site, used, IsSecureURL(url), target);
  try {
    const bool whole =
        full ? gather.ExtractFiles(target, list, authentication)
             : gather.ApplyDiffFile(target, gather.site.SiteFolder(), list, authentication);
    // Stopped part way: the archive is fetched again by the next gather.
    if (!whole)
      status = TransportStatus::UserCanceled();
  } catch (...) {
    EMsg::DebugMessage(full ? U8("Error extracting files from full archive.")
                            : U8("Error extracting files from diff."));
    // An archive that arrives but does not unpack is a failed update: nothing of it stays.
    status = TransportStatus(TransportStatusCode::ContentChecksumError,
                             U8("The site archive could not be unpacked"));
  }
  ForceNonexistenceWithRetry(target, ClientFileRetryLog::The());
  return status;
}

}  // namespace

TransportStatus Gather::SyncSiteFull(const STDFileList& list,
                                     const UStringRef<UTF8>& applicationName, const URL& url,
                                     AuthenticationHandler& authentication) {
  return SyncSiteArchive(*this, list, applicationName, url, authentication, true);
}

TransportStatus Gather::SyncSiteDiff(const STDFileList& list,
                                     const UStringRef<UTF8>& applicationName, const URL& url,
                                     AuthenticationHandler& authentication) {
  return SyncSiteArchive(*this, list, applicationName, url, authentication, false);
}

}  // namespace orv::gather
