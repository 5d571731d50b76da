/*
 * Runs a UI program as a child process under the user's account and exchanges framed messages with
 * it over two pipes. Start looks up the user, prepares what the child needs, forks and starts two
 * threads: one writes the outbound queue to the child's stdin, the other reads its stdout into the
 * inbound queue. Kill records a reason and signals wakeFd_, which ends both threads; Start and the
 * destructor join them. The state flags are kept under stateLock_, and process ids stay on a
 * process-wide list until they are reaped.
 */
#include "ui/agent/io_channel.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/control/control_manager.h"
#include "ui/agent/session_environment.h"
#include "foundation/xml/xml_element.h"
#include "ui/messages/ui_frame.h"

using namespace orv::messages;
using namespace orv::control;
using namespace orv::system;
using namespace orv::http;
using namespace orv::base;
using namespace orv::xml;

extern char** environ;

namespace orv::agent_ui {

namespace {

constexpr size_t kUserLookupBufferSize = 1024;
constexpr size_t kConsoleUserNameSize = 256;
constexpr unsigned kChildFailurePauseSeconds = 30;
// The read loop looks at the process-wide stop flag at least this often.
constexpr int kStopCheckMs = 500;
// A second malformed message in a row from one UI ends its channel.
constexpr int kMaxBadMessagesInARow = 2;

std::atomic<std::uint32_t> g_nextOrdinal{0};

// Guards the children that were forked but not yet waited for. The list is global because a child
// can outlive the channel that started it.
base::CheckedMutex g_reapLock;
std::vector<pid_t> g_unreaped ORV_GUARDED_BY(g_reapLock);

void AddUnreaped(pid_t pid) {
  base::CheckedHold hold(g_reapLock);
  g_unreaped.push_back(pid);
}

UStringRef<UTF8> Utf8(const std::string& s) {
  auto* begin = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(begin, begin + s.size());
}

std::string Narrow(UStringRef<UTF8> s) {
  return std::string(reinterpret_cast<const char*>(s.begin()), s.SizeInUnits());
}

// What the child needs, all made before the fork: between fork and exec it only uses these.
struct ChildPlan {
  std::string program;
  std::vector<std::string> argumentTexts;
  std::vector<std::string> environmentTexts;
  // These point into the text vectors above and are filled by Seal.
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::vector<gid_t> groups;
  uid_t uid = 0;
  gid_t gid = 0;
  bool changeIds = false;
  int descriptorLimit = 1024;

  // Call once, after the last text is added: a later push_back could move the strings and leave
  // the pointers dangling. The closing null pointers are what execve needs to find the end of each
  // list.
  void Seal() {
    for (std::string& a : argumentTexts)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : environmentTexts)
      envp.push_back(e.data());
    envp.push_back(nullptr);
  }
};

// Only async-signal-safe calls from here to the end of the child.
void ChildWrite(int fd, const char* text) {
  size_t size = std::strlen(text);
  while (size > 0) {
    // A pipe may take only part of the text, so the loop goes on from where it stopped. An
    // interrupted write is repeated; on other failures the child has nowhere left to report to.
    ssize_t put = ::write(fd, text, size);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return;
    text += put;
    size -= static_cast<size_t>(put);
  }
}

// Writes the text and the error number to the pipe, waits and ends the child. The number is
// formatted by hand because printf-style functions may not be called between fork and exec in a
// threaded process. A null text skips the message and the wait. _exit leaves out the exit handlers
// and buffers copied from the agent.
[[noreturn]] void ChildErrorExit(const char* text, int fd, int errorNumber) {
  if (text != nullptr) {
    char digits[16];
    char line[24] = " (";
    unsigned value = errorNumber < 0 ? 0u : static_cast<unsigned>(errorNumber);
    int n = 0;
    do {
      // Digits come out last first: 13 gives '3', then '1', and the loop below turns them round to
      // make " (13)". The do-while writes one digit even for 0.
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0 && n < 15);
    int at = 2;
    while (n > 0)
      line[at++] = digits[--n];
    line[at++] = ')';
    line[at++] = '\n';
    line[at] = '\0';
    ChildWrite(fd, text);
    ChildWrite(fd, line);
    ::close(fd);
    ::sleep(kChildFailurePauseSeconds);
  }
  ::_exit(255);
}

// Sets up signals, then descriptors, then the user's ids, and replaces the process. Errors go to
// the pipe's write end, which is descriptor 1 once it has been moved there.
[[noreturn]] void RunChild(const ChildPlan& plan, int toChildRead, int fromChildWrite) {
  // Signals blocked or ignored by the agent's threads must not reach the UI program so.
  sigset_t none;
  // The blocked mask and ignored signals survive execve, while handlers do not, so these two are
  // put back by hand.
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &standard, nullptr);

