#pragma once

// The client log: the agent's human-readable journal. One UTF-8 file per local calendar
// day in the log folder (StoragePath::GetLogLocation(), "YYYYMMDD.log"), limited by a size
// per day ("_ORVClient_Log_MaxSize", default 524288 bytes) and by the number of past days
// kept ("_ORVClient_Log_Days", default 10).
//
// File format. A file the log creates begins with the UTF-8 byte-order mark. Every line ends
// with one line feed. Entries are grouped under header lines
//   At 14:05:09 -0500 - {site name} ({site URL})
// (local time of day and zone offset; the name and the URL in parentheses only when the
// entry names them), written only when it differs from the last header of the open file.
// Each entry text follows as one body line: three blanks, the text unchanged, a line feed.
// A banner (runtime/control/day_banner.cpp) stands at the top of every new file and wherever
// this process first writes to an existing file.
//
// Roll-over. Before each entry: when the date changed, the old file is closed, the two
// settings are read again and files older than the days kept are deleted; when the day's
// file has reached the size limit it is moved to the day's backup name ("YYYYMMDD.bkg"),
// replacing an older backup, so that the most recent text of the day is never the part that
// is thrown away. A limit of 0 rolls over before every entry.
//
// Every entry is also handed to the diagnostic event log.
//
// An entry made while another is being written (a settings getter that logs, a lookup of
// the banner) is held and written right after it, never into its middle.
//
// The action echo family records the progress of each action-script command under the
// action site's header; the action engine reaches it through a Log object and its virtual
// operations (BaseLogEcho...).
//
// Failures: the entry operations (MakeEntry in all forms, MakeL8BitEntry) drop every
// exception: the entry (and perhaps its banner) is lost and the next entry tries again from
// the state left behind. Close and CleanUp drop every exception too. Open, Write,
// CleanUpDirectoryByDate and ClientShutdown's saving of the reason raise the file errors of
// foundation/files/file_errors.h and what the options manager raises.
//
// Threads: every writing operation requires the main thread (RequireMainThread,
// foundation/base/threads/main_thread.h: a call from another thread stops the process). Nothing is
// locked. Other threads hand their records to the main thread through their own queues.
//
// Services not in this library are installed at start-up by their owners:
// SetClientLogContentItems (what a content item is: subject, id, site) and
// SetClientLogActionServices (the action-script command table, the action groups, the
// action site). Without them, content-item entries and echoes write nothing.
//
// Example:
//   Log::MakeEntry(U8("Starting client version 10.0.14.63"));
//   Log::MakeEntry(site, U8("Gathering site"));
//   Log::ClientShutdown(U8("Requested by service"));
//   Log::Close();

#include <cstdint>
#include <string>

#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"
#include "foundation/files/file_types.h"

namespace orv::registry {
class Site;
}  // namespace orv::registry
namespace orv::evaluation {
class MessageLocation;
}  // namespace orv::evaluation
namespace orv::files {
class FileReader;
class FileWriter;
}  // namespace orv::files

namespace orv::control {

// The action-script language's command kind, as its command table numbers it.
using ActionCommandType = uint32_t;
// How much of a command the echo family records.
enum ActionLoggingState : uint32_t {
  NormalActionLogging = 0,       // the command's keyword and text
  CommandOnlyActionLogging = 1,  // the keyword only
};
// An action index meaning "no action".
inline constexpr uint32_t kNoActionIndex = 0xFFFFFFFF;

// What the client log needs to know of a content item.
struct LoggedContentItem {
  bool hasSubject = false;
  std::string subject;  // in the content encoding
  uint64_t contentId = 0;
  const registry::Site* site = nullptr;  // the site of the item's message file; null: none
};

class ClientLogContentItems {
 public:
  virtual ~ClientLogContentItems() = default;
  // The item's subject, id and site. May raise; the entry is then dropped.
  virtual LoggedContentItem Describe(const evaluation::MessageLocation& location) const = 0;
};
// Borrowed; null removes it. Set on the main thread at start-up.
void SetClientLogContentItems(const ClientLogContentItems* items);

class ClientLogActionServices {
 public:
  virtual ~ClientLogActionServices() = default;
  // The keyword of the first row of the command table with this type; false when none.
  virtual bool CommandKeyword(ActionCommandType type, std::string& keyword) const = 0;
  // The content id of the item at the action index; when it is a sub-action of a
  // multiple-action group, also the content id of the group's leader.
  virtual void ActionIds(uint32_t actionIndex, uint64_t& contentId, bool& subAction,
                         uint64_t& leaderContentId) const = 0;
  // The action site, or null when there is none (echoes then go under a plain header).
  virtual const registry::Site* ActionSite() const = 0;
};
// Borrowed; null removes it. Set on the main thread at start-up.
void SetClientLogActionServices(const ClientLogActionServices* services);

class Log {
 public:
  static constexpr char NewLine[] = "\n";

