#pragma once
// Writing responses: the pool of writing connections, file sending and byte ranges.
//
//   WritingHTTPConnectionPool  every response being written; shares the configured rates
//                              among its connections on every pass, polls and pumps them
//   WritingHTTPConnection      streams one response burst by burst at its throttle's pace,
//                              then keeps the connection for the next request or closes it
//   AsyncHTTPFileReader        one file response: head, then the file's bytes (64-bit
//                              positions throughout)
//   RangeHeader                the byte range a request asks for
//
// Ranges ("Range: bytes=..."), against a file of length n:
//   a-b        bytes a to b (b clamped to n - 1): 206; 200 when that is the whole file
//   a-         bytes a to the end
//   -k         the last k bytes (the whole file when k >= n)
//   a >= n, or -0 on a non-empty file: 416 with "Content-Range: bytes */n"
//   several ranges, a > b, or anything not of these forms: ignored, the whole file (200)
//
// Request paths map below HttpServerRootPath segment by segment, each percent-decoded; a
// segment that decodes to "..", or holds "/", "\" or NUL, answers 400; what the mapped path
// resolves to (through links too) must lie below the root, else 404.
//
// Dynamic throttling (SendBackChannel, and a request asking for it): the response carries
// "x-orv-sendbackchannel: 1", the connection reads the client's arrival reports and paces by
// them, and it ends once the reports cover every byte written.
//
// A kept-alive connection goes back to reading only after a GET whose response went out
// whole, under UseKeepAlive, without "Connection: close" (and, for HTTP/1.0, with
// "Connection: keep-alive"), and whose body length is known.
//
// Serving thread only; the count of active file transfers is guarded by its mutex.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/base/time/clock.h"
#include "net/server/content_types.h"
#include "net/server/http_response.h"
#include "net/server/request_reader.h"
#include "net/server/server_configuration.h"
#include "net/server/server_logger.h"
#include "net/server/throttle.h"
#include "foundation/base/threads/checked_locks.h"

namespace orv::server {

struct ByteRangeRequest {
  enum Kind { kWhole, kRange, kSuffix, kUnsatisfiable } kind = kWhole;
  std::uint64_t first = 0, last = 0;  // kRange: last may pass the end; kSuffix: first = k
};
ByteRangeRequest RangeHeader(const HTTPHeaders& headers);
// The range resolved against a file length: false when unsatisfiable; whole is set when the
// answer is the whole file.
bool ResolveRange(const ByteRangeRequest& r, std::uint64_t length, std::uint64_t& first,
                  std::uint64_t& last, bool& whole);

// "Sun, 06 Nov 1994 08:49:37 GMT" of seconds since 1970.
std::string HttpDate(std::int64_t secondsSince1970);

class AsyncHTTPFileReader : public AsyncDataReader {
 public:
  // Takes the open descriptor over.
  AsyncHTTPFileReader(int descriptor, std::uint64_t first, std::uint64_t count, std::string head);
  ~AsyncHTTPFileReader() override;
  bool Finished() const override;
  std::uint64_t Write(AsyncDataWriter& writer, std::uint64_t maximum) override;
  // The file ended before the promised length: the response is short.
  bool Broken() const { return broken_; }

 private:
  int fd_;
  std::uint64_t position_;
  std::uint64_t remaining_;
  std::string buffer_;
  std::size_t begin_ = 0;
  bool broken_ = false;
};

class WritingHTTPConnection {
 public:
  WritingHTTPConnection(std::shared_ptr<HTTPRequestParameters> request,
                        std::unique_ptr<AsyncDataReader> reader,
                        const HTTPServerConfiguration& configuration,
                        const HTTPThrottleSettings& settings, HTTPServerLogger& logger);
  WritingHTTPConnection(const WritingHTTPConnection&) = delete;
  WritingHTTPConnection& operator=(const WritingHTTPConnection&) = delete;

  // Rates in bytes per second, 0 meaning none; groups: connections per throttle group.
  void UpdateBandwidthThrottling(std::uint64_t dynamicMax, std::uint64_t dynamicMin,
                                 double percentage, std::uint64_t total,
                                 const std::map<std::string, std::uint32_t>& groups);
  bool WantsWrite(base::TimeMark now);
  void Write(base::TimeMark now);
  // With the back channel granted: the client's arrival reports are read from the socket.
  bool WantsRead() const { return dynamic_; }
  void Read(base::TimeMark now);
  void CheckIdle(base::TimeMark now);
  void Close();
  bool Finished() const { return finished_; }
  int Descriptor() const { return request_->socket.Descriptor(); }
  const HTTPThrottleSettings& Settings() const { return settings_; }
  const std::shared_ptr<HTTPRequestParameters>& Request() const { return request_; }
  Bandwidth MaximumBandwidth() const { return policy_.MaximumBandwidth(); }

 private:
  bool KeepOpen() const;

  std::shared_ptr<HTTPRequestParameters> request_;
  std::unique_ptr<AsyncDataReader> reader_;
  AsyncSocketWriter writer_;
  const HTTPServerConfiguration& configuration_;
  HTTPServerLogger& logger_;
  HTTPThrottleSettings settings_;
  DynamicThrottlePolicy policy_;
  ArrivalTimeMaker arrivals_{policy_};
  TimeDebtDataThrottle throttle_;
  bool dynamic_ = false;
  std::uint64_t bytesWritten_ = 0;
  base::TimeMark lastActivity_;
  bool finished_ = false;
};

class SocketSet;

class WritingHTTPConnectionPool {
 public:
  explicit WritingHTTPConnectionPool(const HTTPServerConfiguration& configuration);

  void SendResponse(const std::shared_ptr<HTTPRequestParameters>& request,
                    const HTTPResponse& response);
  void SendFile(const std::shared_ptr<HTTPRequestParameters>& request, const std::string& location,
                bool attachment);
  // The request path (percent-encoded, beginning with "/") below the document root.
  void SendFileForPath(const std::shared_ptr<HTTPRequestParameters>& request,
                       const std::string& path, bool attachment);

  void AddSocketsForSelect(SocketSet& set);
  void PumpSockets(SocketSet& set, base::TimeMark now);
  void CloseAll() { connections_.clear(); }

  std::uint64_t ThrottleBPSPerConnection(std::uint32_t kbps) const;
  double ThrottlePercentagePerConnection() const;
  std::map<std::string, std::uint32_t> GetThrottleGroupCountMap() const;
  std::string WriteServerHeaders(const HTTPThrottleSettings& settings) const;

  std::size_t ConnectionCount() const { return connections_.size(); }
  std::uint64_t ActiveFileTransfers() const;
  const std::list<std::unique_ptr<WritingHTTPConnection>>& Connections() const {
    return connections_;
  }

 private:
  struct Counter {
    base::CheckedMutex mutex;
    std::uint64_t count ORV_GUARDED_BY(mutex) = 0;
  };
  friend class CountingFileReader;

  const HTTPServerConfiguration& configuration_;
  HTTPServerLogger& logger_;
  Counter active_;
  const ReadContentType contentTypes_;  // built once per server, read by every file sent
  std::list<std::unique_ptr<WritingHTTPConnection>> connections_;
};

}  // namespace orv::server
