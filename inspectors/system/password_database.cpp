#include "inspectors/system/password_database.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <memory>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/local8bit.h"
#include "foundation/files/file_descriptor.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_location.h"

namespace orv::system {

using namespace orv::base;
using orv::files::FileDescriptor;
using orv::files::ThrowFileError;

namespace {

constexpr std::size_t kLargestPasswordBuffer = std::size_t{1} << 20;

std::size_t FirstBufferSize() {
  static const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  return size > 0 ? static_cast<std::size_t>(size) : 1024;
}

// The entry lookup(entry, buffer, room, found) finds; the size the system suggests is only
// a start: an entry with a long comment or home folder needs more, and the lookup says so
// (ERANGE).
template <class Lookup>
passwd Find(Lookup lookup, std::unique_ptr<char[]>& buffer) {
  passwd entry{};
  passwd* found = nullptr;
  for (std::size_t room = FirstBufferSize();; room *= 2) {
    buffer.reset(new char[room]);
    int error = lookup(&entry, buffer.get(), room, &found);
    if (error == ERANGE && room < kLargestPasswordBuffer)
      continue;
    if (error != 0 || found == nullptr)
      throw NoSuchObject();
    return entry;
  }
}

std::string& PasswordFile() {
  static std::string path = "/etc/passwd";
  return path;
}

// A line as the C library's fgets reads it into a buffer of this size.
constexpr std::size_t kLineBuffer = 2048;

std::int64_t ReadId(const std::string& field) {
  return ReadAsciiDecimalNumeral(ConstData(field.data(), field.data() + field.size()));
}

std::string ToUTF8(const std::string& field) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(field.data());
  AutoUString<UTF8> text =
      base::UnixPlatform::ToUTF8(UStringRef<Local8Bit>(bytes, bytes + field.size()));
  UStringRef<UTF8> ref = text.Ref();
  return std::string(reinterpret_cast<const char*>(ref.begin()), ref.SizeInUnits());
}

}  // namespace

void SetPasswordFile(const std::string& path) {
  PasswordFile() = path.empty() ? "/etc/passwd" : path;
}

ConstData EtcPasswdParseError::Message() const {
  return ConstData("Error parsing /etc/passwd");
}

std::vector<std::string> TokenizeLine(const std::string& line) {
  std::vector<std::string> fields;
  if (line.empty())
    return fields;
  std::size_t from = 0;
  for (std::size_t colon; (colon = line.find(':', from)) != std::string::npos; from = colon + 1)
    fields.push_back(line.substr(from, colon - from));
  std::string last = line.substr(from);
  std::size_t newline = last.rfind('\n');
  if (newline != std::string::npos)
    last.erase(newline);
  fields.push_back(std::move(last));
  return fields;
}

std::vector<LocalUser> ParsePasswordText(const std::string& text) {
  std::vector<LocalUser> accounts;
  for (std::size_t from = 0; from < text.size();) {
    std::size_t to = std::min(text.find('\n', from), text.size() - 1);
    to = std::min(to, from + kLineBuffer - 2);
    std::string line = text.substr(from, to + 1 - from);
    from = to + 1;
    if (line.find('\0') != std::string::npos)
      throw EtcPasswdParseError();
    std::vector<std::string> fields = TokenizeLine(line);
    if (fields.size() <= 1)
      continue;
    if (fields.size() != 7)
      throw EtcPasswdParseError();
    LocalUser account;
    account.name = ToUTF8(fields[0]);
    account.uid = ReadId(fields[2]);
    account.gid = ReadId(fields[3]);
    account.comment = ToUTF8(fields[4]);
    account.homeDirectory = ToUTF8(fields[5]);
    account.shell = ToUTF8(fields[6]);
    accounts.push_back(std::move(account));
  }
  return accounts;
}

std::vector<LocalUser> GetLocalUserList() {
  const std::string& path = PasswordFile();
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0)
    ThrowFileError(files::FileLocation(path.c_str()), errno);
  std::string text;
  char buffer[1 << 14];
  for (;;) {
    ssize_t n = read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      ThrowFileError(files::FileLocation(path.c_str()), errno);
    if (n == 0)
      break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return ParsePasswordText(text);
}

std::int64_t UserNameToId(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos)
    throw NoSuchObject();
  std::unique_ptr<char[]> buffer;
  passwd entry = Find([&](passwd* e, char* b, std::size_t n,
                          passwd** f) { return getpwnam_r(name.c_str(), e, b, n, f); },
                      buffer);
  return static_cast<std::int64_t>(static_cast<std::uint32_t>(entry.pw_uid));
}

std::string UserIdToName(std::int64_t uid) {
  if (uid < 0 || uid > static_cast<std::int64_t>(UINT32_MAX))
    throw NoSuchObject();
  std::unique_ptr<char[]> buffer;
  passwd entry = Find([&](passwd* e, char* b, std::size_t n,
                          passwd** f) { return getpwuid_r(static_cast<uid_t>(uid), e, b, n, f); },
                      buffer);
  if (entry.pw_name == nullptr || entry.pw_name[0] == '\0')
    throw NoSuchObject();
  return entry.pw_name;
}

}  // namespace orv::system
