#pragma once

// ChildWorker::Manager: the agent's side of the co-process channel (bytes in
// child_worker_message.h). It starts the child program on demand (child_worker_start.h),
// keeps it configured, sends requests in chunks of at most 65536 bytes, fetches the
// response chunk by chunk, notices a child that ended because it was idle and starts a
// new one transparently, and ends the child with "<die/>" / "<bye/>".
//
// Use for one query: sendRequestData once per chunk (the last with last true), then
// fetchResponseData until it returns false, reading peekResponseData after each true.
// After any error call reset() before the next request; the next request then starts a
// new child. Owners set programPath, programArguments, userName and responseTimeout
// before the first exchange.
//
// A program that others could change (files::UntrustedPathReason: the file or a folder
// above it, through links, not root's or this user's, or writable by others) is never
// started: the start raises UntrustedProgram, whose debug text says which entry and why.
//
// What the owner sees: ChildUnresponsive (no answer within responseTimeout, or the
// child's output ended), WriteSyscallFailed with EPIPE (the child has gone), ProtocolError
// (a wrong answer, or a start failure reported by the forked process as
// "(type: execError ..." and the like), the child's own class for an "error" message,
// MsgDataTooLong, EmptyNonterminalResponseChunk, Invalid (wrong order of calls),
// ChildDisconnected (use after a failure without reset), SelectSyscallFailed (a stop
// was requested). A failure inside an exchange leaves the manager Disconnected.
//
// Children: every child started is reaped (waitpid on its own id only, never -1), so no
// zombies remain; an ended child is collected at the next reset, start or destruction.
// The destructor ends a live child with "<die/>", then waits for each child it started;
// one that has not ended a short grace time after its pipes were closed is killed. No
// signal is ever sent to a process id below 1.
//
// Threads: the manager belongs to one thread. Another thread may call
// RequestStop() (the channel's stop notifier) to break a pending wait.
//
// Example:
//   ChildWorker::Manager m;
//   m.programPath = "/opt/ORVClient/vantel";
//   m.programArguments = {"-qc"};
//   m.sendRequestData(bytes, n, true);
//   while (m.fetchResponseData()) Consume(m.peekResponseData());

#include <cstdint>
#include <string>
#include <vector>

#include "relevance/engine/child_worker_errors.h"
#include "relevance/engine/child_worker_pipe.h"
#include "relevance/engine/child_worker_system.h"

namespace orv::relevance_engine {

namespace ChildWorker {

class Manager {
 public:
  enum RequestState {
    Idle = 0,
    SendingRequest = 1,
    RequestSent = 2,
    FetchingResponse = 3,
    LastChunkHeld = 4
  };
  enum ChildState { NoChild = 0, ChildRunning = 1, Disconnected = 2 };
  enum ThrowBehavior { DontThrow = 0, Throw = 1 };
  enum IdleRestartBehavior { DontRestart = 0, Restart = 1 };

  Manager();
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  void sendRequestData(const unsigned char* data, unsigned long size, bool last);
  bool fetchResponseData();
  const std::vector<unsigned char>& peekResponseData() const;
  void setChildIdleTimeout(unsigned long milliseconds);
  void terminateChild();
  void reset();

  // Any thread: breaks the wait in progress and every later bounded wait until the
  // next child start.
  void RequestStop() { channel.stopNotifier.RequestStop(); }

  int ChildPid() const { return childPid; }
  ChildState GetChildState() const { return static_cast<ChildState>(childState); }
  RequestState GetRequestState() const { return static_cast<RequestState>(requestState); }

  std::uint64_t responseTimeout = 120000;
  std::string userName;
  std::string programPath;
  std::vector<std::string> programArguments;

 private:
  class ChildDisconnector {
   public:
    explicit ChildDisconnector(Manager& m) : manager(m) {}
    ~ChildDisconnector() {
      if (active)
        manager.disconnectFromChild();
    }
    ChildDisconnector(const ChildDisconnector&) = delete;
    ChildDisconnector& operator=(const ChildDisconnector&) = delete;
    void release() { active = false; }

   private:
    Manager& manager;
    bool active = true;
  };

  // Exchanges.
  void tryReadHeader(MsgHeader& header, const char* file, unsigned long long line,
                     const std::string& text);
  unsigned long tryReadData(unsigned char* destination, unsigned long count, const char* file,
                            unsigned long long line);
  void tryWriteHeader(const MsgHeader& header, bool passPipeClosed, const char* file,
                      unsigned long long line);
  void throwOnBadResponse(const MsgHeader& header, const char* expected);
  void verifyChildRunning();
  bool processExists(int pid);
  bool idleExitSeen();
  bool tryWriteInitialRequestHeader(const MsgHeader& header, bool checkIdle,
                                    IdleRestartBehavior restart);
  bool xchgHeadersWithIdleTimeout(const MsgHeader& request, MsgHeader& answer,
                                  IdleRestartBehavior restart);
  void restartIdleChild();
  void doSendRequestData(const unsigned char* data, unsigned long size, bool last);
  bool doFetchResponseData();
  void sendChildIdleTimeoutMsg(std::uint64_t milliseconds);
  void sendChildSetting(const std::string& name, const std::string& value);
  void doTerminateChild(ThrowBehavior behavior);
  void xchgTerminateMsgs(ThrowBehavior behavior);
  void disconnectFromChild();

  // Children (child_worker_start.cpp).
  void createChild(bool wasIdle);
  void configChild(bool wasIdle);

  // Collecting ended children.
  void forgetChild();
  void reapEnded();
  bool reapOne(int pid);
  void reapAllAtExit();

  int requestState = Idle;
  int childState = NoChild;
  int childPid = -1;
  PipeInterface channel;
  std::uint64_t childIdleTimeout = 60000;
  std::vector<unsigned char> responseData;
  // The id of the child that was running when the manager became Disconnected, for the
  // checks made in that state (childPid is -1 there).
  int disconnectedPid = -1;
  // Children started and not yet collected.
  std::vector<int> unreaped;
};

}  // namespace ChildWorker

}  // namespace orv::relevance_engine
