#include "relevance/engine/child_worker_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace orv::relevance_engine {

using namespace orv::files;

namespace ChildWorker {

namespace {

constexpr unsigned long kMaxDataInError = 128;

// Waits until descriptor is ready for events (or fails so that the next call says how);
// false when the wait itself failed.
bool WaitWithoutLimit(int descriptor, short events) {
  pollfd wanted{descriptor, events, 0};
  for (;;) {
    if (poll(&wanted, 1, -1) >= 0)
      return true;
    if (errno != EINTR)
      return false;
  }
}

bool DoesNotBlock(int descriptor) {
  const int flags = fcntl(descriptor, F_GETFL);
  return flags != -1 && (flags & O_NONBLOCK) != 0;
}

}  // namespace

// poll rather than select: descriptor numbers above FD_SETSIZE are legal in a process
// with many open files, and select would write past its sets for them.
int checkDescriptorReadyForRead(int descriptor, unsigned long timeoutMs,
                                PipeInterface::PipeInterfaceStopNotifier* notifier) {
  pollfd fds[2] = {{descriptor, POLLIN, 0}, {-1, POLLIN, 0}};
  nfds_t count = 1;
  if (notifier != nullptr) {
    fds[1].fd = notifier->readEnd.fd;
    count = 2;
  }
  const int waitMs =
      timeoutMs > static_cast<unsigned long>(INT_MAX) ? INT_MAX : static_cast<int>(timeoutMs);
  for (;;) {
    fds[0].revents = fds[1].revents = 0;
    const int result = poll(fds, count, waitMs);
    if (notifier != nullptr && notifier->stopRequested.load())
      return -1;
    if (result < 0 && errno == EINTR)
      continue;
    if (result <= 0)
      return result;
    // End of input and errors count as readable: the read then tells which.
    return (fds[0].revents != 0 ? 1 : 0) + (count == 2 && fds[1].revents != 0 ? 1 : 0);
  }
}

long readSyscallWrapper(int descriptor, void* buffer, unsigned long count) {
  long result;
  do {
    result = ::read(descriptor, buffer, count);
  } while (result < 0 && errno == EINTR);
  return result;
}

long writeSyscallWrapper(int descriptor, const void* buffer, unsigned long count) {
  long result;
  do {
    result = ::write(descriptor, buffer, count);
  } while (result < 0 && errno == EINTR);
  return result;
}

SIGPIPEIgnorer::SIGPIPEIgnorer() {
  sigset_t pipeOnly, previous, pending;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  wasBlocked = sigismember(&previous, SIGPIPE) == 1;
  sigemptyset(&pending);
  sigpending(&pending);
  wasPending = sigismember(&pending, SIGPIPE) == 1;
}

SIGPIPEIgnorer::~SIGPIPEIgnorer() {
  const int savedErrno = errno;
  sigset_t pipeOnly, pending;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  if (!wasPending) {
    sigemptyset(&pending);
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
      const timespec noWait = {0, 0};
      while (sigtimedwait(&pipeOnly, nullptr, &noWait) < 0 && errno == EINTR) {
      }
    }
  }
  if (!wasBlocked)
    pthread_sigmask(SIG_UNBLOCK, &pipeOnly, nullptr);
  errno = savedErrno;
}

PipeInterface::PipeInterfaceStopNotifier::PipeInterfaceStopNotifier() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0)
    throw PipeSyscallFailed(Parent, __FILE__, __LINE__);
  readEnd.fd = ends[0];
  writeEnd.fd = ends[1];
}

void PipeInterface::PipeInterfaceStopNotifier::RequestStop() {
  stopRequested.store(true);
  if (checkDescriptorReadyForRead(readEnd.fd, 0, nullptr) != 0)
    return;  // a byte is already pending (or the look failed): one wake-up is enough
  const unsigned char zero = 0;
  SIGPIPEIgnorer quiet;
  if (writeSyscallWrapper(writeEnd.fd, &zero, 1) != 1)
    throw WriteSyscallFailed(Parent, __FILE__, __LINE__);
}

void PipeInterface::PipeInterfaceStopNotifier::reset() {
  stopRequested.store(false);
  while (checkDescriptorReadyForRead(readEnd.fd, 0, nullptr) > 0) {
    unsigned char byte;
    if (readSyscallWrapper(readEnd.fd, &byte, 1) != 1)
      throw ReadSyscallFailed(Parent, __FILE__, __LINE__);
  }
}

PipeInterface::PipeInterface(WhichProcess side_) : side(side_) {}

PipeInterface::PipeInterface(WhichProcess side_, FileDescriptor& read, FileDescriptor& write)
    : side(side_) {
  readDescriptor.Swap(read);
  writeDescriptor.Swap(write);
}

void PipeInterface::init(FileDescriptor& read, FileDescriptor& write) {
  readDescriptor.Swap(read);
  writeDescriptor.Swap(write);
  firstUnread = 0;
  unreadCount = 0;
  stopNotifier.reset();
}

void PipeInterface::close() {
  // The peer's input ends before its output does: a child that finds its answers' reader
  // gone sees that its requests have ended too, and takes it as the parent's end of the
  // channel (child_worker_child.h), no failure.
  writeDescriptor.Close();
  readDescriptor.Close();
  firstUnread = 0;
  unreadCount = 0;
}

