#pragma once

// The X11 connection values of a user's session, for the UI processes (and user commands)
// the agent starts: the display, the X authority file and the host name that goes with
// that file, found in the environment of the session's processes under the process folder
// and completed with defaults.
//
//   GetXAuthEnvVars             the three values for a session process and its user
//   GetConsoleXAuthEnvVars      the three values of the console user's session, for the
//                               programs an action starts as a user (or as the agent)
//   GetXAuthEnvVarsFromProcess  the values one process holds in its environment
//   BuildSortedProcessList      the numbered entries of the process folder, ascending
//   GetParentPidAndUid          a process's parent and real user id
//   AddDefaultVars              the defaults for the values not found
//   GetLocalGroupList, IsDomainGroupMember, Purge...GroupCacheEntries
//                               the group questions the UI channel asks about a session's
//                               user; this platform has no domain groups and lists no
//                               local ones: no groups, never a member, nothing to purge
//
// Search. The session process itself is read first (when there is no user, or it belongs
// to the user); then its descendants, in one circular walk of the sorted process list that
// begins after the session process: a process counts as the session's when its parent is
// one already counted, and is read when it belongs to the user (one of another user is
// passed over, its children still walked). The search stops at the first process that holds
// XAUTHORITY. The display may come from an earlier process; the host name counts only when
// it comes from the process that held the authority file. A DISPLAY value that begins with
// "=" loses that character. Names compare exactly.
//
// Defaults: authority file "<home>/.Xauthority" (".Xauthority" with no user or home, no
// doubled "/"), host name "localhost", display ":0.0".
//
// The console session is the process of the console user's login record, as the main loop
// last stored it (sessions.h); without a console user the search finds nothing and the
// defaults are the values.
//
// Nothing fails: an unknown user, an unreadable process folder, a vanished process or an
// environment that may not be read only narrow the search. The process folder is a
// parameter ("/proc"; tests give a tree of their own with <pid>/stat, status, environ).
//
// Threads: no state; any thread.
//
// Example:
//   std::string xauth, host, display;
//   GetXAuthEnvVars(sessionPid, "alice", xauth, host, display);
//   // "/home/alice/.Xauthority", "localhost", ":0.0" when the session has none of its own

#include <pwd.h>

#include <list>
#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/time/instant.h"

namespace orv::agent_ui {

inline constexpr const char* kDefaultProcRoot = "/proc";

void GetXAuthEnvVars(int pid, const char* userName, std::string& authorityFile,
                     std::string& hostName, std::string& display,
                     const std::string& procRoot = kDefaultProcRoot);
void GetXAuthEnvVars(int pid, const passwd* user, std::string& authorityFile, std::string& hostName,
                     std::string& display, const std::string& procRoot = kDefaultProcRoot);

// The values for a program run as userName ("" for the agent itself, whose search takes the
// session's processes of every user): the console session's, searched as above.
struct XSessionValues {
  std::string authorityFile, hostName, display;
};
XSessionValues GetConsoleXAuthEnvVars(const std::string& userName,
                                      const std::string& procRoot = kDefaultProcRoot);

// True when the authority file was found in that process. Values whose flag is already set
// are kept.
bool GetXAuthEnvVarsFromProcess(int pid, std::string& authorityFile, bool& authorityFound,
                                std::string& hostName, bool& hostFound, std::string& display,
                                bool& displayFound, const std::string& procRoot = kDefaultProcRoot);

// True when the list is empty (the folder could not be read or holds no process).
bool BuildSortedProcessList(std::list<int>& pids, const std::string& procRoot = kDefaultProcRoot);

bool GetParentPidAndUid(int pid, int& parent, unsigned& uid,
                        const std::string& procRoot = kDefaultProcRoot);

void AddDefaultVars(const passwd* user, std::string& authorityFile, bool authorityFound,
                    std::string& hostName, bool hostFound, std::string& display, bool displayFound);

struct LocalGroupInfo {
  std::string name;
  std::string secondName;
  bool local = false;
  bool domain = false;
};

void GetLocalGroupList(int session, std::list<LocalGroupInfo>& groups);
bool IsDomainGroupMember(int session, unsigned index, const char* group);
void PurgeDomainGroupCacheEntries(int session, unsigned index);
void PurgeOldDomainGroupCacheEntries(const base::Instant& now, const base::Instant& oldest);

}  // namespace orv::agent_ui