  int out = fromChildWrite;
  // The copy made by dup2 has no close-on-exec flag. If the pipe end already is descriptor 0,
  // there is nothing to copy and the flag must be cleared instead, or execve would close it.
  if (toChildRead != 0) {
    if (::dup2(toChildRead, 0) < 0)
      ChildErrorExit("Child dup stdin failed", out, errno);
    if (toChildRead != out && ::close(toChildRead) != 0)
      ChildErrorExit("Child close of 'to child' read pipe failed", out, errno);
  } else if (::fcntl(0, F_SETFD, 0) != 0) {
    ChildErrorExit("Child dup stdin failed", out, errno);
  }
  if (fromChildWrite != 1) {
    if (::dup2(fromChildWrite, 1) < 0)
      ChildErrorExit("Child dup stdout failed", out, errno);
    if (::close(fromChildWrite) != 0)
      ChildErrorExit("Child close of 'from child' write pipe failed", 1, errno);
  } else if (::fcntl(1, F_SETFD, 0) != 0) {
    ChildErrorExit("Child dup stdout failed", out, errno);
  }
  // Descriptors the agent inherited without close-on-exec must not reach the UI either.
  if (::close_range(3, ~0u, 0) != 0) {
    // Used when close_range fails, for example on a kernel without it.
    for (int fd = 3; fd < plan.descriptorLimit; ++fd)
      ::close(fd);
  }
  if (plan.changeIds) {
    // The order matters: groups and gid must change while the process is still root, because after
    // setuid it no longer may. setgroups also drops the agent's own supplementary groups.
    if (::setgroups(plan.groups.size(), plan.groups.data()) != 0)
      ChildErrorExit("Child setgroups failed", 1, errno);
    if (::setgid(plan.gid) != 0)
      ChildErrorExit("Child setgid failed", 1, errno);
    if (::setuid(plan.uid) != 0)
      ChildErrorExit("Child setuid failed", 1, errno);
  }
  ::execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
  // execve returns only on failure.
  ChildErrorExit("Child execle returned", 1, errno);
}

// Whether the run that the calling thread serves was ended: the kill's wake stays readable
// until Start has joined the threads, whatever Unkill and Reset do to the killed flag.
bool RunEnded(int wakeFd) {
  // The poll has no timeout and reads nothing, so the wake stays there for the other thread too.
  // With a negative descriptor poll reports nothing, and only the process-wide stop counts.
  pollfd one{wakeFd, POLLIN, 0};
  return ThreadKiller::IsKilled() || (::poll(&one, 1, 0) > 0 && (one.revents & POLLIN) != 0);
}

// Waits until the pipe end is ready for `events` or the run ends. False with errno set when
// the wait failed, or with ECANCELED when the run was ended (kill or process stop).
bool WaitForPipe(int fd, short events, int wakeFd) {
  pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
  // The timeout lets the thread notice the process-wide stop, which does not signal wakeFd_. A
  // timeout or an interruption also returns true: the caller tries its pipe again and comes back
  // here if it still is not ready.
  int ready = ::poll(fds, 2, kStopCheckMs);
  if (ready < 0 && errno != EINTR)
    return false;
  // Looked at before the pipe's readiness, so an ended run wins over data that is still waiting.
  if ((fds[1].revents & POLLIN) != 0 || ThreadKiller::IsKilled()) {
    errno = ECANCELED;
    return false;
  }
  return true;
}

// Leaves -1 behind, so a second call does nothing.
void CloseIfOpen(int& fd) {
  if (fd >= 0)
    ::close(fd);
  fd = -1;
}

}  // namespace

