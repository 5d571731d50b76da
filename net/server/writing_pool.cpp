/*
 * Serves responses and files to many clients from one select loop, each at its own pace. A file
 * request has its path decoded, resolved under the document root and opened; the header text and
 * byte range go into a reader, which a WritingHTTPConnection joins to the socket and a throttle.
 * In each round AddSocketsForSelect comes first, because it shares the limits out among the
 * current connections and picks the sockets that are due. PumpSockets then moves the data and
 * drops connections that finished or failed.
 */
#include "net/server/writing_pool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "foundation/base/numbers/numeral.h"
#include "foundation/files/percent_coding.h"
#include "net/server/server_sockets.h"

using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace orv::server {

namespace {
constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t'))
    ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
    --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

// The file reader of a pool with a transfer limit: its life is one active transfer.
class CountingFileReader : public AsyncHTTPFileReader {
 public:
  // The constructor leaves the count alone, since SendFile raises it under the lock it already
  // holds. The destructor takes that lock to lower it, so the counter has to outlive the reader.
  CountingFileReader(WritingHTTPConnectionPool::Counter& counter, int fd, std::uint64_t first,
                     std::uint64_t count, std::string head)
      : AsyncHTTPFileReader(fd, first, count, std::move(head)), counter_(counter) {}
  ~CountingFileReader() override {
    base::CheckedHold lock(counter_.mutex);
    --counter_.count;
  }

 private:
  WritingHTTPConnectionPool::Counter& counter_;
};

// ---------------------------------------------------------------------------------------
ByteRangeRequest RangeHeader(const HTTPHeaders& headers) {
  // Returned unchanged, r asks for the whole file. The early returns below rely on that, so a
  // header that cannot be read is ignored rather than refused.
  ByteRangeRequest r;
  if (!headers.Has("Range"))
    return r;
  const std::string value = headers.ValueOrEmpty("Range");
  if (value.rfind("bytes=", 0) != 0)
    return r;
  const std::string spec = value.substr(6);
  if (spec.find(',') != std::string::npos)
    return r;  // several ranges: the whole file
  const std::size_t dash = spec.find('-');
  if (dash == std::string::npos)
    return r;
  const std::string a = Trim(std::string_view(spec).substr(0, dash));
  const std::string b = Trim(std::string_view(spec).substr(dash + 1));
  // An open end such as 100- keeps this value and is cut to the file's length in ResolveRange.
  std::uint64_t first = 0, last = kUnlimited;
  if (a.empty()) {
    if (!ReadPlainDecimal(b, first))
      return r;
    r.kind = ByteRangeRequest::kSuffix;
    // For a suffix, first holds a count of bytes from the end, not a position.
    r.first = first;
    return r;
  }
  if (!ReadPlainDecimal(a, first))
    return r;
  if (!b.empty() && !ReadPlainDecimal(b, last))
    return r;
  if (first > last)
    return r;
  r.kind = ByteRangeRequest::kRange;
  r.first = first;
  r.last = last;
  return r;
}

// Turns the request into inclusive positions for a file of this length; false means no byte can be
// sent, and SendFile answers 416. For an empty file last is 0 although no byte 0 exists, so
// callers must look at whole before computing last - first + 1.
bool ResolveRange(const ByteRangeRequest& r, std::uint64_t length, std::uint64_t& first,
                  std::uint64_t& last, bool& whole) {
  whole = true;
  first = 0;
  last = length == 0 ? 0 : length - 1;
  if (r.kind == ByteRangeRequest::kWhole || length == 0)
    return true;
  if (r.kind == ByteRangeRequest::kSuffix) {
    if (r.first == 0)
      return false;
    first = r.first >= length ? 0 : length - r.first;
  } else {
    if (r.first >= length)
      return false;
    first = r.first;
    last = std::min(r.last, length - 1);
  }
  // A range that covers the file counts as whole, so bytes=0- is answered with 200 and not 206.
  whole = first == 0 && last == length - 1;
  return true;
}

// The names come from fixed tables because HTTP dates are in English whatever the locale.
std::string HttpDate(std::int64_t seconds) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const time_t t = static_cast<time_t>(seconds);
  tm g{};
  gmtime_r(&t, &g);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[g.tm_wday % 7],
                g.tm_mday, kMonths[g.tm_mon % 12], g.tm_year + 1900, g.tm_hour, g.tm_min, g.tm_sec);
  return text;
}

