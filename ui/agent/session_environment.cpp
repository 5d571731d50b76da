#include "ui/agent/session_environment.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "inspectors/system/process_status.h"
#include "inspectors/system/process_strings.h"
#include "inspectors/system/sessions.h"

using namespace orv::system;
using namespace orv::base;

namespace orv::agent_ui {

namespace {

constexpr size_t kUserLookupBufferSize = 1024;
constexpr size_t kConsoleUserNameSize = 256;

}  // namespace

bool GetParentPidAndUid(int pid, int& parent, unsigned& uid, const std::string& procRoot) {
  psinfo record;
  if (ProcPsinfoReader::read(pid, record, procRoot) != ProcPsinfoReader::Ok)
    return false;
  parent = record.pr_ppid;
  uid = record.pr_uid;
  return true;
}

bool BuildSortedProcessList(std::list<int>& pids, const std::string& procRoot) {
  DIR* folder = opendir(procRoot.c_str());
  if (folder != nullptr) {
    while (dirent* entry = readdir(folder)) {
      int pid = std::atoi(entry->d_name);
      if (pid != 0)
        pids.push_back(pid);
    }
    closedir(folder);
  }
  pids.sort();
  return pids.empty();
}

bool GetXAuthEnvVarsFromProcess(int pid, std::string& authorityFile, bool& authorityFound,
                                std::string& hostName, bool& hostFound, std::string& display,
                                bool& displayFound, const std::string& procRoot) {
  std::vector<std::string> entries;
  try {
    entries = ProcessStringVecReader(pid, ProcessStringVecReader::Vector::kEnvironment, -1,
                                     kMaxProcessStringBytes, procRoot)
                  .Get();
  } catch (const ProcessStringVecReader::Error&) {
    // No permission, gone, unreadable or too large: this process tells nothing.
  }
  for (const std::string& entry : entries) {
    if (authorityFound && hostFound && displayFound)
      break;
    size_t equals = entry.find('=');
    if (equals == std::string::npos || equals == 0)
      continue;
    std::string_view name(entry.data(), equals);
    std::string value = entry.substr(equals + 1);
    if (!authorityFound && name == "XAUTHORITY") {
      authorityFile = value;
      authorityFound = true;
    } else if (!hostFound && name == "XAUTHLOCALHOSTNAME") {
      hostName = value;
      hostFound = true;
    } else if (!displayFound && name == "DISPLAY") {
      if (!value.empty() && value[0] == '=')
        value.erase(0, 1);
      display = value;
      displayFound = true;
    }
  }
  return authorityFound;
}

void AddDefaultVars(const passwd* user, std::string& authorityFile, bool authorityFound,
                    std::string& hostName, bool hostFound, std::string& display,
                    bool displayFound) {
  if (!authorityFound) {
    std::string home = user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
    if (!home.empty() && home.back() != '/')
      home += '/';
    authorityFile = home + ".Xauthority";
  }
  if (!hostFound)
    hostName = "localhost";
  if (!displayFound)
    display = ":0.0";
}

void GetXAuthEnvVars(int pid, const passwd* user, std::string& authorityFile, std::string& hostName,
                     std::string& display, const std::string& procRoot) {
  bool authorityFound = false, hostFound = false, displayFound = false;
  auto finish = [&] {
    AddDefaultVars(user, authorityFile, authorityFound, hostName, hostFound, display, displayFound);
  };
  int parent = 0;
  unsigned uid = 0;
  if (user == nullptr || (GetParentPidAndUid(pid, parent, uid, procRoot) && uid == user->pw_uid)) {
    if (GetXAuthEnvVarsFromProcess(pid, authorityFile, authorityFound, hostName, hostFound, display,
                                   displayFound, procRoot))
      return finish();
  }
  hostFound = false;
  std::list<int> all;
  if (BuildSortedProcessList(all, procRoot))
    return finish();
  auto self = std::find(all.begin(), all.end(), pid);
  if (self == all.end())
    return finish();
  std::vector<int> session{pid};
  auto next = [&](std::list<int>::iterator at) {
    ++at;
    return at == all.end() ? all.begin() : at;
  };
  for (auto at = next(self); at != self; at = next(at)) {
    int p = *at;
    if (!GetParentPidAndUid(p, parent, uid, procRoot))
      continue;
    if (std::find(session.begin(), session.end(), parent) == session.end())
      continue;
    session.push_back(p);
    if (user != nullptr && uid != user->pw_uid)
      continue;
    if (GetXAuthEnvVarsFromProcess(p, authorityFile, authorityFound, hostName, hostFound, display,
                                   displayFound, procRoot))
      return finish();
    hostFound = false;
  }
  finish();
}

void GetXAuthEnvVars(int pid, const char* userName, std::string& authorityFile,
                     std::string& hostName, std::string& display, const std::string& procRoot) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(kUserLookupBufferSize);
  if (userName != nullptr && *userName != '\0' &&
      getpwnam_r(userName, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    GetXAuthEnvVars(pid, found, authorityFile, hostName, display, procRoot);
  } else {
    GetXAuthEnvVars(pid, static_cast<const passwd*>(nullptr), authorityFile, hostName, display,
                    procRoot);
  }
}

XSessionValues GetConsoleXAuthEnvVars(const std::string& userName, const std::string& procRoot) {
  char consoleName[kConsoleUserNameSize] = {};
  int consolePid = -2;
  // No console user (or none yet): a process id that no process has, so only the defaults.
  if (!GetLocalUserOnConsoleFromMainThread(consoleName, sizeof consoleName, consolePid) ||
      consolePid <= 0)
    consolePid = -2;
  XSessionValues values;
  GetXAuthEnvVars(consolePid, userName.empty() ? nullptr : userName.c_str(), values.authorityFile,
                  values.hostName, values.display, procRoot);
  return values;
}

// The UI's group targets are Windows local and domain groups: this platform has no domain,
// and its local groups are not offered as targets, so the list stays empty.
void GetLocalGroupList(int, std::list<LocalGroupInfo>&) {}
// No domain on this platform (see GetLocalGroupList): no user is a member of a domain group.
bool IsDomainGroupMember(int, unsigned, const char*) {
  return false;
}
// No domain groups, so no cache of their memberships to purge.
void PurgeDomainGroupCacheEntries(int, unsigned) {}
void PurgeOldDomainGroupCacheEntries(const Instant&, const Instant&) {}  // no cache (above)

}  // namespace orv::agent_ui
