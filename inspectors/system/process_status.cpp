#include "inspectors/system/process_status.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/base_services/process_info.h"

namespace orv::system {

using namespace orv::base_services;

namespace {

// The text of a file of the process folder, up to limit bytes; errno of the failure.
enum class Got { kText, kOpenFailed, kReadFailed };
Got ReadText(const std::string& path, std::size_t limit, std::string& text, int& error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return Got::kOpenFailed;
  }
  text.clear();
  char chunk[4096];
  Got result = Got::kText;
  while (text.size() < limit) {
    ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, limit - text.size()));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      error = errno;
      result = Got::kReadFailed;
      break;
    }
    if (n == 0)
      break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  close(fd);
  return result;
}

// The unsigned decimal field number `field` (counted as proc(5) does, the state being 3)
// of the text after the name's ")"; false when there is none.
bool StatField(const char* p, const char* end, int field, std::uint64_t& value) {
  int at = 3;
  while (p != end) {
    while (p != end && *p == ' ')
      ++p;
    const char* start = p;
    while (p != end && *p != ' ' && *p != '\n')
      ++p;
    if (start == p)
      return false;
    if (at == field) {
      value = 0;
      for (const char* d = start; d != p; ++d) {
        if (*d < '0' || *d > '9')
          return false;
        value = value * 10 + static_cast<std::uint64_t>(*d - '0');
      }
      return true;
    }
    ++at;
    if (p != end && *p == '\n')
      break;
  }
  return false;
}

}  // namespace

bool ParsePsinfo(const std::string& stat, const std::string& status, const std::string& cmdline,
                 psinfo& record) {
  const char* nameBegin = nullptr;
  std::size_t nameLength = 0;
  std::int64_t parent = -1, real = -1, effective = -1;
  if (!process_info_internal::ParseProcStat(stat.data(), stat.size(), nameBegin, nameLength,
                                            parent) ||
      !process_info_internal::ParseProcStatusUids(status.data(), status.size(), real, effective))
    return false;
  psinfo made;
  made.pr_ppid = static_cast<std::int32_t>(parent);
  made.pr_uid = static_cast<std::uint32_t>(real);
  made.pr_euid = static_cast<std::uint32_t>(effective);
  std::memcpy(made.pr_fname, nameBegin, std::min(nameLength, sizeof made.pr_fname - 1));
  // Where the vectors lie: the fields after the last ")"; older kernels have none.
  const char* close = nameBegin + nameLength;
  const char* end = stat.data() + stat.size();
  std::uint64_t argStart = 0, envStart = 0;
  if (close < end && StatField(close + 1, end, 48, argStart) &&
      StatField(close + 1, end, 50, envStart)) {
    made.pr_argv = argStart;
    made.pr_envp = envStart;
  }
  std::size_t argc = 0;
  for (std::size_t from = 0; from < cmdline.size(); ++argc) {
    std::size_t to = cmdline.find('\0', from);
    from = to == std::string::npos ? cmdline.size() : to + 1;
  }
  made.pr_argc = static_cast<std::int32_t>(std::min<std::size_t>(argc, INT32_MAX));
  if (argc == 0) {
    std::memcpy(made.pr_psargs, made.pr_fname, std::strlen(made.pr_fname));
  } else {
    std::size_t n = std::min(cmdline.size(), sizeof made.pr_psargs);
    std::memcpy(made.pr_psargs, cmdline.data(), n);
    // The terminators between the arguments read as spaces; the last one ends the line.
    std::size_t last = cmdline.back() == '\0' ? cmdline.size() - 1 : cmdline.size();
    for (std::size_t i = 0; i < n; ++i)
      if (made.pr_psargs[i] == '\0' && i < last)
        made.pr_psargs[i] = ' ';
  }
  record = made;
  return true;
}

ProcPsinfoReader::Status ProcPsinfoReader::read(int pid, psinfo& record, const std::string& root) {
  // A negative id is written as its unsigned 32-bit value, which names no process.
  std::string folder = root + "/" + std::to_string(static_cast<std::uint32_t>(pid)) + "/";
  std::string stat, status, cmdline;
  int error = 0;
  switch (ReadText(folder + "stat", 65536, stat, error)) {
    case Got::kOpenFailed:
      if (error == ENOMEM)
        throw std::bad_alloc();
      return error == EACCES ? AccessDenied : NotFound;
    case Got::kReadFailed:
      return ShortRead;
    case Got::kText:
      break;
  }
  if (ReadText(folder + "status", 65536, status, error) != Got::kText)
    return ShortRead;
  // Only the first 80 bytes and the count are kept; the count needs the whole vector.
  if (ReadText(folder + "cmdline", 4 * 262144, cmdline, error) == Got::kReadFailed)
    return ShortRead;
  return ParsePsinfo(stat, status, cmdline, record) ? Ok : ShortRead;
}

}  // namespace orv::system
