#pragma once

// UploadManager: the agent's background service that sends finished files to the parent
// relay in resumable chunks.
//
// Buffer folder: "Upload" in the agent's global folder, one sub-folder per digest algorithm
// allowed for signatures (AllowableHashAlgorithms); each regular file in one is a file to
// upload, its name the identity the relay stores it under. Names beginning with "_" are
// held back (the archive manager writes there and renames when complete): never uploaded,
// deleted once older than the cleanup interval. Symbolic links are passed over.
//
// One step (DoWork, on the worker thread) either builds the list (oldest first across all
// algorithm folders) or sends one chunk of the current file:
//   POST <base>?<algorithm>=<name>&range=<first>,<last>,<size>
// with the chunk as the body. The relay answers "x-orv-upload-result: Success=P,R,C": it
// holds P bytes (the next chunk starts there), allows R bytes per second and chunks of at
// most C bytes (0: no limit; a limit below 1024 counts as 1024). A file's first chunk is
// 200 bytes, so a relay that already holds the file answers with its length and the upload
// resumes there. A file the relay holds completely is deleted. A failed chunk (transport
// error, a status other than 200, no or a malformed result header) makes the file start
// over at byte 0 after 1, 2, 4, 8, 16, 30 s; a failure with 30 s already in force moves on
// to the next file. Throttling is the returned delay: bytes sent so far over the rate, less
// the time taken; nothing sleeps inside a step.
//
// Where uploads go. The base is the parent relay's URL followed by the upload path, unless
// the upload-path setting is itself a URL ("http..."), which is the one way to name
// another host. A path is always joined as a path (a "/" is put in front when missing), so
// that no setting text can turn into another host's name ("relay:52311@elsewhere"); a URL
// that would not go to the relay's host without such a setting is refused as a failed
// chunk. The client certificate and key go only with posts to the relay's own host and
// port: a post to any other host is made without them.
//
// Each post has a time-out (60 s; SetPostTimeout changes it): a peer that stops answering
// fails that chunk like any failure and arms the retry; the worker goes on.
//
// Settings: the four setters take effect only while the worker is paused. Progress text
// (GetUploadProgress) and the setters' values are read under locks or while paused.
//
// Threads: the main thread constructs, configures (paused) and destroys; DoWork runs on
// the worker thread (tests may call it directly while the worker stays paused).
// AbortFlagChecker may be called from any thread.
//
// Example:
//   UploadManager uploads(U8("upload"), log, true, TemporaryClientDataFileLocation(U8("upl")));
//   uploads.SetParentRelay(U8("http://relay.example:52311"));
//   uploads.SetChunkSize(131072);
//   uploads.Resume(5);

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/text/ustring.h"
#include "foundation/base/threads/background_worker.h"
#include "foundation/base/threads/mutex.h"
#include "foundation/base/time/clock.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_item.h"
#include "foundation/files/file_location.h"
#include "net/http/authentication_handler.h"

namespace orv::reports {

// Where the upload manager's lines go: LogMessage for the client log, LogDebugMessage for
// the diagnostic log. Called on the worker thread.
class UploadManagerLog {
 public:
  virtual ~UploadManagerLog() = default;
  virtual void LogMessage(const base::UStringRef<base::UTF8>& text) = 0;
  virtual void LogDebugMessage(const base::UStringRef<base::UTF8>& text) = 0;
};

inline constexpr char cDefaultUploadManagerParentURL[] = "/cgi-bin/vkenterprise/postfile.exe";

class UploadManager : public base::BackgroundWorker {
 public:
  static constexpr std::uint32_t kDefaultChunkSize = 131072;
  static constexpr std::uint32_t kDefaultCleanupHours = 72;
  static constexpr std::uint32_t kFirstChunkSize = 200;
  static constexpr std::uint32_t kMinimumChunkSize = 1024;
  static constexpr std::uint32_t kMaximumRetryDelay = 30000;

  // Installs itself as the current manager and launches the worker (paused when asked).
  UploadManager(const base::UStringRef<base::UTF8>& component, UploadManagerLog& log, bool paused,
                const files::FileLocation& chunkLocation);
  UploadManager(const UploadManager&) = delete;
  UploadManager& operator=(const UploadManager&) = delete;
  // Shuts the worker down (up to 30 s) and puts back the manager installed before.
  ~UploadManager() override;

  bool Shutdown(unsigned seconds) override;
  bool Pause(unsigned seconds) override;
  // One step; the milliseconds until the next.
  std::uint32_t DoWork() override;

