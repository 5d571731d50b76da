#include "net/http/url_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <cerrno>
#include <string>
#include <system_error>

#include "foundation/base/text/text_ops.h"
#include "foundation/base_services/temporary_files.h"
#include "foundation/files/file_loop.h"
#include "foundation/files/storage_path.h"
#include "foundation/files/url_builder.h"
#include "net/http/authentication_handler.h"
#include "net/http/header_handler.h"
#include "net/http/request_entry_points.h"
#include "foundation/settings/setting_value.h"

namespace orv::http {

using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;
using namespace orv::settings;

namespace {

std::atomic<bool> m_useRedirectionTunnel{false};
std::atomic<std::uint32_t> m_portRedirectionTunnelSource{0};
std::atomic<std::uint32_t> m_portRedirectionTunnelDestination{0};

UStringRef<UTF8> View(const char* text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  return UStringRef<UTF8>(p, p + std::char_traits<char>::length(text));
}

UStringRef<UTF8> View(const std::string& text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  return UStringRef<UTF8>(p, p + text.size());
}

std::string Narrow(const UStringRef<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

// What is at the location, following links; nothing (and no error) for a missing entry.
bool Is(const FileLocation& location, mode_t kind) {
  if (location.IsEmpty())
    return false;
  AutoUString<Local8Bit> path = location.LibPath();
  struct stat state;
  return ::stat(reinterpret_cast<const char*>(path.begin()), &state) == 0 &&
         (state.st_mode & S_IFMT) == kind;
}

// The bundle being written, and whether anything went into it.
class BundleWriter {
 public:
  explicit BundleWriter(const FileLocation& bundle) {
    AutoUString<Local8Bit> path = bundle.LibPath();
    descriptor_ = ::open(reinterpret_cast<const char*>(path.begin()),
                         O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor_ < 0)
      throw std::system_error(errno, std::generic_category(), "open certificate bundle");
  }
  ~BundleWriter() {
    if (descriptor_ >= 0)
      ::close(descriptor_);
  }
  BundleWriter(const BundleWriter&) = delete;
  BundleWriter& operator=(const BundleWriter&) = delete;

  // Appends the file's bytes (throws when it cannot be read: what was written stays).
  void AppendFile(const FileLocation& file) {
    AutoUString<Local8Bit> path = file.LibPath();
    int in = ::open(reinterpret_cast<const char*>(path.begin()), O_RDONLY | O_CLOEXEC);
    if (in < 0)
      throw std::system_error(errno, std::generic_category(), "open certificate file");
    char buffer[16384];
    for (;;) {
      ssize_t n = ::read(in, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0) {
        int error = errno;
        ::close(in);
        throw std::system_error(error, std::generic_category(), "read certificate file");
      }
      if (n == 0)
        break;
      Write(buffer, static_cast<std::size_t>(n));
    }
    ::close(in);
  }
  void AppendLineFeed() { Write("\n", 1); }

  void Close() {
    int descriptor = descriptor_;
    descriptor_ = -1;
    if (::close(descriptor) != 0)
      throw std::system_error(errno, std::generic_category(), "close certificate bundle");
  }

  bool appended = false;

 private:
  void Write(const char* bytes, std::size_t length) {
    while (length > 0) {
      ssize_t n = ::write(descriptor_, bytes, length);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        throw std::system_error(errno, std::generic_category(), "write certificate bundle");
      bytes += n;
      length -= static_cast<std::size_t>(n);
    }
  }
  int descriptor_ = -1;
};

bool IsCertificateName(const FileName& name) {
  return name.HasExtension(U8("crt"), false) || name.HasExtension(U8("pem"), false);
}

// Every regular file named *.crt or *.pem of the folder, in the loop's order, each
// followed by one LF.
void AppendCertificateFolder(BundleWriter& bundle, const FileLocation& folder) {
  if (!Is(folder, S_IFDIR))
    return;
  for (FileLoop loop(folder, UStringRef<UTF8>(), false); loop.Unfinished(); ++loop) {
    const FileLocation& entry = loop->Location();
    if (!IsCertificateName(entry.Name()) || !Is(entry, S_IFREG))
      continue;
    bundle.AppendFile(entry);
    bundle.AppendLineFeed();
    bundle.appended = true;
  }
}

bool BooleanSetting(const char* name) {
  bool value = false;
  GetSettingValueBoolean(View(name), value, false);
  return value;
}

FileLocation LocationSetting(const char* name) {
  FileLocation location;
  GetSettingValueFileLocation(View(name), location, FileLocation());
  return location;
}

// Runs one guarded step: a failure ends the step and leaves what it wrote.
template <class Step>
void Guarded(Step step) {
  try {
    step();
  } catch (...) {
    // See above: the step ends and what it wrote stays.
  }
}

}  // namespace

const char* TransferResultName(int code) {
  switch (code) {
    case -1:
      return "SOCKET START";
    case -2:
      return "PROTOCOL";
    case -3:
      return "MEMORY";
    case -4:
      return "NOFILE";
    case -5:
      return "FILE OPEN";
    case -6:
      return "BAD SERVERNAME";
    case -7:
      return "SOCKET CREATE";
    case -8:
      return "SOCKET CONNECT";
    case -9:
      return "SOCKET SEND";
    case -10:
      return "SOCKET RECEIVE";
    case -11:
      return "SSL1";
    case -12:
      return "SSL2";
    case -13:
      return "SSL3";
    case -14:
      return "SSL Unsupported";
    case -20:
      return "BAD URL";
    case -21:
      return "PROXY CONNECT";
    case -22:
      return "TOO MANY REDIRECTS";
    case -23:
      return "THREAD STARTUP";
    case -24:
      return "THREAD EXCEPTION";
    case -25:
      return "THREAD STARTUP2";
    case -26:
      return "THREAD STARTUP3";
    case -27:
      return "SOCKET HANG";
    case -28:
      return "SOCKET TIMEOUT";
    case -29:
      return "CHUNKED TRANSFER USED";
    case -100:
      return "CANCEL";
    case -101:
      return "ERROR";
    default:
      return "Unknown";
  }
}

AutoUString<UTF8> MakeWinsockError(int code) {
  std::string text = std::string(TransferResultName(code)) + " (winsock error " +
                     std::to_string(static_cast<std::uint32_t>(code));
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  return MakeUString(UStringRef<UTF8>(p, p + text.size()));
}

TransportStatus MakeTransferStatus(int result, unsigned httpStatus, const URL& url) {
  using Code = TransportStatusCode;
  const UStringRef<UTF8> where = url.Text();
  switch (result) {
    case 0:
      if (httpStatus == 200)
        return TransportStatus(Code::Success, where);
      {
        std::string text(1, '\'');
        text += Narrow(where);
        text += "' http failure code ";
        text += std::to_string(httpStatus);
        return TransportStatus(Code::GeneralTransportFailure, httpStatus, View(text));
      }
    case kTransferCancel:
      return TransportStatus::UserCanceled();
    case kTransferProtocol:
      return TransportStatus(Code::InvalidURL, where);
    case kTransferBadUrl:
      return TransportStatus(Code::InvalidURL, U8("missing url"));
    case kTransferTooManyRedirects:
      return TransportStatus(Code::InvalidURL, U8("too many redirects"));
    case kTransferSslUnsupported:
      return TransportStatus(Code::SSLProtocolNotSupported);
    case kTransferSocketHang:
      return TransportStatus(Code::SocketHung);
    case kTransferSocketTimeout:
      return TransportStatus(Code::GeneralTransportFailure, U8("socket timeout error"));
    case kTransferSocketStart:
    case kTransferMemory:
    case kTransferNoFile:
    case kTransferFileOpen:
    case kTransferBadServerName:
    case kTransferSocketCreate:
    case kTransferSocketConnect:
    case kTransferSocketSend:
    case kTransferSocketReceive:
    case kTransferSsl1:
    case kTransferSsl2:
    case kTransferSsl3:
    case kTransferProxyConnect:
    case kTransferError: {
      AutoUString<UTF8> text = MakeWinsockError(result);
      return TransportStatus(Code::GeneralTransportFailure, text.Ref());
    }
    default: {
      AutoUString<UTF8> text = MakeWinsockError(result);
      return TransportStatus(Code::UnknownError, text.Ref());
    }
  }
}

URL TransformURLForTunnel(const URL& url, std::uint32_t sourcePort, std::uint32_t destinationPort) {
  try {
    URLInfo info(url);
    if (!info.HasScheme() || !EqualIgnoringCase(info.Scheme(), U8("http")))
      return url;
    if (!info.HasAuthority() || !info.HasPort() || info.Port() != sourcePort)
      return url;
    return URLBuilder(info).Scheme("https").Port(destinationPort).Finish();
  } catch (const DebuggableException&) {
    return url;  // a port that is no number is no tunnel port
  }
}

void Download::SetPortRedirectionTunnel(std::uint32_t sourcePort, std::uint32_t destinationPort) {
  const bool on = sourcePort != 0 && destinationPort != 0;
  m_portRedirectionTunnelSource = on ? sourcePort : 0;
  m_portRedirectionTunnelDestination = on ? destinationPort : 0;
  m_useRedirectionTunnel = on;
}

bool Download::TunnelOn() {
  return m_useRedirectionTunnel;
}
std::uint32_t Download::TunnelSource() {
  return m_portRedirectionTunnelSource;
}
std::uint32_t Download::TunnelDestination() {
  return m_portRedirectionTunnelDestination;
}

void Download::TransformURL(const URLPath& path, URL& url) {
  url = URL(path.Text());  // the path's text is the URL's
  if (m_useRedirectionTunnel)
    url = TransformURLForTunnel(url, m_portRedirectionTunnelSource,
                                m_portRedirectionTunnelDestination);
}

bool Download::AllowUntrustedSites() {
  return BooleanSetting(cDownloadAllowUntrustedSites);
}

FileLocation Download::GetDefaultCaCertPath() {
  const FileLocation& root = StoragePath::GetStorageLocation();
  FileLocation test = root.Child(U8("__ORVData/ORV Support Test/ca-bundle.crt"));
  AutoUString<Local8Bit> path = test.LibPath();
  struct stat state;
  if (::lstat(reinterpret_cast<const char*>(path.begin()), &state) == 0)
    return test;
  return root.Child(U8("__ORVData/ORV Support/ca-bundle.crt"));
}

FileLocation Download::GetCaCertPath(const FileLocation& bundleLocation) {
  FileLocation defaultBundle = GetDefaultCaCertPath();
  if (!Is(bundleLocation, S_IFREG))
    return defaultBundle;
  BundleWriter bundle(bundleLocation);
  Guarded([&] {
    AppendCertificateFolder(bundle,
                            StoragePath::GetStorageLocation().Child(U8("TrustedDownloadCerts")));
  });
  Guarded([&] { AppendCertificateFolder(bundle, LocationSetting(cDownloadCustomCaCertDir)); });
  Guarded([&] {
    FileLocation file = LocationSetting(cDownloadCaCertPath);
    if (!Is(file, S_IFREG))
      return;
    bundle.AppendFile(file);
    bundle.AppendLineFeed();
    bundle.appended = true;
  });
  bool ignore = false;
  Guarded([&] { ignore = BooleanSetting(cDownloadIgnoreDefaultCaCerts); });
  if (bundle.appended && !ignore)
    Guarded([&] { bundle.AppendFile(defaultBundle); });
  bundle.Close();
  return bundle.appended || ignore ? bundleLocation : defaultBundle;
}

namespace {

URL Transformed(const URLPath& path) {
  URL url;
  Download::TransformURL(path, url);
  return url;
}

constexpr std::int64_t kSocketTimeoutSeconds = 60;

}  // namespace

Download::Download(const URLPath& path) : url_(Transformed(path)), sock_(url_) {}

Download::Download(const URLPath& path, const FileLocation& uploadFile)
    : url_(Transformed(path)), sock_(url_, uploadFile) {}

TransportStatus Download::DoDownload(const FileLocation& destination, std::uint64_t& /*bytes*/,
                                     bool /*directory*/, HeaderHandler& headers,
                                     AuthenticationHandler& authentication,
                                     const HttpProgressCallback& progress, GetStopFunctor& stop) {
  DownloadTrust trust;
  const DownloadTrust* trustOfAction = nullptr;
  if (headers.downloadAction) {
    // The transfer's own bundle; the request keeps it until its worker ends. Only an
    // action's download reads one, so no other makes the file.
    auto bundle = std::make_shared<TemporaryFileLocation>();
    const bool allow = AllowUntrustedSites();
    if (!allow)
      trust.caCertPath = GetCaCertPath(bundle->Location());
    trust.allowUntrustedSites = allow;
    trust.hold = bundle;
    trustOfAction = &trust;
  }
  TransportStatus status =
      sock_.DoDownload(destination, headers, authentication, progress, stop, trustOfAction);
  status.SetTransformedUrl(URLPath(url_.Text()));
  return status;
}

TransportStatus Download::DoDownload(const FileLocation& destination, std::uint64_t& bytes,
                                     bool directory, HeaderHandler& headers,
                                     AuthenticationHandler& authentication,
                                     const HttpProgressCallback& progress, bool (*stop)()) {
  GetStopAdapter adapter(stop);
  return DoDownload(destination, bytes, directory, headers, authentication, progress, adapter);
}

TransportStatus DownloadSock::DoDownload(const FileLocation& destination, HeaderHandler& headers,
                                         AuthenticationHandler& authentication,
                                         const HttpProgressCallback& progress, GetStopFunctor& stop,
                                         const DownloadTrust* trust) {
  int status = 0;
  int result;
  const TimeInterval timeout(kSocketTimeoutSeconds * 1000000);
  try {
    if (uploadFile_.IsEmpty())
      result = HttpResultCode(GetHttpWithProgress(url_, authentication, destination, headers,
                                                  &status, timeout, progress, stop, trust));
    else
      result = HttpResultCode(PostHttpWithProgress(url_, authentication, uploadFile_, destination,
                                                   headers, &status, timeout, progress, stop));
  } catch (...) {
    result = kTransferThreadException;
  }
  if (result == kTransferAnswerTooLong) {
    headers.answerTooLong = true;
    return TransportStatus(TransportStatusCode::GeneralTransportFailure,
                           View(AnswerTooLongText(headers.maxBodyBytes)));
  }
  return MakeTransferStatus(result, static_cast<unsigned>(status), url_);
}

TransportStatus Transport::GetURL(const URL& url, const FileLocation& file, std::uint64_t& bytes,
                                  HeaderHandler& headers, AuthenticationHandler& authentication,
                                  const HttpProgressCallback& progress, GetStopFunctor& stop) {
  Download download{URLPath(url.Text())};
  return download.DoDownload(file, bytes, false, headers, authentication, progress, stop);
}

TransportStatus Transport::GetURL(const URL& url, const FileLocation& file, std::uint64_t& bytes,
                                  HeaderHandler& headers, AuthenticationHandler& authentication,
                                  const HttpProgressCallback& progress, bool (*stop)()) {
  GetStopAdapter adapter(stop);
  return GetURL(url, file, bytes, headers, authentication, progress, adapter);
}

TransportStatus Transport::GetURLDirectory(const URL& url, const FileLocation& folder,
                                           HeaderHandler& headers, bool (*stop)(),
                                           AuthenticationHandler& authentication) {
  std::uint64_t bytes = 0;
  GetStopAdapter adapter(stop);
  Download download{URLPath(url.Text())};
  return download.DoDownload(folder, bytes, true, headers, authentication, HttpProgressCallback(),
                             adapter);
}

}  // namespace orv::http