// ---------------------------------------------------------------------------------------
AsyncHTTPFileReader::AsyncHTTPFileReader(int descriptor, std::uint64_t first, std::uint64_t count,
                                         std::string head)
    : fd_(descriptor), position_(first), remaining_(count), buffer_(std::move(head)) {}

AsyncHTTPFileReader::~AsyncHTTPFileReader() {
  if (fd_ != -1)
    ::close(fd_);
}

bool AsyncHTTPFileReader::Finished() const {
  return begin_ == buffer_.size() && remaining_ == 0;
}

// Sends header and file bytes through one buffer that starts out holding the head. With a head of
// 300 bytes and a maximum of 2048, 1748 bytes are read behind it; if the socket takes 500, begin_
// moves to 500 and the next call starts with the 1548 left over. The result counts header bytes
// too.
std::uint64_t AsyncHTTPFileReader::Write(AsyncDataWriter& writer, std::uint64_t maximum) {
  const std::size_t cap = static_cast<std::size_t>(std::min<std::uint64_t>(maximum, 1u << 24));
  if (begin_ == buffer_.size()) {
    buffer_.clear();
    begin_ = 0;
  }
  const std::size_t buffered = buffer_.size() - begin_;
  if (buffered < cap && remaining_ > 0) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(cap - buffered, remaining_));
    const std::size_t old = buffer_.size();
    buffer_.resize(old + want);
    ssize_t n;
    do {
      n = ::pread(fd_, buffer_.data() + old, want, static_cast<off_t>(position_));
    } while (n == -1 && errno == EINTR);
    if (n <= 0) {
      // The file shrank (or cannot be read) under the transfer: the response ends short.
      buffer_.resize(old);
      // With nothing remaining, Finished turns true once the buffered bytes are out. broken_ makes
      // KeepOpen give up the socket, because fewer bytes were sent than Content-Length announced.
      remaining_ = 0;
      broken_ = true;
    } else {
      buffer_.resize(old + static_cast<std::size_t>(n));
      position_ += static_cast<std::uint64_t>(n);
      remaining_ -= static_cast<std::uint64_t>(n);
    }
  }
  const std::size_t offer = std::min(cap, buffer_.size() - begin_);
  if (offer == 0)
    return 0;
  const std::size_t taken =
      writer.Write(reinterpret_cast<const unsigned char*>(buffer_.data()) + begin_, offer);
  begin_ += taken;
  return taken;
}

// ---------------------------------------------------------------------------------------
WritingHTTPConnection::WritingHTTPConnection(std::shared_ptr<HTTPRequestParameters> request,
                                             std::unique_ptr<AsyncDataReader> reader,
                                             const HTTPServerConfiguration& configuration,
                                             const HTTPThrottleSettings& settings,
                                             HTTPServerLogger& logger)
    : request_(std::move(request)),
      reader_(std::move(reader)),
      writer_(request_->socket),
      configuration_(configuration),
      logger_(logger),
      settings_(settings),
      lastActivity_(TimeMark::Now()) {
  // Both the server and the request must ask for dynamic throttling. WriteServerHeaders announces
  // the back channel on the same condition, and the two must stay in step.
  dynamic_ = configuration_.SendBackChannel && settings_.dynamic.enabled;
  throttle_.SetPolicy(policy_);
  throttle_.StartThrottle();
  arrivals_.Start();
}

