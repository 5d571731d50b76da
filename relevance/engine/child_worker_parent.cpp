/*
 * Drives one child process through the channel's exchanges and keeps the manager's state in step
 * with it. requestState goes from Idle through SendingRequest to RequestSent, then through
 * FetchingResponse or LastChunkHeld back to Idle, and calls out of that order raise Invalid.
 * childState tells whether there is no child, a running one, or one given up after a failure,
 * whose id is kept in disconnectedPid. Low-level signals of the channel are converted to errors
 * that name the caller's location. A child that ended idle is not a failure: its "<bye/>" is
 * recognised and a request is repeated to a new child. Process ids stay in `unreaped` until
 * waitpid() has dealt with them.
 */
#include "relevance/engine/child_worker_parent.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "relevance/engine/child_worker_message.h"

namespace orv::relevance_engine {

namespace ChildWorker {

namespace {

const char* BoolText(bool value) {
  return value ? "true" : "false";
}

// How long the destructor lets a child whose pipes are closed end by itself.
constexpr int kExitGraceMs = 2000;

// nanosleep() writes the remaining time back into `pause`, so a signal does not shorten the wait.
// The whole pause goes into the nanoseconds field, which requires ms below 1000; 10 gives
// 10000000.
void SleepMs(int ms) {
  timespec pause = {0, ms * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

[[noreturn]] void ThrowClosedPipe(const char* file, unsigned long long line, const char* data,
                                  unsigned long length) {
  // The error's constructor reads errno, and a PipeClosed signal need not have left EPIPE there.
  errno = EPIPE;
  throw WriteSyscallFailed(Parent, file, line, data, length);
}

}  // namespace

Manager::Manager() : channel(Parent) {}

Manager::~Manager() {
  try {
    // The manager's end is its child's orderly one: "<die/>" answered by "<bye/>" within
    // the grace time, though a stop asked for to break the owner's waits is still in force
    // (the owner has done with them). Cut short, the child would write "<bye/>" into a
    // closed channel.
    channel.stopNotifier.reset();
    // Lowers a longer time-out to the grace time and keeps a shorter one: 5000 becomes 2000, 500
    // stays.
    responseTimeout = std::min<std::uint64_t>(responseTimeout, kExitGraceMs);
    doTerminateChild(DontThrow);
  } catch (...) {
    // A destructor reports nothing; the child still gets collected below.
  }
  // Closed before the collecting below, so a child still reading its input sees the end of it and
  // can finish within the grace time.
  channel.close();
  reapAllAtExit();
}

// --- conversion of endpoint failures ------------------------------------------------

void Manager::tryReadHeader(MsgHeader& header, const char* file, unsigned long long line,
                            const std::string& text) {
  // Closed output and an expired wait look the same to the owner: the child gave no answer. `text`
  // is usually the request's name and ends up as the debug text.
  try {
    channel.read(header, responseTimeout);
  } catch (const NoMoreData&) {
    throw ChildUnresponsive(Parent, file, line, text);
  } catch (const Timeout&) {
    throw ChildUnresponsive(Parent, file, line, text);
  }
}

unsigned long Manager::tryReadData(unsigned char* destination, unsigned long count,
                                   const char* file, unsigned long long line) {
  try {
    // A count below the one asked for is passed on, not raised here; the callers compare it with
    // what they need.
    return channel.doRead(count, destination, PipeInterface::Block, responseTimeout);
  } catch (const Timeout&) {
    throw ChildUnresponsive(Parent, file, line);
  }
}

void Manager::tryWriteHeader(const MsgHeader& header, bool passPipeClosed, const char* file,
                             unsigned long long line) {
  try {
    channel.write(header);
  } catch (const PipeClosed&) {
    // The first write of an exchange asks for the bare signal, because it may just mean that the
    // child ended idle. Elsewhere it becomes WriteSyscallFailed with the header's name as data.
    if (passPipeClosed)
      throw;
    ThrowClosedPipe(file, line, header.getName().data(), header.getName().size());
  }
}

void Manager::throwOnBadResponse(const MsgHeader& header, const char* expected) {
  if (header.getName() == expected)
    return;
  if (header.getName() != "error")
    throw ProtocolError(Parent, __FILE__, __LINE__,
                        std::string("expected: ") + expected + " actual: " + header.getName());
  std::string type, file, lineText, debug;
  for (const auto& [name, value] : header.attributes) {
    if (name == "type")
      type = value;
    else if (name == "file")
      file = value;
    else if (name == "line")
      lineText = value;
    else if (name == "debugInfo")
      debug = value;
  }
  unsigned line = 0;
  if (stringToUint32(lineText, line))
    line = 0;
  const char* f = file.c_str();  // copied into the error by its constructor
  // The types rebuilt here are marked as raised by the child. Another type is wrapped in a
  // ProtocolError of the parent, with the received fields kept in its text.
  if (type == "ProtocolError")
    throw ProtocolError(Child, f, line, debug);
  if (type == "RequestHandlerThrew")
    throw RequestHandlerThrew(Child, f, line, debug);
  if (type == "BadChildSettingName")
    throw BadChildSettingName(Child, f, line, debug);
  if (type == "BadChildSettingValue")
    throw BadChildSettingValue(Child, f, line, debug);
  throw ProtocolError(
      Parent, __FILE__, __LINE__,
      "(type: " + type + " file: " + file + " line: " + lineText + " debugInfo: " + debug + ")");
}

// --- children -----------------------------------------------------------------------

void Manager::verifyChildRunning() {
  switch (childState) {
    case NoChild:
      createChild(false);
      return;
    case ChildRunning:
      if (childPid <= 0)
        throw AssertionFailure(Parent, __FILE__, __LINE__);
      return;
    case Disconnected:
      // No id is known when the failure came after the manager had forgotten its child.
      if (disconnectedPid > 0 && processExists(disconnectedPid))
        throw ChildDisconnected(Parent, __FILE__, __LINE__, disconnectedPid);
      reset();
      createChild(false);
      return;
    default:
      throw AssertionFailure(Parent, __FILE__, __LINE__);
  }
}

bool Manager::processExists(int pid) {
  // kill(-1) and kill(0) would reach whole process groups.
  if (pid <= 0)
    throw AssertionFailure(Parent, __FILE__, __LINE__);
  // An ended child stays a zombie, which kill() still finds, until it is collected.
  if (std::find(unreaped.begin(), unreaped.end(), pid) != unreaped.end() && reapOne(pid))
    return false;
  // Signal 0 delivers nothing and just tests the id. EPERM also proves that the process exists,
  // though it may not be signalled.
  if (kill(pid, 0) == 0 || errno == EPERM)
    return true;
  if (errno == EINVAL)
    throw AssertionFailure(Parent, __FILE__, __LINE__);
  return false;
}

// Returns true once there is nothing left to wait for, false while the child still runs. It does
// not block, so it can be called in passing.
bool Manager::reapOne(int pid) {
  for (;;) {
    int status = 0;
    const pid_t result = waitpid(pid, &status, WNOHANG);
    if (result == 0)
      return false;
    if (result < 0 && errno == EINTR)
      continue;
    // Collected now, or already gone (ECHILD: SIGCHLD ignored by the host).
    unreaped.erase(std::remove(unreaped.begin(), unreaped.end(), pid), unreaped.end());
    return true;
  }
}

void Manager::reapEnded() {
  // A copy, because reapOne() erases from `unreaped` and would invalidate a loop over it.
  const std::vector<int> pending = unreaped;
  for (int pid : pending)
    reapOne(pid);
}

void Manager::reapAllAtExit() {
  const std::vector<int> pending = unreaped;
  for (int pid : pending) {
    bool gone = reapOne(pid);
    // Up to 200 polls of 10 ms, counted anew for each child, before the kill below.
    for (int waited = 0; !gone && waited < kExitGraceMs; waited += 10) {
      SleepMs(10);
      gone = reapOne(pid);
    }
    if (gone || pid <= 0)
      continue;
    // Still unreaped, so the id is still this child's: the signal cannot hit another.
    kill(pid, SIGKILL);
    int status = 0;
    // Blocks until the killed child is collected; just an interruption by a signal repeats the
    // wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  unreaped.clear();
}

// Forgets the child without waiting for it. Its id remains in `unreaped` if it has not ended yet,
// so a later reapEnded() or the destructor collects it.
void Manager::reset() {
  requestState = Idle;
  childState = NoChild;
  childPid = -1;
  disconnectedPid = -1;
  channel.close();
  responseData.clear();
  reapEnded();
}

void Manager::disconnectFromChild() {
  requestState = Idle;
  childState = Disconnected;
  channel.close();
  // Copied before childPid is wiped. A second call in a row would store -1 and lose the id.
  disconnectedPid = childPid;
  childPid = -1;
}

// --- idle ends ----------------------------------------------------------------------

bool Manager::idleExitSeen() {
  // Reads without waiting what the child left behind. The bytes are consumed, so this can be asked
  // once per ended child.
  unsigned char pending[kDieByeLength];
  const unsigned long got = channel.doRead(kDieByeLength, pending, PipeInterface::DontBlock, 0);
  return got == kDieByeLength && std::memcmp(pending, kByeBytes, kDieByeLength) == 0;
}

void Manager::restartIdleChild() {
  reset();
  createChild(true);
}

// Returns false when the header went to the existing child, and true when that child turned out to
// have ended idle. In the second case the header has been sent to a new child with Restart, or has
// not been sent with DontRestart.
bool Manager::tryWriteInitialRequestHeader(const MsgHeader& header, bool checkIdle,
                                           IdleRestartBehavior restart) {
  try {
    tryWriteHeader(header, true, __FILE__, __LINE__);
    return false;
  } catch (const PipeClosed&) {
    if (!(checkIdle && idleExitSeen()))
      ThrowClosedPipe(__FILE__, __LINE__, header.getName().data(), header.getName().size());
  } catch (const ShortWrite&) {
    if (!(checkIdle && idleExitSeen()))
      throw;
  }
  // The child had ended idle.
  if (restart == DontRestart) {
    reset();
    return true;
  }
  restartIdleChild();
  // A new child has had no time to go idle, so a closed pipe is now reported as a failure.
  tryWriteHeader(header, false, __FILE__, __LINE__);
  return true;
}

// The idle end can show up twice: as a failed write, or, when the child ended just as the header
// was written, as "bye" in place of the answer. With DontRestart, true means there is no answer to
// judge. With Restart, `answer` holds the reply on both results.
bool Manager::xchgHeadersWithIdleTimeout(const MsgHeader& request, MsgHeader& answer,
                                         IdleRestartBehavior restart) {
  const bool handled = tryWriteInitialRequestHeader(request, true, restart);
  if (handled && restart == DontRestart)
    return true;
  tryReadHeader(answer, __FILE__, __LINE__, request.getName());
  if (handled)
    return false;  // the answer came from the new child
  if (answer.getName() == "bye") {
    if (restart == DontRestart) {
      reset();
      return true;
    }
    restartIdleChild();
    // checkIdle is false, so the restart happens once and cannot turn into a loop.
    tryWriteInitialRequestHeader(request, false, restart);
    tryReadHeader(answer, __FILE__, __LINE__, request.getName());
    return true;
  }
  return false;
}

// --- requests -----------------------------------------------------------------------

void Manager::sendRequestData(const unsigned char* data, unsigned long size, bool last) {
  // Order and size are checked before the child is touched, so a refused call leaves a running
  // exchange intact.
  if (requestState != Idle && requestState != SendingRequest)
    throw Invalid(Parent, __FILE__, __LINE__);
  if (size > kMaxChunkBytes)
    throw MsgDataTooLong(Parent, __FILE__, __LINE__, size);
  verifyChildRunning();
  ChildDisconnector guard(*this);
  doSendRequestData(data, size, last);
  // Reached when the whole exchange succeeded; an exception leaves with the guard still armed and
  // requestState not advanced.
  guard.release();
  requestState = last ? RequestSent : SendingRequest;
}

// For 10 bytes as the last chunk: "requestMsgChunk" with size 10 and last true, the answer
// "waitingForLastChunk", the 10 bytes, the answer "gotLastChunk". An empty chunk skips the data
// but still waits for the second answer.
void Manager::doSendRequestData(const unsigned char* data, unsigned long size, bool last) {
  MsgHeader chunk("requestMsgChunk");
  chunk.addAttribute(std::string("size"), DecimalText(size));
  chunk.addAttribute("last", BoolText(last));
  MsgHeader answer;
  xchgHeadersWithIdleTimeout(chunk, answer, Restart);
  throwOnBadResponse(answer, last ? "waitingForLastChunk" : "waitingForChunk");
  if (size > 0) {
    try {
      channel.write(size, data);
    } catch (const PipeClosed&) {
      ThrowClosedPipe(__FILE__, __LINE__, chunk.getName().data(), chunk.getName().size());
    }
  }
  tryReadHeader(answer, __FILE__, __LINE__, std::string());
  throwOnBadResponse(answer, last ? "gotLastChunk" : "gotChunk");
}

// --- responses ----------------------------------------------------------------------

bool Manager::fetchResponseData() {
  // Tested before the guard exists: a disconnect at this point would overwrite disconnectedPid
  // with the already wiped childPid.
  if (childState == Disconnected)
    throw ChildDisconnected(Parent, __FILE__, __LINE__, disconnectedPid);
  ChildDisconnector guard(*this);
  bool available = false;
  switch (requestState) {
    case RequestSent:
    case FetchingResponse: {
      const bool last = doFetchResponseData();
      if (!last)
        requestState = FetchingResponse;
      else
        requestState = responseData.empty() ? Idle : LastChunkHeld;
      available = !responseData.empty();
      break;
    }
    case LastChunkHeld:
      if (responseData.empty())
        throw Invalid(Parent, __FILE__, __LINE__);
      requestState = Idle;
      available = false;
      break;
    default:
      throw Invalid(Parent, __FILE__, __LINE__);
  }
  guard.release();
  return available;
}

bool Manager::doFetchResponseData() {
  tryWriteHeader(MsgHeader("fetchResponse"), false, __FILE__, __LINE__);
  MsgHeader answer;
  tryReadHeader(answer, __FILE__, __LINE__, std::string());
  throwOnBadResponse(answer, "responseReady");
  bool gotSize = false, gotLast = false, last = false;
  unsigned size = 0;
  for (const auto& [name, value] : answer.attributes) {
    if (name == "size") {
      if (stringToUint32(value, size))
        throw ProtocolError(Parent, __FILE__, __LINE__, value);
      // Checked before the buffer is sized, so the child cannot make the parent allocate more than
      // one chunk.
      if (size > kMaxChunkBytes)
        throw MsgDataTooLong(Parent, __FILE__, __LINE__, size);
      gotSize = true;
    } else if (name == "last") {
      if (value != "true" && value != "false")
        throw ProtocolError(Parent, __FILE__, __LINE__, value);
      last = value == "true";
      gotLast = true;
    } else {
      throw ProtocolError(Parent, __FILE__, __LINE__, name);
    }
  }
  if (!gotSize || !gotLast)
    throw ProtocolError(
        Parent, __FILE__, __LINE__,
        std::string("gotSize: ") + BoolText(gotSize) + " gotLast: " + BoolText(gotLast));
  if (size == 0) {
    // Callers take an empty chunk as the end of the response, so one in the middle would cut it
    // short unnoticed.
    if (!last)
      throw EmptyNonterminalResponseChunk(Parent, __FILE__, __LINE__);
    // Complete without "sendResponseChunk" (child_worker_message.h).
    responseData.clear();
    return true;
  }
  responseData.resize(size);
  tryWriteHeader(MsgHeader("sendResponseChunk"), false, __FILE__, __LINE__);
  if (tryReadData(responseData.data(), size, __FILE__, __LINE__) != size)
    throw ChildUnresponsive(Parent, __FILE__, __LINE__);
  return last;
}

const std::vector<unsigned char>& Manager::peekResponseData() const {
  if (childState == Disconnected)
    throw ChildDisconnected(Parent, __FILE__, __LINE__, disconnectedPid);
  // The state is tested as well because the bytes of the last chunk stay in the buffer after the
  // response has ended.
  if (!responseData.empty() && (requestState == FetchingResponse || requestState == LastChunkHeld))
    return responseData;
  // Asking out of order breaks the exchange like any other failure inside one.
  const_cast<Manager*>(this)->disconnectFromChild();
  throw Invalid(Parent, __FILE__, __LINE__);
}

// --- settings -----------------------------------------------------------------------

void Manager::setChildIdleTimeout(unsigned long milliseconds) {
  if (milliseconds == childIdleTimeout)
    return;
  if (childState != ChildRunning) {
    childIdleTimeout = milliseconds;
    return;
  }
  ChildDisconnector guard(*this);
  if (requestState != Idle)
    throw Invalid(Parent, __FILE__, __LINE__);
  sendChildIdleTimeoutMsg(milliseconds);
  guard.release();
  // Stored after the exchange, so a failed one keeps the old value and the same call can be
  // repeated without being taken for no change.
  childIdleTimeout = milliseconds;
}

void Manager::sendChildIdleTimeoutMsg(std::uint64_t milliseconds) {
  sendChildSetting("idleTimeout", DecimalText(milliseconds & 0xFFFFFFFFu));
}

void Manager::sendChildSetting(const std::string& name, const std::string& value) {
  if (requestState != Idle)
    throw Invalid(Parent, __FILE__, __LINE__);
  verifyChildRunning();
  MsgHeader set("set");
  set.addAttribute(std::string("name"), name);
  set.addAttribute(std::string("value"), value);
  MsgHeader answer;
  if (xchgHeadersWithIdleTimeout(set, answer, DontRestart))
    return;  // the child had ended idle; the next one gets the value through "config"
  throwOnBadResponse(answer, "setOK");
}

// --- ending -------------------------------------------------------------------------

void Manager::terminateChild() {
  doTerminateChild(Throw);
}

void Manager::doTerminateChild(ThrowBehavior behavior) {
  switch (childState) {
    case NoChild:
      return;
    case ChildRunning: {
      // Released also when DontThrow has swallowed a failure, which is why xchgTerminateMsgs()
      // disconnects by itself in that case.
      ChildDisconnector guard(*this);
      xchgTerminateMsgs(behavior);
      guard.release();
      return;
    }
    case Disconnected:
      if (disconnectedPid > 0 && processExists(disconnectedPid)) {
        if (behavior == Throw)
          throw ChildDisconnected(Parent, __FILE__, __LINE__, disconnectedPid);
        return;
      }
      reset();
      return;
    default:
      throw AssertionFailure(Parent, __FILE__, __LINE__);
  }
}

void Manager::xchgTerminateMsgs(ThrowBehavior behavior) {
  try {
    bool ended = false;
    try {
      channel.write(kDieByeLength, reinterpret_cast<const unsigned char*>(kDieBytes));
    } catch (const PipeClosed&) {
      // A failed write is fine if the child had already said "<bye/>" on its own; there is then no
      // second one to wait for.
      if (!idleExitSeen())
        ThrowClosedPipe(__FILE__, __LINE__, kDieBytes, kDieByeLength);
      ended = true;
    } catch (const ShortWrite&) {
      if (!idleExitSeen())
        throw;
      ended = true;
    }
    if (ended) {
      reset();
      return;
    }
    unsigned char answer[kDieByeLength];
    const unsigned long got = tryReadData(answer, kDieByeLength, __FILE__, __LINE__);
    if (got == kDieByeLength && std::memcmp(answer, kByeBytes, kDieByeLength) == 0) {
      reset();
      return;
    }
    const char* text = reinterpret_cast<const char*>(answer);
    // The bytes that did arrive, perhaps fewer than 6, become the debug text.
    throw ProtocolError(Parent, __FILE__, __LINE__, text, text + got);
  } catch (...) {
    if (behavior == Throw)
      throw;
    disconnectFromChild();
  }
}

}  // namespace ChildWorker

}  // namespace orv::relevance_engine
