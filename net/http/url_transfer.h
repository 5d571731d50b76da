#pragma once

// URL transfers to files: what every fetch of a URL into a file (and every post of a file)
// needs around the HTTP client itself.
//
//   TransformURLForTunnel(url, s, d)  the port-redirection tunnel: an "http" URL (any case)
//                                     whose explicit port is s becomes the same URL with
//                                     the scheme "https" and the port d; every other URL
//                                     is returned unchanged
//   Download::SetPortRedirectionTunnel(s, d)
//                                     start-up only: the tunnel is on with these ports when
//                                     both are non-zero, else off with both ports 0
//   Download::TransformURL(path, url) url = the path's URL, through the tunnel when it is on
//   MakeWinsockError(code)            "{name} (winsock error {code as unsigned 32-bit}" (no
//                                     closing parenthesis), the names of the client's result
//                                     codes as below; "Unknown" for any other code
//
// Certificate authorities of action downloads. GetCaCertPath fills a temporary file (the
// transfer's own bundle) with, in order: every regular file named "*.crt" or "*.pem" (exact
// case) of the folder "TrustedDownloadCerts" in the storage folder, then of the folder the
// setting "_ORVClient_Download_CaCertDirectory" names, then the file the setting
// "_ORVClient_Download_CaCertPath" names, each followed by one LF; then, when anything was
// found and "_ORVClient_Download_IgnoreDefaultCaCerts" is off, the agent's default bundle.
// The default bundle is "__ORVData/ORV Support Test/ca-bundle.crt" in the storage folder
// when anything is there, else "__ORVData/ORV Support/ca-bundle.crt". The result is the
// temporary file when anything was found or the default is to be ignored, else the default
// bundle (and the temporary file stays empty). A folder or file that cannot be read only
// leaves its certificates out.
//
// Download::DoDownload. A transfer of a URL named by an action (the header handler's
// downloadAction) gets, for itself alone, the CA bundle above (unless untrusted sites are
// allowed) and the untrusted-sites choice, passed with the request (DownloadTrust): no
// process-wide setting is written, so two transfers at once never see each other's. The
// bundle is a temporary file that the request holds until its worker has ended. The
// transfer runs on the threaded client with a socket time-out of 60 seconds; its result
// becomes the TransportStatus (MakeTransferStatus) whose transformed URL is the URL fetched
// after the tunnel. Failures of the transfer never throw; an exception of the client counts
// as the result -24.
//
// Threads: the tunnel is written at start-up before any transfer and only read afterwards;
// a Download is used by one thread; everything else works on its arguments and the settings.
//
// Example:
//   Download::SetPortRedirectionTunnel(8080, 8443);
//   URL url;
//   Download::TransformURL(URLPath(U8("http://relay:8080/a")), url);  // https://relay:8443/a

#include <cstdint>

#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"
#include "foundation/files/url.h"
#include "net/http/stop_test.h"
#include "net/http/threaded_request.h"
#include "net/http/threaded_tls.h"
#include "net/http/transport_status.h"

