#include "inspectors/system/login_records.h"

#include <signal.h>
#include <utmp.h>

#include <cstring>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/text/local8bit.h"
#include "foundation/files/file_loop.h"

namespace orv::system {

using namespace orv::base;
using namespace orv::files;

namespace {

std::string& LoginRecordFile() {
  static std::string path;
  return path;
}

std::string& XSocketFolder() {
  static std::string path;
  return path;
}

const char* ChosenFile() {
  const std::string& file = LoginRecordFile();
  return file.empty() ? _PATH_UTMPX : file.c_str();
}

// The utmpx cursor, rewound on the chosen file and closed when the scope ends.
class LoginRecordCursor {
 public:
  LoginRecordCursor() {
    utmpxname(ChosenFile());
    setutxent();
  }
  ~LoginRecordCursor() { endutxent(); }
  LoginRecordCursor(const LoginRecordCursor&) = delete;
  LoginRecordCursor& operator=(const LoginRecordCursor&) = delete;
};

// The older utmp cursor on the same file; closed also when reading raises.
class Utmp {
 public:
  Utmp() {
    utmpname(ChosenFile());
    setutent();
  }
  ~Utmp() { endutent(); }
  Utmp(const Utmp&) = delete;
  Utmp& operator=(const Utmp&) = delete;
};

// A field that is no text of the local encoding (a damaged file) gives no value.
template <std::size_t N>
AutoUString<UTF8> FieldText(const char (&field)[N]) {
  std::size_t length = strnlen(field, N);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(field);
  try {
    return base::UnixPlatform::ToUTF8(UStringRef<Local8Bit>(bytes, bytes + length));
  } catch (const std::exception&) {
    throw NoSuchObject();
  }
}

// Whether the first as many bytes of the field as part has equal part; the field may end
// (NUL or its size) no earlier than the part.
template <std::size_t N>
bool StartsWith(const char (&field)[N], const std::string& part) {
  if (part.size() > N)
    return false;
  return strnlen(field, N) >= part.size() && std::memcmp(field, part.data(), part.size()) == 0;
}

template <std::size_t N>
bool Equals(const char (&field)[N], const char* text) {
  std::size_t length = std::strlen(text);
  return strnlen(field, N) == length && std::memcmp(field, text, length) == 0;
}

struct ConsoleFilter {
  bool usable = false;
  std::string host, user, line;
  bool hasLine = false;
};

ConsoleFilter SplitFilter(const char* filter) {
  ConsoleFilter parts;
  if (filter == nullptr)
    return parts;
  std::string text(filter);
  std::size_t first = text.find(';');
  if (first == std::string::npos)
    return parts;
  parts.usable = true;
  parts.host = text.substr(0, first);
  std::size_t second = text.find(';', first + 1);
  parts.user =
      text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  if (second != std::string::npos && second + 1 < text.size()) {
    parts.hasLine = true;
    parts.line = text.substr(second + 1);
  }
  return parts;
}

bool Matches(const utmpx& record, const ConsoleFilter& filter) {
  if (filter.usable)
    return StartsWith(record.ut_host, filter.host) && StartsWith(record.ut_user, filter.user) &&
           (!filter.hasLine || StartsWith(record.ut_line, filter.line));
  if (Equals(record.ut_line, "console"))
    return true;
  return Equals(record.ut_line, "vt/7") && Equals(record.ut_id, ":0");
}

// A record's process is alive; ids of 0 and below name process groups, never a session.
bool Alive(pid_t pid) {
  return pid > 0 && kill(pid, 0) == 0;
}

}  // namespace

void SetLoginRecordFile(const std::string& path) {
  LoginRecordFile() = path;
}

void SetXSocketFolder(const std::string& path) {
  XSocketFolder() = path;
}

void UserEntries::Load() {
  records_.clear();
  std::size_t count = 0;
  {
    LoginRecordCursor cursor;
    while (getutxent() != nullptr)
      ++count;
  }
  if (count == 0)
    return;
  // Records added between the passes are not seen; slots left unfilled stay zero (type 0).
  records_.assign(count, utmpx{});
  LoginRecordCursor cursor;
  for (std::size_t i = 0; i < count; ++i) {
    const utmpx* record = getutxent();
    if (record == nullptr)
      break;
    records_[i] = *record;
  }
}

const utmpx& UserEntries::Record(std::int32_t i) const {
  if (i < 0 || i >= Count())
    throw NoSuchObject();
  return records_[static_cast<std::size_t>(i)];
}

bool UserEntries::IsUserType(std::int32_t i) const {
  return i >= 0 && i < Count() && records_[static_cast<std::size_t>(i)].ut_type == USER_PROCESS;
}

AutoUString<UTF8> UserEntries::GetName(std::int32_t i) const {
  return FieldText(Record(i).ut_user);
}

AutoUString<UTF8> UserEntries::GetTty(std::int32_t i) const {
  return FieldText(Record(i).ut_line);
}

std::int64_t UserEntries::GetPid(std::int32_t i) const {
  return static_cast<std::int64_t>(Record(i).ut_pid);
}

AutoUString<UTF8> UserEntries::GetHost(std::int32_t i) const {
  return FieldText(Record(i).ut_host);
}

bool GetXServerActive() {
  try {
    const std::string& folder = XSocketFolder();
    std::string path = folder.empty() ? std::string("/tmp/.X11-unix") : folder;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(path.data());
    FileLoop loop(FileLocation(UStringRef<UTF8>(bytes, bytes + path.size())), U8("X0*"), false);
    return loop.Unfinished();
  } catch (...) {
    return false;
  }
}

bool GetLocalUserOnConsole(char* user, unsigned userSize, char* line, unsigned lineSize, int& pid,
                           const char* filter) {
  static_assert(sizeof(utmpx{}.ut_user) == 32 && sizeof(utmpx{}.ut_line) == 32);
  if (filter == nullptr && !GetXServerActive())
    return false;
  if (user == nullptr || userSize < 33 || (line != nullptr && lineSize < 33))
    return false;
  ConsoleFilter parts = SplitFilter(filter);
  LoginRecordCursor cursor;
  while (const utmpx* record = getutxent()) {
    if (record->ut_type != USER_PROCESS || !Matches(*record, parts) || !Alive(record->ut_pid))
      continue;
    std::memcpy(user, record->ut_user, 32);
    user[32] = '\0';
    if (line != nullptr) {
      std::memcpy(line, record->ut_line, 32);
      line[32] = '\0';
    }
    pid = record->ut_pid;
    return true;
  }
  return false;
}

RunLevelRecord ReadRunLevel() {
  Utmp cursor;
  const utmp* record = nullptr;
  while ((record = getutent()) != nullptr && record->ut_type != RUN_LVL) {
  }
  if (record == nullptr)
    throw NoSuchObject();
  RunLevelRecord level;
  level.time = static_cast<std::int64_t>(record->ut_tv.tv_sec);
  if (strncmp(record->ut_line, "run-level ", 10) == 0) {
    level.value = record->ut_line[10];
    return level;
  }
  // This system's init writes the level's character in the low byte of the process id
  // (the previous level's in the next) under the user "runlevel".
  if (Equals(record->ut_user, "runlevel")) {
    level.value = static_cast<char>(record->ut_pid & 0xff);
    return level;
  }
  throw NoSuchObject();
}

}  // namespace orv::system
