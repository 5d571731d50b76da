#pragma once

// The diagnostic event log (EMsg): the agent's second log, for troubleshooting. Off by
// default. With a detail level D (setting "_ORVClient_EMsg_Detail") and a file
// ("_ORVClient_EMsg_File") configured, every event of level L <= D appends one line
//
//   "{timestamp} {str} {_lf}"      e.g. "Wed, 04 Mar 2009 07:05:09 +0100 Running \n"
//
// to the file: the local time of writing (TimeToText), the event's text, a blank and a line
// feed, UTF-8 without a byte-order mark. When the file has grown beyond the size limit
// ("_ORVClient_EMsg_MaxSize", at most 104857600 bytes) it is first moved to its ".0" backup,
// the older backups moving up to ".9" and the previous ".9" being deleted
// (WriteWithLogRotation, foundation/settings/log_rotation.h). The file is opened and closed for
// every line, so it may be moved or deleted at any time.
//
// The events are fixed: each has a static operation below that words it and gives its level,
// so callers only name the event and its data. Levels in use:
//   1 permissions, action site, registration URL, disk full, file permission, unexpected
//   2 masthead and site problems, format and file errors, action errors
//   3 agent state, site synchronisation, download results        4 relay selection
//   5 report posting, registration failures, unregistered, side-lined content files
//   9 gathering    10 debug messages (every client-log entry), commands, action debug
//   20 evaluation suspend/resume   100 network connection events   500 download debugging
//   1000 verbose messages          2000 evaluation timing
//
// Settings take effect at SetLogDetail(), which start-up calls and the service loop calls
// again after each report step. Until then (and while the detail level is 0) nothing is
// written. The size limit starts at the option's maximum (104857600 bytes) and is read from
// the settings whenever SetLogDetail() finds a non-zero level; the file is read only when
// the configured one differs from the current one. With level 0 size and file keep their
// values.
//
// Failures: none reach the caller. A line that cannot be made or written (folder missing,
// disk full, rotation failing) is dropped; the agent never stops because of this log.
//
// Threads: the state is process-wide and unlocked. Writing requires the main thread
// (RequireMainThread, foundation/base/threads/main_thread.h: a write from another thread stops the
// process). Calls from other threads are harmless while the log is off or the event's level
// is above the detail level: that test comes first in every operation, before any text is
// built, so a disabled event costs one or two comparisons. Components running on other
// threads hand their diagnostics to the main thread.
//
// Example:
//   EMsg::SetLogDetail();                          // at start-up, on the main thread
//   EMsg::SetStateRunning();                       // "Running" at level 3
//   EMsg::DebugMessage(U8("Started gather of "), U8("actionsite"));
//   if (EMsg::GetRelaySelectMessageEnabled()) ... // detail >= 4
//   Log(U8("custom text"), 10);                    // a line of its own at level 10

#include <cstdint>

#include "foundation/base/numbers/version.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"
#include "foundation/files/url.h"

namespace orv::control {

class EMsg {
 public:
  // Reads the settings (main thread only): the detail level; when it is not 0 also the size
  // limit and, when it differs from the current one, the file.
  static void SetLogDetail();
  static uint32_t GetLogDetail();
  // The file's path text while the detail level is not 0 (empty when no file is set), else
  // empty.
  static base::AutoUString<base::UTF8> GetLogFilePath();
  // Detail level 4 or more: relay selection reports its detail.
  static bool GetRelaySelectMessageEnabled();
  // Detail level 10 or more: the notification listener reports what it receives.
  static bool GetUDPMessagesEnabled();

  // Log(s1, s2, level); the site registry's report callback for sites that fail to load.
  static void GenericMessage(const base::UStringRef<base::UTF8>& s1,
                             const base::UStringRef<base::UTF8>& s2, unsigned level);