// Combines the pool's shares with the request's own settings. 0 means not set, and where both are
// set the smaller wins, for the minimum as well. A request for 1000 in a group of two against a
// share of 5000 ends at 500. It runs again each round because shares and group sizes change as
// connections come and go.
void WritingHTTPConnection::UpdateBandwidthThrottling(
    std::uint64_t dynamicMax, std::uint64_t dynamicMin, double percentage, std::uint64_t total,
    const std::map<std::string, std::uint32_t>& groups) {
  std::uint64_t r = settings_.bytesPerSecond;
  if (r != 0) {
    if (!settings_.throttleGroup.empty()) {
      auto it = groups.find(settings_.throttleGroup);
      // At least 1 has to remain, as 0 would read as no limit.
      if (it != groups.end() && it->second > 0)
        r = std::max<std::uint64_t>(r / it->second, 1);
    }
    total = total == 0 ? r : std::min(total, r);
  }
  if (settings_.dynamic.maximum != 0)
    dynamicMax = dynamicMax == 0 ? settings_.dynamic.maximum
                                 : std::min(dynamicMax, settings_.dynamic.maximum);
  if (settings_.dynamic.minimum != 0)
    dynamicMin = dynamicMin == 0 ? settings_.dynamic.minimum
                                 : std::min(dynamicMin, settings_.dynamic.minimum);
  if (settings_.dynamic.percentage != 0) {
    const double q = settings_.dynamic.percentage / 100.0;
    percentage = percentage == 0.0 ? q : std::min(percentage, q);
  }
  throttle_.SetDecaying(dynamic_);
  if (!dynamic_) {
    policy_.SetMaximumBandwidth(Bandwidth(total == 0 ? kUnlimited : total, TimeInterval::Second()));
    return;
  }
  policy_.SetMaximumBandwidth(
      Bandwidth(dynamicMax == 0 ? kUnlimited : dynamicMax, TimeInterval::Second()));
  throttle_.SetMinimumBandwidth(Bandwidth(dynamicMin, TimeInterval::Second()));
  // The negated test also catches NaN; a value outside the range means full load.
  if (!(percentage > 0.0) || percentage > 1.0)
    percentage = 1.0;
  policy_.SetTargetLoad(percentage);
}

// A burst due within 15 ms counts as due now. While the throttle imposes a wait the activity time
// moves along, so CheckIdle does not take that pause for a stalled client.
bool WritingHTTPConnection::WantsWrite(TimeMark now) {
  if (now.Microseconds() + 15000 < throttle_.TimeForBurst().Microseconds() ||
      throttle_.SizeOfBurst() == 0) {
    lastActivity_ = now;
    return false;
  }
  return !reader_->Finished();
}

void WritingHTTPConnection::Write(TimeMark now) {
  const std::uint64_t size = throttle_.SizeOfBurst();
  const std::uint64_t n = reader_->Write(writer_, size);
  throttle_.RecordBurst(now, n, size);
  if (n != 0) {
    lastActivity_ = now;
    bytesWritten_ += n;
  }
  // A connection that still wants to read stays open after its last byte, and Read closes it once
  // the reports cover all that was written.
  if (reader_->Finished() && !WantsRead())
    Close();
}

void WritingHTTPConnection::Read(TimeMark) {
  unsigned char buffer[1024];
  const std::size_t n = request_->socket.Read(buffer, sizeof buffer);
  arrivals_.Receive(buffer, n);
  // bytesWritten_ includes the header, so the acknowledged bytes have to cover it as well.
  if (reader_->Finished() && policy_.BytesAcknowledged() >= bytesWritten_)
    Close();
}

void WritingHTTPConnection::CheckIdle(TimeMark now) {
  if (!finished_ && now - lastActivity_ > configuration_.WriteTimeOut)
    Close();
}

