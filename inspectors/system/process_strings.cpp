#include "inspectors/system/process_strings.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "inspectors/system/process_status.h"

namespace orv::system {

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

void SpaceDelimitedCmdLineParser::init(const std::string& line) {
  line_ = line;
  word_.clear();
  position_ = 0;
  if (position_ < line_.size() && line_[position_] == ' ')
    skipSpaces();
  // The first word is the program name.
  while (position_ < line_.size() && line_[position_] != ' ') {
    if (line_[position_] == '\0')
      return;
    ++position_;
  }
  if (position_ < line_.size())
    skipSpaces();
}

void SpaceDelimitedCmdLineParser::skipSpaces() {
  ++position_;
  while (position_ < line_.size() && line_[position_] == ' ')
    ++position_;
}

bool SpaceDelimitedCmdLineParser::next() {
  if (position_ >= line_.size() || line_[position_] == '\0')
    return false;
  std::size_t end = position_;
  while (end < line_.size() && line_[end] != ' ' && line_[end] != '\0')
    ++end;
  word_.assign(line_, position_, end - position_);
  position_ = end;
  if (position_ < line_.size() && line_[position_] == ' ')
    skipSpaces();
  return true;
}

std::vector<std::string> ReadProcessArguments(pid_t pid, const std::string& root) {
  psinfo record;
  switch (ProcPsinfoReader::read(pid, record, root)) {
    case ProcPsinfoReader::Ok:
      break;
    case ProcPsinfoReader::AccessDenied:
      throw ProcessStringVecReader::OperationNotPermitted();
    case ProcPsinfoReader::ShortRead:
      throw ProcessStringVecReader::ReadError();
    case ProcPsinfoReader::NotFound:
      throw ProcessStringVecReader::NoSuchProcess();
  }
  if (record.pr_argc > 0) {
    try {
      std::vector<std::string> strings =
          ProcessStringVecReader(pid, ProcessStringVecReader::Vector::kArguments, record.pr_argc,
                                 kMaxProcessStringBytes, root)
              .Get();
      if (!strings.empty())
        strings.erase(strings.begin());
      return strings;
    } catch (const ProcessStringVecReader::ReadError&) {
      // The abbreviated line below.
    }
  }
  SpaceDelimitedCmdLineParser parser;
  parser.init(std::string(record.pr_psargs, sizeof record.pr_psargs));
  std::vector<std::string> words;
  while (parser.next())
    words.push_back(parser.Word());
  return words;
}

}  // namespace orv::system
