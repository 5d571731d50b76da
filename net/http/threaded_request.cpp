#include "net/http/threaded_request.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <vector>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/base/time/clock.h"
#include "foundation/files/open_file.h"
#include "net/http/chunked_body.h"
#include "net/http/header_handler.h"
#include "foundation/base/threads/checked_locks.h"
#include "foundation/base/threads/sigpipe_block.h"
#include "net/http/internal/request_workers.h"
#include "net/http/internal/threaded_socket_link.h"
#include "net/http/response_head_reader.h"
#include "net/http/stop_test.h"

namespace orv::http {

using namespace orv::credentials;
using namespace orv::base;
using namespace orv::files;

namespace {

// Large enough that a bulk download costs few reads; nothing of the body is kept in it.
constexpr std::size_t cReceiveBuffer = 65536;
std::atomic<unsigned> sPollMilliseconds{c_loopSleepMilliseconds};
std::atomic<NameLookup*> sNameLookup{nullptr};

NameLookup& WorkerNameLookup() {
  NameLookup* lookup = sNameLookup.load();
  return lookup ? *lookup : SystemNameLookup();
}
constexpr std::size_t cUploadBlock = 4096;

std::string Bytes(const UStringRef<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

UStringRef<UTF8> Ref(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  return UStringRef<UTF8>(p, p + text.size());
}

// Shared by the caller and the worker; the last holder frees it.
struct HttpRequestInfoShared {
  SharingPtr<SocketUnified> socket;
  // Guards every field below, and the worker's calls into the caller's objects.
  CheckedMutex lock;
  // Signalled when started, resolved, proceed, cancel or finished change, so that neither
  // side waits out a poll interval for the other.
  std::condition_variable changed;
  bool cancel ORV_GUARDED_BY(lock) = false;
  bool resolved ORV_GUARDED_BY(lock) = false;
  // The worker found the caller stopped once its lookup ended.
  bool stoppedAtLookup ORV_GUARDED_BY(lock) = false;
  bool proceed ORV_GUARDED_BY(lock) = false;
  bool started ORV_GUARDED_BY(lock) = false;
  bool keepAlive ORV_GUARDED_BY(lock) = false;
  std::int32_t activityCount ORV_GUARDED_BY(lock) = 0;
  // The worker waits in the TLS handshake; the caller cuts a peer off that answers a
  // handshake with nothing sooner than an exchange that has gone quiet.
  bool inHandshake ORV_GUARDED_BY(lock) = false;
  bool done ORV_GUARDED_BY(lock) = false;
  // The worker has released its TLS objects and no longer touches the socket.
  bool finished ORV_GUARDED_BY(lock) = false;
  HttpResult result ORV_GUARDED_BY(lock) = HttpResult::Completed;
  std::int32_t status ORV_GUARDED_BY(lock) = 0;
  // The caller has left: the worker no longer touches the caller's handler or callback.
  bool callerGone ORV_GUARDED_BY(lock) = false;
  // What the exchange filled, copied out by the caller at completion.
  std::string serverChallenge ORV_GUARDED_BY(lock);
  std::string proxyChallenge ORV_GUARDED_BY(lock);
  std::string location ORV_GUARDED_BY(lock);
};

// The worker's own record: copies of everything it needs, except the handler, the
// progress callback and the stop test, which it reaches only while the caller waits.
struct HttpRequestInfoWorker {
  enumHttpMethod method = enumHttpMethod::GET;
  std::string host;
  std::uint16_t port = 0;
  std::string path;
  FileLocation uploadFile;
  FileLocation responseFile;
  HeaderHandler* handler = nullptr;
  bool useTls = false, strictTls = false, requireTls12 = false, connectTunnel = false;
  const HttpProgressCallback* progress = nullptr;
  GetStopFunctor* stop = nullptr;
  std::string authorization, proxyAuthorization;
  std::string proxyHost;
  std::uint16_t proxyPort = 0;
  ResolveHostAddressesOrderingMode addressOrdering = ResolveHostAddressesOrderingMode::Ipv4ThenIpv6;
  ClientAuthenticationCredentials credentials;
  DownloadTrust download;
  bool downloadAction = false;
  std::uint64_t maxBodyBytes = 0;  // 0: no bound
  bool insideTunnel = false;       // the socket is an open tunnel: origin form
  HttpResult error = HttpResult::Completed;
  std::int32_t httpStatus = 0;
};

struct HttpRequestThreadParams {
  std::unique_ptr<HttpRequestInfoWorker> worker;
  SharingPtr<HttpRequestInfoShared> shared;
};

// The caller's objects, reached from the worker only while the caller still waits.
class CallerSide {
 public:
  CallerSide(HttpRequestInfoWorker& w, HttpRequestInfoShared& s) : w_(w), s_(s) {}

  // The progress callback's answer; true without a callback or once the caller left
  // (the exchange then ends by its socket).
  bool Progress(const char* text) {
    CheckedHold hold(s_.lock);
    if (s_.callerGone || !w_.progress || !*w_.progress)
      return true;
    const std::string t(text);
    return (*w_.progress)(Ref(t));
  }
  bool Stopped() {
    CheckedHold hold(s_.lock);
    if (s_.callerGone)
      return true;
    return w_.stop && w_.stop->GetStop();
  }
  template <class Call>
  bool WithHandler(Call call) {
    CheckedHold hold(s_.lock);
    if (s_.callerGone)
      return false;
    call(*w_.handler);
    return true;
  }
  void Activity() {
    CheckedHold hold(s_.lock);
    ++s_.activityCount;
  }
  void InHandshake(bool in) {
    CheckedHold hold(s_.lock);
    s_.inHandshake = in;
  }

 private:
  HttpRequestInfoWorker& w_;
  HttpRequestInfoShared& s_;
};

class TlsObjects {
 public:
  ~TlsObjects() {
    if (connection) {
      {
        DirectSigpipeBlock quiet;
        SSL_shutdown(connection);
      }
      SSL_free(connection);
    }
    if (context) {
      SSL_CTX_free(context);
      ERR_clear_error();
    }
  }
  SSL_CTX* context = nullptr;
  SSL* connection = nullptr;
};

// Writes all bytes; a short write is followed, after 100 ms, by the rest; the eleventh
// write of 0 bytes fails.
bool SendTheBytes(ThreadedSocketIO& io, const unsigned char* bytes, std::size_t length) {
  int zeroWrites = 0;
  while (length > 0) {
    const long n = io.Write(bytes, length);
    if (n < 0 || static_cast<std::size_t>(n) > length)
      return false;
    if (n == 0 && ++zeroWrites > 10)
      return false;
    bytes += n;
    length -= static_cast<std::size_t>(n);
    if (length > 0)
      MilliSecondSleep(100);
  }
  return true;
}

HttpResult FailedOr(CallerSide& caller, HttpResult code) {
  return caller.Stopped() ? HttpResult::Stopped : code;
}

// Writes body bytes to the open response file; false when writing failed.
bool WriteBody(int descriptor, const unsigned char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(descriptor, p, n);
    if (w < 0 && errno == EINTR)
      continue;
    if (w <= 0)
      return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

void RunExchange(HttpRequestInfoWorker& w, HttpRequestInfoShared& s, TlsObjects& tls) {
  CallerSide caller(w, s);
  SocketUnified& socket = *s.socket;

  // 1. The upload file.
  const bool sendsBody = w.method == enumHttpMethod::POST || w.method == enumHttpMethod::PUT;
  files::UnixPlatform::FileReadingPath upload;
  std::uint64_t contentLength = 0;
  if (sendsBody && !w.uploadFile.IsEmpty()) {
    if (!w.uploadFile.IsFile()) {
      w.error = HttpResult::NoUploadFile;
      return;
    }
    upload.OpenExisting(w.uploadFile, false);  // a file error ends the exchange with -24
    contentLength = upload.Length();
  }

  // 2. The TLS context.
  ThreadedCertificateChecks checks;
  checks.downloadAction = w.downloadAction;
  checks.connectTunnel = w.connectTunnel;
  checks.download = &w.download;
  checks.credentials = &w.credentials;
  if (w.useTls) {
    tls.context = NewThreadedTlsContext(w.strictTls, w.connectTunnel, w.requireTls12);
    if (!tls.context) {
      w.error = HttpResult::TlsContextFailed;
      return;
    }
  }

  // 3. Direct or through the proxy.
  const bool viaProxy = !w.proxyHost.empty() && !IsLocalHostText(Ref(w.host));
  const std::string connectHost = viaProxy ? w.proxyHost : w.host;
  const std::uint16_t connectPort = viaProxy ? w.proxyPort : w.port;
  if (connectHost.empty()) {
    w.error = HttpResult::NoAddress;
    return;
  }

  // 4.-6. Started; resolve; wait for the caller's word.
  w.error = HttpResult::Completed;
  {
    CheckedHold hold(s.lock);
    s.started = true;
  }
  s.changed.notify_all();
  // A link-local peer is reached only through the zone its URL names.
  const std::string resolvable = ResolvableUrlHost(connectHost);
  ThreadedResolution resolution(Ref(resolvable), connectPort, w.addressOrdering,
                                WorkerNameLookup());
  {
    CheckedHold hold(s.lock);
    s.resolved = true;
  }
  s.changed.notify_all();
  {
    CheckedHold hold(s.lock);
    s.changed.wait(hold.ForWait(), [&]() ORV_REQUIRES(s.lock) { return s.cancel || s.proceed; });
    if (s.cancel)
      return;
  }
  // The caller does not wait for the lookup to give the word to go on: a stop it was
  // asked for meanwhile ends the exchange here, before any connection, as its own check
  // would have.
  if (caller.Stopped()) {
    CheckedHold hold(s.lock);
    s.stoppedAtLookup = true;
    w.error = HttpResult::Stopped;
    return;
  }

  // 7. Connect, unless the connection is open already (kept alive, or a tunnel).
  if (!SocketIsOpen(socket)) {
    bool tried = false;
    for (;;) {
      const SocketIPAddressNode* address = resolution.Next();
      if (!address) {
        w.error = FailedOr(caller, tried ? HttpResult::ConnectFailed : HttpResult::NoAddress);
        return;
      }
      if (address->family != AF_INET && address->family != AF_INET6)
        continue;
      if (!caller.Progress("Connecting to server")) {
        w.error = HttpResult::Stopped;
        return;
      }
      tried = true;
      if (ConnectTo(socket, *address))
        break;
    }
  }

  // 8. TLS on the connection.
  ThreadedSocketIO io(socket);
  if (w.useTls) {
    if (!SetUpThreadedCertificateChecks(tls.context, checks)) {
      w.error = FailedOr(caller, HttpResult::TlsConnectionFailed);
      return;
    }
    tls.connection = SSL_new(tls.context);
    if (!tls.connection || !SetUpThreadedConnection(tls.connection, checks, Ref(w.host)) ||
        SSL_set_fd(tls.connection, SocketDescriptor(socket)) != 1) {
      w.error = FailedOr(caller, HttpResult::TlsConnectionFailed);
      return;
    }
    caller.InHandshake(true);
    int rc;
    {
      // The library writes the handshake itself; a peer cut off meanwhile must not raise
      // SIGPIPE in the agent.
      DirectSigpipeBlock quiet;
      rc = SSL_connect(tls.connection);
    }
    caller.InHandshake(false);
    if (rc != 1) {
      const int kind = SSL_get_error(tls.connection, rc);
      ERR_clear_error();
      w.error = FailedOr(caller, kind == SSL_ERROR_SSL || kind == SSL_ERROR_SYSCALL
                                     ? HttpResult::TlsHandshakeProtocolError
                                     : HttpResult::TlsHandshakeFailed);
      return;
    }
    io.UseTls(tls.connection);
  }

  // 9. The request head.
  RequestHeadOptions request;
  request.method = w.method;
  request.host = Ref(w.host);
  request.port = w.port;
  request.path = URLPath(Ref(w.path));
  request.useTls = w.useTls;
  request.viaProxy = viaProxy && !w.insideTunnel;
  request.connectTunnel = w.connectTunnel;
  request.authorization = Ref(w.authorization);
  request.proxyAuthorization = Ref(w.proxyAuthorization);
  request.contentLength = contentLength;
  CopiedUString<UTF8> head(prepareRequestCommand(request));
  const int descriptor = SocketDescriptor(socket);
  if (!caller.WithHandler([&](HeaderHandler& h) {
        h.ProcessRequestHeader(head);
        h.AddSocketAddress(head, descriptor);
      })) {
    w.error = HttpResult::Stopped;
    return;
  }
  head += U8("\r\n");

  // 10. Send the head.
  if (!caller.Progress("Sending request")) {
    w.error = HttpResult::Stopped;
    return;
  }
  if (!SendTheBytes(io, head.begin(), head.SizeInUnits())) {
    w.error = FailedOr(caller, HttpResult::SendFailed);
    return;
  }
  caller.Activity();

  // 11. The body.
  if (sendsBody && upload.IsOpen()) {
    unsigned char block[cUploadBlock];
    for (std::uint64_t at = 0; at < contentLength;) {
      if (!caller.Progress("Sending data")) {
        w.error = HttpResult::Stopped;
        return;
      }
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(cUploadBlock, contentLength - at));
      const ssize_t got = ::pread(upload.Descriptor(), block, want, static_cast<off_t>(at));
      if (got <= 0) {
        w.error = HttpResult::Unexpected;  // the file shrank or cannot be read
        return;
      }
      if (!SendTheBytes(io, block, static_cast<std::size_t>(got))) {
        w.error = FailedOr(caller, HttpResult::SendFailed);
        break;
      }
      caller.Activity();
      at += static_cast<std::uint64_t>(got);
    }
    if (!caller.Progress("Waiting for response")) {
      w.error = HttpResult::Stopped;
      return;
    }
    if (w.error != HttpResult::Completed)
      return;
  }

  // 12. The response.
  files::UnixPlatform::FileWritingPath out;
  if (!w.responseFile.IsEmpty()) {
    try {
      out.OpenNewOrAsNew(w.responseFile);
    } catch (const std::exception&) {
      if (w.method == enumHttpMethod::GET) {
        w.error = FailedOr(caller, HttpResult::ResponseFileFailed);
        return;
      }
    }
  }
  ResponseHeadReader reader;
  ChunkedBodyDecoder chunked;
  bool headDone = false;
  bool lengthKnown = false;
  bool isChunked = false;
  std::uint64_t remaining = 0;
  bool sendBack = false;
  bool bodyEnded = false;
  bool failed = false;
  const bool reportReceiving = w.method == enumHttpMethod::GET && out.IsOpen();
  std::uint64_t bodyBytes = 0;

  auto takeBody = [&](const unsigned char* p, std::size_t n) -> bool {
    if (n == 0)
      return true;
    bodyBytes += n;
    if (w.maxBodyBytes != 0 && bodyBytes > w.maxBodyBytes) {
      w.error = HttpResult::AnswerTooLong;
      return false;
    }
    if (out.IsOpen() && !(isChunked && w.httpStatus == 407)) {
      if (!WriteBody(out.Descriptor(), p, n)) {
        w.error = HttpResult::Unexpected;
        return false;
      }
      if (reportReceiving && !caller.Progress("Receiving data")) {
        w.error = HttpResult::Stopped;
        return false;
      }
    }
    return true;
  };

  std::vector<unsigned char> receive(cReceiveBuffer);
  unsigned char* const buffer = receive.data();
  while (!bodyEnded && !failed) {
    const long n = io.Read(buffer, cReceiveBuffer - 1, sendBack);
    if (n < 0) {
      w.error = FailedOr(caller, HttpResult::ReceiveFailed);
      failed = true;
      break;
    }
    caller.Activity();
    if (n == 0)
      break;  // the peer closed
    const unsigned char* p = buffer;
    std::size_t left = static_cast<std::size_t>(n);
    if (!headDone) {
      const std::size_t used = reader.Feed(ConstData(p, p + left));
      p += used;
      left -= used;
      if (reader.TooLong()) {
        w.error = HttpResult::ReceiveFailed;
        failed = true;
        break;
      }
      if (!reader.Done())
        continue;
      headDone = true;
      w.httpStatus = static_cast<std::int32_t>(reader.Status());
      lengthKnown = reader.ContentLengthKnown();
      remaining = reader.ContentLength();
      isChunked = reader.Chunked();
      {
        CheckedHold hold(s.lock);
        s.serverChallenge = Bytes(reader.ServerChallenge());
        s.proxyChallenge = Bytes(reader.ProxyChallenge());
        s.location = Bytes(reader.Location());
        s.keepAlive = reader.ProxyKeepAlive();
      }
      const UStringRef<UTF8> whole = reader.Head();
      caller.WithHandler([&](HeaderHandler& h) {
        h.ProcessResponseHeader(whole);
        sendBack = w.method == enumHttpMethod::GET && h.sendBackChannel;
      });
      if (w.connectTunnel && w.httpStatus == 200)
        break;  // the tunnel is open
      if (isChunked)
        lengthKnown = false;
      // A length announced beyond the bound is refused before a byte of it is read.
      if (lengthKnown && w.maxBodyBytes != 0 && remaining > w.maxBodyBytes) {
        w.error = HttpResult::AnswerTooLong;
        failed = true;
        break;
      }
    }
    // A CR that ended the head at the end of a read leaves its LF for the next one.
    if (left > 0 && reader.WantsMore()) {
      const std::size_t used = reader.Feed(ConstData(p, p + left));
      p += used;
      left -= used;
    }
    if (isChunked) {
      ConstBuffer input(p, p + left);
      while (!input.IsEmpty() && !chunked.Finished()) {
        ConstData data;
        try {
          data = chunked.Next(input);
        } catch (const std::exception&) {
          w.error = HttpResult::ReceiveFailed;
          failed = true;
          break;
        }
        if (!takeBody(data.begin(), data.Length())) {
          failed = true;
          break;
        }
      }
      if (chunked.Finished())
        bodyEnded = true;
      continue;
    }
    const std::size_t take =
        lengthKnown ? static_cast<std::size_t>(std::min<std::uint64_t>(remaining, left)) : left;
    if (!takeBody(p, take)) {
      failed = true;
      break;
    }
    remaining -= std::min<std::uint64_t>(remaining, take);
    if (lengthKnown && remaining == 0)
      bodyEnded = true;
  }
  if (!failed) {
    // The peer closed before the head ended, before a Content-Length was complete, or
    // within a chunked body: the answer is incomplete.
    const bool complete =
        headDone && (!isChunked || chunked.Finished()) && (!lengthKnown || remaining == 0);
    const bool tunnelOpen = headDone && w.connectTunnel && w.httpStatus == 200;
    if (!complete && !tunnelOpen)
      w.error = HttpResult::ReceiveFailed;
  }
  if (out.IsOpen())
    out.Close();
}

void commonHttpRequestThread(void* argument) {
  std::unique_ptr<HttpRequestThreadParams> params(static_cast<HttpRequestThreadParams*>(argument));
  SharingPtr<HttpRequestInfoShared> shared = params->shared;
  HttpRequestInfoShared& s = *shared;
  try {
    HttpRequestInfoWorker& w = *params->worker;
    TlsObjects tls;
    try {
      RunExchange(w, s, tls);
    } catch (...) {
      if (w.error == HttpResult::Completed)
        w.error = HttpResult::Unexpected;
    }
    CheckedHold hold(s.lock);
    s.result = w.error;
    s.status = w.httpStatus;
    s.done = true;
  } catch (...) {
    // Not done: the caller takes the exchange as failed.
  }
  // The worker record (and with it the download trust's hold) goes before the caller
  // hears of the end; the worker may take the next exchange right after.
  params.reset();
  {
    CheckedHold hold(s.lock);
    s.finished = true;
  }
  s.changed.notify_all();
}

}  // namespace

void LetWaitingWorkersGo() {
  LetWaitingRequestWorkersGo();
}

void SetThreadedNameLookup(NameLookup* lookup) {
  sNameLookup.store(lookup);
}

unsigned ThreadedPollMilliseconds() {
  return sPollMilliseconds.load();
}

void SetThreadedPollMilliseconds(unsigned milliseconds) {
  sPollMilliseconds.store(milliseconds);
}

ThreadedHangLimits HangLimitsFor(std::int64_t timeoutMicroseconds) {
  ThreadedHangLimits limits;
  const std::uint64_t seconds =
      timeoutMicroseconds > 0 ? static_cast<std::uint64_t>(timeoutMicroseconds) / 1000000 : 0;
  limits.quiet = static_cast<std::uint32_t>((seconds * 1000 + 30000) / 100);
  limits.end = limits.quiet + 3000;
  limits.checkQuiet = timeoutMicroseconds > 0;
  return limits;
}

HttpExchangeResult commonHttpRequest(const HttpExchangeOptions& options, HeaderHandler& handler,
                                     const HttpProgressCallback& progress, GetStopFunctor& stop,
                                     const SharingPtr<SocketUnified>& socket) {
  HttpExchangeResult done;
  auto ended = [&done](HttpResult result) {
    done.result = result;
    return done;
  };
  try {
    // 1. The records.
    auto worker = std::make_unique<HttpRequestInfoWorker>();
    worker->method = options.method;
    worker->host = Bytes(options.host);
    worker->port = options.port;
    worker->path = Bytes(options.path);
    worker->uploadFile = options.uploadFile;
    worker->responseFile = options.responseFile;
    worker->handler = &handler;
    worker->useTls = options.useTls;
    worker->strictTls = options.strictTls;
    worker->requireTls12 = options.requireTls12;
    worker->connectTunnel = options.connectTunnel;
    worker->progress = &progress;
    worker->stop = &stop;
    worker->authorization = Bytes(options.authorization);
    if (!options.insideTunnel)
      worker->proxyAuthorization = Bytes(options.proxyAuthorization);
    worker->insideTunnel = options.insideTunnel;
    worker->proxyHost = Bytes(options.proxyHost);
    worker->proxyPort = options.proxyPort;
    worker->addressOrdering = options.addressOrdering;
    if (options.credentials)
      worker->credentials = *options.credentials;
    if (options.downloadTrust)
      worker->download = *options.downloadTrust;
    worker->downloadAction = handler.downloadAction;
    worker->maxBodyBytes = handler.maxBodyBytes;
    SharingPtr<HttpRequestInfoShared> shared(new HttpRequestInfoShared);
    shared->socket = socket;
    SocketUnified& sock = *socket;

    // 2. Before any thread.
    if (progress && !progress(U8("Looking up server")))
      return ended(HttpResult::Stopped);

    // 3. The worker. It goes on to connect as soon as its lookup has ended, unless the
    // caller has cancelled by then: the caller is woken only when the exchange ends (or a
    // poll passes), not at each step of the worker's.
    {
      // No worker yet: the hold is for the analysis alone.
      CheckedHold hold(shared->lock);
      shared->proceed = true;
    }
    auto* params = new HttpRequestThreadParams{std::move(worker), shared};
    if (!RunOnRequestWorker(commonHttpRequestThread, params)) {
      delete params;
      CloseSocket(sock);
      return ended(HttpResult::ThreadFailed);
    }
    auto leave = [&](HttpResult code) {
      {
        CheckedHold hold(shared->lock);
        shared->callerGone = true;
      }
      return ended(code);
    };
    // One poll interval, cut short when the worker reaches the state asked for: the hang
    // limits count polls, and a finished exchange is taken at once.
    auto waitFor = [&](bool orStarted) {
      CheckedHold hold(shared->lock);
      shared->changed.wait_for(hold.ForWait(),
                               std::chrono::milliseconds(ThreadedPollMilliseconds()),
                               [&]() ORV_REQUIRES(shared->lock) {
                                 return shared->finished || (orStarted && shared->started);
                               });
    };
    const bool untilFinished = false, untilStartedOrFinished = true;

    // 4.-8. Started, resolved, then the wait with the hang limits. A worker that ends
    // before it started is the early end; a stop before its lookup has ended leaves the
    // worker to it (it will not connect); a stop afterwards shuts the socket down.
    const ThreadedHangLimits limits = HangLimitsFor(SocketTimeoutMicroseconds(sock));
    bool shutDown = false;
    bool handshakeCut = false;
    std::uint32_t polls = 0;  // quiet polls, then on to E once the socket is shut down
    std::uint32_t handshakePolls = 0;
    std::int32_t lastActivity = 0;
    for (;;) {
      bool started, resolved, finished;
      {
        CheckedHold hold(shared->lock);
        started = shared->started;
        resolved = shared->resolved;
        finished = shared->finished;
      }
      if (!started) {
        if (finished) {
          CloseSocket(sock);
          return leave(HttpResult::WorkerEndedEarly);
        }
        waitFor(untilStartedOrFinished);
        continue;
      }
      if (!resolved && stop()) {
        bool cancelled = false;
        {
          CheckedHold hold(shared->lock);
          if (!shared->resolved) {
            shared->cancel = true;
            cancelled = true;
          }
        }
        if (cancelled) {
          shared->changed.notify_all();
          AbortSocket(sock);
          return leave(HttpResult::Stopped);
        }
        resolved = true;  // it ended meanwhile: the stop is taken below
      }
      if (resolved && stop() && SocketIsOpen(sock)) {
        AbortSocket(sock);
        shutDown = true;
      }
      if (finished) {
        bool stoppedAtLookup;
        {
          CheckedHold hold(shared->lock);
          stoppedAtLookup = shared->stoppedAtLookup;
        }
        if (stoppedAtLookup) {
          AbortSocket(sock);
          return leave(HttpResult::Stopped);
        }
        if (shutDown)
          return leave(stop()         ? HttpResult::Stopped
                       : handshakeCut ? HttpResult::TlsHandshakeProtocolError
                                      : HttpResult::NoProgress);
        CheckedHold hold(shared->lock);
        const bool keep = shared->done && shared->result == HttpResult::Completed &&
                          (shared->status == 200 || shared->keepAlive);
        if (SocketIsOpen(sock) && !keep)
          CloseSocket(sock);
        done.status = shared->status;
        done.serverChallenge = CopiedUString<UTF8>(Ref(shared->serverChallenge));
        done.proxyChallenge = CopiedUString<UTF8>(Ref(shared->proxyChallenge));
        done.location = CopiedUString<UTF8>(Ref(shared->location));
        done.result = shared->done ? shared->result : HttpResult::Unexpected;
        shared->callerGone = true;
        return done;
      }
      waitFor(untilFinished);
      if (!resolved)
        continue;  // the lookup cannot be hurried; only a stop ends the wait for it
      if (!shutDown) {
        bool inHandshake;
        {
          CheckedHold hold(shared->lock);
          inHandshake = shared->inHandshake;
        }
        // A peer that speaks clear text only reads the hello as the start of a request
        // head and waits for the rest: that is a peer without TLS, not a hung exchange.
        handshakePolls = inHandshake ? handshakePolls + 1 : 0;
        if (handshakePolls >= kHandshakeQuietPolls) {
          AbortSocket(sock);
          shutDown = true;
          handshakeCut = true;
        }
      }
      if (!shutDown && limits.checkQuiet) {
        std::int32_t activity;
        {
          CheckedHold hold(shared->lock);
          activity = shared->activityCount;
        }
        if (activity == lastActivity) {
          if (++polls >= limits.quiet) {
            AbortSocket(sock);
            shutDown = true;
          }
        } else {
          lastActivity = activity;
          polls = 0;
        }
      }
      if (shutDown && ++polls >= limits.end)
        return leave(HttpResult::WorkerHung);
    }
  } catch (...) {
    // Whatever failed (a record that could not be made, a thread that could not start) is
    // the caller's unexpected end; the fields stay as they were.
    return ended(HttpResult::Unexpected);
  }
}

}  // namespace orv::http