  // ---- entries -------------------------------------------------------------------------
  static void MakeEntry(const base::UStringRef<base::UTF8>& text);
  // Under the header "{site name} ({decoded site locator})".
  static void MakeEntry(const registry::Site& site, const base::UStringRef<base::UTF8>& text);
  // "{text}{subject} (pragle:{id})" under the item's site header. Items whose subject
  // begins "Status Of Action" are never logged; an item without a site only reaches the
  // diagnostic log.
  static void MakeEntry(const evaluation::MessageLocation& location,
                        const base::UStringRef<base::UTF8>& text);
  // A NUL-terminated string in the local 8-bit encoding.
  static void MakeL8BitEntry(const char* text);
  // "Client shutdown ({reason})", then the reason is saved in the agent's state.
  static void ClientShutdown(const base::UStringRef<base::UTF8>& reason);

  // ---- the file ------------------------------------------------------------------------
  // Closes the day's file; a later entry opens it again (without a new banner).
  static void Close();
  // Makes the right day's file open, rolling over by date and size first.
  static void Open();
  // The writers beneath the entries: header (when changed), then the body line.
  static void Write(const base::UStringRef<base::UTF8>& headerName,
                    const base::UStringRef<base::UTF8>& headerUrl,
                    const base::UStringRef<base::UTF8>& text);
  static void Write(const base::UStringRef<base::UTF8>& text);
  // Deletes the log folder's ".log" and ".bkg" files older than the days kept.
  static void CleanUp();
  // Deletes the folder's regular files of the kind whose name is a date more than days
  // before today; names that are not dates are left alone. Raises file errors.
  static void CleanUpDirectoryByDate(const files::FileLocation& folder, files::VelkorFileType kind,
                                     unsigned days);
  // Appends "At hh:mm:ss +hhmm" (local time and zone of now) to text.
  static void TimestampStartMsg(base::CopiedUString<base::UTF8>& text);
  // The days kept, as four bytes in native order.
  static void LoadOptions(files::FileReader& reader);
  static void SaveOptions(files::FileWriter& writer);
  // The banner, at the writer's position (runtime/control/day_banner.cpp).
  static void DayBanner(files::FileWriter& writer);
  // The days kept now.
  static uint32_t LogDays();

