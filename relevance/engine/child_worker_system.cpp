#include "relevance/engine/child_worker_system.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace orv::relevance_engine {

namespace UNIXPasswdDB {

namespace {
std::mutex& WalkLock() {
  static std::mutex lock;
  return lock;
}
}  // namespace

int lookupUID(const std::string& userName, unsigned& uid, unsigned& gid) {
  std::lock_guard<std::mutex> hold(WalkLock());
  setpwent();
  int result = -1;
  for (;;) {
    errno = 0;
    const passwd* entry = getpwent();
    if (entry == nullptr) {
      // ENOENT only says the database ended (some NSS modules set it).
      if (errno != 0 && errno != ENOENT)
        result = errno;
      break;
    }
    if (entry->pw_name != nullptr && userName == entry->pw_name) {
      uid = entry->pw_uid;
      gid = entry->pw_gid;
      result = 0;
      break;
    }
  }
  endpwent();
  return result;
}

int lookupUID(const std::string& userName, unsigned& uid) {
  unsigned gid = 0;
  return lookupUID(userName, uid, gid);
}

}  // namespace UNIXPasswdDB

}  // namespace orv::relevance_engine
