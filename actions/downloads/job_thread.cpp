/*
 * Runs one download job on its own thread. Main wraps RunJob, which takes the listed files in
 * order, fetches each through a plug-in or from one source after another, and hands the result to
 * Outcome. Results leave the thread as files in the job folder: a success marker, a failure text,
 * or a retry record that lets a later job go on. The first file that fails ends the run. Settings
 * shared by the jobs of the process sit behind one lock and the debug log behind another.
 */
#include "actions/downloads/job_thread.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "actions/downloads/download_configuration.h"
#include "actions/downloads/download_plugins.h"
#include "actions/downloads/http_restartable_handler.h"
#include "actions/downloads/job_folder_files.h"
#include "actions/downloads/job_retry_state.h"
#include "foundation/base/errors/exception_copiers.h"
#include "foundation/base/errors/neighbour_exceptions.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base_services/file_error_message.h"
#include "foundation/base_services/temporary_files.h"
#include "foundation/files/file_item.h"
#include "foundation/files/file_loop.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/storage_path.h"
#include "foundation/files/text_file.h"
#include "net/http/direct_http_get.h"
#include "foundation/settings/setting_value.h"
#include "trust/signatures/allowable_hash_algorithms.h"

using namespace orv::commands;
using namespace orv::http;

namespace orv::downloads {

using namespace orv::signatures;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;
using namespace orv::settings;

namespace {

// Takes the bytes over unchanged, so the text must be UTF-8 already.
CopiedUString<UTF8> Text(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  return CopiedUString<UTF8>(UStringRef<UTF8>(p, p + text.size()));
}

std::string Std(const UStringRef<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

std::string Path(const FileLocation& location) {
  return Std(location.GetDisplayPath());
}

// An exception while the item is examined, for instance because it cannot be reached, counts as
// "no". Callers can therefore probe optional paths without handling errors.
bool IsRegularFile(const FileLocation& location) {
  try {
    return FileItem(location).IsFile();
  } catch (...) {
    return false;
  }
}

bool IsFolder(const FileLocation& location) {
  try {
    return FileItem(location).IsDirectory();
  } catch (...) {
    return false;
  }
}

// Looks only at what follows the last dot and ignores ASCII case: "CA.PEM" qualifies, "a.crt.bak"
// and a name without a dot do not.
bool HasCertificateExtension(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos)
    return false;
  std::string extension = name.substr(dot + 1);
  for (char& c : extension)
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return extension == "crt" || extension == "pem";
}

// Appends the whole file to the bundle text; file errors escape.
void AppendToBundle(std::string& bundle, const FileLocation& file, bool lineFeed) {
  // The line feed keeps certificates apart: a PEM file that does not end in one would otherwise
  // run its closing line into the opening line of the next file.
  bundle += ReadFileIntoRawString(file);
  if (lineFeed)
    bundle += '\n';
}

// The regular certificate files directly in folder, appended; false when one failed.
bool AppendFolder(std::string& bundle, const FileLocation& folder, bool& added) {
  // A failure part way through keeps what was appended before it, and added stays true if a file
  // got in. The caller logs the error and carries on with the partial text.
  try {
    for (FileLoop loop(folder, U8(""), false); loop.Unfinished(); ++loop) {
      if (!loop->IsFile())
        continue;
      const FileName name = loop->Name();
      if (!HasCertificateExtension(Std(name.NameURef())))
        continue;
      AppendToBundle(bundle, loop->Location(), true);
      // Set only after the append succeeded, because GetCaCertPath decides by this flag whether
      // the assembled bundle is used.
      added = true;
      JobThread::DebugOut(Text("Added " + Path(loop->Location()) + " to the ca bundle"));
    }
    return true;
  } catch (...) {
    return false;
  }
}

// Never destroyed: a job thread may still take it while the process exits.
AccessLock& g_settingLock = *new AccessLock;

// Values in force until the setters at the end of the file are called. A running job asks for them
// again as it goes, so a change can take effect in the middle of a job.
std::uint32_t g_maxRetries ORV_GUARDED_BY(g_settingLock) = 432;
std::uint32_t g_retryIntervalMinutes ORV_GUARDED_BY(g_settingLock) = 1;
std::uint32_t g_downloadLimitBytesPerSecond ORV_GUARDED_BY(g_settingLock) = 0;
CopiedUString<UTF8> g_throttleGroup ORV_GUARDED_BY(g_settingLock);
bool g_dynamicThrottleEnabled ORV_GUARDED_BY(g_settingLock) = false;
std::uint32_t g_dynamicMaxBytesPerSecond ORV_GUARDED_BY(g_settingLock) = 0;
std::uint32_t g_dynamicMinBytesPerSecond ORV_GUARDED_BY(g_settingLock) = 0;
std::uint32_t g_dynamicPercentage ORV_GUARDED_BY(g_settingLock) = 0;
TimeInterval g_inactivityTimeout ORV_GUARDED_BY(g_settingLock) = TimeInterval::Minute() * 5;
bool g_downloadDirectRecovery ORV_GUARDED_BY(g_settingLock) = false;

}  // namespace

// Never destroyed: a job thread may still take it while the process exits.
AccessLock& JobThread::m_debugOutLock = *new AccessLock;

// The job works on its own copy of the configuration, so walking its source list does not disturb
// the caller's object. The plug-in manager is kept as a plain pointer and may be null, in which
// case files come from the source list alone.
JobThread::JobThread(std::uint64_t id, const DownloadList& list, const FileLocation& jobFolder,
                     const DownloadConfiguration& configuration, const JobOptions& options,
                     BaseDownloadPluginManager* pluginManager)
    : m_downloadList(list),
      m_configuration(std::make_unique<DownloadConfiguration>(configuration)),
      m_jobFolder(jobFolder),
      m_dataFolder(GetDataLoc()),
      m_id(id),
      m_retryEnabled(options.retryEnabled),
      m_enforceDiskLimits(options.enforceDiskLimits),
      m_diskAllowance(options.diskAllowance),
      m_minimumDiskFree(options.minimumDiskFree),
      m_handler(std::make_unique<HttpRestartableHandler>(options.precachedActionIds)),
      m_pluginManager(pluginManager) {}

// Defined here, where the types held by the unique pointers are complete.
JobThread::~JobThread() = default;

// The flag is set before the handler is told to stop. By the time the handler's exception reaches
// Main, the flag already says that the job was cancelled and its folder can go.
void JobThread::Cancel() {
  m_cancelRequested.store(true);
  m_handler->Cancel();
  m_pluginStatus = 2;
}

// Main treats plug-in status 2 as cancelled but not 1, so a paused job keeps its folder and
// partial files.
void JobThread::Pause() {
  m_handler->Pause();
  m_pluginStatus = 1;
}

void JobThread::Reset() {
  m_handler->Reset();
}

// Answers 0 once the handler has received the end, so the figure covers only a transfer still
// under way.
std::uint64_t JobThread::GetCurrentFileProgress() const {
  return m_handler->EndReceived() ? 0 : m_handler->BytesReceived();
}

CopiedUString<UTF8> JobThread::JobName() const {
  return m_jobFolder.Name().NameURef();
}

void JobThread::Main() {
  bool stopped = false;
  // Holds an exception thrown while the failure itself was being recorded. It is rethrown only at
  // the end, so the clean-up of a cancelled job still takes place.
  std::exception_ptr escaping;
  try {
    RunJob();
  } catch (const HttpHandlerKilled&) {
    stopped = true;
    DebugOut(U8("HttpHandlerKilled"));
  } catch (const HttpHandlerCANCEL&) {
    stopped = true;
    DebugOut(Text("Canceled on progress download (Action " + std::to_string(m_id) +
                  "): HttpHandlerCANCEL"));
  } catch (const DownloadPluginCanceled&) {
    stopped = true;
    DebugOut(U8("ClientDownloadPluginCanceled"));
  } catch (...) {
    stopped = true;
    Reset();
    try {
      AppendFailureFile(m_jobFolder, FileErrorMessage::GetErrorMessage());
    } catch (...) {
      escaping = std::current_exception();
    }
  }
  // Clean-up needs both a run stopped by an exception and a cancel. A job that ran to its end
  // keeps its folder even if the cancel arrived late.
  if (stopped && (m_cancelRequested.load() || m_pluginStatus == 2)) {
    Reset();
    try {
      // The deletion is recursive, so it is tied to the data folder. If that could not be
      // determined, m_dataFolder is empty and nothing is removed; a job folder outside it is left
      // alone too.
      if (!m_dataFolder.IsEmpty() && EqualOrDescendant(m_dataFolder, m_jobFolder))
        ForceDeleteRecursive(m_jobFolder);
    } catch (...) {
      // Best-effort removal of a cancelled job's folder on the job's own thread, which has no log.
    }
  }
  if (escaping)
    std::rethrow_exception(escaping);
}

void JobThread::RunJob() {
  DownloadConfiguration& configuration = *m_configuration;
  AuthenticationHandler relay({.proxyUser = configuration.m_proxyUser,
                               .proxyPassword = configuration.m_proxyPassword,
                               .proxyDomain = configuration.m_proxyDomain,
                               .proxyHost = configuration.m_proxyServer,
                               .proxyPort = configuration.m_proxyPort,
                               .encryptedProxyCredInUse = configuration.m_encryptedProxyCredentials,
                               .requireTls12 = configuration.m_requireTLS12,
                               .addressOrdering = static_cast<ResolveHostAddressesOrderingMode>(
                                   configuration.m_ipFamilyPreferred)});
  relay.credentials = configuration.m_clientCredentials;
  // Shares the client credentials with the relay handler but gets none of the proxy settings. The
  // flags below are set only for requests to peers.
  AuthenticationHandler peer;
  peer.credentials = configuration.m_clientCredentials;
  peer.credentials.useTls = true;
  peer.credentials.requireVerifiedRelay = true;
  peer.credentials.verifyRelay = true;
  peer.credentials.serverIsPeerAgent = true;

  // Lives as long as the whole loop because https may refer to it: the bundle is built for the
  // first direct download and used again for later files.
  TemporaryFileLocation bundle;
  ClientDownloadHttpsConf https;
  // The bundle and https belong to this run, so a flag left from an earlier one must not make the
  // code skip setting them up.
  m_httpsConfigured = false;
  const FileLocation pending = m_jobFolder.Child(U8(cPending));

  for (std::uint32_t index = 0; index < m_downloadList.GetCount(); ++index) {
    const DownloadFileInfo& record = m_downloadList.GetDownloadFileInfo(index);
    if (!record.Required() || record.AlreadyPresent())
      continue;

    // The two texts carry the verdict on the file: a non-empty retryText means try again later,
    // otherwise a non-empty failureText means failure, and both empty means success. The failure
    // text starts filled in, so a file for which no source is offered at all ends as a failure.
    CopiedUString<UTF8> retryText;
    CopiedUString<UTF8> failureText(U8("DownloadManager provided with no source configuration"));
    CopiedUString<UTF8> sourceError;
    bool doNotCount = false;
    bool fetched = false;  // the work file is there and its record still to be checked

    const CopiedUString<UTF8> workName = record.GetDownloadWorkName();
    const FileLocation workFile = m_jobFolder.Child(workName);
    // The file may be in the folder under its work name or under a name that matches the record's
    // wild card. Either one saves the download.
    bool present = Exists(workFile);
    if (!present) {
      FileLoop named(m_jobFolder, record.GetWildCardName(), false);
      present = named.Unfinished();
    }

    if (present) {
      failureText = U8("");
      // A work file may be left by a job killed between its rename and its check.
      fetched = Exists(workFile);
    } else {
      URL relayUrl;
      // The plug-in is used only if it handles the URL, no peer configuration is set and a dynamic
      // source supplies relayUrl. The source is asked for last, so it is not consulted when the
      // other conditions fail.
      if (m_pluginManager != nullptr && m_pluginManager->HasPluginFor(record.URL()) &&
          configuration.m_peerConfiguration == nullptr &&
          configuration.GetDynamicSource(relayUrl, record.HashValue(), record.HashAlgorithm())) {
        try {
          DownloadPluginTransferLimits limits;
          limits.throttleLimit = GetDownloadLimitBytesPerSecond();
          limits.throttleGroup = GetThrottleGroup();
          limits.dynamicThrottling = GetDynamicThrottleEnabled();
          limits.dynamicMaximum = GetDynamicMaxBytesPerSecond();
          limits.dynamicMinimum = GetDynamicMinBytesPerSecond();
          limits.dynamicPercentage = GetDynamicPercentage();
          limits.enforceDiskLimits = m_enforceDiskLimits;
          limits.downloadAllowance = m_diskAllowance;
          limits.minimumFreeDisk = m_minimumDiskFree;
          m_pluginManager->Download(
              record, relayUrl, m_jobFolder, FileName(workName.Ref()), m_pluginStatus,
              [](const UStringRef<UTF8>& line) { DebugOut(line); }, limits, false);
          // Progress clears the back-off, so the next file in the list starts with a fresh retry
          // count.
          DeleteRetryState();
          retryText = U8("");
          failureText = U8("");
          fetched = true;
        } catch (...) {
          // Either sets one of the texts or lets a cancellation continue to Main. The source list
          // is not tried after a plug-in failure.
          HandleDownloadPluginException(retryText, failureText);
        }
      } else {
        // The sources are walked anew for each file; without the reset a second file would carry
        // on where the first one stopped.
        configuration.ResetSourceList();
        doNotCount = false;
        // Tries one source after another until a file is complete or no source is left. An
        // exception from one attempt is turned into texts and the loop goes on, so what remains
        // after the last attempt decides the outcome.
        for (;;) {
          URL url;
          bool isPeer = false;
          if (!configuration.GetNextSource(url, record.ByOrdinal(), workName, record.URL().Text(),
                                           record.HashValue(), record.HashAlgorithm(), isPeer,
                                           sourceError))
            break;
          try {
            // Peer transfers get the disk limits but no ordinal and no throttle settings; those go
            // only with relay and direct sources.
            if (isPeer)
              m_handler->Set(record, {.url = url,
                                      .folder = m_jobFolder,
                                      .workName = workName,
                                      .enforceDiskLimits = m_enforceDiskLimits,
                                      .diskAllowance = m_diskAllowance,
                                      .minimumDiskFree = m_minimumDiskFree});
            else
              m_handler->Set(record, {.url = url,
                                      .folder = m_jobFolder,
                                      .workName = workName,
                                      .ordinal = record.Ordinal(),
                                      .limitBytesPerSecond = GetDownloadLimitBytesPerSecond(),
                                      .throttleGroup = GetThrottleGroup(),
                                      .dynamicEnabled = GetDynamicThrottleEnabled(),
                                      .dynamicMaxBytesPerSecond = GetDynamicMaxBytesPerSecond(),
                                      .dynamicMinBytesPerSecond = GetDynamicMinBytesPerSecond(),
                                      .dynamicPercentage = GetDynamicPercentage(),
                                      .enforceDiskLimits = m_enforceDiskLimits,
                                      .diskAllowance = m_diskAllowance,
                                      .minimumDiskFree = m_minimumDiskFree});
            // The handler has nothing to fetch, so no request is sent and the disk allowance is
            // not charged.
            if (!m_handler->NeedToReceive()) {
              retryText = U8("");
              failureText = U8("");
              fetched = true;
              break;
            }
            m_handler->SetContentLengthLogLoc(pending);
            // Judged by the address in the record, not by the source address chosen for this
            // attempt.
            const bool direct = configuration.IsDownloadDirect(record.URL().Text());
            m_isDirectDownload.store(direct);

            std::string debug = "Download debug Http request for " + Std(url.Text());
            if (direct && !isPeer) {
              debug += " (direct download)";
              // Done for the first direct download only. The flag is set last, so if assembling
              // the bundle throws, the next direct attempt starts over.
              if (!m_httpsConfigured) {
                https = ClientDownloadHttpsConf();
                if (!configuration.m_untrustedSites) {
                  https.caBundle = GetCaCertPath(bundle.Location());
                  DebugOut(Text("caCert path: " + Path(https.caBundle)));
                } else {
                  DebugOut(U8("Download from untrusted sites enabled"));
                }
                https.allowUntrustedSites = configuration.m_untrustedSites;
                m_httpsConfigured = true;
              }
            }
            DebugOut(Text(debug));

            if (isPeer)
              HttpGet(*m_handler, peer, GetInactivityTimeout(), false, https);
            else
              HttpGet(*m_handler, relay, GetInactivityTimeout(), direct, https);
            // HttpGet can return without an exception although the end was not received. Throwing
            // here sends the incomplete file through the same handling as other failed attempts.
            if (!m_handler->EndReceived())
              throw HttpRestartableBadContent();
            // Never below 0: without enforced limits the allowance may be smaller than a file.
            const std::uint64_t room = m_diskAllowance + m_handler->FreedBytes();
            // With an allowance of 100 and 30 bytes freed, a file of 120 leaves 10, while one of
            // 200 leaves 0. A plain unsigned subtraction would wrap to a huge allowance in the
            // second case.
            m_diskAllowance =
                room > m_handler->BytesReceived() ? room - m_handler->BytesReceived() : 0;
            DeleteRetryState();
            retryText = U8("");
            failureText = U8("");
            fetched = true;
            break;
          } catch (...) {
            HandleDownloadException(retryText, failureText);
            if (isPeer && configuration.m_peerConfiguration != nullptr) {
              // A busy peer stays in the list and the failure is not held against the retry limit.
              // A peer that failed in another way is removed for this hash, so that it is not
              // chosen for it again.
              if (retryText.Ref() == U8("HttpRestartableServerBusy"))
                doNotCount = true;
              else
                configuration.m_peerConfiguration->RemovePeerFromList(url, record.HashValue());
            }
          }
        }
      }
    }

    if (fetched && retryText.SizeInUnits() == 0 && failureText.SizeInUnits() == 0)
      CheckRecordHash(record, failureText);
    if (!Outcome(index, retryText, failureText, sourceError, doNotCount))
      break;
  }
  Reset();
}

// Judges the listing, not the contents: no bytes of the file are read here. A record lacking an
// algorithm or a value passes with a log line, and an algorithm that downloads may not use turns
// the finished download into a failure.
void JobThread::CheckRecordHash(const DownloadFileInfo& record, CopiedUString<UTF8>& failureText) {
  const UStringRef<UTF8> algorithm = record.HashAlgorithm();
  if (algorithm.SizeInUnits() == 0 || record.HashValue().SizeInUnits() == 0) {
    // The script listed the file without a hash ("sha1:null"): it is kept unchecked.
    DebugOut(Text("Download of " + Std(record.URL().Text()) + " (action " + Std(JobName()) +
                  ") has no hash: kept without verification"));
    return;
  }
  if (!AllowableHashAlgorithms::The().IsDownloadAlgorithm(algorithm)) {
    DebugOut(Text("Download of " + Std(record.URL().Text()) + " (action " + Std(JobName()) +
                  ") is listed with " + Std(algorithm) + ", which downloads may not use"));
    failureText = U8(kDownloadHashAlgorithmNotAllowed);
  }
}

// Turns the texts for one file into status files and answers whether the loop may go on. The retry
// text is looked at first, so it wins if both are set.
bool JobThread::Outcome(std::uint32_t index, const CopiedUString<UTF8>& retryText,
                        const CopiedUString<UTF8>& failureText,
                        const CopiedUString<UTF8>& sourceError, bool doNotCount) {
  const DownloadFileInfo& record = m_downloadList.GetDownloadFileInfo(index);
  if (retryText.SizeInUnits() != 0) {
    DebugOut(Text("Retrying (action " + Std(JobName()) + "): " + Std(retryText)));
    HandleRetryFailure(retryText, doNotCount, record.URL().Text());
    return false;
  }
  if (failureText.SizeInUnits() != 0) {
    // The more specific source error goes only to the debug log; the "failed" file receives
    // failureText.
    const CopiedUString<UTF8>& shown = sourceError.SizeInUnits() != 0 ? sourceError : failureText;
    DebugOut(Text("Failure (action " + Std(JobName()) + "): " + Std(shown)));
    AppendFailureFile(m_jobFolder, failureText);
    return false;
  }
  // The marker stands for the whole job, so it is written only when no required file follows. The
  // retry state goes first, so a finished job does not leave a back-off behind.
  if (!m_downloadList.AnyRequired(index + 1)) {
    DeleteRetryState();
    try {
      WriteSuccessMarker(m_jobFolder);
      // Reached only if the marker was written. If that throws, the job is recorded as failed and
      // m_success is not set.
      m_success.store(true);
    } catch (...) {
      AppendFailureFile(m_jobFolder, U8(cUnableToWriteSuccess));
    }
  }
  return true;
}

// Decides between another turn and giving up. With retries disabled it returns at once and writes
// nothing to the job folder.
void JobThread::HandleRetryFailure(const UStringRef<UTF8>& text, bool doNotCount,
                                   const UStringRef<UTF8>& fileUrl) {
  if (!m_retryEnabled)
    return;
  JobRetryState state(m_jobFolder);
  state.ReadRetryData();
  const std::uint32_t limit = GetMaxRetries();
  bool enterRecovery = false;
  // An attempt that does not count (a busy peer) cannot be the one that exhausts the
  // retries: the job waits for its next turn whatever the count.
  if (!doNotCount && state.m_retryCount >= limit) {
    // Recovery grants one more series of tries. With a limit of 432, the failure after the 432nd
    // counted one moves 432 to the recovery count and starts again at 1. When that series is used
    // up too, the recovery count is no longer below the limit and the job fails for good.
    if (GetDownloadDirectRecovery() && m_configuration->IsDownloadDirect(fileUrl) &&
        m_configuration->m_recoveryRetryCount < limit && state.m_recoveryCount < limit) {
      enterRecovery = true;
    } else {
      DebugOut(Text("Failing (action " + Std(JobName()) + ") after " +
                    std::to_string(state.m_retryCount) + " retries."));
      // Giving up writes the text to "failed" and records no further attempt, so the retry count
      // and minute stay as they were.
      AppendFailureFile(m_jobFolder, text);
      return;
    }
  }
  // This text is only information for readers of the folder; failing to write it is logged and
  // must not stop the retry from being recorded.
  if (!WriteLastFailureFile(m_jobFolder, text))
    DebugOut(Text("Could not record the last failure in " + Path(m_jobFolder)));
  // An attempt that does not count still stamps the minute, so the job waits out its interval
  // before the next turn.
  state.RecordFailure(!doNotCount, enterRecovery);
}

void JobThread::DeleteRetryState() {
  JobRetryState state(m_jobFolder);
  state.DeleteRetryState();
}

// Must be called from inside a catch block: the bare throw raises the current exception again to
// sort it by type, and with none in flight it would end the process. The specific types stand
// before std::exception because the first handler that matches wins. Something that is no
// std::exception is treated as retryable.
void JobThread::HandleDownloadPluginException(CopiedUString<UTF8>& retryText,
                                              CopiedUString<UTF8>& failureText) {
  try {
    throw;
  } catch (const DownloadPluginCanceled&) {
    throw;
  } catch (const DownloadPluginRetryableFailure& e) {
    retryText = e.uwhat();
  } catch (const DownloadPluginFailure& e) {
    failureText = e.uwhat();
  } catch (const std::exception& e) {
    failureText = Text(e.what());
  } catch (...) {
    retryText = U8("Unexpected plugin error");
  }
}

// ---- certificate bundle

FileLocation JobThread::GetDefaultCaCertPath() {
  // A bundle in the test folder takes precedence when it exists. The regular path is returned
  // without checking that a file is there.
  const FileLocation data = StoragePath::GetDataLocation();
  const FileLocation test = data.Child(U8("ORV Support Test")).Child(U8("ca-bundle.crt"));
  if (Exists(test))
    return test;
  return data.Child(U8("ORV Support")).Child(U8("ca-bundle.crt"));
}

FileLocation JobThread::GetAppCaCertPath() {
  return StoragePath::GetStorageLocation().Child(U8("TrustedDownloadCerts"));
}

// Collects certificates from the app folder, the configured directory and the configured single
// file, in that order, and writes them to bundleFile. A source that fails is logged and the rest
// still count. The answer is the path to use, which is either bundleFile or the default bundle.
FileLocation JobThread::GetCaCertPath(const FileLocation& bundleFile) const {
  const FileLocation defaultBundle = GetDefaultCaCertPath();
  // The file has to exist beforehand, since it is the temporary file the caller created. Without
  // it there is nowhere to assemble a bundle and the default one serves.
  if (!IsRegularFile(bundleFile))
    return defaultBundle;
  std::string bundle;
  bool added = false;

  const FileLocation app = GetAppCaCertPath();
  if (IsFolder(app) && !AppendFolder(bundle, app, added))
    DebugOut(Text("Error in copying app certificates from: " + Path(app)));

  const DownloadConfiguration& configuration = *m_configuration;
  if (configuration.m_caCertDirectory.SizeInUnits() != 0) {
    const FileLocation custom(configuration.m_caCertDirectory.Ref());
    if (IsFolder(custom) && !AppendFolder(bundle, custom, added))
      DebugOut(Text("Error in copying custom certificates from: " + Path(custom)));
  }

  if (configuration.m_caCertPath.SizeInUnits() != 0) {
    const FileLocation deprecated(configuration.m_caCertPath.Ref());
    if (IsRegularFile(deprecated)) {
      DebugOut(Text("_ORVClient_Download_CaCertPath is set to: " + Path(deprecated) +
                    ". The _ORVClient_Download_CaCertPath setting is deprecated, it is "
                    "recommended to replace it with the _ORVClient_Download_CaCertDirectory "
                    "setting"));
      try {
        AppendToBundle(bundle, deprecated, true);
        added = true;
        DebugOut(Text("Added " + Path(deprecated) + " to the ca bundle"));
      } catch (...) {
        DebugOut(
            Text("Error in copying custom certificate file set in "
                 "_ORVClient_Download_CaCertPath from: " +
                 Path(deprecated)));
      }
    }
  }

  // The defaults are copied only to join other certificates. If nothing was added, the default
  // file can be used directly and needs no copy. It comes last, so no line feed is needed after
  // it.
  if (added && !configuration.m_ignoreDefaultCaCerts) {
    try {
      AppendToBundle(bundle, defaultBundle, false);
      DebugOut(Text("Added " + Path(defaultBundle) + " to the ca bundle"));
    } catch (...) {
      DebugOut(Text("Error in copying default certificates from: " + Path(defaultBundle)));
    }
  }
  try {
    WriteStringToFile(bundle, bundleFile);
  } catch (...) {
    DebugOut(Text("Error in writing the ca bundle: " + Path(bundleFile)));
  }
  // When the defaults are to be ignored, the bundle is returned even if nothing was added to it;
  // falling back here would bring the ignored certificates in again.
  return added || configuration.m_ignoreDefaultCaCerts ? bundleFile : defaultBundle;
}

// ---- debug log

void JobThread::DebugOut(const UStringRef<UTF8>& text) {
  // Held from reading the setting to closing the file, so lines from several job threads are
  // written one after another.
  AccessLocker held(m_debugOutLock);
  try {
    FileLocation path;
    // Looked up for each line, so logging follows a change of the setting without a restart. An
    // empty path means that logging is off.
    GetSettingValueFileLocation(U8("_ORVClient_JobThread_DebugOutPath"), path, FileLocation());
    if (path.IsEmpty())
      return;
    const auto whenText = TimeToText(Instant::Now(), TimeZone::Local());
    const ConstData when = whenText;
    std::string line(reinterpret_cast<const char*>(when.begin()), when.Length());
    line += " -- ";
    line += Std(text);
    line += '\n';
    // Opened afresh for each line and appended to, so the log may be moved away between lines.
    // O_NOFOLLOW refuses a path whose last part is a symbolic link, O_CLOEXEC keeps the descriptor
    // out of programs started meanwhile, and 0600 applies only when the file is created.
    const int file = ::open(Std(path.PathRef()).c_str(),
                            O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file < 0)
      return;
    // The complete line goes out in one call, and a short or failed write is not repeated.
    const ssize_t ignored = ::write(file, line.data(), line.size());
    (void)ignored;
    ::close(file);
  } catch (...) {
    // This is the job's own log line; a line that cannot be written is lost.
  }
}

// ---- process-wide settings

void JobThread::SetMaxRetries(std::uint32_t count) {
  AccessLocker held(g_settingLock);
  g_maxRetries = count;
}
std::uint32_t JobThread::GetMaxRetries() {
  AccessLocker held(g_settingLock);
  return g_maxRetries;
}
void JobThread::SetRetryIntervalMinutes(std::uint32_t minutes) {
  AccessLocker held(g_settingLock);
  g_retryIntervalMinutes = minutes;
}
std::uint32_t JobThread::GetRetryIntervalMinutes() {
  AccessLocker held(g_settingLock);
  return g_retryIntervalMinutes;
}
std::uint32_t JobThread::GetMaxRetryIntervalMinutes() {
  // A fixed cap of eight hours between attempts, with no setter to change it.
  return 480;
}
void JobThread::SetDownloadLimitBytesPerSecond(std::uint32_t limit) {
  AccessLocker held(g_settingLock);
  g_downloadLimitBytesPerSecond = limit;
}
std::uint32_t JobThread::GetDownloadLimitBytesPerSecond() {
  AccessLocker held(g_settingLock);
  return g_downloadLimitBytesPerSecond;
}
void JobThread::SetThrottleGroup(const UStringRef<UTF8>& group) {
  AccessLocker held(g_settingLock);
  g_throttleGroup = group;
}
CopiedUString<UTF8> JobThread::GetThrottleGroup() {
  // Returned by value, so the caller does not hold on to the shared text after the lock is
  // released.
  AccessLocker held(g_settingLock);
  return g_throttleGroup;
}
void JobThread::SetDynamicThrottleSettings(bool enabled, std::uint32_t maximum,
                                           std::uint32_t minimum, std::uint32_t percentage) {
  // The four values belong together and are replaced under a single hold of the lock.
  AccessLocker held(g_settingLock);
  g_dynamicThrottleEnabled = enabled;
  g_dynamicMaxBytesPerSecond = maximum;
  g_dynamicMinBytesPerSecond = minimum;
  g_dynamicPercentage = percentage;
}
bool JobThread::GetDynamicThrottleEnabled() {
  AccessLocker held(g_settingLock);
  return g_dynamicThrottleEnabled;
}
std::uint32_t JobThread::GetDynamicMaxBytesPerSecond() {
  AccessLocker held(g_settingLock);
  return g_dynamicMaxBytesPerSecond;
}
std::uint32_t JobThread::GetDynamicMinBytesPerSecond() {
  AccessLocker held(g_settingLock);
  return g_dynamicMinBytesPerSecond;
}
std::uint32_t JobThread::GetDynamicPercentage() {
  AccessLocker held(g_settingLock);
  return g_dynamicPercentage;
}
void JobThread::SetDownloadInactivityTimeout(std::uint32_t seconds) {
  AccessLocker held(g_settingLock);
  g_inactivityTimeout = TimeInterval::Second() * seconds;
}
TimeInterval JobThread::GetInactivityTimeout() {
  AccessLocker held(g_settingLock);
  return g_inactivityTimeout;
}
void JobThread::SetDownloadDirectRecovery(bool allowed) {
  AccessLocker held(g_settingLock);
  g_downloadDirectRecovery = allowed;
}
bool JobThread::GetDownloadDirectRecovery() {
  AccessLocker held(g_settingLock);
  return g_downloadDirectRecovery;
}
FileLocation JobThread::GetDataLoc() {
  // An error becomes an empty location, which Main reads as "delete nothing". The constructor can
  // therefore call this without failing when the data folder is unknown.
  try {
    return StoragePath::GetDataLocation();
  } catch (...) {
    return FileLocation();
  }
}

}  // namespace orv::downloads
