#include "inspectors/system/password_database.h"

#include <errno.h>
#include <pwd.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <memory>
#include <sstream>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/local8bit.h"

namespace orv::system {

using namespace orv::base;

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

// A decimal of at most 32 bits, nothing else (no sign, no blank).
bool ReadId(const std::string& text, std::int64_t& id) {
  unsigned value = 0;
  if (TryReadAsciiDecimalNumeral(ConstData(text.data(), text.data() + text.size()), value) !=
      ReadNumeralResult::Success)
    return false;
  id = value;
  return true;
}

std::string Bytes(const AutoUString<UTF8>& text) {
  UStringRef<UTF8> ref = text.Ref();
  return std::string(reinterpret_cast<const char*>(ref.begin()), ref.SizeInUnits());
}

}  // namespace

void SetPasswordFile(const std::string& path) {
  PasswordFile() = path.empty() ? "/etc/passwd" : path;
}

std::vector<LocalUser> ParsePasswordText(const std::string& text) {
  std::vector<LocalUser> accounts;
  for (std::size_t from = 0; from < text.size();) {
    std::size_t to = text.find('\n', from);
    if (to == std::string::npos)
      to = text.size();
    std::string line = text.substr(from, to - from);
    from = to + 1;
    if (line.empty())
      continue;
    std::vector<std::string> fields;
    for (std::size_t f = 0;;) {
      std::size_t colon = line.find(':', f);
      fields.push_back(line.substr(f, colon == std::string::npos ? std::string::npos : colon - f));
      if (colon == std::string::npos)
        break;
      f = colon + 1;
    }
    LocalUser account;
    if (fields.size() != 7 || fields[0].empty() || fields[0].find('\0') != std::string::npos ||
        !ReadId(fields[2], account.uid))
      throw PasswordFileError();
    account.name = Bytes(base::UnixPlatform::ToUTF8(UStringRef<Local8Bit>(
        reinterpret_cast<const std::uint8_t*>(fields[0].data()),
        reinterpret_cast<const std::uint8_t*>(fields[0].data()) + fields[0].size())));
    accounts.push_back(std::move(account));
  }
  return accounts;
}

std::vector<LocalUser> GetLocalUserList() {
  std::ifstream in(PasswordFile(), std::ios::binary);
  if (!in)
    throw PasswordFileError();
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad())
    throw PasswordFileError();
  return ParsePasswordText(text.str());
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