  // ---- the action echo -----------------------------------------------------------------
  // "{status} {keyword} {command} (action:{a})" or "... (group:{g},action:{a})" under the
  // action site; the command text only under normal logging; the parenthesis only with an
  // action index. Nothing when the command type is not in the command table.
  static void LogEcho(const base::UStringRef<base::UTF8>& status,
                      const base::UStringRef<base::UTF8>& command, uint32_t actionIndex,
                      ActionCommandType type, ActionLoggingState state);
  // "Command started -".
  static void LogEchoStarted(const base::UStringRef<base::UTF8>& command, uint32_t actionIndex,
                             ActionCommandType type, ActionLoggingState state);
  // "Command succeeded", or "Command succeeded ({detail})" for a non-empty detail.
  static void LogEchoSuccess(const base::UStringRef<base::UTF8>& command, uint32_t actionIndex,
                             ActionCommandType type, ActionLoggingState state);
  static void LogEchoSuccess(const base::UStringRef<base::UTF8>& detail,
                             const base::UStringRef<base::UTF8>& command, uint32_t actionIndex,
                             ActionCommandType type, ActionLoggingState state);
  // "Paused", once until another echo follows.
  static void LogEchoPaused(const base::UStringRef<base::UTF8>& command, uint32_t actionIndex,
                            ActionCommandType type, ActionLoggingState state);
  // "Not paused".
  static void LogEchoNotPaused(const base::UStringRef<base::UTF8>& command, uint32_t actionIndex,
                               ActionCommandType type, ActionLoggingState state);
  // "Command failed", or "Command failed ({detail})" for a non-empty detail.
  static void LogEchoFailure(const base::UStringRef<base::UTF8>& detail,
                             const base::UStringRef<base::UTF8>& command, uint32_t actionIndex,
                             ActionCommandType type, ActionLoggingState state);
  // LogEchoFailure with the detail "Relevance substitution failed".
  static void LogEchoSubstitutionFailure(const base::UStringRef<base::UTF8>& command,
                                         uint32_t actionIndex, ActionCommandType type,
                                         ActionLoggingState state);

  // ---- the object the action engine holds ------------------------------------------------
  Log() = default;
  virtual ~Log() = default;
  virtual void BaseMakeEntry(const base::UStringRef<base::UTF8>& text);
  virtual void BaseClientShutdown(const base::UStringRef<base::UTF8>& reason);
  virtual void BaseLoadOptions(files::FileReader& reader);
  virtual void BaseSaveOptions(files::FileWriter& writer);
  // Sets the days kept to 90.
  virtual void BaseDefaults();
  virtual void BaseClose();
  virtual uint32_t BaseLogDays();
  // Adds 1 unless at 366 or more.
  virtual void BaseIncrementLogDays();
  // Subtracts 1 unless at 0.
  virtual void BaseDecrementLogDays();
  // Sets the days kept, then CleanUp().
  virtual void BaseLogDays(unsigned days);
  virtual void BaseLogEcho(const base::UStringRef<base::UTF8>& status,
                           const base::UStringRef<base::UTF8>& command, uint32_t actionIndex,
                           ActionCommandType type, ActionLoggingState state);
  virtual void BaseLogEchoStarted(const base::UStringRef<base::UTF8>& command, uint32_t actionIndex,
                                  ActionCommandType type, ActionLoggingState state);
  virtual void BaseLogEchoSuccess(const base::UStringRef<base::UTF8>& command, uint32_t actionIndex,
                                  ActionCommandType type, ActionLoggingState state);
  virtual void BaseLogEchoSuccess(const base::UStringRef<base::UTF8>& detail,
                                  const base::UStringRef<base::UTF8>& command, uint32_t actionIndex,
                                  ActionCommandType type, ActionLoggingState state);
  virtual void BaseLogEchoPaused(const base::UStringRef<base::UTF8>& command, uint32_t actionIndex,
                                 ActionCommandType type, ActionLoggingState state);
  virtual void BaseLogEchoNotPaused(const base::UStringRef<base::UTF8>& command,
                                    uint32_t actionIndex, ActionCommandType type,
                                    ActionLoggingState state);
  virtual void BaseLogEchoFailure(const base::UStringRef<base::UTF8>& detail,
                                  const base::UStringRef<base::UTF8>& command, uint32_t actionIndex,
                                  ActionCommandType type, ActionLoggingState state);
  virtual void BaseLogEchoSubstitutionFailure(const base::UStringRef<base::UTF8>& command,
                                              uint32_t actionIndex, ActionCommandType type,
                                              ActionLoggingState state);
};

namespace client_log_internal {
// Back to the state at program start (file closed, settings not loaded, no banner written,
// no header remembered): for tests only, on the main thread.
void ResetForTesting();
}  // namespace client_log_internal

}  // namespace orv::control
