#include "foundation/base_services/process_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utmpx.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/numbers/numeral.h"

namespace orv::base_services {

using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

// Reads a whole /proc file (they report size 0, so read until the end). False when it
// cannot be opened or read, or is larger than limit.
bool ReadProcFile(const char* path, std::string& out, size_t limit = 65536) {
  int fd;
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1)
    return false;
  out.clear();
  char chunk[4096];
  bool ok = true;
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n == -1 && errno == EINTR)
      continue;
    if (n < 0 || out.size() + size_t(n) > limit) {
      ok = false;
      break;
    }
    if (n == 0)
      break;
    out.append(chunk, size_t(n));
  }
  close(fd);
  return ok;
}

std::string ProcPath(pid_t pid, const char* leaf) {
  std::string path = "/proc/";
  path += std::to_string(static_cast<unsigned>(pid));
  path += '/';
  path += leaf;
  return path;
}

ConstData Bytes(const char* begin, const char* end) {
  return ConstData(begin, end);
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

void CopyOut(const char* text, size_t length, char* out) {
  memcpy(out, text, length);
  out[length] = '\0';
}

void InitLockRecord(struct flock& record, short type) {
  memset(&record, 0, sizeof record);
  record.l_type = type;
  record.l_whence = SEEK_SET;
  record.l_start = 0;
  record.l_len = 0;  // to the end, however far the file grows
  record.l_pid = 0;  // required for open-file-description locks
}

}  // namespace

namespace process_info_internal {

bool ParseProcStat(const char* text, size_t length, const char*& nameBegin, size_t& nameLength,
                   int64_t& parentId) {
  const char* end = text + length;
  const char* open = static_cast<const char*>(memchr(text, '(', length));
  if (open == nullptr)
    return false;
  // The name may itself hold ")" and blanks: it ends at the last ")".
  const char* close = nullptr;
  for (const char* p = end; p > open + 1;) {
    --p;
    if (*p == ')') {
      close = p;
      break;
    }
  }
  if (close == nullptr)
    return false;
  // ") S ppid ..."
  const char* p = close + 1;
  if (p == end || *p != ' ')
    return false;
  ++p;
  while (p != end && *p != ' ')
    ++p;  // the state
  if (p == end)
    return false;
  ++p;
  const char* digits = p;
  if (p != end && *p == '-')
    ++p;
  while (p != end && *p >= '0' && *p <= '9')
    ++p;
  int parent = 0;
  if (TryReadAsciiDecimalNumeral(Bytes(digits, p), parent) != ReadNumeralResult::Success) {
    // The reader takes no sign; parents are never negative, so refuse rather than guess.
    return false;
  }
  nameBegin = open + 1;
  nameLength = size_t(close - (open + 1));
  parentId = int64_t(parent);  // sign-extended
  return true;
}

bool ParseProcStatusUids(const char* text, size_t length, int64_t& realUserId,
                         int64_t& effectiveUserId) {
  const char* end = text + length;
  for (const char* line = text; line < end;) {
    const char* lineEnd = static_cast<const char*>(memchr(line, '\n', size_t(end - line)));
    if (lineEnd == nullptr)
      lineEnd = end;
    if (lineEnd - line > 4 && memcmp(line, "Uid:", 4) == 0) {
      unsigned ids[2];
      const char* p = line + 4;
      for (unsigned& id : ids) {
        while (p != lineEnd && IsBlank(*p))
          ++p;
        const char* digits = p;
        while (p != lineEnd && !IsBlank(*p))
          ++p;
        if (TryReadAsciiDecimalNumeral(Bytes(digits, p), id) != ReadNumeralResult::Success)
          return false;
      }
      realUserId = int64_t(uint32_t(ids[0]));
      effectiveUserId = int64_t(uint32_t(ids[1]));
      return true;
    }
    line = lineEnd + 1;
  }
  return false;
}

int64_t ParseBootTime(const char* text, size_t length) {
  const char* end = text + length;
  for (const char* line = text; line < end;) {
    const char* lineEnd = static_cast<const char*>(memchr(line, '\n', size_t(end - line)));
    if (lineEnd == nullptr)
      lineEnd = end;
    if (lineEnd - line > 6 && memcmp(line, "btime ", 6) == 0) {
      long long seconds = 0;
      if (TryReadAsciiDecimalNumeral(Bytes(line + 6, lineEnd), seconds) ==
          ReadNumeralResult::Success)
        return int64_t(seconds);
      return 0;
    }
    line = lineEnd + 1;
  }
  return 0;
}

}  // namespace process_info_internal

// ---------------------------------------------------------------------------------------
// InterProcessLock