  // The events. "+ x" below is a blank followed by x.
  static void DoesntHaveRequiredPermissions();  // the privileges line, 1
  static void SetStateRunning();                // "Running", 3
  // "FailedToLoadSite" + name, 2 (the URL is not written).
  static void FailedToLoadSite(const base::UStringRef<base::UTF8>& name, const files::URL& url);
  static void GatheringFromSite(
      const base::UStringRef<base::UTF8>& name);  // "GatheringFromSite" + name, 9
  // s1 + (s2 followed directly by the file's name), 9.
  static void GatherSiteFile(const base::UStringRef<base::UTF8>& s1,
                             const base::UStringRef<base::UTF8>& s2, const files::FileName& file);
  static void MastheadNotRelevant(const base::UStringRef<base::UTF8>& name,
                                  const files::URL& url);  // + name, 2
  static void MastheadNotRelevant();                       // 2
  static void FailedToLoadActionSite();                    // 1
  static void Pausing();                                   // 3
  static void Resuming();                                  // 3
  static void UnexpectedEvaluationException();             // 1
  // "Relay Selection: " + s (two blanks before s) or + s1 + s2, 4.
  static void RelaySelect(const base::UStringRef<base::UTF8>& s);
  static void RelaySelect(const base::UStringRef<base::UTF8>& s1,
                          const base::UStringRef<base::UTF8>& s2);
  // "Relay Authentication: " + s, 4.
  static void RelayAuthentication(const base::UStringRef<base::UTF8>& s);
  static void MastheadLoadFailure();                                            // 2
  static void MastheadIncompatible();                                           // 2
  static void MastheadInvalidSignature();                                       // 2
  static void MastheadInvalidSignature(const base::UStringRef<base::UTF8>& s);  // + s, 2
  static void DiskFullError();                                                  // 1
  static void FilePermissionError();                                            // 1
  static void FormatError();                                                    // 2
  static void FileIOError();                                                    // 2
  static void UnexpectedError();                                                // 1
  // "DebugMessage" + s, 10; the other forms are "DebugMessage " + s + the second part (the
  // text, the file's display path, or the name), so two blanks stand before s.
  static void DebugMessage(const base::UStringRef<base::UTF8>& s);
  static void DebugMessage(const base::UStringRef<base::UTF8>& s1,
                           const base::UStringRef<base::UTF8>& s2);
  static void DebugMessage(const base::UStringRef<base::UTF8>& s, const files::FileLocation& file);
  static void DebugMessage(const base::UStringRef<base::UTF8>& s, const files::FileName& name);
  static void PostReportError(const base::UStringRef<base::UTF8>& s);  // + s, 5
  static void MissingRegistrationUrl();                                // 1
  static void ActionError(const base::UStringRef<base::UTF8>& s);      // + s, 2
  static void ReplaceMastheadFailed();                                 // 2
  static void RegistrationFailed();                                    // 5
  // "SiteSynchronization:" + s1 + s2, 3.
  static void SiteSynchronization(const base::UStringRef<base::UTF8>& s1,
                                  const base::UStringRef<base::UTF8>& s2);
  // "Download success:" / "Download error:" + s1 + s2, 3.
  static void DownloadSuccess(const base::UStringRef<base::UTF8>& s1,
                              const base::UStringRef<base::UTF8>& s2);
  static void DownloadError(const base::UStringRef<base::UTF8>& s1,
                            const base::UStringRef<base::UTF8>& s2);
  static void Unregistered();  // "Running Unregistered", 5
  // "NewCommandArrived {c} {a1} {a2}", 10.
  static void NewCommandUsed(unsigned command, unsigned argument1, unsigned argument2);
  // "ActionDebugMessage: (action:{id}) {m}", 10.
  static void ActionDebugMessage(unsigned long long id, const base::UStringRef<base::UTF8>& m);
  // "New action site version {v}" when mv has no non-zero part, else
  // "New action site many version {v}" with the text of mv; 10.
  static void NewActionSiteVersion(unsigned version, base::ConstManyVersionRef manyVersion);
  static void VerboseMessage(const base::UStringRef<base::UTF8>& s);  // + s, 1000
  // "Evaluation complete for site:" + site, 2000; nothing for an empty site.
  static void EvaluationFinishedSite(const base::UStringRef<base::UTF8>& site);
  // "Evaluation stopped, saving site and file: {site}, {file}, offset = {offset}" with
  // "<no site>" / "<no file>" for empty texts and " (Action site resume point)" appended
  // when actionSite; 20.
  static void EvaluationSuspend(const base::UStringRef<base::UTF8>& site,
                                const base::UStringRef<base::UTF8>& file, unsigned offset,
                                bool actionSite);
  // Level 20; an empty site or file reads "<no site>" / "<no file>".
  static void EvaluationResumeSkipSite(const base::UStringRef<base::UTF8>& site);
  static void EvaluationResumeSkipFile(const base::UStringRef<base::UTF8>& file);
  static void EvaluationResumeNoSite();
  static void EvaluationResumeNoFile();
  static void EvaluationResumeAtSite(const base::UStringRef<base::UTF8>& site);
  static void EvaluationResumeAtFile(const base::UStringRef<base::UTF8>& file);
  // "UnSideLined file:" / "SideLined file:" + the file's name, 5.
  static void EvaluationUnSideLinedFile(const files::FileLocation& file);
  static void EvaluationSideLinedFile(const files::FileLocation& file);
  static void EvaluationResumeSiteNotMarked(const base::UStringRef<base::UTF8>& site);  // 20
  static void EvaluationResumeAtOffset(unsigned long long offset);                      // 20
  // s1 + s2, 2000; nothing when either is empty.
  static void EvaluationFileTime(const base::UStringRef<base::UTF8>& s1,
                                 const base::UStringRef<base::UTF8>& s2);
  static void ResetResumeState();  // 20
  static void ConnectionEvent();   // 100
  // "Download debug (action {id}) {m}", 500.
  static void DownloadDebug(const base::UStringRef<base::UTF8>& m, unsigned long long id);
  // DownloadDebug(m, id) when id is not 0, else DebugMessage(m).
  static void ActionDownloadSafeLog(const base::UStringRef<base::UTF8>& m, unsigned long long id);
};

// The writers beneath every event. Each tests the level first and builds nothing when the
// event will not be written. The two- and three-part forms write s1 + " " + s2 (+ " " + s3).
void Log(const base::UStringRef<base::UTF8>& text, unsigned level);
void Log(const base::UStringRef<base::UTF8>& s1, const base::UStringRef<base::UTF8>& s2,
         unsigned level);
void Log(const base::UStringRef<base::UTF8>& s1, const base::UStringRef<base::UTF8>& s2,
         const base::UStringRef<base::UTF8>& s3, unsigned level);

namespace emsg_internal {
// The size limit now in effect, in bytes (for tests).
uint64_t LogSize();
// Back to the state at process start: level 0, the first size, no file (for tests).
void ResetState();
}  // namespace emsg_internal

}  // namespace orv::control
