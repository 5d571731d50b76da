// The synchronisation of one site with the relay (Gather::SyncSite) and the relevance
// re-check of a site outside one (Gather::CheckChangedSiteRelevance).
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/control/client_cpu_budget.h"
#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "foundation/base/errors/current_exception_text.h"
#include "foundation/base/numbers/version.h"
#include "foundation/base/time/time_text.h"
#include "foundation/base_services/client_file_retry_log.h"
#include "foundation/base_services/file_error_message.h"
#include "content/evaluation/advice_list_receiver.h"
#include "content/evaluation/velkor_context.h"
#include "trust/crypto/digest_table.h"
#include "trust/crypto/signature_set.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/file_loop.h"
#include "foundation/files/read_file.h"
#include "foundation/files/retry.h"
#include "foundation/files/site_type.h"
#include "net/http/authentication_handler.h"
#include "net/http/stop_test.h"
#include "net/http/url_transfer.h"
#include "exchange/filelist/directory_headers.h"
#include "exchange/filelist/file_list_reader.h"
#include "exchange/filelist/signature_policy.h"
#include "exchange/filelist/site_file_list_reading.h"
#include "exchange/gather/gather.h"
#include "exchange/gather/held_files.h"
#include "exchange/gather/internal/sync_directory.h"
#include "exchange/gather/internal/sync_text.h"
#include "exchange/gather/site_relevance.h"
#include "trust/masthead/header_set_maker.h"
#include "trust/masthead/masthead_reading.h"
#include "trust/masthead/signature_policy.h"
#include "trust/mime/relevance_guard.h"
#include "trust/registry/site.h"
#include "trust/signatures/custom_site_policy.h"
#include "trust/signatures/revocation_store.h"
#include "trust/signatures/signature_policy.h"

