#include "runtime/control/client_log.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "runtime/control/client_log_text.h"
#include "runtime/control/log_messages.h"
#include "foundation/base/seams/seams.h"
#include "foundation/base/threads/main_thread.h"
#include "foundation/files/file_loop.h"
#include "foundation/files/open_file.h"
#include "foundation/files/retry.h"
#include "foundation/files/storage_path.h"
#include "trust/transcoding/client_transcode.h"
#include "trust/registry/site.h"

using namespace orv::evaluation;

namespace orv::control {

using namespace orv::registry;
using namespace orv::transcoding;
using namespace orv::base;
using namespace orv::files;

using client_log_text::Decimal;
using client_log_text::Ref;
using client_log_text::String;

namespace {

// The process state of the client log; main thread only, so nothing is locked.
struct ClientLogState {
  FileWritingPath file;          // the open file of the current day
  LogDate logDate{0};            // the day whose file `file` holds
  uint32_t logDays = 10;         // past days whose files are kept
  uint64_t logMaxSize = 524288;  // size at which the day's file rolls over
  uint64_t length = 0;           // the open file's length as Open() last found it
  std::string lastAtLine;        // the last header written to the open file
  bool firstOpen = true;         // the settings have not been loaded yet
  bool firstWrite = true;        // this process has not written a banner yet
  bool paused = false;           // a "Paused" echo was the last echo
  // Entries made while an entry is being written (by a settings getter that logs, or a
  // lookup of the banner) wait here and follow it, so they never write into its middle.
  bool writing = false;
  std::optional<uint64_t> entryStart;  // the file's length before the entry being written
  struct Pending {
    bool bodyOnly;
    std::string name, url, text;
  };
  std::vector<Pending> pending;
};

ClientLogState& State() {
  static ClientLogState state;
  return state;
}

const ClientLogContentItems* gContentItems = nullptr;
const ClientLogActionServices* gActionServices = nullptr;

void LoadSettings() {
  ClientLogState& s = State();
  s.logDays = client_log_internal::SettingLogDays();
  s.logMaxSize = client_log_internal::SettingLogMaxSize();
}

void WriteBytes(FileWriter& writer, const std::string& bytes) {
  writer << ConstData(bytes.data(), bytes.data() + bytes.size());
}

// Three blanks, the text and a line feed, in one write.
void WriteBody(FileWriter& writer, const UStringRef<UTF8>& text) {
  std::string line;
  line.reserve(text.SizeInUnits() + 4);
  line += client_log_text::kIndent;
  line += String(text);
  line += '\n';
  WriteBytes(writer, line);
}

}  // namespace

namespace client_log_text {
const LogDate& CurrentLogDate() {
  return State().logDate;
}
}  // namespace client_log_text

void SetClientLogContentItems(const ClientLogContentItems* items) {
  base::seams::MarkInstalled(base::seams::Seam::ClientLogContentItems, items != nullptr);
  gContentItems = items;
}

void SetClientLogActionServices(const ClientLogActionServices* services) {
  gActionServices = services;
  seams::MarkInstalled(seams::Seam::ClientLogActionServices, services != nullptr);
}

namespace client_log_internal {
void ResetForTesting() {
  ClientLogState& s = State();
  try {
    s.file.Close();
  } catch (...) {
    // A test reset: a file that will not close is dropped with the state.
  }
  s.logDate = LogDate(0);
  s.logDays = 10;
  s.logMaxSize = 524288;
  s.lastAtLine.clear();
  s.firstOpen = true;
  s.firstWrite = true;
  s.paused = false;
  s.writing = false;
  s.pending.clear();
}
}  // namespace client_log_internal

// ---------------------------------------------------------------------------------------
// The file

void Log::Open() {
  ClientLogState& s = State();
  if (s.firstOpen) {
    LoadSettings();
    CleanUp();
    s.firstOpen = false;
  }
  LogDate today(0);
  if (s.file.IsOpen()) {
    s.length = s.file.Length();
    if (today == s.logDate && s.length < s.logMaxSize)
      return;
    Close();
    if (today == s.logDate) {
      // The day's file is full. The backup takes it over, replacing an older backup of
      // the same day: what is lost on a busy day is its oldest text, never its newest.
      ForceMoveFileWithRetry(s.logDate.PathLocation(), s.logDate.BackupPathLocation(),
                             FileRetryLog());
    } else {
      LoadSettings();
      CleanUp();
    }
  }
  s.logDate = today;
  s.file.OpenExistingOrNew(today.PathLocation());
  s.lastAtLine.clear();
  s.length = s.file.Length();
}

void Log::Close() {
  try {
    State().file.Close();
  } catch (...) {
    // A failing close leaves the path closed; the next entry opens the file again.
  }
}

void Log::TimestampStartMsg(CopiedUString<UTF8>& text) {
  Instant now = LogNow();
  TimeObject local(now, LocalZoneAt(now));
  int32_t offset = local.zone.offsetSeconds;
  char sign = offset >= 0 ? '+' : '-';
  uint32_t minutes = static_cast<uint32_t>(offset >= 0 ? offset : -int64_t{offset}) / 60;
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "At %02u:%02u:%02u %c%02u%02u", unsigned(local.time.hour),
                unsigned(local.time.minute), unsigned(local.time.second), sign, minutes / 60,
                minutes % 60);
  text += Ref(std::string(stamp));
}

