#pragma once

// IOChannel: one UI process of one user login, with the two pipes that are its standard
// input and output and the two threads that serve them.
//
//   IOChannelStatus   why a channel stopped or failed to start: code, system error number,
//                     try count, failed-before-launch flag; logged as "code.errno"
//   IOChannelError    the exception that carries a status
//   IOChannelHost     what a channel asks of the UI I/O manager that owns it
//   IOChannel         start, kill, restart; the write thread drains the channel's outbound
//                     queue into the pipe, the read thread fills the shared inbound queue
//
// Start. The UI program runs as the login's user, never as root: the user is looked up
// (and refused when unknown or root) before the fork, the supplementary groups, argument
// and environment lists are built before it too, and between fork and exec the child only
// rearranges its descriptors, takes the user's groups and ids and calls execve. Its
// environment is the agent's LANG* and LC_* entries, then DISPLAY, XAUTHORITY and
// XAUTHLOCALHOSTNAME of the user's session (session_environment.h), nothing else. Every
// descriptor of the agent is close-on-exec, so the child holds only 0, 1 and 2 (2 as the
// agent has it). When the agent does not run as root, it can start UI processes only for
// its own user; any other user is refused before the fork.
//
// Framing (ui/messages/ui_frame.h): a frame the UI sends that is cut, oversized or unreadable
// ends this channel (never the manager or another channel); an empty frame is dropped; a
// message the channel examines itself (a child-application state report) that is
// malformed is dropped, and a second bad one in a row ends the channel.
//
// The write thread pauses between passes (SleepLogic) but a message queued for it ends the
// pause at once, so the pause only paces a channel with nothing to write.
//
// Kill. Kill marks the channel dead, keeps the reason and wakes both threads through an
// event descriptor; each thread closes its own pipe end when it leaves, so no descriptor
// is closed while another thread reads or writes it. A UI process that does not read or
// write does not hold a thread: both wait in poll on their pipe and the wake descriptor.
// The UI process then sees end of file on its input and ends; the agent never signals it
// and only reaps it by its process id, without waiting (ReapUIProcesses). Start joins the
// threads of the previous run, and the destructor kills the channel and joins its threads
// before the object goes away.
//
// Descriptors: -1 stands for none here (0 is a real descriptor).
//
// Threads: Start, Reset, Unkill, SetInitialized and the destructor on the manager's thread;
// Kill, Killed and the other state getters on any thread (under the state lock).
//
// Example:
//   UIMessageQueue inbound;
//   IOChannel channel(loginId, inbound, manager, U8("alice"), false);
//   IOChannelStatus status = channel.Start(session, "/opt/orv/XORVClientUI", "", 0);
//   if (status.code != IOChannelStatus::Started) channel.Kill(status);
//   channel.Outbound().WriteMessage(UIMessage{loginId, document});
//   ... inbound.ReadMessages(list) ...

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "inspectors/system/sessions.h"
#include "ui/agent/ui_message_queue.h"
#include "foundation/base/threads/checked_locks.h"

namespace orv::agent_ui {

struct IOChannelStatus {
  enum Code : std::int32_t {
    Started = 0,
    NoUIUserName = 1,
    UnknownUIUser = 3,  // also: a user the agent may not start a UI for (root, another user)
    WriteThreadFailed = 13,
    ReadThreadFailed = 14,
    ToChildPipeFailed = 15,
    FromChildPipeFailed = 16,
    ForkFailed = 17,
    CloseToChildFailed = 18,
    CloseFromChildFailed = 19,
    UIDisabled = 21,
    CloseRequested = 24,
    WriteException = 25,
    WriteLoopException = 26,
    ReadException = 27,
    ShortLength = 30,
    Oversized = 31,
    ShortBody = 32,
    LengthNotWritten = 34,
    BodyNotWritten = 35,
    VersionRefused = 37,  // the UI program's version does not match the agent's
    NeverRestart = 38,    // the system has no UI: the channel is not started again
  };

  static constexpr std::uint32_t cMaxIOChannelRetryCount = 2;

  std::int32_t code = Started;
  std::uint32_t errorNumber = 0;
  std::uint32_t tryCount = 0;
  bool failedBeforeLaunch = false;

  bool GetFinalTry() const { return tryCount >= cMaxIOChannelRetryCount; }
  // "code.errno", as the log writes a status.
  std::string ToText() const;
};

class IOChannelError : public base::DebuggableException {
 public:
  explicit IOChannelError(const IOChannelStatus& status) : status_(status) {}
  const IOChannelStatus& Status() const { return status_; }

 private:
  IOChannelStatus status_;
};

// The agent's power states, as GetPowerState gives them.
inline constexpr std::uint32_t kPowerStateNormal = 0;
inline constexpr std::uint32_t kPowerStateLight = 1;
inline constexpr std::uint32_t kPowerStateDeep = 2;

// What a channel asks of the UI I/O manager that owns it.
class IOChannelHost {
 public:
  virtual ~IOChannelHost() = default;
  // kPowerStateNormal in normal operation; another state while the agent saves power
  // (slower write passes).
  virtual std::uint32_t GetPowerState() const = 0;
};

enum class UIChildAppState : std::int32_t {
  NothingReported = 0,
  ChildAppExpected = 1,
  Failed = 2,
  Running = 3,
};

inline constexpr std::int32_t kUIEnableModeDisabled = 2;

class IOChannel {
 public:
  static constexpr std::uint32_t cLogFailedBeforeUILaunchIntervalSeconds = 3600;
  static constexpr std::uint32_t kWritePauseMs = 100;
  static constexpr std::uint32_t kPowerSaveWritePauseMs = 1000;

