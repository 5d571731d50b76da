#include "inspectors/system/process_strings.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

ProcessStringVecReader::ProcessStringVecReader(pid_t pid, Vector vector, std::int64_t maxStrings,
                                               std::size_t maxBytes, std::string root)
    : pid_(pid),
      vector_(vector),
      maxStrings_(maxStrings),
      maxBytes_(maxBytes),
      root_(std::move(root)) {}

namespace {

[[noreturn]] void ThrowFor(int error) {
  if (error == ENOENT || error == ESRCH || error == ENOTDIR)
    throw ProcessStringVecReader::NoSuchProcess();
  if (error == EACCES || error == EPERM)
    throw ProcessStringVecReader::OperationNotPermitted();
  throw ProcessStringVecReader::ReadError();
}

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0)
      close(fd);
  }
};

}  // namespace

std::vector<std::string> ProcessStringVecReader::Split(const char* data, std::size_t size) const {
  std::vector<std::string> strings;
  std::size_t bytes = 0;
  std::size_t from = 0;
  while (from < size) {
    if (maxStrings_ >= 0 && static_cast<std::int64_t>(strings.size()) >= maxStrings_)
      break;
    std::size_t to = from;
    while (to < size && data[to] != '\0')
      ++to;
    bytes += to - from;
    if (bytes > maxBytes_)
      throw Truncated();
    strings.emplace_back(data + from, to - from);
    from = to + 1;
  }
  return strings;
}

std::vector<std::string> ProcessStringVecReader::Get() const {
  if (pid_ <= 0)
    throw NoSuchProcess();
  std::string path = root_ + "/" + std::to_string(pid_) +
                     (vector_ == Vector::kArguments ? "/cmdline" : "/environ");
  Descriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0)
    ThrowFor(errno);
  // Every string may come with its terminator, so the text is read only as far as the byte
  // limit allows for that many strings; a longer text cannot be within the limit once its
  // non-NUL bytes pass maxBytes_, which Split tells.
  std::string text;
  std::size_t nonNul = 0;
  char chunk[4096];
  for (;;) {
    ssize_t got = read(file.fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      ThrowFor(errno);
    }
    if (got == 0)
      break;
    text.append(chunk, static_cast<std::size_t>(got));
    for (ssize_t i = 0; i < got; ++i)
      nonNul += chunk[i] != '\0';
    if (nonNul > maxBytes_)
      break;
  }
  return Split(text.data(), text.size());
}

std::vector<std::string> ReadProcessArguments(pid_t pid, const std::string& root) {
  std::vector<std::string> strings =
      ProcessStringVecReader(pid, ProcessStringVecReader::Vector::kArguments, -1,
                             kMaxProcessStringBytes, root)
          .Get();
  if (!strings.empty())
    strings.erase(strings.begin());
  return strings;
}