namespace {

void WritePending() {
  ClientLogState& s = State();
  while (!s.pending.empty()) {
    ClientLogState::Pending entry = std::move(s.pending.front());
    s.pending.erase(s.pending.begin());
    try {
      if (entry.bodyOnly)
        Log::Write(Ref(entry.text));
      else
        Log::Write(Ref(entry.name), Ref(entry.url), Ref(entry.text));
    } catch (...) {
      // Lost as an entry of its own would be.
    }
  }
}

// Runs one write with the re-entry guard up, then writes what arrived meanwhile. A write
// that fails part-way (a full disk) is cut off again, so that no part of an entry stays.
template <class F>
void GuardedWrite(F write) {
  ClientLogState& s = State();
  s.writing = true;
  s.entryStart.reset();
  const std::string lastAtLine = s.lastAtLine;
  const bool firstWrite = s.firstWrite;
  try {
    write();
  } catch (...) {
    try {
      if (s.entryStart && s.file.IsOpen()) {
        const uint64_t start = *s.entryStart;
        if (s.file.Length() > start)
          s.file.SetLength(start);
        s.length = start;
        s.lastAtLine = lastAtLine;
        s.firstWrite = firstWrite;
      }
    } catch (...) {
      // The log cannot report its own failure; the next entry starts from the state left behind.
    }
    s.writing = false;
    WritePending();
    throw;
  }
  s.writing = false;
  WritePending();
}

}  // namespace

void Log::Write(const UStringRef<UTF8>& headerName, const UStringRef<UTF8>& headerUrl,
                const UStringRef<UTF8>& text) {
  RequireMainThread();
  ClientLogState& s = State();
  if (s.writing) {
    s.pending.push_back({false, String(headerName), String(headerUrl), String(text)});
    return;
  }
  GuardedWrite([&] {
    Open();
    // Open() has just measured the file: one length query per entry.
    s.entryStart = s.length;
    FileWriter writer(s.file, s.length);
    bool bannerDue = writer.Position() == 0 || s.firstWrite;
    if (writer.Position() == 0)
      writer << ConstData(client_log_text::kByteOrderMark);
    if (bannerDue) {
      s.firstWrite = false;
      DayBanner(writer);
    }
    CopiedUString<UTF8> stamp;
    TimestampStartMsg(stamp);
    std::string line = String(stamp.Ref()) + " - ";
    if (headerName.SizeInUnits() != 0)
      line += String(headerName);
    if (headerUrl.SizeInUnits() != 0)
      line += " (" + String(headerUrl) + ")";
    if (line != s.lastAtLine) {
      WriteBytes(writer, line + "\n");
      s.lastAtLine = line;
    }
    s.length = writer.Position();
    WriteBody(writer, text);
    s.length = writer.Position();
  });
}