std::string IOChannelStatus::ToText() const {
  return std::to_string(code) + "." + std::to_string(errorNumber);
}

void ReapUIProcesses() {
  base::CheckedHold hold(g_reapLock);
  for (auto it = g_unreaped.begin(); it != g_unreaped.end();) {
    int status = 0;
    // Waits for the listed ids one by one, not for any child, so the exit status of other children
    // stays for the code that started them. WNOHANG keeps a running UI from blocking the caller.
    pid_t got = ::waitpid(*it, &status, WNOHANG);
    // ECHILD means the process was already waited for, so its entry goes as well.
    if (got == *it || (got < 0 && errno == ECHILD))
      it = g_unreaped.erase(it);
    else
      ++it;
  }
}

std::size_t PendingUIProcessCount() {
  // Takes and releases the lock itself, so it has to run before the hold below.
  ReapUIProcesses();
  base::CheckedHold hold(g_reapLock);
  return g_unreaped.size();
}

IOChannel::IOChannel(std::uint32_t loginId, UIMessageQueue& inbound, IOChannelHost& host,
                     UStringRef<UTF8> userName, bool childApplication)
    : loginId_(loginId),
      processOrdinal_(g_nextOrdinal.fetch_add(1)),
      inbound_(inbound),
      host_(host),
      userName_(userName),
      childAppState_(childApplication ? UIChildAppState::ChildAppExpected
                                      : UIChildAppState::NothingReported) {
  // Both are non-blocking so that the loops that drain them end when the counter is empty. wakeFd_
  // tells the threads that the run is over, arrivalFd_ that a message was queued.
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  arrivalFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (arrivalFd_ >= 0)
    outbound_.SetArrivalWake([fd = arrivalFd_] {
      std::uint64_t one = 1;
      ssize_t ignored = ::write(fd, &one, sizeof one);
      (void)ignored;
    });
}

IOChannel::~IOChannel() {
  // The kill wakes the threads and the join waits for them; only then are the descriptors they use
  // closed.
  Kill(IOChannelStatus{});
  JoinThreads();
  // The exchange takes the descriptor out of the member, so whoever gets it is the only one to
  // close it. After a normal run the threads have left -1 here.
  int fd = writeFd_.exchange(-1);
  CloseIfOpen(fd);
  fd = readFd_.exchange(-1);
  CloseIfOpen(fd);
  CloseIfOpen(wakeFd_);
  // Removed before the close, or a late message would write to a descriptor number that may
  // already belong to something else.
  outbound_.SetArrivalWake({});
  CloseIfOpen(arrivalFd_);
  ReapUIProcesses();
}

// Must not run on one of the channel's own threads, since a thread cannot join itself.
void IOChannel::JoinThreads() {
  if (writeThread_.joinable())
    writeThread_.join();
  if (readThread_.joinable())
    readThread_.join();
}

// failedBeforeLaunch_ is copied in, so a status also tells whether the fork had been reached.
IOChannelStatus IOChannel::MakeStatus(std::int32_t code, std::uint32_t errorNumber) const {
  IOChannelStatus status;
  status.code = code;
  status.errorNumber = errorNumber;
  status.tryCount = tryCount;
  status.failedBeforeLaunch = failedBeforeLaunch_;
  return status;
}

// Clears the run's flags but keeps the kill reason, the change time and the child application
// state. wakeFd_ is left alone, so threads of a killed run still end.
void IOChannel::Reset() {
  {
    base::CheckedHold hold(stateLock_);
    initState_ = 0;
    killed_ = false;
    started_ = false;
  }
  startRefused = false;
  remote = false;
  visible = false;
  uiProcessId_ = 0;
}

void IOChannel::Unkill() {
  base::CheckedHold hold(stateLock_);
  killed_ = false;
}

bool IOChannel::Started() const {
  base::CheckedHold hold(stateLock_);
  return started_;
}

bool IOChannel::Killed() const {
  base::CheckedHold hold(stateLock_);
  return killed_;
}

bool IOChannel::GetKillEventLogged() const {
  base::CheckedHold hold(stateLock_);
  return killEventLogged_;
}

void IOChannel::SetKillEventLogged() {
  base::CheckedHold hold(stateLock_);
  killEventLogged_ = true;
}

