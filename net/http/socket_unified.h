#pragma once

// SocketUnified: one client socket (stream or datagram; IPv4, IPv6 or the combined stack
// where one IPv6 descriptor also serves IPv4) that can be reopened in another family,
// connected to a resolved address, used to send datagrams, and shut down from another
// thread to abort a transfer. SocketBuilder assembles one with defaults:
//
//   IPv4, a 30-second time-out, a stream socket with IPPROTO_TCP, the combined stack
//   allowed, no descriptor until needed, close behaviour 0, address 0.0.0.0 port 0.
//
//   std::unique_ptr<SocketUnified> s = SocketBuilder().IPv6().Timeout(t).Create().Finish();
//   if (s->ConnectSocket(node)) io.Write(false, s->Descriptor(), bytes, n);
//
// States: closed (descriptor -1) -> open (CreateSocketInternal or a reopen) -> connected
// (a successful ConnectSocket) -> closed again by a failed connect or a shutdown. A
// shutdown with stop leaves the socket stopped for good: it is never reopened, so
// ConnectSocket returns false afterwards. Destruction shuts the socket down.
//
// lastError is EBADF while an operation runs, then 0 on success or the system's error
// number. The operations report through results and lastError and raise nothing.
//
// Threads: one thread owns the socket and runs its operations. ShutdownSocket alone may be
// called from any other thread, also while the owner is blocked in a read, write or connect
// on the descriptor: the blocked call then fails or reads the end. The descriptor such a
// shutdown takes away is shut down at once but closed only by the owner (at its next
// reopen, or at destruction), so its number cannot be given to another file while the
// owner may still be using it. `lock` (recursive) makes shutdown and reopen exclusive.
//
// Every descriptor is close-on-exec (SocketHelpers::createASocketForMe).

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/base/threads/mutex.h"
#include "foundation/base/time/instant.h"
#include "net/http/socket_address.h"

namespace orv::http {

class SocketUnified {
 public:
  // Handed to every shutdown of the socket; every value leads to the same sequence.
  enum SocketCloseBehavior : int {
    kCloseDefault = 0,         // the builder's default: HTTP clients, persistent connection
    kCloseDatagramSender = 2,  // the datagram senders
    kCloseAbort = -2300,       // the explicit shutdowns that abort a transfer
  };

  SocketUnified(std::uint16_t family, base::TimeInterval timeout, std::uint32_t socketType,
                std::uint32_t protocol, bool useCombinedStack, bool createNow,
                SocketCloseBehavior closeBehavior, const SocketIPAddressNode& address);
  SocketUnified(const SocketUnified&) = delete;
  SocketUnified& operator=(const SocketUnified&) = delete;
  ~SocketUnified();

  // Any thread. Under the lock: the shutdown sequence; then, unless already stopped,
  // stopped = stop.
  void ShutdownSocket(SocketCloseBehavior closeBehavior, bool stop);
  // The shutdown sequence, for a caller that holds the lock: lastError EBADF; an open descriptor is
  // shut down in both directions and taken away (descriptor -1, not connected); lastError then 0,
  // or the error of the shutdown call.
  void ShutdownSocketNoLock(SocketCloseBehavior closeBehavior) ORV_REQUIRES(lock_);

  // Opens a new descriptor (after shutting down any old one), AF_INET6 when the combined
  // stack is allowed and present, else family.
  void CreateSocketInternal();
  // Whether an open descriptor of a usable family exists afterwards. A stopped socket is
  // not reopened; an open descriptor of that family, or a combined one, is kept.
  bool ReopenSocketWithNewFamily(std::uint16_t family);
  // Connects (blocking, within the time-out) to the node's address, opening a descriptor
  // of the node's family first when none is open (an open one is not reopened for another
  // family; an IPv4 node reaches its peer through a combined descriptor in the mapped form).
  // On failure the descriptor is closed, so the next connect opens a fresh one.
  bool ConnectSocket(const SocketIPAddressNode& node);
  // One datagram to the node's address: the count sent, or -1 (without a system call when
  // closed).
  long DoSendTo(const void* bytes, std::size_t length, int flags, const SocketIPAddressNode& node);
  void SetSocketIPAddress(const SocketIPAddressNode& node);
  // SO_BROADCAST on or off; false when closed or when the option fails.
  bool SetBroadcast(bool on);

  void PickUpErrorCode(bool failed);
  void InitErrorCode();

  int Descriptor() const { return descriptor_.load(); }
  std::uint16_t Family() const { return family_; }
  base::TimeInterval Timeout() const { return timeout_; }
  std::uint32_t SocketType() const { return socketType_; }
  std::uint32_t Protocol() const { return protocol_; }
  bool UseCombinedStack() const { return useCombinedStack_; }
  bool CombinedInUse() const { return combinedInUse_; }
  const SocketIPAddressNode& Address() const { return address_; }
  int LastError() const { return lastError_.load(); }
  SocketCloseBehavior CloseBehavior() const { return closeBehavior_; }
  bool Connected() const { return connected_.load(); }
  bool Broadcast() const { return broadcast_; }
  bool Stopped() const { return stopped_.load(); }

 private:
  void CloseRetired() ORV_REQUIRES(lock_);

  std::uint16_t family_;
  base::TimeInterval timeout_;
  std::uint32_t socketType_;
  std::uint32_t protocol_;
  bool useCombinedStack_;
  bool combinedInUse_ = false;
  SocketIPAddressNode address_;
  std::atomic<int> lastError_;
  SocketCloseBehavior closeBehavior_;
  std::atomic<int> descriptor_{-1};
  std::atomic<bool> connected_{false};
  bool broadcast_ = false;
  std::atomic<bool> stopped_{false};
  base::AccessLock lock_;
  // Descriptors shut down and taken away, waiting for the owner to close them.
  std::vector<int> retired_ ORV_GUARDED_BY(lock_);
};

class SocketBuilder {
 public:
  SocketBuilder();

  SocketBuilder& IPv4();
  SocketBuilder& IPv6();
  SocketBuilder& Timeout(base::TimeInterval timeout);
  SocketBuilder& Stream();
  SocketBuilder& Datagram();
  SocketBuilder& UseCombinedStack(bool allow);
  SocketBuilder& Create();
  SocketBuilder& CloseBehavior(SocketUnified::SocketCloseBehavior behavior);
  std::unique_ptr<SocketUnified> Finish() const;

 private:
  std::uint16_t family_ = AF_INET;
  base::TimeInterval timeout_ = base::TimeInterval::Second() * 30;
  std::uint32_t socketType_ = SOCK_STREAM;
  std::uint32_t protocol_ = IPPROTO_TCP;
  bool useCombinedStack_ = true;
  bool createNow_ = false;
  SocketUnified::SocketCloseBehavior closeBehavior_ = SocketUnified::kCloseDefault;
  SocketIPAddressNode address_;
};

}  // namespace orv::http