InterProcessLock::InterProcessLock(const char* path) {
  int fd;
  do {
    fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1)
    throw InterProcessLockCreateError();
  descriptor = fd;
}

InterProcessLock::~InterProcessLock() {
  Unlock();
  close(descriptor);
}

bool InterProcessLock::Lock() {
  struct flock record;
  InitLockRecord(record, F_WRLCK);
  int result;
  do {
    result = fcntl(descriptor, F_OFD_SETLK, &record);
  } while (result == -1 && errno == EINTR);
  if (result == 0)
    locked = true;
  return result == 0;
}

void InterProcessLock::Unlock() {
  if (!locked)
    return;
  struct flock record;
  InitLockRecord(record, F_UNLCK);
  int result;
  do {
    result = fcntl(descriptor, F_OFD_SETLK, &record);
  } while (result == -1 && errno == EINTR);
  if (result == 0)
    locked = false;
}

// ---------------------------------------------------------------------------------------
// Processes

bool ProcessIdToName(pid_t pid, char* name, size_t size, int64_t& parentId, int64_t& realUserId,
                     int64_t& effectiveUserId) {
  parentId = realUserId = effectiveUserId = -1;
  std::string found;
  std::string stat, status;
  const char* nameBegin = nullptr;
  size_t nameLength = 0;
  int64_t parent = -1, real = -1, effective = -1;
  // All three facts or none, as one record would give them.
  if (ReadProcFile(ProcPath(pid, "stat").c_str(), stat) &&
      ReadProcFile(ProcPath(pid, "status").c_str(), status) &&
      process_info_internal::ParseProcStat(stat.data(), stat.size(), nameBegin, nameLength,
                                           parent) &&
      process_info_internal::ParseProcStatusUids(status.data(), status.size(), real, effective)) {
    if (nameLength < 1024)
      found.assign(nameBegin, nameLength);
    parentId = parent;
    realUserId = real;
    effectiveUserId = effective;
  }
  if (found.empty() || found.size() >= size || name == nullptr)
    return false;
  CopyOut(found.data(), found.size(), name);
  return true;
}

bool ProcessIdToPath(pid_t pid, char* path, size_t size) {
  std::string link = ProcPath(pid, "exe");
  struct stat info;
  if (stat(link.c_str(), &info) != 0)
    return false;
  char buffer[1024];
  ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0)
    return false;
  if (size_t(n) >= size || path == nullptr)
    return false;
  CopyOut(buffer, size_t(n), path);
  return true;
}

bool ProcessIdToPathWorks() {
  // 0 unset, 1 works, 2 fails.
  static std::atomic<int> answer{0};
  int known = answer.load(std::memory_order_acquire);
  if (known == 0) {
    char path[1024];
    known = ProcessIdToPath(getpid(), path, sizeof path) ? 1 : 2;
    answer.store(known, std::memory_order_release);
  }
  return known == 1;
}

namespace {

// The login-record database: the boot record when there is one (its time even when 0),
// else the earliest non-zero record time before now.
int64_t BootTimeFromLoginRecords() {
  int64_t answer = 0;
  bool haveBootRecord = false;
  setutxent();
  struct utmpx key;
  memset(&key, 0, sizeof key);
  key.ut_type = BOOT_TIME;
  if (struct utmpx* boot = getutxid(&key)) {
    answer = int64_t(boot->ut_tv.tv_sec);
    haveBootRecord = true;
  }
  if (!haveBootRecord) {
    setutxent();
    int64_t bound = int64_t(time(nullptr));
    while (struct utmpx* record = getutxent()) {
      int64_t when = int64_t(record->ut_tv.tv_sec);
      if (when != 0 && when < bound) {
        answer = when;
        bound = when;
      }
    }
  }
  endutxent();
  return answer;
}

}  // namespace

int64_t BootSecondsSince1970() {
  std::string stat;
  if (ReadProcFile("/proc/stat", stat, 1 << 22)) {
    int64_t seconds = process_info_internal::ParseBootTime(stat.data(), stat.size());
    if (seconds != 0)
      return seconds;
  }
  return BootTimeFromLoginRecords();
}

AutoFILEOpenResult AutoFILEOpen(const FileLocation& location, const char* mode) {
  try {
    AutoUString<Local8Bit> path = location.LibPath();
    std::string fullMode = mode != nullptr ? mode : "r";
    if (fullMode.find('e') == std::string::npos)
      fullMode += 'e';
    return AutoFILEOpenResult(fopen(reinterpret_cast<const char*>(path.begin()), fullMode.c_str()));
  } catch (...) {
    return AutoFILEOpenResult();
  }
}

}  // namespace orv::base_services
