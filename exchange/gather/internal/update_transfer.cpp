/*
 * Downloads one URL into a file under a size limit, and offers small helpers that inspect and
 * build URL text. The throttling options are copied into the request's headers, and one stop
 * object serves both the content-length callback and the transfer's stop test. Once the transfer
 * is over, a passed limit takes precedence over the transfer's own status. Otherwise a hung socket
 * raises the agent's stop request, and a failure with no free space left is reported as a full
 * disk.
 */
#include "exchange/gather/internal/update_transfer.h"

#include <strings.h>
#include <sys/stat.h>

#include "runtime/control/control_manager.h"
#include "runtime/control/options_manager.h"
#include "foundation/base_services/client_file_retry_log.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/retry.h"
#include "net/http/header_handler.h"
#include "net/http/stop_test.h"
#include "net/http/url_transfer.h"

using namespace orv::control;
using namespace orv::http;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace orv::gather {

namespace {

// Stops the transfer when the answer says, or grows, past the limit, or when the agent
// is asked to stop.
class BoundedStop : public GetStopFunctor {
 public:
  BoundedStop(const FileLocation& target, std::uint64_t limit) : target_(target), limit_(limit) {}
  bool GetStop() override { return (*this)(); }
  bool operator()() override {
    // The size is taken from the file on disk at each call until the limit is passed. A failing
    // stat leaves the question open. With a limit of 100, a file of 100 bytes goes on and one of
    // 101 stops.
    if (limit_ != kNoTransferLimit && !tooLarge_) {
      struct stat st {};
      if (::stat(reinterpret_cast<const char*>(target_.LibPath().begin()), &st) == 0 &&
          static_cast<std::uint64_t>(st.st_size) > limit_)
        tooLarge_ = true;
    }
    return tooLarge_ || ControlManager::The().GetStopRequest();
  }
  void SayLength(std::uint64_t length) {
    if (length > limit_)
      tooLarge_ = true;
  }
  bool TooLarge() const { return tooLarge_; }

 private:
  FileLocation target_;
  std::uint64_t limit_;
  // Never reset, so that after the transfer the caller can still tell this stop from one the agent
  // was asked for.
  bool tooLarge_ = false;
};

}  // namespace

TransportStatus FetchToGatherFile(const URL& url, const FileLocation& target, std::uint64_t limit,
                                  std::uint64_t& bytes, const UStringRef<UTF8>& applicationName,
                                  AuthenticationHandler& authentication) {
  OptionsManager& options = OptionsManager::The();
  HeaderHandler headers(applicationName);
  headers.downloadBytesPerSecond = options.GetDownloadLimitBytesPerSecond();
  headers.throttleGroup = options.GetThrottleGroup().Ref();
  headers.dynamicBandwidthEnabled = options.GetDynamicThrottleEnabled();
  headers.dynamicMaxBytesPerSecond = options.GetDynamicThrottleMaxBytesPerSecond();
  headers.dynamicMinBytesPerSecond = options.GetDynamicThrottleMinBytesPerSecond();
  headers.dynamicPercentage = options.GetDynamicThrottlePercentage();
  BoundedStop stop(target, limit);
  headers.onContentLength = [&stop](std::uint64_t length) { stop.SayLength(length); };

  TransportStatus status =
      Transport::GetURL(url, target, bytes, headers, authentication, HttpProgressCallback(), stop);
  // Asked before the status is looked at, so an oversized answer returns here and does not raise
  // the agent's stop request below.
  if (stop.TooLarge()) {
    ForceNonexistenceWithRetry(target, ClientFileRetryLog::The());
    return TransportStatus(TransportStatusCode::ContentLengthError, target);
  }
  if (status.Code() == TransportStatusCode::SocketHung)
    ControlManager::The().SetStopRequest(StopReason::FatalCommunicationError);
  // A transfer that a full disk stopped fails under the writer's name for it: the cause is
  // named instead, with the folder.
  if (!status.GetSuccess() && !status.GetUserCanceled()) {
    // Only a free space of exactly 0 replaces the status; with a single byte free the transfer's
    // own status is returned.
    try {
      const FileLocation folder = target.Parent();
      if (CalculateFreeSpace(folder) == 0) {
        CopiedUString<UTF8> path = folder.PathRef();
        AutoUString<UTF8> text = MakeUString(U8("No space left on device: '"));
        text += path.Ref();
        text += U8("'");
        return TransportStatus(TransportStatusCode::LocalFileError, text.Ref());
      }
    } catch (...) {
      // The free space cannot be measured: the transfer's own status stands.
    }
  }
  return status;
}

bool IsSecureURL(const URL& url) {
  const UStringRef<UTF8> text = url.Text();
  // The length test comes first, so a text shorter than the six characters of the prefix is not
  // compared at all.
  return text.SizeInUnits() >= 6 &&
         ::strncasecmp(reinterpret_cast<const char*>(text.begin()), "https:", 6) == 0;
}

// Walks back from the end to the last slash. The result points into the caller's text and lives no
// longer than it: "files/a/b.txt" gives "b.txt", and a text ending in "/" gives an empty name.
UStringRef<UTF8> NameComponentOfURL(const UStringRef<UTF8>& url) {
  const unsigned char* begin = url.begin();
  const unsigned char* at = url.end();
  while (at > begin && at[-1] != '/')
    --at;
  return UStringRef<UTF8>(at, url.end());
}

// Joins the parts as they are, without adding a slash: "base/" and "x" give "base/x", "base" and
// "x" give "basex".
URL OnLocalAddress(const UStringRef<UTF8>& localAddress, const UStringRef<UTF8>& name) {
  AutoUString<UTF8> text;
  text.append(localAddress);
  text.append(name);
  return URL(text.Ref());
}

}  // namespace orv::gather
