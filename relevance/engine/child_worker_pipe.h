#pragma once

// ChildWorker::PipeInterface: one end of the co-process channel (format in
// child_worker_message.h). It owns a read and a write descriptor, collects headers
// through its own 5120-byte input buffer, parses them into MsgHeader values, writes
// headers (one write each) and raw data, and waits for input with an optional time
// limit that another thread can break through the stop notifier.
//
// Contracts:
// - Every error it raises carries its side (the notifier's own errors: Parent).
// - read(header, ms): the limit applies to each wait for more input; 0 means no limit,
//   and such a wait is not broken by a stop request.
// - doRead(count, dest, Block|DontBlock, ms): copies from the buffer first; returns
//   fewer bytes than asked only at end of input or, with DontBlock, when nothing more
//   is pending.
// - A write to a peer that has gone raises PipeClosed; the process never gets SIGPIPE
//   from it. A partial write raises ShortWrite and the rest is not written.
// - A descriptor that does not block (O_NONBLOCK, set by whoever made it) is used as a
//   blocking one: a read with nothing yet (EAGAIN) waits as the read would have, within
//   the limit of a bounded wait (DontBlock: nothing pending); a write without room waits
//   for room, and the part a write took is followed by the rest, never a ShortWrite.
// - After any failure the buffer keeps what it held; owners treat the channel as
//   broken and close or re-init it.
// - Descriptors handed over are owned by the endpoint; init exchanges them with the
//   caller's objects, whose destructors then close the old pair. close() closes the write
//   descriptor before the read one, so the peer's input has ended by the time its output
//   finds no reader.
//
// Threads: one owner thread. The only call allowed from another thread is
// stopNotifier.RequestStop(): it makes the wait in progress, and every later bounded or
// DontBlock wait, fail with SelectSyscallFailed until the next init.
//
// Example:
//   ChildWorker::PipeInterface end(ChildWorker::Parent, readFd, writeFd);
//   end.write(ChildWorker::MsgHeader("fetchResponse"));
//   ChildWorker::MsgHeader answer;
//   end.read(answer, 5000);   // Timeout after 5 s without input

#include <atomic>
#include <cstdint>
#include <string>

#include "relevance/engine/child_worker_errors.h"
#include "relevance/engine/child_worker_message.h"
#include "relevance/engine/child_worker_system.h"

namespace orv::relevance_engine {

namespace ChildWorker {

class PipeInterface {
 public:
  using MsgHeader = ChildWorker::MsgHeader;

  class PipeInterfaceStopNotifier {
   public:
    // Creates the private pipe; PipeSyscallFailed when it cannot.
    PipeInterfaceStopNotifier();
    PipeInterfaceStopNotifier(const PipeInterfaceStopNotifier&) = delete;
    PipeInterfaceStopNotifier& operator=(const PipeInterfaceStopNotifier&) = delete;

    // Any thread. Sets the flag, then leaves one byte pending in the pipe (never more).
    void RequestStop();
    // Owner thread: clears the flag and drains the pipe.
    void reset();

    // Read by the owner while another thread may set it, hence atomic.
    std::atomic<bool> stopRequested{false};
    files::FileDescriptor readEnd;
    files::FileDescriptor writeEnd;
  };

  enum BlockBehavior { Block = 0, DontBlock = 1 };

  static constexpr std::size_t kInputBufferSize = 5120;

  explicit PipeInterface(WhichProcess side);
  PipeInterface(WhichProcess side, files::FileDescriptor& read, files::FileDescriptor& write);
  PipeInterface(const PipeInterface&) = delete;
  PipeInterface& operator=(const PipeInterface&) = delete;

  void init(files::FileDescriptor& read, files::FileDescriptor& write);
  void close();

  void read(MsgHeader& header, unsigned long timeoutMs);
  void write(const MsgHeader& header);
  void write(unsigned long count, const unsigned char* data);
  unsigned long doRead(unsigned long count, unsigned char* destination, BlockBehavior behavior,
                       unsigned long timeoutMs);

  int ReadDescriptor() const { return readDescriptor.fd; }
  int WriteDescriptor() const { return writeDescriptor.fd; }

  const WhichProcess side;
  PipeInterfaceStopNotifier stopNotifier;

 private:
  bool makeBufNonempty(BlockBehavior behavior, unsigned long timeoutMs);
  void getHeader(unsigned long timeoutMs);
  void doWrite(unsigned long count, const unsigned char* data);

  files::FileDescriptor readDescriptor;
  files::FileDescriptor writeDescriptor;
  unsigned char inputBuffer[kInputBufferSize];
  std::uint64_t firstUnread = 0;
  std::uint64_t unreadCount = 0;
  std::string headerBytes;
};

// 1 when the descriptor is readable, 0 when the time ran out, -1 on failure or when
// the notifier's stop is requested (whatever else happened). A limit of 0 looks once.
int checkDescriptorReadyForRead(int descriptor, unsigned long timeoutMs,
                                PipeInterface::PipeInterfaceStopNotifier* notifier);
long readSyscallWrapper(int descriptor, void* buffer, unsigned long count);
long writeSyscallWrapper(int descriptor, const void* buffer, unsigned long count);

// Scope guard: while it lives, a write to a closed pipe on this thread fails with EPIPE
// instead of raising SIGPIPE. It blocks SIGPIPE for the calling thread only (changing
// the process-wide action would race with other threads doing the same) and, at the
// end, takes away a SIGPIPE that a write of this thread left pending.
class SIGPIPEIgnorer {
 public:
  SIGPIPEIgnorer();
  ~SIGPIPEIgnorer();
  SIGPIPEIgnorer(const SIGPIPEIgnorer&) = delete;
  SIGPIPEIgnorer& operator=(const SIGPIPEIgnorer&) = delete;

 private:
  bool wasPending;
  bool wasBlocked;
};

}  // namespace ChildWorker

}  // namespace orv::relevance_engine