namespace orv::http {

class AuthenticationHandler;
class HeaderHandler;

// Setting names of URL transfers.
inline constexpr char cDownloadAllowUntrustedSites[] = "_ORVClient_Download_UntrustedSites";
inline constexpr char cDownloadCustomCaCertDir[] = "_ORVClient_Download_CaCertDirectory";
inline constexpr char cDownloadCaCertPath[] = "_ORVClient_Download_CaCertPath";
inline constexpr char cDownloadIgnoreDefaultCaCerts[] = "_ORVClient_Download_IgnoreDefaultCaCerts";

// The result codes of the threaded HTTP client that transfers report.
enum TransferResultCode : int {
  kTransferSocketStart = -1,
  kTransferProtocol = -2,
  kTransferMemory = -3,
  kTransferNoFile = -4,
  kTransferFileOpen = -5,
  kTransferBadServerName = -6,
  kTransferSocketCreate = -7,
  kTransferSocketConnect = -8,
  kTransferSocketSend = -9,
  kTransferSocketReceive = -10,
  kTransferSsl1 = -11,
  kTransferSsl2 = -12,
  kTransferSsl3 = -13,
  kTransferSslUnsupported = -14,
  kTransferBadUrl = -20,
  kTransferProxyConnect = -21,
  kTransferTooManyRedirects = -22,
  kTransferThreadStartup = -23,
  kTransferThreadException = -24,
  kTransferThreadStartup2 = -25,
  kTransferThreadStartup3 = -26,
  kTransferSocketHang = -27,
  kTransferSocketTimeout = -28,
  kTransferChunkedTransferUsed = -29,
  kTransferAnswerTooLong = -30,  // a Download makes it its own status (url_transfer.cpp)
  kTransferCancel = -100,
  kTransferError = -101,
};

// The name of a result code ("SOCKET CONNECT"), "Unknown" for a code without one.
const char* TransferResultName(int code);
base::AutoUString<base::UTF8> MakeWinsockError(int code);

// The outcome of a transfer from the client's result code and the HTTP status of its final
// answer: 0 with 200 is a success; 0 with any other status a failure carrying that status;
// every negative code its own failure (see the table in the source).
TransportStatus MakeTransferStatus(int result, unsigned httpStatus, const files::URL& url);

files::URL TransformURLForTunnel(const files::URL& url, std::uint32_t sourcePort,
                                 std::uint32_t destinationPort);

// The transfer object of a Download: GET, or POST of the upload file, and the mapping of
// the result.
class DownloadSock {
 public:
  explicit DownloadSock(const files::URL& url) : url_(url) {}
  DownloadSock(const files::URL& url, const files::FileLocation& uploadFile)
      : url_(url), uploadFile_(uploadFile) {}
  // trust: what an action's URL trusts (null: nothing extra).
  TransportStatus DoDownload(const files::FileLocation& destination, HeaderHandler& headers,
                             AuthenticationHandler& authentication,
                             const HttpProgressCallback& progress, GetStopFunctor& stop,
                             const DownloadTrust* trust);

 private:
  files::URL url_;
  files::FileLocation uploadFile_;
};

// One transfer between a URL and a file, and the module-wide tunnel.
class Download {
 public:
  // A GET of the URL; a POST of the file's bytes to it. The URL goes through the tunnel.
  explicit Download(const files::URLPath& path);
  Download(const files::URLPath& path, const files::FileLocation& uploadFile);
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  // The response body goes to destination. bytes and directory are accepted and unused.
  TransportStatus DoDownload(const files::FileLocation& destination, std::uint64_t& bytes,
                             bool directory, HeaderHandler& headers,
                             AuthenticationHandler& authentication,
                             const HttpProgressCallback& progress, GetStopFunctor& stop);
  // The same with a plain stop function (may be null: never stop).
  TransportStatus DoDownload(const files::FileLocation& destination, std::uint64_t& bytes,
                             bool directory, HeaderHandler& headers,
                             AuthenticationHandler& authentication,
                             const HttpProgressCallback& progress, bool (*stop)());

  const files::URL& Url() const { return url_; }

  static void SetPortRedirectionTunnel(std::uint32_t sourcePort, std::uint32_t destinationPort);
  static bool TunnelOn();
  static std::uint32_t TunnelSource();
  static std::uint32_t TunnelDestination();
  static void TransformURL(const files::URLPath& path, files::URL& url);

  // The setting "_ORVClient_Download_UntrustedSites", false when not set.
  static bool AllowUntrustedSites();
  static files::FileLocation GetDefaultCaCertPath();
  // bundle: an existing, empty file; see the overview.
  static files::FileLocation GetCaCertPath(const files::FileLocation& bundle);

 private:
  files::URL url_;
  DownloadSock sock_;
};

// The transfers of URLs into files that the rest of the agent calls.
struct Transport {
  static TransportStatus GetURL(const files::URL& url, const files::FileLocation& file,
                                std::uint64_t& bytes, HeaderHandler& headers,
                                AuthenticationHandler& authentication,
                                const HttpProgressCallback& progress, GetStopFunctor& stop);
  static TransportStatus GetURL(const files::URL& url, const files::FileLocation& file,
                                std::uint64_t& bytes, HeaderHandler& headers,
                                AuthenticationHandler& authentication,
                                const HttpProgressCallback& progress, bool (*stop)());
  static TransportStatus GetURLDirectory(const files::URL& url, const files::FileLocation& folder,
                                         HeaderHandler& headers, bool (*stop)(),
                                         AuthenticationHandler& authentication);
};

}  // namespace orv::http