IOChannelStatus IOChannel::GetKillReason() const {
  base::CheckedHold hold(stateLock_);
  return killReason_;
}

Instant IOChannel::GetStateChangeTime() const {
  base::CheckedHold hold(stateLock_);
  return stateChangeTime_;
}

UIChildAppState IOChannel::GetChildAppState() const {
  base::CheckedHold hold(stateLock_);
  return childAppState_;
}

bool IOChannel::ChildAppStateChanged() {
  base::CheckedHold hold(stateLock_);
  // Reading clears the flag, so one change is reported to one caller only.
  bool changed = childAppStateChanged_;
  childAppStateChanged_ = false;
  return changed;
}

bool IOChannel::ShouldLogUIUserLogin() {
  base::CheckedHold hold(stateLock_);
  // Only a channel killed by a failure before the launch is held back; all others log each time.
  if (!(killed_ && failedBeforeLaunch_))
    return true;
  Instant now = Instant::Now();
  // Failed launches are logged once per interval. A time before the last one means the clock was
  // set back, and logging then starts afresh instead of staying silent until the clock catches up.
  if (now < lastLaunchFailureLogTime_ ||
      now > lastLaunchFailureLogTime_ +
                TimeInterval::Second() *
                    static_cast<int64_t>(cLogFailedBeforeUILaunchIntervalSeconds)) {
    lastLaunchFailureLogTime_ = now;
    return true;
  }
  return false;
}

void IOChannel::Kill(const IOChannelStatus& status) {
  base::CheckedHold hold(stateLock_);
  // The first kill counts: until Unkill or Reset clears the flag, later calls neither replace the
  // reason nor signal again. So when one thread's end brings down the other, the first cause is
  // kept.
  if (killed_)
    return;
  killed_ = true;
  // Must be read before started_ is cleared below. The end of a channel that never started is
  // marked as already logged, which leaves only the end of a started run to report.
  killEventLogged_ = !started_;
  killReason_ = status;
  started_ = false;
  stateChangeTime_ = Instant::Now();
  initState_ = 0;
  // The threads close their own pipe ends when they see this; a start that failed before
  // the threads took them closed them itself.
  std::uint64_t one = 1;
  // One write is enough for both threads, because they only poll this descriptor and do not read
  // it.
  if (wakeFd_ >= 0) {
    ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
    (void)ignored;
  }
}

