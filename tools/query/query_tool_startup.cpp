/*
 * Prepares a query tool's process: child reaping, the program's own path and the optional settings
 * root.
 */
#include "tools/query/query_tool_startup.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "settings/system_root.h"

void handle_sigchld(int) {
  int saved = errno;
  // One SIGCHLD can stand for several finished children, hence the loop; WNOHANG keeps it from
  // blocking on those still running.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  errno = saved;
}

void initSignals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handle_sigchld;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGCHLD, &action, nullptr);
}

FileLocation QueryToolProgramLocation(int argc, char** argv, const char* fallbackName) {
  char path[4096];
  // readlink adds no terminating zero; the byte held back leaves room for it at path[n].
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) {
    path[n] = 0;
    return FileLocation(path);
  }
  return FileLocation(argc > 0 ? argv[0] : fallbackName);
}

void ApplySystemRoot() {
  if (const char* root = std::getenv("ORVClientSystemRoot"); root != nullptr && root[0] != 0)
    SettingsSystemRoot::Set(FileLocation(root));
}