void Log::Write(const UStringRef<UTF8>& text) {
  RequireMainThread();
  ClientLogState& s = State();
  if (s.writing) {
    s.pending.push_back({true, std::string(), std::string(), String(text)});
    return;
  }
  GuardedWrite([&] {
    FileWriter writer(s.file, FileWriter::WritePositionEndOfFile);
    s.entryStart = writer.Position();
    WriteBody(writer, text);
    s.length = writer.Position();
  });
}

void Log::CleanUp() {
  try {
    const FileLocation& folder = StoragePath::GetLogLocation();
    uint32_t days = State().logDays;
    CleanUpDirectoryByDate(folder, AdviceFileTypes::Log(), days);
    CleanUpDirectoryByDate(folder, AdviceFileTypes::BackLog(), days);
  } catch (...) {
    // Old files stay until the next clean-up; the log itself goes on.
  }
}

void Log::CleanUpDirectoryByDate(const FileLocation& folder, VelkorFileType kind, unsigned days) {
  int64_t cutoff = int64_t{LogDate(0).AbsoluteDay()} - days;
  for (FileLoop loop(folder, kind); loop.Unfinished(); ++loop) {
    if (!loop->IsFile())
      continue;
    LogDate date(1, January, 1971);
    if (!LogDate::ConvertFileLocationToLogDate(loop->Location(), date))
      continue;
    if (int64_t{date.AbsoluteDay()} < cutoff)
      DeleteFileWithRetry(loop->Location(), FileRetryLog());
  }
}

void Log::LoadOptions(FileReader& reader) {
  unsigned char bytes[4];
  reader >> Data(bytes, sizeof bytes);
  uint32_t days = 0;
  std::memcpy(&days, bytes, sizeof days);
  State().logDays = days;
}

void Log::SaveOptions(FileWriter& writer) {
  uint32_t days = State().logDays;
  unsigned char bytes[4];
  std::memcpy(bytes, &days, sizeof bytes);
  writer << ConstData(bytes, sizeof bytes);
}

uint32_t Log::LogDays() {
  return State().logDays;
}

// ---------------------------------------------------------------------------------------
// Entries

void Log::MakeEntry(const UStringRef<UTF8>& text) {
  try {
    Write(UStringRef<UTF8>(), UStringRef<UTF8>(), text);
  } catch (...) {
    // The log cannot report its own failure; the entry is lost and the next one tries again.
  }
  try {
    client_log_internal::ToDiagnosticLog(text);
  } catch (...) {
    // The log cannot report its own failure; the entry is lost and the next one tries again.
  }
}

void Log::MakeEntry(const Site& site, const UStringRef<UTF8>& text) {
  try {
    Write(site.Name(), site.SiteLocatorDecoded(), text);
  } catch (...) {
    // The log cannot report its own failure; the entry is lost and the next one tries again.
  }
  try {
    client_log_internal::ToDiagnosticLog(text);
  } catch (...) {
    // The log cannot report its own failure; the entry is lost and the next one tries again.
  }
}

void Log::MakeEntry(const MessageLocation& location, const UStringRef<UTF8>& text) {
  try {
    if (gContentItems == nullptr)
      return;
    LoggedContentItem item = gContentItems->Describe(location);
    // The subject is a C string: it ends at its first NUL.
    std::string subject = item.hasSubject ? std::string(item.subject.c_str()) : std::string();
    if (subject.compare(0, 16, "Status Of Action") == 0)
      return;
    AutoUString<UTF8> converted;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(subject.data());
    UStringRef<IANANamedTextEncoding> content(p, p + subject.size());
    if (!ClientTranscode().ZqfToUTF8(content, converted).IsSuccess())
      converted = MakeUString(UStringRef<UTF8>());
    std::string text2 =
        String(text) + String(converted) + " (pragle:" + Decimal(item.contentId) + ")";
    if (item.site != nullptr) {
      try {
        Write(item.site->Name(), item.site->SiteLocatorDecoded(), Ref(text2));
      } catch (...) {
        // The log cannot report its own failure; the entry is lost and the next one tries again.
      }
    }
    client_log_internal::ToDiagnosticLog(Ref(text2));
  } catch (...) {
    // The log cannot report its own failure; the entry is lost and the next one tries again.
  }
}