// Decides whether the socket may carry another request. HTTP/1.0 needs an explicit keep-alive;
// other versions stay open unless the client says close. An unfinished reader rules it out,
// because the next response would land in the middle of this one.
bool WritingHTTPConnection::KeepOpen() const {
  const HTTPRequestParameters& r = *request_;
  if (!configuration_.UseKeepAlive || r.method != "GET" || r.closeAfterResponse)
    return false;
  if (!reader_->Finished())
    return false;
  if (auto* file = dynamic_cast<const AsyncHTTPFileReader*>(reader_.get()); file && file->Broken())
    return false;
  const std::string connection = r.headers.ValueOrEmpty("Connection");
  if (EqualsIgnoringCase(connection, "close"))
    return false;
  if (r.version == "HTTP/1.0" && !EqualsIgnoringCase(connection, "keep-alive"))
    return false;
  return true;
}

// Only the first call acts. A socket that is kept is left untouched in the request object, which
// is shared.
void WritingHTTPConnection::Close() {
  if (finished_)
    return;
  throttle_.StopThrottle();
  arrivals_.ReceiveEnd();
  logger_.Debug("Closing HTTP connection on " + AddressText(request_->clientAddress));
  if (!KeepOpen())
    request_->socket.Reset();
  finished_ = true;
}

// ---------------------------------------------------------------------------------------
WritingHTTPConnectionPool::WritingHTTPConnectionPool(const HTTPServerConfiguration& configuration)
    : configuration_(configuration),
      logger_(*HTTPServerLogger::s_logger),
      contentTypes_(configuration.ContentTypeFile) {}

std::uint64_t WritingHTTPConnectionPool::ActiveFileTransfers() const {
  auto& counter = const_cast<Counter&>(active_);
  base::CheckedHold lock(counter.mutex);
  return counter.count;
}

std::string WritingHTTPConnectionPool::WriteServerHeaders(
    const HTTPThrottleSettings& settings) const {
  std::string h = "Date: " + HttpDate(std::time(nullptr)) + "\r\n";
  if (!configuration_.UseKeepAlive)
    h += "Connection: close\r\n";
  if (configuration_.SendBackChannel && settings.dynamic.enabled)
    h += "x-orv-sendbackchannel: 1\r\n";
  return h;
}

void WritingHTTPConnectionPool::SendResponse(const std::shared_ptr<HTTPRequestParameters>& request,
                                             const HTTPResponse& response) {
  const HTTPThrottleSettings settings =
      LoadThrottleSettings(request->headers, request->clientAddress);
  HTTPResponse copy = response;
  copy.Header("Strict-Transport-Security", "max-age=31536000; includeSubDomains");
  if (configuration_.AddSecurityHeaders) {
    copy.Header("X-XSS-Protection", "1; mode=block");
    copy.Header("X-Content-Type-Options", "nosniff");
  }
  auto reader = std::make_unique<AsyncHTTPResponseReader>(copy, WriteServerHeaders(settings));
  connections_.push_back(std::make_unique<WritingHTTPConnection>(
      request, std::move(reader), configuration_, settings, logger_));
}

// Splits at the slashes first and decodes each segment afterwards, so an encoded slash cannot
// start a new segment: it is refused with 400, as are a backslash, a zero byte and a segment of
// two dots. Empty and single-dot segments are dropped, so a//b/./c becomes a/b/c under the root.
void WritingHTTPConnectionPool::SendFileForPath(
    const std::shared_ptr<HTTPRequestParameters>& request, const std::string& path,
    bool attachment) {
  std::string location = configuration_.HttpServerRootPath;
  std::size_t start = 0;
  std::string decoded;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos)
      end = path.size();
    const std::string_view segment = std::string_view(path).substr(start, end - start);
    start = end + 1;
    if (segment.empty())
      continue;
    decoded = PercentDecode(ConstData(segment.data(), segment.data() + segment.size()));
    // The explicit length 3 keeps the zero byte in the set; without it the literal would end
    // there.
    if (decoded == ".." || decoded.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
      SendResponse(request, ErrorHTTPResponse(400));
      return;
    }
    if (decoded == ".")
      continue;
    location += "/" + decoded;
  }
  SendFile(request, location, attachment);
}

