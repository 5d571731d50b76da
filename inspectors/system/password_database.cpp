#include "inspectors/system/password_database.h"

#include <errno.h>
#include <pwd.h>
#include <unistd.h>

#include <cstddef>
#include <memory>

#include "base/errors/no_such_object.h"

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

}  // namespace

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
