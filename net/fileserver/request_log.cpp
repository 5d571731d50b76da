#include "net/fileserver/request_log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "net/fileserver/cgi_utility.h"
#include "net/server/server_sockets.h"

using namespace orv::server;
using namespace orv::http;

namespace orv::fileserver {

namespace {

constexpr std::time_t kNever = std::numeric_limits<std::time_t>::min();
std::time_t s_lastLogFileDeletion = kNever;

std::tm Local(std::time_t t) {
  std::tm out{};
  if (!localtime_r(&t, &out))
    throw std::runtime_error("the local time cannot be read");
  return out;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string DayFileName(int year, int month, int day) {
  char name[32];
  std::snprintf(name, sizeof name, "%04u%02u%02u.log", unsigned(year), unsigned(month),
                unsigned(day));
  return name;
}

// Days since 1970-01-01 of a civil date.
long long DayNumber(int y, int m, int d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool ValidDate(int y, int m, int d) {
  static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1)
    return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= lengths[m - 1] + (m == 2 && leap ? 1 : 0);
}

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

void ResetRequestLogCleanup() {
  s_lastLogFileDeletion = kNever;
}

std::string RequestLogTimeStamp(const std::tm& t) {
  const long offset = t.tm_gmtoff;
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u %c%02ld%02ld",
                unsigned(t.tm_year + 1900), unsigned(t.tm_mon + 1), unsigned(t.tm_mday),
                unsigned(t.tm_hour), unsigned(t.tm_min), unsigned(t.tm_sec), offset < 0 ? '-' : '+',
                minutes / 60, minutes % 60);
  return text;
}

void DeleteOldLogFilesIfNeccessary(const HTTPServerConfiguration& configuration,
                                   const std::string& folder, std::time_t now) {
  if (s_lastLogFileDeletion != kNever && now - s_lastLogFileDeletion <= 86400)
    return;
  s_lastLogFileDeletion = now;
  if (configuration.RequestLogDays == 0)
    return;
  const std::tm today = Local(now);
  const long long todayNumber = DayNumber(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir)
    Fail("Cannot read the request log folder", folder);
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir))
    names.emplace_back(e->d_name);
  ::closedir(dir);
  for (const std::string& name : names) {
    if (name.size() != 12)
      continue;
    bool digits = true;
    for (int i = 0; i < 8; ++i)
      digits = digits && name[i] >= '0' && name[i] <= '9';
    if (!digits || strcasecmp(name.c_str() + 8, ".log") != 0)
      continue;
    const int y = std::atoi(name.substr(0, 4).c_str());
    const int m = std::atoi(name.substr(4, 2).c_str());
    const int d = std::atoi(name.substr(6, 2).c_str());
    if (!ValidDate(y, m, d))
      continue;
    const std::string path = folder + "/" + name;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      continue;
    const long long age = todayNumber - DayNumber(y, m, d);
    if (age > static_cast<long long>(configuration.RequestLogDays) || age < 0)
      if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        Fail("Cannot remove", path);
  }
}

void LogHTTPConnectionAt(const HTTPServerConfiguration& configuration, const std::string& method,
                         const std::string& url, const IPAddressUnified& peer, std::time_t now) {
  if (!configuration.RequestLogFolder)
    return;
  const std::string& folder = *configuration.RequestLogFolder;
  if (!IsDirectory(folder))
    return;
  DeleteOldLogFilesIfNeccessary(configuration, folder, now);
  const std::tm t = Local(now);
  const std::string line = RequestLogTimeStamp(t) + " -- " + AddressText(peer) + " " + method +
                           " " + CGIUtility::SanitizeURL(url) + "\n";
  const std::string path = folder + "/" + DayFileName(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0)
    Fail("Cannot open the request log", path);
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      const int e = errno;
      ::close(fd);
      errno = e;
      Fail("Cannot write the request log", path);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0)
    Fail("Cannot close the request log", path);
}

void LogHTTPConnection(const HTTPServerConfiguration& configuration, const std::string& method,
                       const std::string& url, const IPAddressUnified& peer) {
  LogHTTPConnectionAt(configuration, method, url, peer, std::time(nullptr));
}

}  // namespace orv::fileserver