void WritingHTTPConnectionPool::SendFile(const std::shared_ptr<HTTPRequestParameters>& request,
                                         const std::string& location, bool attachment) {
  // What the location resolves to must stay below the document root.
  char* rootReal = ::realpath(configuration_.HttpServerRootPath.c_str(), nullptr);
  char* real = ::realpath(location.c_str(), nullptr);
  // errno is saved at once, before a later call can replace it; it decides between 403 and 404
  // below.
  const int resolveError = errno;
  std::string root = rootReal ? rootReal : "";
  std::string target = real ? real : "";
  std::free(rootReal);
  std::free(real);
  // The root must be followed by a slash: for root /srv/www, /srv/www2/a shares the prefix but has
  // a 2 in that place. The length test comes before the index and also excludes the root itself.
  if (root.empty() || target.empty() || target.size() <= root.size() + 1 ||
      target.compare(0, root.size(), root) != 0 || target[root.size()] != '/') {
    SendResponse(request, ErrorHTTPResponse(!target.empty() || resolveError != EACCES ? 404 : 403));
    return;
  }
  // O_NONBLOCK keeps the open of a pipe from waiting for a writer; the fstat below then turns it
  // away. O_NOFOLLOW fails with ELOOP if the last component has become a link since it was
  // resolved.
  const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd == -1) {
    const int e = errno;
    if (e == ENOENT || e == ENOTDIR || e == ELOOP) {
      SendResponse(request, ErrorHTTPResponse(404));
    } else if (e == EACCES || e == EPERM) {
      SendResponse(request, ErrorHTTPResponse(403));
    } else {
      logger_.Debug("Error opening " + location + ": " + std::strerror(e));
      SendResponse(request, ErrorHTTPResponse(500));
    }
    return;
  }
  // Asking the open descriptor ties type and length to the file that will be read. Until a reader
  // takes fd over, each early return has to close it.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    SendResponse(request, ErrorHTTPResponse(404));
    return;
  }
  const std::uint64_t length = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t first = 0, last = 0;
  bool whole = true;
  if (!ResolveRange(RangeHeader(request->headers), length, first, last, whole)) {
    ::close(fd);
    HTTPResponse r = ErrorHTTPResponse(416);
    r.Header("Content-Range", "bytes */" + std::to_string(length));
    SendResponse(request, r);
    return;
  }
  const HTTPThrottleSettings settings =
      LoadThrottleSettings(request->headers, request->clientAddress);
  const std::int64_t now = std::time(nullptr);
  const std::int64_t modified = std::min<std::int64_t>(st.st_mtime, now);

  // This object only collects headers; the status line is written by hand below.
  HTTPResponse extra;
  extra.Header("Strict-Transport-Security", "max-age=31536000; includeSubDomains");
  if (configuration_.AddSecurityHeaders) {
    extra.Header("X-XSS-Protection", "1; mode=block");
    extra.Header("X-Content-Type-Options", "nosniff");
  }
  if (attachment) {
    extra.Header("Content-Type", "application/octet-stream");
    extra.Header("Content-Transfer-Encoding", "Binary");
    extra.Header("Content-Disposition", "attachment");
  } else if (const std::string_view type = contentTypes_.GetContentType(location); !type.empty()) {
    extra.Header("Content-Type", std::string(type));
  }
  // For an empty file last - first + 1 would give 1, hence the separate case.
  const std::uint64_t count = whole ? length : last - first + 1;
  std::string head = whole ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 206 Partial Content\r\n";
  head += WriteServerHeaders(settings);
  if (!whole)
    head += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
            std::to_string(length) + "\r\n";
  head += "Content-Length: " + std::to_string(count) + "\r\n";
  head += "Last-Modified: " + HttpDate(modified) + "\r\n";
  extra.headers.ForEach(
      [&](const std::string& n, const std::string& v) { head += n + ": " + v + "\r\n"; });
  head += "\r\n";

  std::unique_ptr<AsyncDataReader> reader;
  if (configuration_.MaxActiveFileDownloads != 0) {
    // The test and the increment share one lock, so two transfers cannot both take the last place.
    base::CheckedHold lock(active_.mutex);
    if (active_.count < configuration_.MaxActiveFileDownloads) {
      reader = std::make_unique<CountingFileReader>(active_, fd, first, count, std::move(head));
      ++active_.count;
    }
  } else {
    reader = std::make_unique<AsyncHTTPFileReader>(fd, first, count, std::move(head));
  }
  if (!reader) {
    ::close(fd);
    SendResponse(request, ErrorHTTPResponse(503));
    return;
  }
  connections_.push_back(std::make_unique<WritingHTTPConnection>(
      request, std::move(reader), configuration_, settings, logger_));
}

