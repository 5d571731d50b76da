#include "relevance/engine/child_worker_start.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "foundation/files/trusted_path.h"
#include "relevance/engine/child_worker_errors.h"
#include "relevance/engine/child_worker_message.h"
#include "relevance/engine/child_worker_parent.h"

namespace orv::relevance_engine {

using namespace orv::files;

namespace ChildWorker {

namespace {

// Why the forked process could not become the program.
struct StartFailure {
  const char* type = nullptr;  // null: no failure
  unsigned line = 0;
  int errnoValue = 0;
};

StartFailure Failed(const char* type, unsigned line) {
  return StartFailure{type, line, errno};
}

// Digits without allocation: the forked process runs only system calls.
std::size_t FormatUnsigned(unsigned value, char* out) {
  char reversed[16];
  std::size_t n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = reversed[n - 1 - i];
  return n;
}

void createChildErrnoResponse(int descriptor, const StartFailure& failure) {
  const char* text = strerrordesc_np(failure.errnoValue);
  if (text == nullptr)
    text = "Unknown error";
  char line[16];
  const std::size_t lineLength = FormatUnsigned(failure.line, line);
  MsgHeaderBuf composed;
  const bool fits = composed.Begin("error", 5) &&
                    composed.Add("type", 4, failure.type, std::strlen(failure.type)) &&
                    composed.Add("file", 4, __FILE__, std::strlen(__FILE__)) &&
                    composed.Add("line", 4, line, lineLength) &&
                    composed.AddTruncated("debugInfo", 9, text, std::strlen(text)) &&
                    composed.Finish();
  if (!fits)
    return;
  // The manager may be gone; the report is then lost, and the process ends anyway.
  signal(SIGPIPE, SIG_IGN);
  static_cast<void>(writeSyscallWrapper(descriptor, composed.Bytes(), composed.Size()));
}

// A pipe end on 0, 1 or 2 would be overwritten (or left behind as standard error) by
// the redirection: move it above 2 first.
bool MoveAboveStandardDescriptors(FileDescriptor& end) {
  if (end.fd > 2)
    return true;
  const int moved = fcntl(end.fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0)
    return false;
  if (end.fd == 2)
    ::close(2);  // standard error was closed in the manager; it stays closed
  end.fd = moved;
  return true;
}

StartFailure redirectStdinStdout(FileDescriptor& childRead, FileDescriptor& childWrite,
                                 int& reportDescriptor) {
  reportDescriptor = childWrite.fd;
  if (!MoveAboveStandardDescriptors(childRead) || !MoveAboveStandardDescriptors(childWrite))
    return Failed("dup2Error", __LINE__);
  reportDescriptor = childWrite.fd;
  if (dup2(childRead.fd, 0) != 0)
    return Failed("dup2Error", __LINE__);
  ::close(childRead.fd);
  childRead.fd = 0;
  if (dup2(childWrite.fd, 1) != 1)
    return Failed("dup2Error", __LINE__);
  ::close(childWrite.fd);
  childWrite.fd = 1;
  reportDescriptor = 1;
  return StartFailure{};
}

void MarkInheritedCloseOnExec(int highest) {
  CloseFileDescriptors(3, highest, nullptr, 0);
  // Other threads may have opened descriptors after the listing: mark every number
  // above 2, however high.
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
    return;
  rlimit limit{};
  int last = 65535;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < 1048576)
    last = static_cast<int>(limit.rlim_cur) - 1;
  CloseFileDescriptors(highest + 1, last, nullptr, 0);
}

StartFailure doSetuid(const ChildProgram& program) {
  if (!program.switchUser)
    return StartFailure{};
  if (program.lookupResult == -1) {
    errno = program.lookupErrno;
    return Failed("userNotFound", __LINE__);
  }
  if (program.lookupResult != 0) {
    errno = program.lookupResult;
    return Failed("uidLookupError", __LINE__);
  }
  // The whole identity changes, groups first (they need the privilege that setuid
  // gives up); keeping the manager's groups would leave the child its privileges.
  if (geteuid() == 0) {
    if (setgroups(program.groups.size(), program.groups.data()) != 0)
      return Failed("setuidFailed", __LINE__);
    if (setgid(program.gid) != 0)
      return Failed("setuidFailed", __LINE__);
  }
  // Without the privilege to switch, the child refuses to run rather than running as
  // the manager's user.
  if (setuid(program.uid) != 0)
    return Failed("setuidFailed", __LINE__);
  if (getuid() != program.uid || geteuid() != program.uid) {
    errno = EPERM;
    return Failed("setuidFailed", __LINE__);
  }
  return StartFailure{};
}

StartFailure runChild(const ChildProgram& program, FileDescriptor& childRead,
                      FileDescriptor& childWrite, int highest, int& reportDescriptor) {
  StartFailure failure = redirectStdinStdout(childRead, childWrite, reportDescriptor);
  if (failure.type != nullptr)
    return failure;
  MarkInheritedCloseOnExec(highest);
  failure = doSetuid(program);
  if (failure.type != nullptr)
    return failure;
  execv(program.path, program.argv.data());
  return Failed("execError", __LINE__);
}

}  // namespace

void createPipe(FileDescriptor& readEnd, FileDescriptor& writeEnd) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0)
    throw PipeSyscallFailed(Parent, __FILE__, __LINE__);
  readEnd.Close();
  writeEnd.Close();
  readEnd.fd = ends[0];
  writeEnd.fd = ends[1];
}