// Returns the outcome as a status and does not call Kill on failure; acting on it is left to the
// caller.
IOChannelStatus IOChannel::Start(const SessionInfo& user, const std::string& program,
                                 const std::string& extraArgument, std::int32_t uiEnableMode) {
  // Stays true until the fork has succeeded, so each return before that carries it in its status.
  failedBeforeLaunch_ = true;
  if (uiEnableMode == kUIEnableModeDisabled)
    return MakeStatus(IOChannelStatus::UIDisabled);

  // The threads of an earlier run were woken by its kill and end at once; a run that was
  // never killed is ended here, so a second Start cannot wait on live threads.
  if ((readThread_.joinable() || writeThread_.joinable()) && !RunEnded(wakeFd_)) {
    std::uint64_t one = 1;
    ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
    (void)ignored;
  }
  JoinThreads();
  // Done after the join, because the old threads needed the signal and the new ones would take it
  // for their own end.
  std::uint64_t drained = 0;
  while (::read(wakeFd_, &drained, sizeof drained) > 0) {
  }
  ReapUIProcesses();

  std::string userName = Narrow(user.GetUIUserName());
  if (userName.empty())
    return MakeStatus(IOChannelStatus::NoUIUserName);

  passwd entry{};
  passwd* found = nullptr;
  // The buffer grows fourfold while the entry does not fit, from 1024 bytes up to 1 MiB in five
  // steps; beyond that the user counts as unknown. The strings in entry point into this buffer, so
  // it must live as long as entry is used.
  std::vector<char> buffer(kUserLookupBufferSize);
  int lookup = 0;
  while ((lookup = getpwnam_r(userName.c_str(), &entry, buffer.data(), buffer.size(), &found)) ==
             ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 4);
  if (lookup != 0 || found == nullptr)
    return MakeStatus(IOChannelStatus::UnknownUIUser);

  ChildPlan plan;
  plan.uid = entry.pw_uid;
  plan.gid = entry.pw_gid;
  // Never a UI as root; without root the agent can only run one as its own user.
  if (plan.uid == 0)
    return MakeStatus(IOChannelStatus::UnknownUIUser);
  if (::geteuid() == 0) {
    plan.changeIds = true;
    int count = 32;
    plan.groups.resize(static_cast<size_t>(count));
    // When the array is too small, the call fails and sets count to the number needed. With 40
    // groups the first call leaves 40, the array grows to 41, the second call succeeds, and the
    // resize after the loop trims it to 40.
    while (getgrouplist(userName.c_str(), plan.gid, plan.groups.data(), &count) < 0) {
      plan.groups.resize(static_cast<size_t>(count) + 1);
      count = static_cast<int>(plan.groups.size());
    }
    plan.groups.resize(static_cast<size_t>(count));
  } else if (plan.uid != ::geteuid()) {
    return MakeStatus(IOChannelStatus::UnknownUIUser);
  }

  std::string authorityFile, hostName, display;
  try {
    char consoleName[kConsoleUserNameSize] = {};
    // -2 stands for no known console process; a failed lookup and a negative id both end up as
    // this value.
    int consolePid = -2;
    if (!GetLocalUserOnConsoleFromMainThread(consoleName, sizeof consoleName, consolePid) ||
        consolePid < 0)
      consolePid = -2;
    GetXAuthEnvVars(consolePid, &entry, authorityFile, hostName, display, procRoot_);
  } catch (...) {
    // The values stay as far as they were filled.
  }

  long openMax = ::sysconf(_SC_OPEN_MAX);
  // The system limit can be unknown or huge, so the child's closing loop is capped at 1048576
  // descriptors.
  plan.descriptorLimit = openMax > 0 && openMax < (1 << 20) ? static_cast<int>(openMax) : 1 << 20;
  plan.program = program;
  // This is the child's argv[0]; the path to run is passed to execve separately.
  plan.argumentTexts.push_back("XORVClientUI");
  if (!extraArgument.empty())
    plan.argumentTexts.push_back(extraArgument);
  // Of the agent's environment only the locale variables are passed on. The match is by prefix, so
  // LANGUAGE goes along with LANG, while PATH or HOME do not.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::strncmp(*e, "LANG", 4) == 0 || std::strncmp(*e, "LC_", 3) == 0)
      plan.environmentTexts.emplace_back(*e);
  }
  plan.environmentTexts.push_back("DISPLAY=" + display);
  plan.environmentTexts.push_back("XAUTHORITY=" + authorityFile);
  plan.environmentTexts.push_back("XAUTHLOCALHOSTNAME=" + hostName);
  plan.Seal();

  int toChild[2];
  // With close-on-exec set from the start, a program launched by another thread at this moment
  // cannot inherit the pipe.
  if (::pipe2(toChild, O_CLOEXEC) != 0)
    return MakeStatus(IOChannelStatus::ToChildPipeFailed);
  int fromChild[2];
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    CloseIfOpen(toChild[0]);
    CloseIfOpen(toChild[1]);
    return MakeStatus(IOChannelStatus::FromChildPipeFailed);
  }

  // Only the calling thread exists in the child, and a lock held by another thread would stay
  // locked there for good. That is why everything was prepared above.
  pid_t pid = ::fork();
  if (pid < 0) {
    for (int* fd : {&toChild[0], &toChild[1], &fromChild[0], &fromChild[1]})
      CloseIfOpen(*fd);
    return MakeStatus(IOChannelStatus::ForkFailed);
  }
  if (pid == 0)
    RunChild(plan, toChild[0], fromChild[1]);

  failedBeforeLaunch_ = false;
  childPid_ = pid;
  // Listed at once, so the process is reaped even if the rest of the start fails.
  AddUnreaped(pid);
  // The agent must give up the child's ends. As long as it held the write end of the second pipe,
  // reading would not come to an end when the UI exits.
  if (::close(toChild[0]) != 0) {
    CloseIfOpen(toChild[1]);
    CloseIfOpen(fromChild[0]);
    CloseIfOpen(fromChild[1]);
    return MakeStatus(IOChannelStatus::CloseToChildFailed);
  }
  if (::close(fromChild[1]) != 0) {
    CloseIfOpen(toChild[1]);
    CloseIfOpen(fromChild[0]);
    return MakeStatus(IOChannelStatus::CloseFromChildFailed);
  }
  // Both ends wait in poll, so a UI that stops reading or writing never pins a thread.
  ::fcntl(fromChild[0], F_SETFL, ::fcntl(fromChild[0], F_GETFL) | O_NONBLOCK);
  ::fcntl(toChild[1], F_SETFL, ::fcntl(toChild[1], F_GETFL) | O_NONBLOCK);
  // Set before the threads are created, because each loop loads its descriptor first.
  readFd_ = fromChild[0];
  writeFd_ = toChild[1];

  // Started before the threads exist: a UI that ends at once is killed by its read thread
  // as a started channel, whose end is reported.
  auto setStarted = [this](bool on) {
    base::CheckedHold hold(stateLock_);
    started_ = on;
  };
  setStarted(true);
  try {
    readThread_ = std::thread([this] { ServiceReadLoop(); });
  } catch (...) {
    setStarted(false);
    // No thread owns the pipe ends yet, so both are closed here.
    int fd = readFd_.exchange(-1);
    CloseIfOpen(fd);
    fd = writeFd_.exchange(-1);
    CloseIfOpen(fd);
    return MakeStatus(IOChannelStatus::ReadThreadFailed);
  }
  try {
    writeThread_ = std::thread([this] { ServiceWriteLoop(); });
  } catch (...) {
    setStarted(false);
    // The read thread is already running and closes its own end, so only the write end is closed
    // here.
    int fd = writeFd_.exchange(-1);
    CloseIfOpen(fd);
    return MakeStatus(IOChannelStatus::WriteThreadFailed);
  }
  return MakeStatus(IOChannelStatus::Started);
}

