/*
 * Turns named agent events into single time-stamped lines appended to a rotated file. An event
 * function supplies wording and a level; the text ends up in the one-part Log, the one place that
 * stamps and writes, while the longer Log forms and LogBuilt only assemble text for it. Three
 * process-wide values (level, size limit and file) decide whether a line comes out. SetLogDetail
 * fills them from the settings, so it has to run before events can appear, and each call works
 * with what the last SetLogDetail left.
 */
#include "runtime/control/diagnostic_log.h"

#include <initializer_list>

#include "foundation/base/bytes/data.h"
#include "foundation/base/format/format.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/threads/main_thread.h"
#include "foundation/base/time/instant.h"
#include "foundation/settings/log_rotation.h"
#include "foundation/settings/option_cache.h"

namespace orv::control {

using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

// The largest value "_ORVClient_EMsg_MaxSize" takes. The size limit starts here rather than
// at the historical 512 MiB, which no setting could ever configure.
constexpr uint32_t kLargestLogSize = 104857600;

// Zero means off, not "level 0 only"; Passes tests it separately because 0 <= 0 would otherwise
// let a level 0 event through.
uint32_t logDetail = 0;
// In bytes. Zero is a second off switch: Log returns before it reaches the rotation.
uint32_t logSize = kLargestLogSize;
FileLocation logFile;

// Level test of every operation: one or two comparisons, nothing else.
inline bool Passes(unsigned level) {
  // With detail 4, a level 4 event passes and a level 5 event does not; detail 4294967295 lets
  // every level through.
  return logDetail != 0 && level <= logDetail;
}

// Gives fixed-capacity text, such as a numeral, the type the formatter takes. The result is a
// reference type, so callers keep the numeral in a named local until the line is built.
template <std::size_t N>
UStringRef<UTF8> View(const ConstDataOfCapacity<N>& text) {
  return EncodingCast<UStringRef<UTF8>>(ConstData(text));
}

UStringRef<UTF8> OrPlaceholder(const UStringRef<UTF8>& text, const UStringRef<UTF8>& stand) {
  return text.SizeInUnits() == 0 ? stand : text;
}

// Appends the pieces directly, one after the other.
AutoUString<UTF8> Joined(std::initializer_list<UStringRef<UTF8>> pieces) {
  // No separator is put in, so the pieces carry their own blanks: "file " and "a.txt" give "file
  // a.txt". An empty piece adds nothing, which EvaluationSuspend uses for its optional ending.
  AutoUString<UTF8> text;
  for (const UStringRef<UTF8>& piece : pieces)
    text += piece;
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The writers.

void Log(const UStringRef<UTF8>& text, unsigned level) {
  // These tests stand ahead of the thread check, so a call from another thread also returns
  // quietly when no file is set or the size is zero.
  if (!Passes(level) || logFile.IsEmpty() || logSize == 0)
    return;
  // Kept outside the try block, so a call on the wrong thread is not handled like a line that
  // failed to be written.
  RequireMainThread();
  try {
    auto stamp = TimeToText(Instant::Now(), TimeZone::Local());
    // The two arguments fill {timestamp} and {str} in that order; {_lf} takes none and yields the
    // line feed. "Running" thus becomes the stamp followed by " Running \n".
    AutoUString<UTF8> line =
        MakeUString(FormatPlusArguments(U8("{timestamp} {str} {_lf}")) + View(stamp) + text);
    // The size is judged before the line is added: with a limit of 100, a file of 100 bytes still
    // gets this line and is moved away at the next one.
    WriteWithLogRotation(logFile, logSize, line.Ref());
  } catch (...) {
    // The event is lost; this log never stops the agent.
  }
}

void Log(const UStringRef<UTF8>& s1, const UStringRef<UTF8>& s2, unsigned level) {
  // The one-part Log repeats this test, but testing here saves the formatting for a disabled
  // event. File and size are not looked at yet, so with a level but no file the text is built and
  // then dropped.
  if (!Passes(level))
    return;
  try {
    Log(MakeUString(FormatPlusArguments(U8("{s1} {s2}")) + s1 + s2).Ref(), level);
  } catch (...) {
    // This log never fails its caller; the line is dropped.
  }
}

void Log(const UStringRef<UTF8>& s1, const UStringRef<UTF8>& s2, const UStringRef<UTF8>& s3,
         unsigned level) {
  if (!Passes(level))
    return;
  try {
    // The try block is needed for joining the parts; the inner Log already catches its own write
    // failures.
    Log(MakeUString(FormatPlusArguments(U8("{s1} {s2} {s3}")) + s1 + s2 + s3).Ref(), level);
  } catch (...) {
    // This log never fails its caller; the line is dropped.
  }
}

namespace {

// A text built only after the level passed; building failures drop the event like write
// failures do.
template <class Build>
void LogBuilt(unsigned level, Build&& build) {
  // The callable runs at most once and before this function returns, so the events can capture
  // their arguments by reference.
  if (!Passes(level))
    return;
  try {
    // The callable returns an owning string, so numerals and names local to it may end with it
    // before the text is written.
    AutoUString<UTF8> text = build();
    Log(text.Ref(), level);
  } catch (...) {
    // This log never fails its caller; the line is dropped.
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Settings and thresholds.

void EMsg::SetLogDetail() {
  // The values below are read by the writers without a lock, so they are changed on the main
  // thread, where writing also happens.
  RequireMainThread();
  // Takes effect at once, even when it is 0 and the size and file below are left alone.
  logDetail = GetOptionValueNumeric(NumericOptionId::ORVClient_EMsg_Detail);
  if (logDetail == 0)
    return;
  logSize = GetOptionValueNumeric(NumericOptionId::ORVClient_EMsg_MaxSize);
  const FileLocation& configured =
      GetOptionValueFileLocation(FileLocationOptionId::ORVClient_EMsg_File);
  if (configured.Compare(logFile) != 0)
    logFile = configured;
}

uint32_t EMsg::GetLogDetail() {
  // The level in effect since the last SetLogDetail; a setting stored after that does not show
  // here.
  return logDetail;
}

AutoUString<UTF8> EMsg::GetLogFilePath() {
  // logFile can still hold a location while the level is 0, because SetLogDetail returns before
  // touching it; the level test hides it.
  if (logDetail == 0 || logFile.IsEmpty())
    return AutoUString<UTF8>();
  return logFile.GetDisplayPath();
}

bool EMsg::GetRelaySelectMessageEnabled() {
  // The same 4 that both RelaySelect forms pass to Log. Keep them equal, or callers would prepare
  // detail that is dropped or hold back detail that would be written. Level 0 needs no test of its
  // own.
  return logDetail >= 4;
}

bool EMsg::GetUDPMessagesEnabled() {
  // 10 is also the level of DebugMessage and NewCommandUsed.
  return logDetail >= 10;
}

void EMsg::GenericMessage(const UStringRef<UTF8>& s1, const UStringRef<UTF8>& s2, unsigned level) {
  // The only event whose level comes from the caller.
  Log(s1, s2, level);
}

// ---------------------------------------------------------------------------------------
// The events.

void EMsg::DoesntHaveRequiredPermissions() {
  Log(U8("Velkor needs a minimal set of access privileges to operate."), 1);
}

void EMsg::SetStateRunning() {
  Log(U8("Running"), 3);
}

void EMsg::FailedToLoadSite(const UStringRef<UTF8>& name, const URL&) {
  Log(U8("FailedToLoadSite"), name, 2);
}

void EMsg::GatheringFromSite(const UStringRef<UTF8>& name) {
  Log(U8("GatheringFromSite"), name, 9);
}

void EMsg::GatherSiteFile(const UStringRef<UTF8>& s1, const UStringRef<UTF8>& s2,
                          const FileName& file) {
  LogBuilt(9, [&] {
    // Joined first because the format below puts a blank between its two parts: "Gathering", "file
    // " and a.txt must read "Gathering file a.txt".
    AutoUString<UTF8> second = Joined({s2, file.NameURef()});
    return MakeUString(FormatPlusArguments(U8("{s1} {s2}")) + s1 + second.Ref());
  });
}

void EMsg::MastheadNotRelevant(const UStringRef<UTF8>& name, const URL&) {
  Log(U8("MastheadNotRelevant"), name, 2);
}

void EMsg::MastheadNotRelevant() {
  Log(U8("MastheadNotRelevant"), 2);
}

void EMsg::FailedToLoadActionSite() {
  Log(U8("FailedToLoadActionSite"), 1);
}

void EMsg::Pausing() {
  Log(U8("Pausing"), 3);
}

void EMsg::Resuming() {
  Log(U8("Resuming"), 3);
}

void EMsg::UnexpectedEvaluationException() {
  Log(U8("UnexpectedEvaluationException"), 1);
}

void EMsg::RelaySelect(const UStringRef<UTF8>& s) {
  Log(U8("Relay Selection: "), s, 4);
}

void EMsg::RelaySelect(const UStringRef<UTF8>& s1, const UStringRef<UTF8>& s2) {
  Log(U8("Relay Selection: "), s1, s2, 4);
}

void EMsg::RelayAuthentication(const UStringRef<UTF8>& s) {
  Log(U8("Relay Authentication: "), s, 4);
}

void EMsg::MastheadLoadFailure() {
  Log(U8("MastheadLoadFailure"), 2);
}

void EMsg::MastheadIncompatible() {
  Log(U8("MastheadIncompatible"), 2);
}

void EMsg::MastheadInvalidSignature() {
  Log(U8("MastheadInvalidSignature"), 2);
}

void EMsg::MastheadInvalidSignature(const UStringRef<UTF8>& s) {
  Log(U8("MastheadInvalidSignature"), s, 2);
}

void EMsg::DiskFullError() {
  Log(U8("DiskFullError"), 1);
}

void EMsg::FilePermissionError() {
  Log(U8("FilePermissionError"), 1);
}

void EMsg::FormatError() {
  Log(U8("FormatError"), 2);
}

void EMsg::FileIOError() {
  Log(U8("FileIOError"), 2);
}

void EMsg::UnexpectedError() {
  Log(U8("UnexpectedError"), 1);
}

void EMsg::DebugMessage(const UStringRef<UTF8>& s) {
  Log(U8("DebugMessage"), s, 10);
}

void EMsg::DebugMessage(const UStringRef<UTF8>& s1, const UStringRef<UTF8>& s2) {
  Log(U8("DebugMessage "), s1, s2, 10);
}

void EMsg::DebugMessage(const UStringRef<UTF8>& s, const FileLocation& file) {
  LogBuilt(10, [&] {
    // Asked for inside the callable, so a disabled message never builds the path and a failure to
    // build it only drops the line.
    AutoUString<UTF8> path = file.GetDisplayPath();
    return MakeUString(FormatPlusArguments(U8("{s1} {s2} {s3}")) + U8("DebugMessage ") + s +
                       path.Ref());
  });
}

void EMsg::DebugMessage(const UStringRef<UTF8>& s, const FileName& name) {
  LogBuilt(10, [&] {
    return MakeUString(FormatPlusArguments(U8("{s1} {s2} {s3}")) + U8("DebugMessage ") + s +
                       name.NameURef());
  });
}

void EMsg::PostReportError(const UStringRef<UTF8>& s) {
  Log(U8("PostReportError"), s, 5);
}

void EMsg::MissingRegistrationUrl() {
  Log(U8("MissingRegistrationUrl"), 1);
}

void EMsg::ActionError(const UStringRef<UTF8>& s) {
  Log(U8("ActionError"), s, 2);
}

void EMsg::ReplaceMastheadFailed() {
  Log(U8("ReplaceMastheadFailed"), 2);
}

void EMsg::RegistrationFailed() {
  Log(U8("RegistrationFailed"), 5);
}

void EMsg::SiteSynchronization(const UStringRef<UTF8>& s1, const UStringRef<UTF8>& s2) {
  Log(U8("SiteSynchronization:"), s1, s2, 3);
}

void EMsg::DownloadSuccess(const UStringRef<UTF8>& s1, const UStringRef<UTF8>& s2) {
  Log(U8("Download success:"), s1, s2, 3);
}

void EMsg::DownloadError(const UStringRef<UTF8>& s1, const UStringRef<UTF8>& s2) {
  Log(U8("Download error:"), s1, s2, 3);
}

void EMsg::Unregistered() {
  Log(U8("Running Unregistered"), 5);
}

void EMsg::NewCommandUsed(unsigned command, unsigned argument1, unsigned argument2) {
  LogBuilt(10, [&] {
    // Zero still prints a digit: command 7 with arguments 0 and 4294967295 reads
    // "NewCommandArrived 7 0 4294967295".
    auto c = MakeAsciiDecimalNumeral(command, 1);
    auto a1 = MakeAsciiDecimalNumeral(argument1, 1);
    auto a2 = MakeAsciiDecimalNumeral(argument2, 1);
    return MakeUString(FormatPlusArguments(U8("NewCommandArrived {c} {a1} {a2}")) + View(c) +
                       View(a1) + View(a2));
  });
}

void EMsg::ActionDebugMessage(unsigned long long id, const UStringRef<UTF8>& m) {
  LogBuilt(10, [&] {
    auto number = MakeAsciiDecimalNumeral64(id, 1);
    return MakeUString(FormatPlusArguments(U8("ActionDebugMessage: (action:{id}) {m}")) +
                       View(number) + m);
  });
}

void EMsg::NewActionSiteVersion(unsigned version, ConstManyVersionRef manyVersion) {
  LogBuilt(10, [&] {
    // Versions carry all their parts, unused ones zero: no non-zero part means none.
    auto many = ManyVersionToText(manyVersion);
    // Parts 12,4,0,7,0 give "12,4,0,7", losing only the trailing zero; parts 0,0,0 give an empty
    // text, and the plain number is logged instead.
    if (many.Length() == 0) {
      auto v = MakeAsciiDecimalNumeral(version, 1);
      return MakeUString(FormatPlusArguments(U8("New action site version {v}")) + View(v));
    }
    // The plain version number is left out of this line.
    return MakeUString(FormatPlusArguments(U8("New action site many version {v}")) + View(many));
  });
}

void EMsg::VerboseMessage(const UStringRef<UTF8>& s) {
  Log(U8("VerboseMessage"), s, 1000);
}

void EMsg::EvaluationFinishedSite(const UStringRef<UTF8>& site) {
  // Without the length test an empty site would leave a line that ends after the colon.
  if (!Passes(2000) || site.SizeInUnits() == 0)
    return;
  Log(U8("Evaluation complete for site:"), site, 2000);
}

void EMsg::EvaluationSuspend(const UStringRef<UTF8>& site, const UStringRef<UTF8>& file,
                             unsigned offset, bool actionSite) {
  LogBuilt(20, [&] {
    auto number = MakeAsciiDecimalNumeral(offset, 1);
    return Joined({U8("Evaluation stopped, saving site and file: "),
                   OrPlaceholder(site, U8("<no site>")), U8(", "),
                   OrPlaceholder(file, U8("<no file>")), U8(", offset = "), View(number),
                   actionSite ? U8(" (Action site resume point)") : UStringRef<UTF8>()});
  });
}

void EMsg::EvaluationResumeSkipSite(const UStringRef<UTF8>& site) {
  // Choosing the placeholder comes before the level test inside Log, but it only picks one of two
  // references and builds no text.
  Log(U8("Evaluation resuming, skipping site:"), OrPlaceholder(site, U8("<no site>")), 20);
}

void EMsg::EvaluationResumeSkipFile(const UStringRef<UTF8>& file) {
  Log(U8("Evaluation resuming, skipping file:"), OrPlaceholder(file, U8("<no file>")), 20);
}

void EMsg::EvaluationResumeNoSite() {
  Log(U8("Evaluation resuming, Saved site not found or changed, resuming at start of site "
         "loop"),
      20);
}

void EMsg::EvaluationResumeNoFile() {
  Log(U8("Evaluation resuming, Saved file not found or changed, resuming at start of file "
         "loop"),
      20);
}

void EMsg::EvaluationResumeAtSite(const UStringRef<UTF8>& site) {
  Log(U8("Evaluation resuming at site:"), OrPlaceholder(site, U8("<no site>")), 20);
}

void EMsg::EvaluationResumeAtFile(const UStringRef<UTF8>& file) {
  Log(U8("Evaluation resuming at file:"), OrPlaceholder(file, U8("<no file>")), 20);
}

void EMsg::EvaluationUnSideLinedFile(const FileLocation& file) {
  // This 5 and the one given to Log must change together, since both have to pass for the line to
  // appear.
  if (!Passes(5))
    return;
  try {
    // Held in a local so that the reference from NameURef stays valid during the Log call. The try
    // block covers Name(), which runs outside Log's own.
    FileName name = file.Name();
    Log(U8("UnSideLined file:"), name.NameURef(), 5);
  } catch (...) {
    // This log never fails its caller; the line is dropped.
  }
}

void EMsg::EvaluationSideLinedFile(const FileLocation& file) {
  if (!Passes(5))
    return;
  try {
    FileName name = file.Name();
    Log(U8("SideLined file:"), name.NameURef(), 5);
  } catch (...) {
    // This log never fails its caller; the line is dropped.
  }
}

void EMsg::EvaluationResumeSiteNotMarked(const UStringRef<UTF8>& site) {
  Log(U8("Evaluation resume postponed, site not marked for evaluation:"),
      OrPlaceholder(site, U8("<no site>")), 20);
}

void EMsg::EvaluationResumeAtOffset(unsigned long long offset) {
  if (!Passes(20))
    return;
  auto number = MakeAsciiDecimalNumeral64(offset, 1);
  Log(U8("Evaluation resuming at"), View(number), 20);
}

void EMsg::EvaluationFileTime(const UStringRef<UTF8>& s1, const UStringRef<UTF8>& s2) {
  // One missing half drops the whole line: "5.fxq" without a time writes nothing.
  if (!Passes(2000) || s1.SizeInUnits() == 0 || s2.SizeInUnits() == 0)
    return;
  Log(s1, s2, 2000);
}

void EMsg::ResetResumeState() {
  Log(U8("Evaluation resume state reset"), 20);
}

void EMsg::ConnectionEvent() {
  Log(U8("Client detected possible network connection event."), 100);
}

void EMsg::DownloadDebug(const UStringRef<UTF8>& m, unsigned long long id) {
  LogBuilt(500, [&] {
    auto number = MakeAsciiDecimalNumeral64(id, 1);
    return MakeUString(FormatPlusArguments(U8("Download debug (action {id}) {m}")) + View(number) +
                       m);
  });
}

void EMsg::ActionDownloadSafeLog(const UStringRef<UTF8>& m, unsigned long long id) {
  // The id also decides the level: without an action the message appears from detail 10, with one
  // only from detail 500.
  if (id != 0)
    DownloadDebug(m, id);
  else
    DebugMessage(m);
}

namespace emsg_internal {

uint64_t LogSize() {
  return logSize;
}

void ResetState() {
  // Resets only these variables. The option cache is untouched, so a test that wants fresh
  // settings must also mark it for reload.
  logDetail = 0;
  logSize = kLargestLogSize;
  logFile = FileLocation();
}

}  // namespace emsg_internal

}  // namespace orv::control