  IOChannel(std::uint32_t loginId, UIMessageQueue& inbound, IOChannelHost& host,
            base::UStringRef<base::UTF8> userName, bool childApplication);
  ~IOChannel();
  IOChannel(const IOChannel&) = delete;
  IOChannel& operator=(const IOChannel&) = delete;

  // Starts the UI process and the two threads; the status's code is Started on success.
  IOChannelStatus Start(const system::SessionInfo& user, const std::string& program,
                        const std::string& extraArgument, std::int32_t uiEnableMode);
  // Ends the channel; a second call keeps the first reason and time.
  void Kill(const IOChannelStatus& status);
  void Unkill();
  void Reset();

  bool Killed() const;
  bool GetKillEventLogged() const;
  void SetKillEventLogged();
  IOChannelStatus GetKillReason() const;
  base::Instant GetStateChangeTime() const;
  bool ShouldLogUIUserLogin();

  void SetInitialized() {
    base::CheckedHold hold(stateLock_);
    initState_ = 2;
  }
  std::int32_t GetInitState() const {
    base::CheckedHold hold(stateLock_);
    return initState_;
  }
  void SetAnnounced(std::int64_t uiProcessId) {
    base::CheckedHold hold(stateLock_);
    initState_ = 1;
    uiProcessId_ = uiProcessId;
  }
  std::int64_t GetUIProcessId() const { return uiProcessId_; }

  UIChildAppState GetChildAppState() const;
  bool ChildAppStateChanged();
  // Consumes a child-application state report; true when the message was one. Raises
  // FormatError for a malformed one.
  bool UpdateChildAppState(const UIMessage& message);

  UIMessageQueue& Outbound() { return outbound_; }
  std::uint32_t GetLoginId() const { return loginId_; }
  std::uint32_t GetProcessOrdinal() const { return processOrdinal_; }
  base::UStringRef<base::UTF8> GetUserName() const { return userName_.Ref(); }
  bool Started() const;
  pid_t GetChildPid() const { return childPid_; }

  // Start attempts counted by the manager; copied into the statuses the threads make.
  std::atomic<std::uint32_t> tryCount{0};
  // Manager-thread state (unlocked, as its owner reads and writes it alone).
  bool startRefused = false;
  bool remote = false;
  bool visible = false;

  // The process folder the session environment is read from ("/proc").
  void SetProcRoot(const std::string& root) { procRoot_ = root; }
  // The write thread's pause when nothing is queued, in place of SleepLogic's (0: its own).
  void SetWritePauseForTest(std::uint32_t ms) { writePauseForTest_ = ms; }

 private:
  void ServiceWriteLoop();
  void ServiceReadLoop();
  std::uint32_t SleepLogic() const;
  IOChannelStatus MakeStatus(std::int32_t code, std::uint32_t errorNumber = 0) const;
  void JoinThreads();

  const std::uint32_t loginId_;
  const std::uint32_t processOrdinal_;
  UIMessageQueue& inbound_;
  UIMessageQueue outbound_;
  IOChannelHost& host_;
  base::CopiedUString<base::UTF8> userName_;
  std::string procRoot_ = "/proc";

  std::int64_t uiProcessId_ = 0;
  bool failedBeforeLaunch_ = false;
  pid_t childPid_ = -1;

  mutable base::CheckedRecursiveMutex stateLock_;
  std::int32_t initState_ ORV_GUARDED_BY(stateLock_) = 0;  // Kill clears it
  bool killed_ ORV_GUARDED_BY(stateLock_) = false;
  bool started_ ORV_GUARDED_BY(stateLock_) = false;
  bool killEventLogged_ ORV_GUARDED_BY(stateLock_) = false;
  IOChannelStatus killReason_ ORV_GUARDED_BY(stateLock_);
  base::Instant stateChangeTime_ ORV_GUARDED_BY(stateLock_);
  base::Instant lastLaunchFailureLogTime_ ORV_GUARDED_BY(stateLock_);
  UIChildAppState childAppState_ ORV_GUARDED_BY(stateLock_);
  bool childAppStateChanged_ ORV_GUARDED_BY(stateLock_) = false;

  // Each pipe end belongs to its thread once Start has succeeded; the thread closes it.
  std::atomic<int> readFd_{-1};
  std::atomic<int> writeFd_{-1};
  int wakeFd_ = -1;  // event descriptor; readable once the channel is killed
  // Event descriptor that the outbound queue signals when a message is queued; it ends the
  // write thread's pause early.
  int arrivalFd_ = -1;
  std::atomic<std::uint32_t> writePauseForTest_{0};
  std::thread readThread_;
  std::thread writeThread_;
};

// Reaps the UI processes of ended channels that have exited, without waiting for any.
// Called by the channels themselves; the manager may call it too.
void ReapUIProcesses();
// Test support: how many ended UI processes are not reaped yet.
std::size_t PendingUIProcessCount();

}  // namespace orv::agent_ui