bool PipeInterface::makeBufNonempty(BlockBehavior behavior, unsigned long timeoutMs) {
  if (unreadCount > kInputBufferSize || firstUnread + unreadCount > kInputBufferSize)
    throw AssertionFailure(side, __FILE__, __LINE__);
  if (unreadCount > 0)
    return false;
  firstUnread = 0;
  for (;;) {
    if (behavior == DontBlock || timeoutMs > 0) {
      const int ready = checkDescriptorReadyForRead(
          readDescriptor.fd, behavior == DontBlock ? 0 : timeoutMs, &stopNotifier);
      if (ready < 0)
        throw SelectSyscallFailed(side, __FILE__, __LINE__);
      if (ready == 0) {
        if (behavior == DontBlock)
          return true;
        throw Timeout();
      }
      if (ready > 1)
        throw AssertionFailure(side, __FILE__, __LINE__);
    }
    const long got = readSyscallWrapper(readDescriptor.fd, inputBuffer, kInputBufferSize);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor that does not block and has nothing yet has failed in nothing: the
      // peer has not written. Nothing is pending, or it is waited for as a blocking read
      // would wait (a bounded wait looks again for the whole limit).
      if (behavior == DontBlock)
        return true;
      if (timeoutMs == 0 && !WaitWithoutLimit(readDescriptor.fd, POLLIN))
        throw SelectSyscallFailed(side, __FILE__, __LINE__);
      continue;
    }
    if (got < 0)
      throw ReadSyscallFailed(side, __FILE__, __LINE__);
    if (got == 0)
      return true;
    unreadCount = static_cast<std::uint64_t>(got);
    return false;
  }
}

void PipeInterface::getHeader(unsigned long timeoutMs) {
  if (makeBufNonempty(Block, timeoutMs))
    throw NoMoreData(side, __FILE__, __LINE__);
  const char* unread = reinterpret_cast<const char*>(inputBuffer + firstUnread);
  if (unread[0] != '<')
    throw ProtocolError(side, __FILE__, __LINE__, unread, unread + unreadCount);
  ++firstUnread;
  --unreadCount;
  headerBytes.clear();
  std::uint64_t counted = 1;
  for (;;) {
    if (makeBufNonempty(Block, timeoutMs))
      throw ProtocolError(side, __FILE__, __LINE__, headerBytes);
    const char* begin = reinterpret_cast<const char*>(inputBuffer + firstUnread);
    const char* close = static_cast<const char*>(std::memchr(begin, '>', unreadCount));
    if (close == nullptr) {
      if (counted + unreadCount >= kMaxHeaderBytes)
        throw ProtocolError(side, __FILE__, __LINE__,
                            headerBytes + std::string(begin, unreadCount));
      headerBytes.append(begin, unreadCount);
      counted += unreadCount;
      firstUnread += unreadCount;
      unreadCount = 0;
      continue;
    }
    const std::uint64_t k = static_cast<std::uint64_t>(close - begin);
    counted += k;
    // The ">" itself is the byte that reaches the limit of 256.
    if (counted >= kMaxHeaderBytes)
      throw ProtocolError(side, __FILE__, __LINE__, headerBytes + std::string(begin, k));
    if (k > 0) {
      if (begin[k - 1] != '/')
        throw ProtocolError(side, __FILE__, __LINE__, headerBytes + std::string(begin, k));
      headerBytes.append(begin, k - 1);
    } else {
      if (headerBytes.empty() || headerBytes.back() != '/')
        throw ProtocolError(side, __FILE__, __LINE__, headerBytes);
      headerBytes.pop_back();
    }
    firstUnread += k + 1;
    unreadCount -= k + 1;
    return;
  }
}

void PipeInterface::read(MsgHeader& header, unsigned long timeoutMs) {
  getHeader(timeoutMs);
  parseHeader(side, headerBytes.data(), headerBytes.data() + headerBytes.size(), header);
}

void PipeInterface::write(const MsgHeader& header) {
  MsgHeaderBuf composed;
  composeHeader(side, header, composed);
  doWrite(composed.Size(), composed.Bytes());
}

void PipeInterface::write(unsigned long count, const unsigned char* data) {
  doWrite(count, data);
}

void PipeInterface::doWrite(unsigned long count, const unsigned char* data) {
  const unsigned long shown = std::min(count, kMaxDataInError);
  unsigned long done = 0;
  for (;;) {
    long written;
    {
      SIGPIPEIgnorer quiet;
      written = writeSyscallWrapper(writeDescriptor.fd, data + done, count - done);
    }
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor that does not block and is full: its reader has not read yet. It is
      // waited for as a blocking write would wait.
      if (!WaitWithoutLimit(writeDescriptor.fd, POLLOUT))
        throw SelectSyscallFailed(side, __FILE__, __LINE__);
      continue;
    }
    if (written < 0) {
      if (errno == EPIPE)
        throw PipeClosed();
      throw WriteSyscallFailed(side, __FILE__, __LINE__, data, shown);
    }
    done += static_cast<unsigned long>(written);
    // What a descriptor that does not block took of a write is no short write: the rest
    // follows once there is room. A blocking one that takes part has failed.
    if (done == count || written == 0 || !DoesNotBlock(writeDescriptor.fd))
      break;
  }
  if (done != count)
    throw ShortWrite(side, __FILE__, __LINE__, count, static_cast<unsigned long long>(done), data,
                     shown);
}

unsigned long PipeInterface::doRead(unsigned long count, unsigned char* destination,
                                    BlockBehavior behavior, unsigned long timeoutMs) {
  unsigned long copied = 0;
  while (copied < count) {
    if (makeBufNonempty(behavior, timeoutMs))
      break;
    const unsigned long take =
        static_cast<unsigned long>(std::min<std::uint64_t>(unreadCount, count - copied));
    std::memcpy(destination + copied, inputBuffer + firstUnread, take);
    copied += take;
    firstUnread += take;
    unreadCount -= take;
  }
  return copied;
}

}  // namespace ChildWorker

}  // namespace orv::relevance_engine
