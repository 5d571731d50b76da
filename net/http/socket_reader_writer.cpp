#include "net/http/socket_reader_writer.h"

#include <sys/socket.h>

#include <cerrno>
#include <climits>

#include <openssl/err.h>

namespace {

// One arrival-time record: two 32-bit numbers.
constexpr std::size_t kRecordSize = 8;

int ClampToInt(std::size_t n) {
  return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

}  // namespace

SocketReaderWriter::SocketReaderWriter()
    : startMark_(TimeMark::Now()), filler_(backChannel_), arrivalTimes_(filler_) {
  arrivalTimes_.Start();
}

long SocketReaderWriter::Read(bool useTLS, int descriptor, unsigned char* buffer,
                              std::size_t size, bool sendBack) {
  long result;
  if (useTLS) {
    if (tlsConnection == nullptr || size < 2)
      return -1;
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
    if (backChannel_.RoomLength() >= kRecordSize) {
      arrivalTimes_.ReceiveArrivalTime(reportedUpTo_, totalReceived_ - reportedUpTo_,
                                       TimeMark::Now() - startMark_);
      reportedUpTo_ = totalReceived_;
    }
    const ConstData pending = backChannel_.Used();
    if (!pending.IsEmpty()) {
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
    ERR_clear_error();
    const int n = SSL_write(tlsConnection, bytes, ClampToInt(length));
    return n > 0 ? n : -1;
  }
  ssize_t n;
  do {
    n = ::send(descriptor, bytes, length, MSG_NOSIGNAL);
  } while (n == -1 && errno == EINTR);
  return static_cast<long>(n);
}
