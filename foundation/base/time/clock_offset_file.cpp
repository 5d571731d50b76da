/*
 * Turns a small text file into the offset that Instant::Now adds to the machine's clock. The
 * installed source asks one process-wide object, which answers from two atomics while its value is
 * fresh and otherwise reads and parses the file under a mutex. A file that can't be opened, is too
 * long or doesn't parse counts as offset 0, replacing the earlier value.
 */
#include "foundation/base/time/clock_offset_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace orv::base {

namespace {

// The file is a few bytes; anything longer is not an offset.
constexpr size_t kMaxFileBytes = 64;

std::string ReadSmallFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return {};
  // The spare byte tells a file of exactly the limit from a longer one, which is refused whole
  // rather than cut to a shorter number.
  char buffer[kMaxFileBytes + 1];
  size_t size = 0;
  while (size < sizeof buffer) {
    ssize_t got = read(fd, buffer + size, sizeof buffer - size);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    size += static_cast<size_t>(got);
  }
  close(fd);
  return size > kMaxFileBytes ? std::string() : std::string(buffer, size);
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Never freed: Instant::Now may be called on any thread until the process ends.
ClockOffsetFile* g_installed_clock_offset_file = nullptr;

int64_t FileOffset() {
  return g_installed_clock_offset_file->Offset();
}

}  // namespace

int64_t ParseClockOffset(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && IsSpace(text[at]))
    ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+'))
    negative = text[at++] == '-';
  size_t digits = at;
  int64_t value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    value = value * 10 + (text[at++] - '0');
    // Tested after each digit, so value is at most 10000000000 before the next multiplication and
    // can't overflow, however many digits follow.
    if (value > kMaxClockOffsetSeconds)
      return 0;
  }
  if (at == digits)
    return 0;
  while (at < text.size() && IsSpace(text[at]))
    ++at;
  if (at != text.size())
    return 0;
  return negative ? -value : value;
}

ClockOffsetFile::ClockOffsetFile(std::string path, TimeInterval refresh)
    : path_(std::move(path)), refresh_(refresh) {}

int64_t ClockOffsetFile::Offset() {
  // Asked at every Instant::Now, on any thread: a fresh value costs a coarse clock read.
  if (TimeMark::CoarseNow().Microseconds() < fresh_until_.load(std::memory_order_acquire))
    return offset_.load(std::memory_order_relaxed);
  base::CheckedHold hold(mutex_);
  const int64_t now = TimeMark::CoarseNow().Microseconds();
  // Asked again under the mutex: another thread may have refreshed the value while this one
  // waited, and then the file needn't be read twice.
  if (now >= fresh_until_.load(std::memory_order_relaxed)) {
    // Stored before the deadline: a reader that acquires the new fresh_until_ is then sure to see
    // this offset, or a later one, despite its relaxed load.
    offset_.store(ParseClockOffset(ReadSmallFile(path_)), std::memory_order_relaxed);
    const int64_t refresh = std::max<int64_t>(refresh_.Microseconds(), 0);
    fresh_until_.store(now > INT64_MAX - refresh ? INT64_MAX : now + refresh,
                       std::memory_order_release);
  }
  return offset_.load(std::memory_order_relaxed);
}

void ClockOffsetFile::SetPath(std::string path) {
  base::CheckedHold hold(mutex_);
  path_ = std::move(path);
  // No mark is below this value, so the next Offset takes the mutex and reads the new path,
  // however long the old value had left.
  fresh_until_.store(INT64_MIN, std::memory_order_release);
}

void InstallClockOffsetFile(std::string path) {
  if (g_installed_clock_offset_file == nullptr)
    g_installed_clock_offset_file = new ClockOffsetFile(std::move(path));
  else
    g_installed_clock_offset_file->SetPath(std::move(path));
  // Set after the object exists, because FileOffset uses the pointer without a null check.
  SetWallClockOffsetSource(&FileOffset);
}

}  // namespace orv::base
