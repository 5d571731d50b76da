#pragma once

// Two small companions of the client log (runtime/control/client_log.h):
//
//   LogDate      the calendar date of a client-log file: names the day's file
//                ("YYYYMMDD.log") and its backup (".bkg") in the log folder, reads a file
//                name back into a date for the clean-up of old days, and gives the long
//                date of the day banner ("December 5, 2026")
//   LogMessage   the fixed client-log texts of site, download and content-item events, so
//                that every caller words the same event the same way
//   RelevanceLogReason  why a content item's relevance changed
//
// The client log's clock: LogDate(daysAgo) and the header time stamps take "now" from
// LogNow(), which is the system clock unless another clock was installed with SetLogClock
// (tests install a fixed moment so that nothing depends on the real date).
//
// Failures: LogDate's file locations raise what StoragePath raises (UnsetStorageLocation
// before the storage root is set). The LogMessage operations drop every failure, as the
// client log's entries do. SubstituteUrlPrefix raises nothing.
//
// Threads: LogDate may be used on any thread. The LogMessage operations write the client
// log and so run on the main thread only. SetLogClock is called before the log is used.
//
// Example:
//   LogDate today(0);
//   FileLocation file = today.PathLocation();                    // .../Logs/20261215.log
//   LogDate parsed;
//   if (LogDate::ConvertFileLocationToLogDate(file, parsed)) ...  // 15 December 2026
//   today.PrettyName();                                           // "December 15, 2026"
//   LogMessage::SiteUnsubscribe(site);
//   LogMessage::SubstituteUrlPrefix(URLPath(U8("HTTP://relay:52311/a")), true);
//                                                     // "https://relay:52311/a"

#include <cstdint>

#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"
#include "foundation/files/url_path.h"

namespace orv::registry {
class Site;
}  // namespace orv::registry
namespace orv::evaluation {
class MessageLocation;
}  // namespace orv::evaluation

namespace orv::control {

// The moment the client log takes as now.
using LogClock = base::Instant (*)();
// Installs a clock (null: the system clock again); returns the one it replaces.
LogClock SetLogClock(LogClock clock);
// Now, by the installed clock.
base::Instant LogNow();
// The offset of the local zone in effect at the moment (TZ or /etc/localtime).
base::TimeZone LocalZoneAt(base::Instant moment);

class LogDate : public base::DateRecord {
 public:
  // The local date of LogNow(), moved back by daysAgo days. LogDate(0) is today.
  explicit LogDate(unsigned daysAgo = 0);
  // The date as given, unchecked.
  LogDate(unsigned char day, base::Month month, unsigned year);

  // The day's log file: the log folder's "YYYYMMDD.log".
  files::FileLocation PathLocation() const;
  // The day's backup file: "YYYYMMDD.bkg" in the same folder.
  files::FileLocation BackupPathLocation() const;

  // True, and date set, only when the whole name before its extension is a decimal number
  // n with 1970 < n / 10000 < 9999, month (n % 10000) / 100 in 1-12 and day n % 100 in
  // 1-31 (the month's length is not checked). Otherwise false and date untouched.
  static bool ConvertFileLocationToLogDate(const files::FileLocation& location, LogDate& date);

  // "{English month name} {day}, {year}", decimal without leading zeros; the month name is
  // empty for a month outside 1-12.
  base::AutoUString<base::UTF8> PrettyName() const;
};

inline bool operator==(const LogDate& a, const LogDate& b) {
  return static_cast<const base::DateRecord&>(a) == static_cast<const base::DateRecord&>(b);
}

// Why an item's relevance changed.
enum RelevanceLogReason : uint32_t {
  RelevanceChanged = 0,  // by evaluation or the completion of an action
  SiteUnsubscribed = 1,  // the item's site was unsubscribed
  SiteNotAllowed = 2,    // the item's site is outside the site allow-list
  MonitoredAction = 3,   // the item is an action under monitoring
};

class LogMessage {
 public:
  // "Unsubscribed from PragSite and delete pragles." under the site's header.
  static void SiteUnsubscribe(const registry::Site& site);
  // "Downloaded '{url}' as '{name}'" / "Failed downloading '{url}' as '{name}'" under the
  // site's header: url is SubstituteUrlPrefix(url, secure), name the file's last component.
  static void SuccessfullDownload(const registry::Site& site, const files::URLPath& url,
                                  bool secure, const files::FileLocation& file);
  static void UnsuccessfullDownload(const registry::Site& site, const files::URLPath& url,
                                    bool secure, const files::FileLocation& file);
  // Content-item entries (the client log appends the item's subject and id):
  //   relevant, reason 0-2 "Relevant - "          relevant, reason 3 "Start monitoring action - "
  //   not relevant, 0, fixed "Fixed - "            not relevant, 0, not fixed "Not Relevant - "
  //   not relevant, 1 "Deleted - "   2 "Restricted - "   3 "End monitoring action - "
  // Any other reason writes nothing.
  static void LocationRelevant(const evaluation::MessageLocation& location, bool relevant,
                               bool fixed, RelevanceLogReason reason);
  // "Read - " / "UnRead - ".
  static void LocationUserRead(const evaluation::MessageLocation& location, bool read);
  // "Deleted - " / "Restored - ".
  static void LocationDelete(const evaluation::MessageLocation& location, bool deleted);

  // The URL with the scheme the transfer really used: secure and beginning "http:" (any
  // letter case) gives "https:" + the rest; not secure and beginning "https:" gives
  // "http:" + the rest; anything else unchanged. Writes nothing.
  static base::AutoUString<base::UTF8> SubstituteUrlPrefix(const files::URLPath& url, bool secure);

  // The content-item text of LocationRelevant; empty for a reason it does not know.
  static base::UStringRef<base::UTF8> RelevanceText(bool relevant, bool fixed,
                                                    RelevanceLogReason reason);
};

}  // namespace orv::control
