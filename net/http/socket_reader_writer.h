#pragma once

// SocketReaderWriter: the read and write step of the HTTP clients, over plain TCP or TLS,
// with the optional back channel that tells the server when received data arrived.
//
// The back channel is the arrival-time stream of trust/crypto/arrival_time.h (an opening zero
// byte, then per reported read its byte count and elapsed microseconds, each a big-endian
// 32-bit number), sent over the same connection. The server uses it to throttle. Bytes
// that one write could not send stay pending and go out with the next report.
//
// Read (useTLS, descriptor, buffer, size, sendBack):
//   - TLS: one SSL_read on tlsConnection for at most size - 1 bytes. A close the peer
//     announced (close_notify) reads 0; any other failure, a connection cut without
//     close_notify included, reads -1, so that a cut cannot pass for the end of a body.
//   - Plain: one recv for at most size bytes (an interrupted call is repeated).
//   - -1 is returned at once; otherwise the count is added to the total and, with
//     sendBack, one report (of everything received since the last report, a read of 0
//     included) is appended and every pending back-channel byte goes out in one Write.
//     When the pending bytes fill the 1024-byte buffer, the report waits; the next one
//     then covers the bytes of both reads.
// Write (useTLS, descriptor, bytes, length): one SSL_write, or one send; returns its count,
//   or -1 when nothing was sent. A peer that has gone never raises SIGPIPE here, also not
//   through the TLS library's own writes.
//
// tlsConnection is borrowed; the caller sets it before a TLS read or write and keeps the
// connection alive meanwhile. A reader-writer belongs to the one thread that runs the
// exchange.
//
// Example:
//   SocketReaderWriter io;
//   unsigned char block[4096];
//   long n = io.Read(false, fd, block, sizeof block, handler.GetSendBackChannelFlag());

#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>

#include "foundation/base/bytes/buffer_filler.h"
#include "foundation/base/bytes/data.h"
#include "foundation/base/time/clock.h"
#include "trust/crypto/arrival_time.h"

namespace orv::http {

class SocketReaderWriter {
 public:
  static constexpr std::size_t backChannelSize = 1024;

  SocketReaderWriter();
  SocketReaderWriter(const SocketReaderWriter&) = delete;
  SocketReaderWriter& operator=(const SocketReaderWriter&) = delete;

  long Read(bool useTLS, int descriptor, unsigned char* buffer, std::size_t size, bool sendBack);
  long Write(bool useTLS, int descriptor, const unsigned char* bytes, std::size_t length);

  std::uint64_t TotalReceived() const { return totalReceived_; }
  // Back-channel bytes not sent yet.
  base::ConstData PendingBackChannel() const { return backChannel_.Used(); }

  SSL* tlsConnection = nullptr;

 private:
  std::uint64_t totalReceived_ = 0;
  std::uint64_t reportedUpTo_ = 0;
  base::TimeMark startMark_;
  base::BufferOfSize<backChannelSize> backChannel_;
  base::BufferFiller filler_;
  crypto::ArrivalTimeWriter arrivalTimes_;
};

}  // namespace orv::http
