#include "runtime/control/log_messages.h"

#include <time.h>

#include <string>

#include "runtime/control/client_log.h"
#include "runtime/control/client_log_text.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/files/storage_path.h"
#include "trust/registry/site.h"

using namespace orv::evaluation;

namespace orv::control {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

using client_log_text::Ref;
using client_log_text::String;

namespace {

Instant SystemNow() {
  return Instant::Now();
}

LogClock gClock = SystemNow;

}  // namespace

LogClock SetLogClock(LogClock clock) {
  LogClock previous = gClock;
  gClock = clock != nullptr ? clock : SystemNow;
  return previous;
}

Instant LogNow() {
  return gClock();
}

TimeZone LocalZoneAt(Instant moment) {
  int64_t micro = moment.Microseconds();
  // Floor to whole seconds, also before 1970.
  int64_t seconds = micro / 1000000 - (micro % 1000000 < 0 ? 1 : 0);
  time_t t = static_cast<time_t>(seconds);
  tm local{};
  if (localtime_r(&t, &local) == nullptr)
    return TimeZone();
  return TimeZone(static_cast<int32_t>(local.tm_gmtoff));
}

// ---------------------------------------------------------------------------------------
// LogDate

LogDate::LogDate(unsigned daysAgo) {
  Instant now = LogNow();
  TimeObject local(now, LocalZoneAt(now));
  static_cast<DateRecord&>(*this) = local.date;
  if (daysAgo != 0)
    SetAbsoluteDay(AbsoluteDay() - daysAgo);
}

LogDate::LogDate(unsigned char d, Month m, unsigned y) {
  day = d;
  month = m;
  year = y;
}

FileLocation LogDate::PathLocation() const {
  return StoragePath::GetLogFileLocation(*this);
}

FileLocation LogDate::BackupPathLocation() const {
  return StoragePath::GetBackupLogFileLocation(*this);
}

bool LogDate::ConvertFileLocationToLogDate(const FileLocation& location, LogDate& date) {
  uint32_t y = 0;
  uint32_t m = 0;
  uint32_t d = 0;
  if (!StoragePath::GetDateFromNameInFileLocation(location, y, m, d))
    return false;
  // The year is read into 32 bits; a number of more than eight significant digits could
  // wrap into the accepted years, and is no date whatever it wraps to.
  std::string base = String(location.Name().BaseNameString());
  size_t first = base.find_first_not_of('0');
  if (first != std::string::npos && base.size() - first > 8)
    return false;
  if (!(y > 1970 && y < 9999 && m >= 1 && m <= 12 && d >= 1 && d <= 31))
    return false;
  date = LogDate(static_cast<unsigned char>(d), Month(m), y);
  return true;
}

AutoUString<UTF8> LogDate::PrettyName() const {
  std::string text;
  if (month >= January && month <= December)
    text = String(FullNameOfMonth(month));
  text += " " + std::to_string(unsigned(day)) + ", " + std::to_string(year);
  return MakeUString(Ref(text));
}

// ---------------------------------------------------------------------------------------
// LogMessage

void LogMessage::SiteUnsubscribe(const Site& site) {
  Log::MakeEntry(site, U8("Unsubscribed from PragSite and delete pragles."));
}

namespace {

void DownloadEntry(const char* verb, const Site& site, const URLPath& url, bool secure,
                   const FileLocation& file) {
  try {
    std::string text = verb;
    text += " '" + String(LogMessage::SubstituteUrlPrefix(url, secure)) + "' as '" +
            String(file.Name().NameURef()) + "'";
    Log::MakeEntry(site, Ref(text));
  } catch (...) {
    // As every entry: a failure loses the entry, never the caller's work.
  }
}

}  // namespace

void LogMessage::SuccessfullDownload(const Site& site, const URLPath& url, bool secure,
                                     const FileLocation& file) {
  DownloadEntry("Downloaded", site, url, secure, file);
}

void LogMessage::UnsuccessfullDownload(const Site& site, const URLPath& url, bool secure,
                                       const FileLocation& file) {
  DownloadEntry("Failed downloading", site, url, secure, file);
}

UStringRef<UTF8> LogMessage::RelevanceText(bool relevant, bool fixed, RelevanceLogReason reason) {
  switch (reason) {
    case RelevanceChanged:
      return relevant ? U8("Relevant - ") : fixed ? U8("Fixed - ") : U8("Not Relevant - ");
    case SiteUnsubscribed:
      return relevant ? U8("Relevant - ") : U8("Deleted - ");
    case SiteNotAllowed:
      return relevant ? U8("Relevant - ") : U8("Restricted - ");
    case MonitoredAction:
      return relevant ? U8("Start monitoring action - ") : U8("End monitoring action - ");
  }
  return UStringRef<UTF8>();
}

void LogMessage::LocationRelevant(const MessageLocation& location, bool relevant, bool fixed,
                                  RelevanceLogReason reason) {
  UStringRef<UTF8> text = RelevanceText(relevant, fixed, reason);
  if (text.SizeInUnits() != 0)
    Log::MakeEntry(location, text);
}

void LogMessage::LocationUserRead(const MessageLocation& location, bool read) {
  Log::MakeEntry(location, read ? U8("Read - ") : U8("UnRead - "));
}

void LogMessage::LocationDelete(const MessageLocation& location, bool deleted) {
  Log::MakeEntry(location, deleted ? U8("Deleted - ") : U8("Restored - "));
}

AutoUString<UTF8> LogMessage::SubstituteUrlPrefix(const URLPath& url, bool secure) {
  UStringRef<UTF8> text = url.Text();
  std::string whole = String(text);
  if (secure && StartsWithIgnoringCase(text, U8("http:")))
    return MakeUString(Ref("https:" + whole.substr(5)));
  if (!secure && StartsWithIgnoringCase(text, U8("https:")))
    return MakeUString(Ref("http:" + whole.substr(6)));
  return MakeUString(text);
}

}  // namespace orv::control
