#include "inspectors/system/sessions.h"

#include <atomic>
#include <cstring>

#include "foundation/base/text/local8bit.h"
#include "foundation/base/threads/checked_locks.h"
#include "foundation/base/threads/mutex.h"
#include "inspectors/system/login_records.h"

namespace orv::system {

using namespace orv::base;

namespace {

AccessLock& StoredUserLock() {
  // Never destroyed: a thread starting a child may still take it while the process exits.
  static AccessLock& lock = *new AccessLock;
  return lock;
}

char savedUser[33] ORV_GUARDED_BY(StoredUserLock()) = "";
int savedPid ORV_GUARDED_BY(StoredUserLock()) = -1;

CheckedMutex& ListLock() {
  static CheckedMutex lock;
  return lock;
}

std::vector<SessionInfo>& SessionList() ORV_REQUIRES(ListLock()) {
  static std::vector<SessionInfo> list;
  return list;
}

bool initialized = false;

std::atomic<std::uint64_t> consoleUserChanges{0};

}  // namespace

std::uint64_t ConsoleUserChangeCount() {
  return consoleUserChanges.load();
}

void NoteConsoleUserChanged() {
  consoleUserChanges.fetch_add(1);
}

void UpdateLocalUserOnConsoleFromMainThread(const char* filter) {
  char name[33] = "";
  int pid = -1;
  if (!GetLocalUserOnConsole(name, sizeof name, nullptr, 0, pid, filter)) {
    name[0] = '\0';
    pid = -1;
  }
  {
    AccessLocker held(StoredUserLock());
    if (pid == savedPid && std::strcmp(name, savedUser) == 0)
      return;
    std::memcpy(savedUser, name, sizeof savedUser);
    savedPid = pid;
  }
  NoteConsoleUserChanged();
}

bool GetLocalUserOnConsoleFromMainThread(char* destination, unsigned size, int& pid) {
  if (destination == nullptr)
    return false;
  AccessLocker held(StoredUserLock());
  std::size_t length = std::strlen(savedUser);
  if (length >= size)
    return false;
  std::memcpy(destination, savedUser, length + 1);
  pid = savedPid;
  return true;
}

bool SessionInfo::Initialize() {
  if (!initialized)
    initialized = UnixPlatform::InitSessionInfo();
  return initialized;
}

void SessionInfo::Shutdown() {
  if (!initialized)
    return;
  UnixPlatform::ShutdownSessionInfo();
  initialized = false;
}

bool SessionInfo::RefreshList() {
  std::vector<SessionInfo> fresh = UnixPlatform::GetLoggedOnSessions();
  CheckedHold held(ListLock());
  std::vector<SessionInfo>& cached = SessionList();
  bool same = fresh.size() == cached.size();
  for (std::size_t i = 0; same && i < fresh.size(); ++i)
    same = fresh[i].m_sessionId == cached[i].m_sessionId &&
           fresh[i].m_isConsole == cached[i].m_isConsole;
  if (same)
    return false;
  cached = std::move(fresh);
  return true;
}

std::vector<SessionInfo> SessionInfo::GetList() {
  CheckedHold held(ListLock());
  return SessionList();
}

void SessionInfo::GetLoginCounts(unsigned& local, unsigned& remote) {
  local = 0;
  remote = 0;
  for (const SessionInfo& session : GetList())
    ++(session.m_isConsole ? local : remote);
}

namespace UnixPlatform {

std::vector<system::SessionInfo> GetLoggedOnSessions() {
  std::vector<system::SessionInfo> list;
  char name[256] = "";
  int pid = -2;
  if (!GetLocalUserOnConsoleFromMainThread(name, sizeof name, pid) || name[0] == '\0')
    return list;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name);
  AutoUString<UTF8> user =
      base::UnixPlatform::ToUTF8(UStringRef<Local8Bit>(bytes, bytes + std::strlen(name)));
  list.emplace_back(user.Ref(), pid, true);
  return list;
}

bool DetermineIfConsoleSession(int sessionId) {
  for (const system::SessionInfo& session : GetLoggedOnSessions())
    if (session.m_sessionId == sessionId)
      return true;
  return false;
}

}  // namespace UnixPlatform

void ResetSessionsForTesting() {
  {
    AccessLocker held(StoredUserLock());
    savedUser[0] = '\0';
    savedPid = -1;
  }
  {
    CheckedHold held(ListLock());
    SessionList().clear();
  }
  initialized = false;
}

}  // namespace orv::system