  // Each takes effect only while paused.
  void SetParentURL(const base::UStringRef<base::UTF8>& url);
  void SetChunkSize(std::uint32_t bytes);
  void SetThrottleKBPS(std::uint64_t kibPerSecond);
  void SetCleanupHours(std::uint32_t hours);
  // The relay's base URL ("http://host:port"); empty: nothing is uploaded. Set by the main
  // thread in the same paused reconfiguration.
  void SetParentRelay(const base::UStringRef<base::UTF8>& relay);
  void SetAuthHandler(const http::AuthenticationSettings& settings);
  void SetClientAuthenticationCredentials(
      const credentials::ClientAuthenticationCredentials& credentials);
  void SetPostTimeout(base::TimeInterval timeout) { postTimeout_ = timeout; }

  base::AutoUString<base::UTF8> GetUploadProgress() const;
  // The name of the file whose chunks are being sent (its first chunk went out and it is
  // neither complete nor given up), or empty.
  base::AutoUString<base::UTF8> GetCurrentUpload() const;
  void SetUploadProgress(const std::string& text, bool log);
  files::FileLocation GetBufferDirectory() const { return bufferDirectory_; }
  base::TimeInterval GetCleanupInterval() const;

  static UploadManager* GetUploadManager();
  static bool IsUploadManagerInstalled();
  // Throws InterruptWorkException when the current manager was asked to stop or pause.
  static bool AbortFlagChecker();

  // The URL of the chunk [first, last] of a file of size bytes; empty when the relay is not
  // set or the URL would leave the relay's host without an explicit setting.
  base::AutoUString<base::UTF8> GetParentURL(const base::UStringRef<base::UTF8>& algorithm,
                                             const base::UStringRef<base::UTF8>& name,
                                             std::uint64_t first, std::uint64_t last,
                                             std::uint64_t size) const;
  // What a post to the URL carries: the client credentials only when the URL is on the
  // relay's own host and port.
  http::AuthenticationHandler AuthenticationFor(const base::UStringRef<base::UTF8>& url) const;

 private:
  struct FileEntry {
    files::FileLocation location;
    base::CopiedUString<base::UTF8> algorithm;
    base::Instant modified;
  };

  std::uint32_t BuildFileList();
  std::uint32_t UploadChunk();
  bool ParseResult(int transportError, int status, const std::string& header, const FileEntry& file,
                   const files::FileLocation& responseFile);
  std::uint32_t ChunkFailed(const FileEntry& file);
  bool StopRequested() const { return IsShutdownRequested() || IsPauseRequested(); }
  void CheckStop() const;
  void NextFile();

  files::FileLocation bufferDirectory_;
  base::CopiedUString<base::UTF8> parentURL_;
  std::uint32_t chunkSize_ = kDefaultChunkSize;
  std::uint64_t throttleKBPS_ = 0;
  std::uint32_t cleanupHours_ = kDefaultCleanupHours;
  base::CopiedUString<base::UTF8> parentRelay_;
  files::FileLocation chunkLocation_;
  http::AuthenticationHandler authentication_;
  std::vector<FileEntry> files_;
  std::uint32_t fileIndex_ = 0;
  std::uint64_t position_ = 0;
  std::uint64_t fileSize_ = 0;
  std::uint32_t serverChunkLimit_ = 0;
  std::uint64_t serverRate_ = 0;
  base::Stopwatch fileStopwatch_;
  std::uint64_t bytesSent_ = 0;
  UploadManagerLog& log_;
  UploadManager* previousManager_ = nullptr;
  std::uint32_t workRetryDelay_ = 0;
  std::uint32_t chunkRetryDelay_ = 0;
  mutable base::AccessLock progressLock_;
  std::string progress_ ORV_GUARDED_BY(progressLock_) = "No Progress";
  std::string currentUpload_ ORV_GUARDED_BY(progressLock_);
  base::TimeInterval postTimeout_ = base::TimeInterval::Second() * 60;
};

// The value of the relay's "x-orv-upload-result" header: "Success=" in any case, then the
// decimal numbers held, rate and chunk limit separated by commas (digits missing read as 0;
// what follows the limit is ignored). The numbers are set only for Success.
enum class UploadResult { Success, NotSuccess, NoFirstComma, NoSecondComma };
UploadResult ParseUploadResult(const std::string& value, std::uint64_t& held, std::uint64_t& rate,
                               std::uint64_t& limit);

// The four upload settings of the "Client" section given to a paused manager:
// "_ORVClient_UploadManager_ParentURL" (the default path), "_ChunkSize" (131072),
// "_ThrottleKBPS" (0) and "_CleanupHours" (72). The main thread calls it in the paused
// reconfiguration, with SetParentRelay.
void ApplyUploadManagerSettings(UploadManager& manager);

}  // namespace orv::reports