using namespace orv::filelist;
using namespace orv::control;
using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::gather {

using namespace orv::crypto;
using namespace orv::masthead;
using namespace orv::mime;
using namespace orv::registry;
using namespace orv::signatures;
using namespace orv::transcoding;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

using sync_text::Text;
using sync_text::View;

std::string Text(ConstData data) {
  return std::string(reinterpret_cast<const char*>(data.begin()), data.Length());
}

void Balance() {
  ClientCpuBudget::The().Balance();
}

const InspectorTranscodeContext* Transcoding() {
  return AdviceListReceiver::context;
}

// The masthead's signatures, verified and authorised as a masthead of any of the kinds a
// site may have.
void ReadMastheadSignatures(const FileLocation& masthead, SignatureSet& signatures) {
  MastheadHeaderSet headers;
  GuardReceiverBase guard;
  MastheadHeaderSetMaker maker(guard);
  MastheadSignaturePolicy policy;
  ReadMasthead(masthead, maker(headers, 2), MessageReceiver::Ignore(), signatures,
               policy(headers, MastheadTypeSet(7)));
}

// Who may sign the site's file list: the site owner under the masthead's keys. Content
// stays genuine after its signer's certificate has ended, so time errors are ignored.
std::unique_ptr<PKCS7SignaturePolicy> FileListPolicy(const Site& site, const SignatureSet& masthead,
                                                     bool forRevocations = false) {
  const SiteType& type = site.GetSiteType();
  if (type.isCustomSite) {
    const CopiedUString<UTF8> tag(type.GetCustomSiteTag());
    auto policy = std::make_unique<CustomSiteSignaturePolicy>(
        masthead, tag.Ref(), CustomSiteSignaturePolicy::OwnerOrUserSigner);
    policy->IgnoreTimeErrors();
    return policy;
  }
  CopiedUString<UTF8> intended;
  if (type.isMailboxSite && !forRevocations)
    intended = site.SiteTag().Ref();
  auto policy = std::make_unique<FileListSignaturePolicy>(
      type.isActionSite, type.GetSequenceNumber(), type.isOperatorSite, false, intended.Ref());
  policy->SetKeys(masthead);
  policy->IgnoreTimeErrors();
  return policy;
}

void ReadSiteList(const Site& site, const FileLocation& location, STDFileList& list,
                  const SignatureSet& masthead, CpuBudget& budget = ClientCpuBudget::The()) {
  std::unique_ptr<PKCS7SignaturePolicy> policy = FileListPolicy(site, masthead);
  ReadSTDFileList(location, site.CurrentVersion(), list, *policy, Transcoding(), &budget);
}

// The agent's stop ended the reading of a site's list.
class ListReadingStopped {};

// The pace of a gather's list reading and its stop points: the list of a large site takes
// seconds to verify and read, more at load, so the agent's stop is asked between two blocks
// of it and two of its entries, and ends the reading with ListReadingStopped. Nothing of
// the reading is kept: the list stays on disk and the next gather reads it again.
class StoppableListReading : public CpuBudget {
 public:
  StoppableListReading(const Gather& gather, STDFileList& list)
      : gather_(gather), list_(list), held_(list.budget) {
    list_.budget = this;  // its entries are kept one by one at the reading's end
  }
  StoppableListReading(const StoppableListReading&) = delete;
  StoppableListReading& operator=(const StoppableListReading&) = delete;
  ~StoppableListReading() override { list_.budget = held_; }

  void Balance() override {
    ClientCpuBudget::The().Balance();
    if (gather_.Stopping())
      throw ListReadingStopped();
  }

 private:
  const Gather& gather_;
  STDFileList& list_;
  CpuBudget* const held_;
};

void ReadSiteListUnlessStopped(const Gather& gather, const Site& site, const FileLocation& location,
                               STDFileList& list, const SignatureSet& masthead) {
  StoppableListReading reading(gather, list);
  ReadSiteList(site, location, list, masthead, reading);
}

// Stops a transfer whose announced length is over the bound, or whose file on the disk has
// grown past it (a body without a length, or longer than it announced). Asked from the
// transfer's worker thread while the caller waits.
class BoundedStop : public GetStopFunctor {
 public:
  BoundedStop(std::string path, std::uint64_t limit) : path_(std::move(path)), limit_(limit) {}
  // A list of tens of MB takes long to arrive: the agent's stop ends it as well.
  bool GetStop() override { return Over() || ControlManager::The().GetStopRequest(); }
  bool operator()() override { return GetStop(); }
  bool Over() {
    if (!over.load())
      over = FileOver();
    return over.load();
  }
  bool FileOver() const {
    struct stat info {};
    return ::stat(path_.c_str(), &info) == 0 && std::uint64_t(info.st_size) > limit_;
  }
  std::atomic<bool> over{false};

 private:
  const std::string path_;
  const std::uint64_t limit_;
};

std::string NativePath(const FileLocation& location) {
  const UStringRef<Binary8Bit> path = location.BinaryPathRef();
  return std::string(reinterpret_cast<const char*>(path.begin()), path.SizeInUnits());
}

URL ToURL(const UStringRef<UTF8>& text) {
  return URL(text);
}

// The relay's local address followed by the last component of the URL.
URL OntoLocalAddress(const URL& url, const CopiedURLPath& localAddress) {
  if (localAddress.Text().SizeInUnits() == 0)
    return url;
  const std::string text = Text(url.Text());
  const std::size_t slash = text.rfind('/');
  const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  return URL(View(Text(localAddress.Text()) + name));
}

// Code 0, and the failures worth trying the rest for.
bool GoesOn(const TransportStatus& status) {
  switch (status.Code()) {
    case TransportStatusCode::Success:
    case TransportStatusCode::ObjectNotFound:
    case TransportStatusCode::ContentChecksumError:
    case TransportStatusCode::ContentLengthError:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string GatherDirectoryURL(const UStringRef<UTF8>& gatherUrl, bool serverNeedsOldUrls,
                               const UStringRef<UTF8>& randomQuery,
                               ConstManyVersionRef heldManyVersion) {
  std::string url = Text(gatherUrl);
  if (!serverNeedsOldUrls)
    url += url.find('?') == std::string::npos ? "?" : "&";
  url += Text(randomQuery);
  url += serverNeedsOldUrls ? "?ManyVersionSha1=" : "&ManyVersionSha1=";
  url += Text(ManyVersionToSHA1(heldManyVersion).Ref());
  return url;
}

bool NewListTooOld(std::uint32_t siteVersion, ConstManyVersionRef siteManyVersion,
                   std::uint32_t listVersion, ConstManyVersionRef listManyVersion,
                   bool oldListValid) {
  const ConstManyVersionRef site = WithoutTrailingZeroes(siteManyVersion);
  const ConstManyVersionRef list = WithoutTrailingZeroes(listManyVersion);
  if (list.IsEmpty())
    return listVersion < siteVersion;
  if (!Dominates(site, list))
    return false;
  // Without a valid list of its own the site must be able to take the list of the version
  // it holds, or a lost list would never be repaired.
  return oldListValid || !(site == list);
}

std::string DirectoryRefusalText(std::uint64_t limit) {
  std::string bound = std::to_string(limit) + " bytes";
  if (limit >= (std::uint64_t{1} << 30) && limit % (std::uint64_t{1} << 30) == 0)
    bound = std::to_string(limit >> 30) + " GiB (" + bound + ")";
  else if (limit >= (std::uint64_t{1} << 20) && limit % (std::uint64_t{1} << 20) == 0)
    bound = std::to_string(limit >> 20) + " MiB (" + bound + ")";
  return "file list refused: longer than the bound of " + bound + " for a site's file list";
}

TransportStatus GetBoundedSiteDirectory(const URL& url, const FileLocation& target,
                                        DirectoryHeaderHandler& handler,
                                        AuthenticationHandler& authentication,
                                        std::uint64_t limit) {
  return GetBoundedSiteDirectory(
      url, target, handler, authentication, limit,
      [](const URL& from, const FileLocation& into, DirectoryHeaderHandler& headers,
         AuthenticationHandler& auth, GetStopFunctor& stop) {
        std::uint64_t bytes = 0;
        return Transport::GetURL(from, into, bytes, headers, auth, HttpProgressCallback(), stop);
      });
}

TransportStatus GetBoundedSiteDirectory(const URL& url, const FileLocation& target,
                                        DirectoryHeaderHandler& handler,
                                        AuthenticationHandler& authentication, std::uint64_t limit,
                                        const DirectoryTransfer& transfer) {
  ForceNonexistenceWithRetry(target, ClientFileRetryLog::The());
  BoundedStop stop(NativePath(target), limit);
  handler.onContentLength = [&stop, limit](std::uint64_t length) {
    if (length > limit)
      stop.over = true;
  };
  TransportStatus status = transfer(url, target, handler, authentication, stop);
  handler.onContentLength = nullptr;
  if (status.Code() == TransportStatusCode::SocketHung)
    ControlManager::The().SetStopRequest(StopReason::FatalCommunicationError);
  // The last bytes may have come after the last look at the file.
  const bool over = stop.over.load() || (status.GetSuccess() && stop.FileOver());
  if (over) {
    try {
      ForceNonexistenceWithRetry(target, ClientFileRetryLog::The());
    } catch (...) {
      // Best-effort removal: the next directory request removes the file first.
    }
    TransportStatus refused(TransportStatusCode::ObjectNotComplete,
                            View(DirectoryRefusalText(limit)));
    refused.SetTransformedUrl(URLPath(status.TransformedUrl()));
    return refused;
  }
  return status;
}

TransportStatus Gather::SyncSite(const Checker& checker, const UStringRef<UTF8>& applicationName,
                                 const DeletionNotifier& notifier, const FileLocation& masthead,
                                 const URLPath& gatherUrl, bool serverNeedsOldUrls,
                                 AuthenticationHandler& authentication) {
  unsigned far = 0;
  TransportStatus result;
  CopiedUString<UTF8> reportedUrl(U8("Not set"));
  const SiteType& type = site.GetSiteType();
  const std::string gatherText = Text(gatherUrl.Text());
  auto finish = [&](TransportStatus status, bool success) {
    site.FinishedSync(success);
    status.SetTransformedUrl(URLPath(reportedUrl.Ref()));
    return status;
  };
  // Between two long steps: nothing of this gather is recorded, what is staged stays.
  auto stopped = [&] { return finish(TransportStatus::UserCanceled(), false); };
  try {
    SignatureSet mastheadSignatures;
    ReadMastheadSignatures(masthead, mastheadSignatures);

    STDFileList oldList(ClientFilesOnly, &ClientCpuBudget::The());
    bool oldPresent = false;
    try {
      far = type.isCustomSite ? 2 : 3;
      ReadSiteListUnlessStopped(*this, site, fileListLocation, oldList, mastheadSignatures);
      far = 6;
      CheckSTDFileListRelevance(site, oldList);
      oldPresent = true;
    } catch (const ListReadingStopped&) {
      return stopped();
    } catch (...) {
      // No readable list of the current version: the request says the client list is not valid.
    }
    Balance();
    bool oldValid =
        oldPresent &&
        SameVersions(site.CurrentVersion(), WithoutTrailingZeroes(site.CurrentManyVersion()),
                     oldList.version, WithoutTrailingZeroes(oldList.sourceVersions));

    far = 10;
    DirectoryHeaderHandler handler(applicationName);
    handler.clientSiteVersion = site.CurrentVersion();
    handler.clientSiteManyVersion =
        View(Text(ManyVersionToText(WithoutTrailingZeroes(site.CurrentManyVersion()))));
    handler.childSiteVersion = 0;
    handler.clientValid = oldValid;

    const std::string directoryText =
        GatherDirectoryURL(gatherUrl.Text(), serverNeedsOldUrls,
                           GetRandomQuery(site, serverNeedsOldUrls).Ref(), oldList.sourceVersions);
    const URL directoryUrl = ToURL(View(directoryText));

    far = 11;
    result = GetBoundedSiteDirectory(directoryUrl, newFileListLocation, handler, authentication,
                                     kDirectoryByteLimit);
    reportedUrl = result.TransformedUrl();
    far = 12;
    Balance();

    bool newRead = false;
    bool archiveHeaders = false;
    if (!result.GetSuccess()) {
      if (site.CurrentVersion() == 0 && handler.httpStatus == 404 &&
          (type.isCustomSite || type.isMailboxSite || type.isOperatorSite)) {
        Log::MakeEntry(site, View("Site '" + Text(site.Name()) +
                                  "' is not yet available on selected relay.  Awaiting "
                                  "notification of availability."));
        result = TransportStatus(TransportStatusCode::Success, gatherUrl.Text());
      }
    } else {
      far = 20;
      archiveHeaders =
          handler.GetFullsiteUrlString(directoryUrl).SizeInUnits() != 0 || type.isMailboxSite;
      Instant serverDate;
      if (handler.serverDate.SizeInUnits() != 0) {
        try {
          serverDate = Instant(TextToTime(handler.serverDate.Ref()));
        } catch (...) {
          far = 21;
          return finish(
              TransportStatus::ObjectNotFound(U8("Missing or incorrectly formatted server date.")),
              false);
        }
      }
      site.m_lastServerDate = serverDate;
      site.m_lastServerDatePresent = true;
      far = 22;
      relayLocalAddress = CopiedURLPath(handler.GetHttpLocalAddrString(directoryUrl).Ref());

      const bool keepOld = oldValid && (handler.noContentLength || handler.contentLength == 0);
      // Past this point the held list is only compared by name with the new one: what the
      // comparison needs of it is kept apart and its entries given back before the new list
      // is read, so that a re-gather of a large site holds one whole list, not two.
      HeldFiles held;
      if (keepOld) {
        held = HeldFiles::Same(oldList);
      } else if (oldPresent) {
        held = HeldFiles(oldList, allowedHashes);
        oldList.ReleaseItems();
      }
      STDFileList newList(ClientFilesOnly, &ClientCpuBudget::The());
      if (keepOld) {
        try {
          ForceNonexistenceWithRetry(newFileListLocation, ClientFileRetryLog::The());
        } catch (...) {
          // Best-effort removal: the next directory request removes the file first.
        }
      } else {
        oldValid = false;
        far = 23;
        try {
          far = type.isCustomSite ? 25 : 26;
          ReadSiteListUnlessStopped(*this, site, newFileListLocation, newList, mastheadSignatures);
          far = 27;
          CheckSTDFileListRelevance(site, newList);
          newRead = true;
        } catch (const ListReadingStopped&) {
          return stopped();
        } catch (const CertificateRevoked& e) {
          return finish(TransportStatus(TransportStatusCode::SignerRevoked, e.uwhat()), false);
        } catch (const NoAuthorizedSignature& e) {
          return finish(TransportStatus(TransportStatusCode::SignatureNotVerified, e.uwhat()),
                        false);
        } catch (...) {
          return finish(TransportStatus::ObjectNotComplete(gatherUrl.Text()), false);
        }
      }
      const STDFileList& list = keepOld ? oldList : newList;
      if (Stopping())
        return stopped();

      far = 30;
      CleanupSite(list, authentication);
      if (Stopping())
        return stopped();
      if (newRead && NewListTooOld(site.CurrentVersion(), site.CurrentManyVersion(),
                                   newList.version, newList.sourceVersions, oldPresent)) {
        return finish(TransportStatus::OldFileList(gatherUrl.Text()), false);
      }

      URL diffUrl;
      if (archiveHeaders) {
        // A relay that sends archive headers names the difference archive itself, or none.
        far = 31;
        const AutoUString<UTF8> offered = handler.GetDiffsiteUrlString(directoryUrl);
        if (offered.SizeInUnits() != 0) {
          far = 32;
          diffUrl = URL(offered.Ref());
        }
      } else if (list.Count() != 0 && list.GetDiffURL().Text().SizeInUnits() != 0) {
        far = 33;
        diffUrl = OntoLocalAddress(list.GetDiffURL(), relayLocalAddress);
      }
      URL fullUrl;
      std::uint64_t fullSize = 0;
      if (type.isMailboxSite) {
        far = 34;
      } else if (archiveHeaders) {
        far = 35;
        fullUrl = URL(handler.GetFullsiteUrlString(directoryUrl).Ref());
        fullSize = handler.fullArchiveSize;
      } else {
        far = 36;
        if (list.GetFullSiteURL().Text().SizeInUnits() != 0)
          fullUrl = OntoLocalAddress(list.GetFullSiteURL(), relayLocalAddress);
        fullSize = list.fullSiteSize;
      }
      ListedItems newFiles;
      ListedItems changedFiles;
      std::uint64_t byFile = 0;
      // A gather resuming one that ended once its files were staged (stopped or killed in its
      // merge) prices the files first: when the stage, checked by the cleanup, and the site
      // folder hold every listed file at its version, no archive is fetched and unpacked again.
      bool staged = false;
      if (StageHoldsFiles()) {
        far = 38;
        byFile = SyncSiteByFileCost(list, held, newFiles, changedFiles, authentication);
        if (Stopping())
          return stopped();
        staged = AllStaged(newFiles) && AllStaged(changedFiles);
        if (staged)
          Log::MakeEntry(site, U8("Gather: resuming an update whose files are all staged; no "
                                  "archive is fetched"));
      }
      if (!staged && diffUrl.Text().SizeInUnits() != 0) {
        far = 37;
        result = SyncSiteDiff(list, applicationName, diffUrl, authentication);
        Balance();
      }
      if (Stopping())
        return stopped();

      far = 40;
      if (!staged)
        byFile = SyncSiteByFileCost(list, held, newFiles, changedFiles, authentication);
      held = HeldFiles();
      // The lists may be part way: they are not used.
      if (Stopping())
        return stopped();
      if (!staged && fullUrl.Text().SizeInUnits() != 0) {
        far = 41;
        if (SyncCost(1, fullSize) <= byFile) {
          far = 42;
          result = SyncSiteFull(list, applicationName, fullUrl, authentication);
        }
      }
      far = 43;
      Balance();

      if (GoesOn(result)) {
        far = 44;
        bool changed = false;
        result = SyncSiteByFile(list, changed, checker, applicationName, notifier, authentication,
                                archiveHeaders, newFiles, changedFiles);
        if (result.GetSuccess()) {
          Balance();
          if (type.isCustomSite) {
            far = 45;
            UpdateRevocationStore(site, *FileListPolicy(site, mastheadSignatures));
          } else if (type.isActionSite) {
            far = 46;
            std::unique_ptr<PKCS7SignaturePolicy> policy =
                FileListPolicy(site, mastheadSignatures, true);
            far = 47;
            UpdateRevocationStore(site, *policy);
          }
          far = 48;
          try {
            Balance();
            if (newRead)
              ForceMoveFileWithRetry(newFileListLocation, fileListLocation,
                                     ClientFileRetryLog::The());
            site.SetVersionInfo(list.version, list.sourceVersions);
          } catch (...) {
            // The files are in place; the next synchronisation records the list again.
            Log::MakeEntry(site, View("Gather::SyncSite could not record the file list: " +
                                      Text(CurrentExceptionText())));
          }
        }
      }
    }

    far = 50;
    Balance();
    const bool success = result.GetSuccess();
    site.FinishedSync(success);
    if (success) {
      try {
        ForceDeleteContents(gatherFolder, ClientFileRetryLog::The());
      } catch (...) {
        // Best effort: staged files left behind are replaced by the next synchronisation.
      }
    }
    result.SetTransformedUrl(URLPath(reportedUrl.Ref()));
    return result;
  } catch (const FileIOError&) {
    Log::MakeEntry(site, View("Gather::SyncSite caught FileIOError (" + std::to_string(far) + ") " +
                              Text(FileErrorMessage::GetErrorMessage())));
    return finish(DispatchErrors::Gather(), false);
  } catch (const DebuggableException& e) {
    Log::MakeEntry(site, View("Gather::SyncSite caught DebuggableException (" +
                              std::to_string(far) + ") " + Text(e.uwhat())));
    return finish(DispatchErrors::Gather(), false);
  } catch (...) {
    Log::MakeEntry(site,
                   View("Gather::SyncSite: Unhandled exception (" + std::to_string(far) + ")"));
    return finish(DispatchErrors::Gather(), false);
  }
}

bool Gather::StageHoldsFiles() const {
  for (FileLoop loop(gatherFolder, U8(""), false); loop.Unfinished(); ++loop)
    if (loop->IsFile())
      return true;
  return false;
}

bool Gather::AllStaged(const ListedItems& items) const {
  for (const STDFileItem& item : items)
    if (!Exists(StoragePath::StageLocation(gatherFolder, item.Name())))
      return false;
  return true;
}

bool Gather::CheckChangedSiteRelevance(const FileLocation& masthead) {
  try {
    SignatureSet mastheadSignatures;
    ReadMastheadSignatures(masthead, mastheadSignatures);
    STDFileList list(ClientFilesOnly, &ClientCpuBudget::The());
    ReadSiteList(site, fileListLocation, list, mastheadSignatures);
    const bool relevanceChanged = CheckSTDFileListRelevance(site, list);
    // Message files moved in by an update stopped before the site was saved are taken in
    // by the next synchronisation.
    return HasUnrecordedMessageFiles(list) || relevanceChanged;
  } catch (...) {
    return true;
  }
}

}  // namespace orv::gather
