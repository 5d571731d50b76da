#pragma once
// The console user and the program's list of logged-on sessions.
//
//   UpdateLocalUserOnConsoleFromMainThread  scans the login records (login_records.h) and
//                                           stores the console user; main thread only
//   GetLocalUserOnConsoleFromMainThread     copies the stored console user out; any thread
//   ConsoleUserChangeCount                  how many times the stored console user changed;
//                                           a reader that saw an older count refreshes
//   SessionInfo                             one session: user name, id (the process id of
//                                           its login record), console flag; and the
//                                           process-wide cached list
//   UnixPlatform::GetLoggedOnSessions       a fresh list: the stored console user, or none
//   UnixPlatform::DetermineIfConsoleSession whether a fresh list holds that session id
//
// Until the first update the stored user is empty with process id -1, so a program whose
// main loop never stores one (the query tools) has no sessions. The cached list is replaced
// whole under a lock of its own and handed out as a copy, so a reader on another thread
// sees the old list or the new one, never a mixture.
//
// Threads: the stored user is written by the main thread under its lock and read under it
// by every thread; RefreshList and GetList may be called from any thread.
//
// Example:
//   UpdateLocalUserOnConsoleFromMainThread(nullptr);    // the main loop, every 30 s
//   if (SessionInfo::Initialize() && SessionInfo::RefreshList())
//     for (const SessionInfo& s : SessionInfo::GetList()) Use(s.GetUIUserName());

#include <cstdint>
#include <vector>

#include "foundation/base/text/ustring.h"

namespace orv::system {

void UpdateLocalUserOnConsoleFromMainThread(const char* filter);
// False for a null destination or one not longer than the stored name (outputs untouched).
bool GetLocalUserOnConsoleFromMainThread(char* destination, unsigned size, int& pid);
// Grows by one at every change of the stored console user (and at NoteConsoleUserChanged), so
// that a list read before the main thread's first update is known to be stale.
std::uint64_t ConsoleUserChangeCount();
void NoteConsoleUserChanged();

class SessionInfo {
 public:
  SessionInfo() = default;
  SessionInfo(const base::UStringRef<base::UTF8>& user, std::int32_t sessionId, bool isConsole)
      : m_uiUserName(user), m_sessionId(sessionId), m_isConsole(isConsole) {}

  static bool Initialize();
  static void Shutdown();
  // True when the cached list was replaced: its length, or the id or console flag of a
  // session, differs from a fresh list's (user names are not compared).
  static bool RefreshList();
  static std::vector<SessionInfo> GetList();
  static void GetLoginCounts(unsigned& local, unsigned& remote);

  base::UStringRef<base::UTF8> GetUIUserName() const { return m_uiUserName.Ref(); }

  base::CopiedUString<base::UTF8> m_uiUserName;
  std::int32_t m_sessionId = 0;
  bool m_isConsole = false;
};

namespace UnixPlatform {
std::vector<system::SessionInfo> GetLoggedOnSessions();
bool DetermineIfConsoleSession(int sessionId);
inline bool IsConsoleSession(int sessionId) {
  return DetermineIfConsoleSession(sessionId);
}
inline bool InitSessionInfo() {
  return true;
}
inline void ShutdownSessionInfo() {}
}  // namespace UnixPlatform

// Test support: the stored console user, the cached list and the flag back to start-up.
void ResetSessionsForTesting();

}  // namespace orv::system