std::uint32_t IOChannel::SleepLogic() const {
  return host_.GetPowerState() != kPowerStateNormal ? kPowerSaveWritePauseMs : kWritePauseMs;
}

void IOChannel::ServiceWriteLoop() {
  const int fd = writeFd_.load();
  // Waits for room when the pipe is full and tries again. It returns -1 when the run ends or the
  // wait fails, and other write errors go straight back to WriteUIFrame.
  auto sink = [this, fd](const void* buffer, size_t size) -> ssize_t {
    for (;;) {
      ssize_t put = ::write(fd, buffer, size);
      if (put >= 0 || (errno != EAGAIN && errno != EINTR))
        return put;
      if (!WaitForPipe(fd, POLLOUT, wakeFd_))
        return -1;
    }
  };
  while (!RunEnded(wakeFd_)) {
    try {
      // Drained before the queue is read: a message queued after the read signals again.
      std::uint64_t drained = 0;
      while (arrivalFd_ >= 0 && ::read(arrivalFd_, &drained, sizeof drained) > 0) {
      }
      std::list<UIMessage> pass;
      outbound_.ReadMessages(pass);
      try {
        for (const UIMessage& message : pass) {
          // An empty text asks for the channel to close. Messages before it in this pass have been
          // written, those after it are dropped.
          if (message.text.empty()) {
            Kill(MakeStatus(IOChannelStatus::CloseRequested));
            break;
          }
          WriteUIFrame(sink, message.text);
        }
      } catch (const UIFrameError& e) {
        // Cancelled means the run is already ending, so there is no new reason to record.
        if (e.GetKind() != UIFrameError::Cancelled)
          Kill(MakeStatus(e.LengthWritten() ? IOChannelStatus::BodyNotWritten
                                            : IOChannelStatus::LengthNotWritten,
                          static_cast<std::uint32_t>(e.GetErrorNumber())));
      } catch (...) {
        Kill(MakeStatus(IOChannelStatus::WriteException));
      }
      if (RunEnded(wakeFd_))
        break;
      // Worked out anew in each round, so a change of the power state counts from the next pause
      // on.
      std::uint32_t pause = writePauseForTest_.load();
      if (pause == 0)
        pause = SleepLogic();
      // Ends on a kill, on a new message or after the pause. Without arrivalFd_ the pause alone
      // decides how soon the queue is read again.
      pollfd wake[2] = {{wakeFd_, POLLIN, 0}, {arrivalFd_, POLLIN, 0}};
      ::poll(wake, arrivalFd_ >= 0 ? 2 : 1, static_cast<int>(pause));
    } catch (...) {
      Kill(MakeStatus(IOChannelStatus::WriteLoopException));
    }
  }
  // Closing this end lets the UI see the end of its input.
  int own = writeFd_.exchange(-1);
  CloseIfOpen(own);
}