void tryRunChild(const ChildProgram& program, FileDescriptor& managerRead,
                 FileDescriptor& managerWrite, FileDescriptor& childRead,
                 FileDescriptor& childWrite, int highest) {
  ::close(managerRead.fd);
  managerRead.fd = -1;
  ::close(managerWrite.fd);
  managerWrite.fd = -1;
  int reportDescriptor = childWrite.fd;
  const StartFailure failure = runChild(program, childRead, childWrite, highest, reportDescriptor);
  createChildErrnoResponse(reportDescriptor, failure);
  _exit(1);
}

void Manager::createChild(bool wasIdle) {
  if (childPid != -1 || childState != NoChild)
    throw AssertionFailure(Parent, __FILE__, __LINE__);
  reapEnded();
  // Whoever can change the program or a folder above it would run as this process. A
  // missing program in trusted folders fails at its exec, as it always did.
  bool missing = false;
  if (std::string why = files::UntrustedPathReason(programPath, &missing); !why.empty() && !missing)
    throw UntrustedProgram(Parent, __FILE__, __LINE__, why);

  FileDescriptor requestRead, requestWrite, answerRead, answerWrite;
  createPipe(requestRead, requestWrite);
  createPipe(answerRead, answerWrite);

  ChildProgram program;
  program.path = programPath.c_str();
  program.argv.push_back(const_cast<char*>(programPath.c_str()));
  for (const std::string& argument : programArguments)
    program.argv.push_back(const_cast<char*>(argument.c_str()));
  program.argv.push_back(nullptr);
  if (!userName.empty()) {
    program.switchUser = true;
    unsigned uid = 0, gid = 0;
    errno = 0;
    program.lookupResult = UNIXPasswdDB::lookupUID(userName, uid, gid);
    program.lookupErrno = errno;
    program.uid = uid;
    program.gid = gid;
    if (program.lookupResult == 0) {
      int count = 32;
      program.groups.resize(count);
      while (getgrouplist(userName.c_str(), gid, program.groups.data(), &count) < 0 &&
             count > static_cast<int>(program.groups.size()))
        program.groups.resize(count);
      program.groups.resize(count > 0 ? count : 0);
      if (program.groups.empty())
        program.groups.push_back(gid);
    }
  }

  const int highest = HighestFileDescriptor();
  const pid_t pid = fork();
  if (pid < 0)
    throw ForkSyscallFailed(Parent, __FILE__, __LINE__);
  if (pid == 0)
    tryRunChild(program, answerRead, requestWrite, requestRead, answerWrite, highest);

  childPid = pid;
  unreaped.push_back(pid);
  requestRead.Close();
  answerWrite.Close();
  channel.init(answerRead, requestWrite);

  ChildDisconnector guard(*this);
  MsgHeader first;
  tryReadHeader(first, __FILE__, __LINE__, std::string());
  throwOnBadResponse(first, "initSuccess");
  childState = ChildRunning;
  configChild(wasIdle);
  guard.release();
}

void Manager::configChild(bool wasIdle) {
  MsgHeader config("config");
  config.addAttribute("wasIdle", wasIdle ? "true" : "false");
  config.addAttribute(std::string("idleTimeout"), DecimalText(childIdleTimeout & 0xFFFFFFFFu));
  tryWriteHeader(config, false, __FILE__, __LINE__);
  MsgHeader answer;
  tryReadHeader(answer, __FILE__, __LINE__, std::string());
  throwOnBadResponse(answer, "gotConfig");
}

}  // namespace ChildWorker

}  // namespace orv::relevance_engine