void Log::MakeL8BitEntry(const char* text) {
  try {
    const char* t = text != nullptr ? text : "";
    const uint8_t* p = reinterpret_cast<const uint8_t*>(t);
    AutoUString<UTF8> converted;
    // A failed conversion has already been logged and counted by the transcoder.
    if (!ClientTranscode()
             .LocalToUTF8(UStringRef<Local8Bit>(p, p + std::strlen(t)), converted)
             .IsSuccess())
      return;
    MakeEntry(converted.Ref());
  } catch (...) {
    // The log cannot report its own failure; the entry is lost and the next one tries again.
  }
}

void Log::ClientShutdown(const UStringRef<UTF8>& reason) {
  MakeEntry(Ref("Client shutdown (" + String(reason) + ")"));
  client_log_internal::SaveShutdownReason(reason);
}

// ---------------------------------------------------------------------------------------
// The action echo

void Log::LogEcho(const UStringRef<UTF8>& status, const UStringRef<UTF8>& command,
                  uint32_t actionIndex, ActionCommandType type, ActionLoggingState state) {
  try {
    if (gActionServices == nullptr) {
      seams::UninstalledCall(seams::Seam::ClientLogActionServices);
      return;
    }
    std::string keyword;
    if (!gActionServices->CommandKeyword(type, keyword))
      return;
    std::string text;
    if (status.SizeInUnits() != 0)
      text = String(status) + " ";
    text += keyword + " ";
    if (state != CommandOnlyActionLogging)
      text += String(command) + " ";
    if (actionIndex != kNoActionIndex) {
      uint64_t contentId = 0;
      uint64_t leader = 0;
      bool subAction = false;
      gActionServices->ActionIds(actionIndex, contentId, subAction, leader);
      if (subAction)
        text += "(group:" + Decimal(leader) + ",action:" + Decimal(contentId) + ")";
      else
        text += "(action:" + Decimal(contentId) + ")";
    }
    const Site* site = gActionServices->ActionSite();
    if (site != nullptr)
      MakeEntry(*site, Ref(text));
    else
      MakeEntry(Ref(text));
  } catch (...) {
    // The log cannot report its own failure; the entry is lost and the next one tries again.
  }
}

// "{status}", or "{status} ({detail})" for a non-empty detail.
static std::string WithDetail(const char* status, const UStringRef<UTF8>& detail) {
  std::string text = status;
  if (detail.SizeInUnits() != 0)
    text += " (" + String(detail) + ")";
  return text;
}

void Log::LogEchoStarted(const UStringRef<UTF8>& command, uint32_t actionIndex,
                         ActionCommandType type, ActionLoggingState state) {
  LogEcho(U8("Command started -"), command, actionIndex, type, state);
}

void Log::LogEchoSuccess(const UStringRef<UTF8>& command, uint32_t actionIndex,
                         ActionCommandType type, ActionLoggingState state) {
  State().paused = false;
  LogEcho(U8("Command succeeded"), command, actionIndex, type, state);
}

void Log::LogEchoSuccess(const UStringRef<UTF8>& detail, const UStringRef<UTF8>& command,
                         uint32_t actionIndex, ActionCommandType type, ActionLoggingState state) {
  State().paused = false;
  LogEcho(Ref(WithDetail("Command succeeded", detail)), command, actionIndex, type, state);
}

void Log::LogEchoPaused(const UStringRef<UTF8>& command, uint32_t actionIndex,
                        ActionCommandType type, ActionLoggingState state) {
  if (State().paused)
    return;
  State().paused = true;
  LogEcho(U8("Paused"), command, actionIndex, type, state);
}

