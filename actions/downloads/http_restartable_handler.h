#pragma once

// The handlers of a download job's transfers on the direct HTTP client (net/http/
// direct_http_get.h, which calls them in the order its header gives).
//
// HttpHandler: the plain handler: a URL, a user agent sent as "User-Agent", and the status
// and length bookkeeping.
//
// HttpRestartableHandler: one file of a job at a time, resumable. The body goes straight
// into the partial file (work name + "_tmp") while each complete 10000-byte block's SHA-256
// goes into the digest file (work name + "_hash"); formats in job_folder_files.h. Before an
// attempt, NeedToReceive verifies the partial file block by block against its digests and
// resumes after the last verified block: the request asks "Range: bytes=<offset>-", and the
// answer must be a 2xx whose Content-Range starts exactly there and runs to the end of the
// file (a 200 without Content-Range starts the file over). A completed body of the expected
// size replaces the finished file by a rename; anything less stays as the resume point.
//
// Per attempt: Set -> NeedToReceive -> HttpGet(handler, ...). Between attempts the partial
// and digest files stay on disk.
//
// Request fields: "User-Agent"; "Range" (always, also "bytes=0-"); with a static throttle
// "x-orv-download-bytespersecond" and, with a group, "x-orv-download-throttlegroup"; with
// dynamic throttling "x-orv-dynamic-enabled: 1" and the maximum, minimum and percentage.
//
// Disk limits (when enforced), for each body piece before anything of it is written: the
// file may not grow beyond the allowance, and the job folder's file system must keep the
// minimum free. When either would break, other actions' pre-cached job folders are evicted
// (their "named" files, then their own files, each folder's names appended to its
// "removed"), what was freed is added to the allowance, and the free space is measured
// again after the eviction; only when the limit still breaks is the transfer ended with
// HttpRestartableDiskLimitExceeded or HttpRestartableDiskFreeExceeded.
//
// Stop (GetStop, at every wait of the client): a cancel raises HttpHandlerCANCEL at every
// later check; a pause raises HttpHandlerPAUSE once and clears itself; the agent's kill flag
// (ThreadKiller) raises HttpHandlerKilled. Cancel and Pause are called from the main thread
// and only set atomic flags; everything else runs on the job's thread, except
// StopRequested, which the transfer's watchdog reads on its own: a stalled transfer is cut
// within a watchdog period and ends as a stop between two pieces would (the same
// exceptions, the verified blocks kept).
//
// Failures: 503 HttpRestartableServerBusy, another non-2xx HttpRestartableBadHttpStatus;
// an unusable Content-Range HttpRestartableBadRangeSpecifier; a size text that is no
// numeral, or a body end without a start, HttpRestartableBadContent; a size that differs
// from the expected one HttpRestartableSizeMismatch; file errors pass through.
//
// The transfer's watchdog (net/http/direct_http_get.h) clears the process's
// fatal-communications mark it set once its exchange ends, so one slow download never stops
// the agent.
//
// Example:
//   HttpRestartableHandler handler({});
//   handler.Set(info, {.url = url, .folder = jobFolder, .workName = U8("1"), .ordinal = 1,
//                      .enforceDiskLimits = true, .diskAllowance = allowance,
//                      .minimumDiskFree = minimumFree});
//   if (handler.NeedToReceive())
//     HttpGet(handler, authentication, TimeInterval(60 * 1000000LL), true);

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "actions/commands/download_file_info.h"
#include "foundation/base/errors/neighbour_exceptions.h"
#include "foundation/base/text/ustring.h"
#include "trust/crypto/hash_receiver.h"
#include "foundation/files/file_location.h"
#include "foundation/files/url.h"
#include "net/http/http_handler_base.h"

namespace orv::downloads {

inline constexpr char cDownloadUserAgent[] = "Velkor ORVClient 10.0.14.63";

class HttpHandler : public http::HttpHandlerBase {
 public:
  HttpHandler() = default;
  ~HttpHandler() override;

  // Stores both; status and length 0, the two flags cleared.
  void Set(const orv::files::URL& url, const base::UStringRef<base::UTF8>& userAgent);

  orv::files::URL GetURL() const override;
  void ProcessRequestHeader(base::MessageReceiver& fields) override;
  // The plain handler keeps the status and the length only: the response's fields, its body,
  // its progress texts and its stops are the restartable handler's (below).
  void ProcessResponseHeader(const base::UStringRef<base::UTF8>&) override {}
  void SetHttpStatus(unsigned status) override { m_status = status; }
  void SetContentLength(unsigned long long length) override;
  void SetHeadersProcessed() override { m_headersProcessed = true; }
  void ReceiveStart() override {}            // no body kept: see above
  void Receive(base::ConstData) override {}  // no body kept
  void ReceiveEnd() override {}              // no body kept
  void ProgressSetMessage(const base::UStringRef<base::UTF8>&) override {}  // no progress shown
  void GetStop() override {}  // never stops the exchange itself

  // The value of the field name (with its colon) where it begins a line of block (at its
  // start or after CR or LF), spaces and tabs skipped, up to the line's end; an occurrence
  // inside another line is passed over. Empty when absent or when name is empty.
  static base::UStringRef<base::UTF8> FindHeaderValue(const base::UStringRef<base::UTF8>& block,
                                                      const base::UStringRef<base::UTF8>& name);