// Divides a limit evenly among the connections. As 0 means no limit, a share does not fall below
// 1. For 100 and three connections it is 102400 / 3 = 34133 bytes per second.
std::uint64_t WritingHTTPConnectionPool::ThrottleBPSPerConnection(std::uint32_t kbps) const {
  if (kbps == 0)
    return 0;
  const std::uint64_t total = static_cast<std::uint64_t>(kbps) * 1024;
  const std::uint64_t n = connections_.size();
  return n == 0 ? total : std::max<std::uint64_t>(total / n, 1);
}

double WritingHTTPConnectionPool::ThrottlePercentagePerConnection() const {
  const std::size_t n = connections_.size();
  return n == 0 ? configuration_.DynamicThrottlePercentage
                : configuration_.DynamicThrottlePercentage / static_cast<double>(n);
}

// Supplies the divisor for a group's rate; connections without a group are left out.
std::map<std::string, std::uint32_t> WritingHTTPConnectionPool::GetThrottleGroupCountMap() const {
  std::map<std::string, std::uint32_t> groups;
  for (const auto& c : connections_)
    if (!c->Settings().throttleGroup.empty())
      ++groups[c->Settings().throttleGroup];
  return groups;
}

// The shares are computed once per round and applied to a connection before WantsWrite is asked. A
// loopback client is excused from the pool's total, but a rate named in its own request still
// holds.
void WritingHTTPConnectionPool::AddSocketsForSelect(SocketSet& set) {
  const std::uint64_t total = ThrottleBPSPerConnection(configuration_.ThrottleKBPS);
  const std::uint64_t max = ThrottleBPSPerConnection(configuration_.DynamicThrottleMaxKBPS);
  const std::uint64_t min = ThrottleBPSPerConnection(configuration_.DynamicThrottleMinKBPS);
  const double percentage = ThrottlePercentagePerConnection();
  const auto groups = GetThrottleGroupCountMap();
  const TimeMark now = TimeMark::Now();
  for (auto& c : connections_) {
    const bool loopback = c->Request()->clientAddress.isLoopbackAddress();
    c->UpdateBandwidthThrottling(max, min, percentage, loopback ? 0 : total, groups);
    if (c->WantsRead())
      set.AddReadSocket(c->Descriptor());
    if (c->WantsWrite(now))
      set.AddWriteSocket(c->Descriptor());
  }
}

// An exception ends just the connection that threw, and the loop goes on with the next.
void WritingHTTPConnectionPool::PumpSockets(SocketSet& set, TimeMark now) {
  for (auto it = connections_.begin(); it != connections_.end();) {
    WritingHTTPConnection& c = **it;
    try {
      if (set.ReadyForRead(c.Descriptor()))
        c.Read(now);
      // Read may have closed the connection and reset its socket, so Finished is checked before
      // the descriptor is used.
      if (!c.Finished() && set.ReadyForWrite(c.Descriptor()))
        c.Write(now);
      c.CheckIdle(now);
    } catch (const std::exception& e) {
      logger_.Debug("PumpSockets write error with client " +
                    AddressText(c.Request()->clientAddress) + ": " + e.what());
      // The connection failed: its socket is not kept for another request.
      c.Request()->socket.Reset();
      // c refers to an object destroyed here, so the logging and the reset have to come first.
      it = connections_.erase(it);
      continue;
    }
    if (c.Finished())
      it = connections_.erase(it);
    else
      ++it;
  }
}

}  // namespace orv::server