void Log::LogEchoNotPaused(const UStringRef<UTF8>& command, uint32_t actionIndex,
                           ActionCommandType type, ActionLoggingState state) {
  State().paused = false;
  LogEcho(U8("Not paused"), command, actionIndex, type, state);
}

void Log::LogEchoFailure(const UStringRef<UTF8>& detail, const UStringRef<UTF8>& command,
                         uint32_t actionIndex, ActionCommandType type, ActionLoggingState state) {
  State().paused = false;
  LogEcho(Ref(WithDetail("Command failed", detail)), command, actionIndex, type, state);
}

void Log::LogEchoSubstitutionFailure(const UStringRef<UTF8>& command, uint32_t actionIndex,
                                     ActionCommandType type, ActionLoggingState state) {
  LogEchoFailure(U8("Relevance substitution failed"), command, actionIndex, type, state);
}

// ---------------------------------------------------------------------------------------
// The object the action engine holds

void Log::BaseMakeEntry(const UStringRef<UTF8>& text) {
  MakeEntry(text);
}
void Log::BaseClientShutdown(const UStringRef<UTF8>& reason) {
  ClientShutdown(reason);
}
void Log::BaseLoadOptions(FileReader& reader) {
  LoadOptions(reader);
}
void Log::BaseSaveOptions(FileWriter& writer) {
  SaveOptions(writer);
}
void Log::BaseDefaults() {
  State().logDays = 90;
}
void Log::BaseClose() {
  Close();
}
uint32_t Log::BaseLogDays() {
  return State().logDays;
}
void Log::BaseIncrementLogDays() {
  if (State().logDays < 366)
    ++State().logDays;
}
void Log::BaseDecrementLogDays() {
  if (State().logDays > 0)
    --State().logDays;
}
void Log::BaseLogDays(unsigned days) {
  State().logDays = days;
  CleanUp();
}
void Log::BaseLogEcho(const UStringRef<UTF8>& status, const UStringRef<UTF8>& command,
                      uint32_t actionIndex, ActionCommandType type, ActionLoggingState state) {
  LogEcho(status, command, actionIndex, type, state);
}
void Log::BaseLogEchoStarted(const UStringRef<UTF8>& command, uint32_t actionIndex,
                             ActionCommandType type, ActionLoggingState state) {
  LogEchoStarted(command, actionIndex, type, state);
}
void Log::BaseLogEchoSuccess(const UStringRef<UTF8>& command, uint32_t actionIndex,
                             ActionCommandType type, ActionLoggingState state) {
  LogEchoSuccess(command, actionIndex, type, state);
}
void Log::BaseLogEchoSuccess(const UStringRef<UTF8>& detail, const UStringRef<UTF8>& command,
                             uint32_t actionIndex, ActionCommandType type,
                             ActionLoggingState state) {
  LogEchoSuccess(detail, command, actionIndex, type, state);
}
void Log::BaseLogEchoPaused(const UStringRef<UTF8>& command, uint32_t actionIndex,
                            ActionCommandType type, ActionLoggingState state) {
  LogEchoPaused(command, actionIndex, type, state);
}
void Log::BaseLogEchoNotPaused(const UStringRef<UTF8>& command, uint32_t actionIndex,
                               ActionCommandType type, ActionLoggingState state) {
  LogEchoNotPaused(command, actionIndex, type, state);
}
void Log::BaseLogEchoFailure(const UStringRef<UTF8>& detail, const UStringRef<UTF8>& command,
                             uint32_t actionIndex, ActionCommandType type,
                             ActionLoggingState state) {
  LogEchoFailure(detail, command, actionIndex, type, state);
}
void Log::BaseLogEchoSubstitutionFailure(const UStringRef<UTF8>& command, uint32_t actionIndex,
                                         ActionCommandType type, ActionLoggingState state) {
  LogEchoSubstitutionFailure(command, actionIndex, type, state);
}

}  // namespace orv::control
