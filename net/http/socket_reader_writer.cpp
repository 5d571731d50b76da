/*
 * Reads and writes one connection, either plain or through TLS, and counts the bytes received.
 * When asked, Read also queues arrival-time records in backChannel_ and sends them to the peer
 * through Write. The count, the reported position and the queued bytes carry over from one Read to
 * the next.
 */
#include "net/http/socket_reader_writer.h"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include <openssl/err.h>

namespace orv::http {

using namespace orv::base;

namespace {

// One arrival-time record: two 32-bit numbers.
constexpr std::size_t kRecordSize = 8;

// The TLS library writes to the socket itself, without MSG_NOSIGNAL: while it runs, SIGPIPE
// is held back for this thread, and one that its writes raised is taken away unseen.
class SigpipeHeldBack {
 public:
  // Notes whether a SIGPIPE was already pending before blocking it, so that the destructor can
  // tell an earlier signal from one raised meanwhile.
  SigpipeHeldBack() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  }
  ~SigpipeHeldBack() {
    // The signal must be taken away before the old mask returns, or it would be delivered then.
    // The zero time-out makes sigtimedwait poll, not wait. One pending from before is left for its
    // owner.
    if (!pendingBefore_) {
      const struct timespec none { 0, 0 };
      while (sigtimedwait(&pipe_, nullptr, &none) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeHeldBack(const SigpipeHeldBack&) = delete;
  SigpipeHeldBack& operator=(const SigpipeHeldBack&) = delete;

 private:
  sigset_t pipe_;
  sigset_t previous_;
  bool pendingBefore_ = false;
};

int ClampToInt(std::size_t n) {
  return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

}  // namespace

// The members are chained: arrivalTimes_ writes to filler_, which fills backChannel_, the buffer
// that Read sends from.
SocketReaderWriter::SocketReaderWriter()
    : startMark_(TimeMark::Now()), filler_(backChannel_), arrivalTimes_(filler_) {
  arrivalTimes_.Start();
}

long SocketReaderWriter::Read(bool useTLS, int descriptor, unsigned char* buffer, std::size_t size,
                              bool sendBack) {
  long result;
  if (useTLS) {
    // One byte of the buffer is left unused below, so a size of 1 would ask for nothing and a size
    // of 0 would wrap around.
    if (tlsConnection == nullptr || size < 2)
      return -1;
    SigpipeHeldBack held;
    // SSL_get_error also looks at this thread's error queue, where a stale entry could make a
    // clean close look like a failure.
    ERR_clear_error();
    const int n = SSL_read(tlsConnection, buffer, ClampToInt(size - 1));
    if (n > 0)
      result = n;
    else if (SSL_get_error(tlsConnection, n) == SSL_ERROR_ZERO_RETURN)
      result = 0;
    else
      return -1;
  } else {
    ssize_t n;
    do {
      n = ::recv(descriptor, buffer, size, 0);
    } while (n == -1 && errno == EINTR);
    if (n == -1)
      return -1;
    result = static_cast<long>(n);
  }
  totalReceived_ += static_cast<std::uint64_t>(result);

  if (sendBack) {
    // Without room for a record, reportedUpTo_ stays put and the next record covers the gap: 100
    // bytes reported, then 50 and 30 received, give one record from 100 with length 80.
    if (backChannel_.RoomLength() >= kRecordSize) {
      arrivalTimes_.ReceiveArrivalTime(reportedUpTo_, totalReceived_ - reportedUpTo_,
                                       TimeMark::Now() - startMark_);
      reportedUpTo_ = totalReceived_;
    }
    const ConstData pending = backChannel_.Used();
    if (!pending.IsEmpty()) {
      // The send may be partial or fail. Only the bytes taken are shifted out, the rest waits for
      // a later Read with sendBack, and the result of this Read is not affected.
      const long sent = Write(useTLS, descriptor, pending.Start(), pending.Length());
      if (sent > 0)
        backChannel_.ShiftOut(static_cast<std::uint64_t>(sent));
    }
  }
  return result;
}

long SocketReaderWriter::Write(bool useTLS, int descriptor, const unsigned char* bytes,
                               std::size_t length) {
  if (useTLS) {
    if (tlsConnection == nullptr)
      return -1;
    SigpipeHeldBack held;
    ERR_clear_error();
    const int n = SSL_write(tlsConnection, bytes, ClampToInt(length));
    return n > 0 ? n : -1;
  }
  ssize_t n;
  do {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error, so this path needs no SigpipeHeldBack.
    n = ::send(descriptor, bytes, length, MSG_NOSIGNAL);
  } while (n == -1 && errno == EINTR);
  return static_cast<long>(n);
}

}  // namespace orv::http