  unsigned Status() const { return m_status; }
  bool ContentLengthKnown() const { return m_contentLengthKnown; }
  std::uint64_t ContentLength() const { return m_contentLength; }

 protected:
  orv::files::URL m_url;
  base::CopiedUString<base::UTF8> m_userAgent;
  unsigned m_status = 0;
  std::uint64_t m_contentLength = 0;
  bool m_contentLengthKnown = false;
  bool m_headersProcessed = false;
};

// One attempt of a restartable transfer: where it fetches from, the folder and work file
// name of what it writes, and the limits it keeps.
struct RestartableAttempt {
  orv::files::URL url{};
  files::FileLocation folder{};
  base::UStringRef<base::UTF8> workName = base::U8("");
  std::uint32_t ordinal = 0;  // the record's ordinal; 0: no pending size is recorded
  std::uint32_t limitBytesPerSecond = 0;
  base::UStringRef<base::UTF8> throttleGroup = base::U8("");
  bool dynamicEnabled = false;
  std::uint32_t dynamicMaxBytesPerSecond = 0;
  std::uint32_t dynamicMinBytesPerSecond = 0;
  std::uint32_t dynamicPercentage = 0;
  bool enforceDiskLimits = false;
  std::uint64_t diskAllowance = 0;
  std::uint64_t minimumDiskFree = 0;
};

class HttpRestartableHandler : public HttpHandler {
 public:
  // The ids of the pre-cached actions whose job folders may be evicted for room.
  explicit HttpRestartableHandler(std::vector<std::uint64_t> precachedActionIds);
  ~HttpRestartableHandler() override;
  HttpRestartableHandler(const HttpRestartableHandler&) = delete;
  HttpRestartableHandler& operator=(const HttpRestartableHandler&) = delete;

  // One attempt's parameters; closes files left open, offset and freed bytes 0. The cancel
  // and pause flags are kept. The file info must outlive the attempt; the texts of the
  // attempt are copied.
  void Set(const commands::DownloadFileInfo& fileInfo, const RestartableAttempt& attempt);

  // False when the finished file exists (leftovers removed, its size recorded); else the
  // resume offset is prepared from the verified blocks and the answer is true.
  bool NeedToReceive();

  void SetContentLengthLogLoc(const files::FileLocation& pendingFile);
  void SetContentLengthLog(std::uint64_t length);
  // Evicts pre-cached files for needed bytes; answers the bytes still missing (0: enough).
  std::uint64_t RemovePrecachedFiles(std::uint64_t needed);

  bool EndReceived() const { return m_endReceived.load(std::memory_order_relaxed); }
  std::uint64_t BytesReceived() const { return m_offset.load(std::memory_order_relaxed); }
  std::uint64_t FreedBytes() const { return m_freedBytes; }
  std::uint64_t DiskAllowance() const { return m_diskAllowance; }

  void Cancel() { m_cancel = true; }
  void Pause() { m_pause = true; }
  // Closes the two files when open.
  void Reset();

  const files::FileLocation& WorkFile() const { return m_workFile; }
  const files::FileLocation& PartialFile() const { return m_partialFile; }
  const files::FileLocation& HashFile() const { return m_hashFile; }

  void ProcessRequestHeader(base::MessageReceiver& fields) override;
  void ProcessResponseHeader(const base::UStringRef<base::UTF8>& head) override;
  void ReceiveStart() override;
  void Receive(base::ConstData piece) override;
  void ReceiveEnd() override;
  void GetStop() override;
  // Whether the next GetStop raises (cancel, pause or kill); reads the flags only.
  bool StopRequested() const override;

  // The free space of the job folder's file system; a seam for tests of the disk limits.
  virtual std::uint64_t FreeSpace();

 private:
  void CloseFiles();
  bool ExpectedSize(std::uint64_t& size) const;
  void FeedDigest(const unsigned char* from, std::uint64_t length);

  const commands::DownloadFileInfo* m_fileInfo = nullptr;
  files::FileLocation m_workFile;
  files::FileLocation m_hashFile;
  files::FileLocation m_partialFile;
  files::FileLocation m_folder;
  std::uint32_t m_ordinal = 0;
  std::atomic<bool> m_cancel{false};
  std::atomic<bool> m_pause{false};
  // Read by the job manager's thread for progress while the transfer writes them.
  std::atomic<std::uint64_t> m_offset{0};
  std::atomic<bool> m_endReceived{false};
  bool m_lengthLogged = false;
  files::FileLocation m_lengthLogLocation;
  std::uint32_t m_limitBytesPerSecond = 0;
  base::CopiedUString<base::UTF8> m_throttleGroup;
  bool m_dynamicEnabled = false;
  std::uint32_t m_dynamicMaxBytesPerSecond = 0;
  std::uint32_t m_dynamicMinBytesPerSecond = 0;
  std::uint32_t m_dynamicPercentage = 0;
  int m_hashWriter = -1;     // open digest file
  int m_partialWriter = -1;  // open partial file
  crypto::OpenSSLHashReceiver m_blockDigest;
  std::uint64_t m_blockFill = 0;  // bytes of the current block fed to m_blockDigest
  bool m_enforceDiskLimits = false;
  std::uint64_t m_diskAllowance = 0;
  std::uint64_t m_minimumDiskFree = 0;
  std::uint64_t m_freedBytes = 0;
  std::vector<std::uint64_t> m_precachedActionIds;
};

}  // namespace orv::downloads