// True means the message was a state report and is used up here; false leaves it for the inbound
// queue. An exception from the XML parser passes to the read loop, which counts the message as
// malformed.
bool IOChannel::UpdateChildAppState(const UIMessage& message) {
  // A plain text search spares ordinary messages the XML parsing.
  if (message.text.find("ChildUIAppState") == std::string::npos)
    return false;
  std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(Utf8(message.text));
  if (!root || !root->HasChildren())
    return false;
  const XMLElement& report = root->Children().front();
  if (Narrow(report.Name()) != "ChildUIAppState")
    return false;
  bool failed = false;
  // The first "failed" element decides: "0" and "false" mean running, any other value, even an
  // empty one, means failed. Without the element the application counts as running.
  for (const XMLElement& child : report.Children()) {
    if (Narrow(child.Name()) == "failed") {
      std::string value = Narrow(child.GetValue());
      failed = !(value == "0" || value == "false");
      break;
    }
  }
  base::CheckedHold hold(stateLock_);
  UIChildAppState next = failed ? UIChildAppState::Failed : UIChildAppState::Running;
  // Compared before the old state is overwritten.
  childAppStateChanged_ = next != childAppState_;
  childAppState_ = next;
  return true;
}

void IOChannel::ServiceReadLoop() {
  const int fd = readFd_.load();
  // The counterpart of the write loop's sink: it waits while the pipe is empty, and a return of 0
  // means that the UI has closed its side.
  auto source = [this, fd](void* buffer, size_t size) -> ssize_t {
    for (;;) {
      ssize_t got = ::read(fd, buffer, size);
      if (got >= 0 || (errno != EAGAIN && errno != EINTR))
        return got;
      if (!WaitForPipe(fd, POLLIN, wakeFd_))
        return -1;
    }
  };
  int badInARow = 0;
  try {
    while (!RunEnded(wakeFd_)) {
      UIMessage message{loginId_, {}};
      if (!ReadUIFrame(source, message.text)) {
        Kill(MakeStatus(IOChannelStatus::ShortLength));
        break;
      }
      if (message.text.empty())
        continue;  // nothing to hand on; an empty text means close
      try {
        if (UpdateChildAppState(message)) {
          badInARow = 0;
          continue;
        }
      } catch (const std::exception&) {
        // One malformed message is dropped and reading goes on. A good one in between sets the
        // count back to 0, so bad, good, bad continues, while bad, bad ends the channel.
        if (++badInARow >= kMaxBadMessagesInARow) {
          Kill(MakeStatus(IOChannelStatus::ReadException));
          break;
        }
        continue;
      }
      badInARow = 0;
      inbound_.WriteMessage(message);
    }
  } catch (const UIFrameError& e) {
    // Indexed by the error kind, so the order must follow the kinds of UIFrameError up to
    // ShortBody. The check below keeps larger kinds out of the table.
    static constexpr std::int32_t kCodes[] = {
        IOChannelStatus::ShortLength, IOChannelStatus::Oversized, IOChannelStatus::ShortBody};
    if (e.GetKind() != UIFrameError::Cancelled && e.GetKind() <= UIFrameError::ShortBody)
      Kill(MakeStatus(kCodes[e.GetKind()], static_cast<std::uint32_t>(e.GetErrorNumber())));
    else if (e.GetKind() != UIFrameError::Cancelled)
      Kill(MakeStatus(IOChannelStatus::ReadException));
  } catch (...) {
    Kill(MakeStatus(IOChannelStatus::ReadException));
  }
  int own = readFd_.exchange(-1);
  CloseIfOpen(own);
  // The UI has often exited by now; if it has not, a later call takes it off the list.
  ReapUIProcesses();
}

}  // namespace orv::agent_ui
