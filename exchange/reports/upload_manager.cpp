#include "exchange/reports/upload_manager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base_services/temporary_files.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_loop.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/open_file.h"
#include "foundation/files/storage_path.h"
#include "foundation/files/url.h"
#include "net/http/header_handler.h"
#include "net/http/request_entry_points.h"
#include "net/http/stop_test.h"
#include "foundation/settings/subsection_store.h"
#include "exchange/reports/internal/archives_text.h"
#include "trust/signatures/allowable_hash_algorithms.h"

using namespace orv::http;

namespace orv::reports {

using namespace orv::credentials;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;
using namespace orv::settings;

namespace {

using archives_internal::Lower;
using archives_internal::Ref;
using archives_internal::Str;

std::atomic<UploadManager*> theManager{nullptr};

constexpr std::size_t kCopyPiece = 1024;
constexpr std::uint64_t kLargestResponseText = 512;

std::string NameOf(const FileLocation& location) {
  return Str(location.Name().NameURef());
}

// Scheme, lower-case host and port (the scheme's default when absent) of a URL.
struct Origin {
  std::string scheme;
  std::string host;
  unsigned port = 0;
  bool valid = false;
};

Origin OriginOf(const UStringRef<UTF8>& text) {
  Origin o;
  URLInfo info(text);
  if (!info.HasScheme())
    return o;
  o.scheme = Lower(Str(info.Scheme()));
  o.host = Lower(Str(info.UnbracketedHost()));
  o.port = info.HasPort() ? info.Port() : (o.scheme == "https" ? 443 : 80);
  o.valid = !o.host.empty() && (o.scheme == "http" || o.scheme == "https");
  return o;
}

bool SameHost(const Origin& a, const Origin& b) {
  return a.valid && b.valid && a.host == b.host && a.port == b.port;
}

// Reads a decimal number at p, stopping before a digit that would overflow (which then
// stands where a comma should).
void ReadNumber(const std::string& s, std::size_t& p, std::uint64_t& value) {
  value = 0;
  while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
    const std::uint64_t digit = std::uint64_t(s[p] - '0');
    if (value > (UINT64_MAX - digit) / 10)
      return;
    value = value * 10 + digit;
    ++p;
  }
}

// The stop test of a post: a stop or pause of the manager ends the post; the step throws
// afterwards, on its own thread.
class ManagerStop : public GetStopFunctor {
 public:
  explicit ManagerStop(const UploadManager& manager) : manager_(manager) {}
  bool operator()() override {
    return manager_.IsShutdownRequested() || manager_.IsPauseRequested();
  }
  bool GetStop() override { return (*this)(); }

 private:
  const UploadManager& manager_;
};

// A staged file: the given location, or a fresh temporary one; deleted at the end.
class StagedFile {
 public:
  explicit StagedFile(const FileLocation& given) {
    if (given.IsEmpty()) {
      temporary_ = TemporaryFileLocation();
      location_ = temporary_.Location();
    } else {
      location_ = given;
    }
  }
  StagedFile(const FileLocation& location, bool) : location_(location) {}
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile() {
    try {
      ForceNonexistence(location_);
    } catch (...) {
      // Nothing more to do about a file that will not go.
    }
  }
  const FileLocation& Location() const { return location_; }

 private:
  TemporaryFileLocation temporary_;
  FileLocation location_;
};

}  // namespace

UploadResult ParseUploadResult(const std::string& value, std::uint64_t& held, std::uint64_t& rate,
                               std::uint64_t& limit) {
  if (!StartsWithIgnoringCase(Ref(value), U8("Success=")))
    return UploadResult::NotSuccess;
  std::uint64_t p = 0;
  std::uint64_t r = 0;
  std::uint64_t c = 0;
  std::size_t at = 8;
  ReadNumber(value, at, p);
  if (at >= value.size() || value[at] != ',')
    return UploadResult::NoFirstComma;
  ReadNumber(value, ++at, r);
  if (at >= value.size() || value[at] != ',')
    return UploadResult::NoSecondComma;
  ReadNumber(value, ++at, c);
  held = p;
  rate = r;
  limit = c;
  return UploadResult::Success;
}

void ApplyUploadManagerSettings(UploadManager& manager) {
  SubsectionStore& settings = ORVClientSettingStore();
  manager.SetParentURL(settings
                           .GetStringWithDefault(U8("_ORVClient_UploadManager_ParentURL"),
                                                 U8(cDefaultUploadManagerParentURL))
                           .Ref());
  manager.SetChunkSize(settings.GetUInt32WithDefault(U8("_ORVClient_UploadManager_ChunkSize"),
                                                     UploadManager::kDefaultChunkSize));
  manager.SetThrottleKBPS(
      settings.GetUInt64WithDefault(U8("_ORVClient_UploadManager_ThrottleKBPS"), 0, 0));
  manager.SetCleanupHours(settings.GetUInt32WithDefault(U8("_ORVClient_UploadManager_CleanupHours"),
                                                        UploadManager::kDefaultCleanupHours));
}

UploadManager::UploadManager(const UStringRef<UTF8>& /*component*/, UploadManagerLog& log,
                             bool paused, const FileLocation& chunkLocation)
    : BackgroundWorker(paused),
      bufferDirectory_(StoragePath::GetGlobalLocation().Child(U8("Upload"))),
      parentURL_(U8(cDefaultUploadManagerParentURL)),
      chunkLocation_(chunkLocation),
      log_(log) {
  previousManager_ = theManager.exchange(this);
  Launch();
}

UploadManager::~UploadManager() {
  Shutdown(30);
  theManager.store(previousManager_);
}

bool UploadManager::Shutdown(unsigned seconds) {
  return BackgroundWorker::Shutdown(seconds);
}

bool UploadManager::Pause(unsigned seconds) {
  return BackgroundWorker::Pause(seconds);
}

void UploadManager::SetParentURL(const UStringRef<UTF8>& url) {
  if (IsPaused())
    parentURL_ = CopiedUString<UTF8>(url);
}
void UploadManager::SetChunkSize(std::uint32_t bytes) {
  if (IsPaused())
    chunkSize_ = bytes;
}
void UploadManager::SetThrottleKBPS(std::uint64_t kibPerSecond) {
  if (IsPaused())
    throttleKBPS_ = kibPerSecond;
}
void UploadManager::SetCleanupHours(std::uint32_t hours) {
  if (IsPaused())
    cleanupHours_ = hours;
}
void UploadManager::SetParentRelay(const UStringRef<UTF8>& relay) {
  if (IsPaused())
    parentRelay_ = CopiedUString<UTF8>(relay);
}

void UploadManager::SetAuthHandler(const AuthenticationSettings& settings) {
  authentication_.Set(settings);
}

void UploadManager::SetClientAuthenticationCredentials(
    const ClientAuthenticationCredentials& credentials) {
  authentication_.credentials = credentials;
}

AutoUString<UTF8> UploadManager::GetUploadProgress() const {
  AccessLocker lock(progressLock_);
  return MakeUString(Ref(progress_));
}

AutoUString<UTF8> UploadManager::GetCurrentUpload() const {
  AccessLocker lock(progressLock_);
  return MakeUString(Ref(currentUpload_));
}

void UploadManager::SetUploadProgress(const std::string& text, bool log) {
  if (log)
    log_.LogDebugMessage(Ref(text));
  AccessLocker lock(progressLock_);
  progress_ = text;
}

TimeInterval UploadManager::GetCleanupInterval() const {
  return TimeInterval::Hour() * std::int64_t{cleanupHours_};
}

UploadManager* UploadManager::GetUploadManager() {
  return theManager.load();
}
bool UploadManager::IsUploadManagerInstalled() {
  return theManager.load() != nullptr;
}
bool UploadManager::AbortFlagChecker() {
  UploadManager* manager = theManager.load();
  if (manager != nullptr && manager->StopRequested())
    throw InterruptWorkException();
  return false;
}

void UploadManager::CheckStop() const {
  if (StopRequested())
    throw InterruptWorkException();
}

void UploadManager::NextFile() {
  ++fileIndex_;
  position_ = 0;
  AccessLocker lock(progressLock_);
  currentUpload_.clear();
}

std::uint32_t UploadManager::DoWork() {
  if (parentRelay_.SizeInUnits() == 0)
    return 1000;
  const bool chunk = fileIndex_ < files_.size();
  try {
    std::uint32_t next = chunk ? UploadChunk() : BuildFileList();
    workRetryDelay_ = 0;
    return next;
  } catch (const InterruptWorkException&) {
    throw;
  } catch (const std::exception& e) {
    if (chunk) {
      log_.LogDebugMessage(Ref(std::string("Caught exception from UploadChunk: ") + e.what()));
      log_.LogMessage(Ref("Error uploading file '" + NameOf(files_[fileIndex_].location) +
                          "' at position " + std::to_string(position_)));
      NextFile();
    } else {
      log_.LogDebugMessage(Ref(std::string("Caught exception from BuildFileList: ") + e.what()));
      log_.LogMessage(U8("Error building file list for upload"));
      files_.clear();
      fileIndex_ = 0;
      position_ = 0;
    }
    {
      AccessLocker lock(progressLock_);
      currentUpload_.clear();
    }
    workRetryDelay_ = std::min(std::max(workRetryDelay_ * 2, 1000u), kMaximumRetryDelay);
    return workRetryDelay_;
  }
}

std::uint32_t UploadManager::BuildFileList() {
  fileIndex_ = 0;
  position_ = 0;
  files_.clear();
  Stopwatch watch;
  watch.Start();
  auto result = [&] {
    if (StopRequested())
      throw InterruptWorkException();
    std::int64_t ms = watch.ElapsedTime().Microseconds() / 1000 * 100;
    return std::uint32_t(std::clamp<std::int64_t>(ms, 1000, 100000));
  };
  try {
    std::vector<FileLocation> deletions;
    const Instant now = Instant::Now();
    for (const CopiedUString<UTF8>& algorithm :
         AllowableHashAlgorithms::The().GetSignatureAlgorithms()) {
      FileLoop loop(bufferDirectory_.Child(algorithm.Ref()), U8(""), false);
      for (; loop.Unfinished(); ++loop) {
        CheckStop();
        // A plain file only: a link could stand for any file of the machine.
        if (!S_ISREG(loop->Info().LinkStatus().st_mode))
          continue;
        const std::string name = NameOf(loop->Location());
        if (name.empty())
          continue;
        if (name[0] == '_') {
          if (now - loop->ModificationTime() > GetCleanupInterval())
            deletions.push_back(loop->Location());
          continue;
        }
        files_.push_back({loop->Location(), algorithm, loop->ModificationTime()});
      }
    }
    for (const FileLocation& old : deletions) {
      CheckStop();
      try {
        DeleteFile(old);
      } catch (const std::exception&) {
        // Tried again at the next build.
      }
    }
    std::stable_sort(files_.begin(), files_.end(), [](const FileEntry& a, const FileEntry& b) {
      return a.modified < b.modified;
    });
  } catch (const InterruptWorkException&) {
    throw;
  } catch (const std::exception& e) {
    log_.LogDebugMessage(Ref(std::string("Caught exception in BuildFileList: ") + e.what()));
    files_.clear();
    fileIndex_ = 0;
    position_ = 0;
    log_.LogMessage(U8("Error building file list for upload"));
  }
  return result();
}

AutoUString<UTF8> UploadManager::GetParentURL(const UStringRef<UTF8>& algorithm,
                                              const UStringRef<UTF8>& name, std::uint64_t first,
                                              std::uint64_t last, std::uint64_t size) const {
  const std::string setting = Str(parentURL_.Ref());
  const std::string relay = Str(parentRelay_.Ref());
  std::string base;
  if (StartsWithIgnoringCase(parentURL_.Ref(), U8("http"))) {
    base = setting;  // the setting names its host itself
  } else {
    std::string path = setting;
    if (path.empty() || path[0] != '/')
      path.insert(0, "/");
    base = relay;
    while (!base.empty() && base.back() == '/')
      base.pop_back();
    base += path;
    // Whatever the texts hold, a path joined to the relay stays on the relay.
    if (!SameHost(OriginOf(Ref(base)), OriginOf(parentRelay_.Ref())))
      return AutoUString<UTF8>();
  }
  const std::string url = base + "?" + Str(algorithm) + "=" + Str(name) +
                          "&range=" + std::to_string(first) + "," + std::to_string(last) + "," +
                          std::to_string(size);
  return MakeUString(Ref(url));
}

AuthenticationHandler UploadManager::AuthenticationFor(const UStringRef<UTF8>& url) const {
  AuthenticationHandler auth = authentication_;
  if (!SameHost(OriginOf(url), OriginOf(parentRelay_.Ref())))
    auth.credentials = ClientAuthenticationCredentials();
  return auth;
}

std::uint32_t UploadManager::UploadChunk() {
  if (fileIndex_ >= files_.size())
    return 1000;
  const FileEntry file = files_[fileIndex_];
  const std::uint64_t rate = throttleKBPS_ * 1024;
  std::uint64_t length = std::max(chunkSize_, kMinimumChunkSize);
  if (serverChunkLimit_ != 0 && serverChunkLimit_ < kMinimumChunkSize)
    serverChunkLimit_ = kMinimumChunkSize;
  if (position_ == 0) {
    fileStopwatch_.Reset();
    fileStopwatch_.Start();
    bytesSent_ = 0;
    length = kFirstChunkSize;
  }
  if (serverChunkLimit_ != 0 && serverChunkLimit_ < length)
    length = serverChunkLimit_;

  FileReadingPath source(file.location, false);
  fileSize_ = source.Length();
  if (position_ > fileSize_)
    position_ = 0;
  length = std::min(length, fileSize_ - position_);
  const std::uint64_t first = position_;
  const std::uint64_t last = position_ + length - 1;  // a 0-byte file: last wraps, as sent
  if (position_ == 0) {
    log_.LogMessage(Ref("Starting upload of file '" + NameOf(file.location) + "' of size " +
                        std::to_string(fileSize_)));
    AccessLocker lock(progressLock_);
    currentUpload_ = NameOf(file.location);
  }

  StagedFile body(chunkLocation_);
  StagedFile response(
      FileLocation(body.Location().Parent().Child(Ref(NameOf(body.Location()) + "_reponse"))),
      true);
  {
    FileWritingPath out(body.Location(), OpenNewFileOrAsNewFile);
    FileWriter writer(out, 0);
    FileReader reader(source, first);
    unsigned char piece[kCopyPiece];
    for (std::uint64_t left = length; left > 0;) {
      CheckStop();
      std::size_t n = std::size_t(std::min<std::uint64_t>(left, kCopyPiece));
      reader >> Data(piece, n);
      writer << ConstData(piece, n);
      left -= n;
    }
    out.Close();
  }
  bytesSent_ += length;

  AutoUString<UTF8> url = GetParentURL(file.algorithm.Ref(), file.location.Name().NameURef(), first,
                                       length == 0 ? first : last, fileSize_);
  int transport = 0;
  int status = 0;
  CopiedUString<UTF8> header;
  if (url.SizeInUnits() == 0) {
    transport = HttpResultCode(HttpResult::BadScheme);
  } else {
    AuthenticationHandler auth = AuthenticationFor(url.Ref());
    ManagerStop stop(*this);
    // The relay's answer is read and dropped after its header: a bounded read.
    ReplaceRequestHeaderHandler handler;
    handler.capturedHeaderName = CopiedUString<UTF8>(U8("x-orv-upload-result:"));
    handler.maxBodyBytes = kUnkeptAnswerLimit;
    transport = HttpResultCode(commonHttpRequestWithProgress(
        enumHttpMethod::POST, URL(url.Ref()), auth, body.Location(), response.Location(), handler,
        &status, postTimeout_, nullptr, stop));
    header = handler.capturedHeaderValue;
    if (transport == HttpResultCode(HttpResult::AnswerTooLong))
      log_.LogMessage(Ref("Error uploading: " + AnswerTooLongText(kUnkeptAnswerLimit)));
    CheckStop();
  }
  if (!ParseResult(transport, status, Str(header.Ref()), file, response.Location()))
    return ChunkFailed(file);

  std::uint64_t effective = rate;
  if (serverRate_ != 0 && serverRate_ < rate)
    effective = serverRate_;
  std::uint32_t delay = 0;
  if (effective > 0) {
    const std::int64_t due = std::int64_t(bytesSent_ * 1000 / effective);
    const std::int64_t taken = fileStopwatch_.ElapsedTime().Microseconds() / 1000;
    if (due > taken)
      delay = std::uint32_t(std::min<std::int64_t>(due - taken, UINT32_MAX));
  }
  if (position_ != kFirstChunkSize)
    chunkRetryDelay_ = 0;
  return delay;
}

std::uint32_t UploadManager::ChunkFailed(const FileEntry& file) {
  position_ = 0;
  const std::uint32_t before = chunkRetryDelay_;
  chunkRetryDelay_ = std::min(std::max(chunkRetryDelay_ * 2, 1000u), kMaximumRetryDelay);
  const std::string seconds = std::to_string(chunkRetryDelay_ / 1000);
  if (before == kMaximumRetryDelay) {
    NextFile();
    log_.LogMessage(Ref("Error uploading file '" + NameOf(file.location) +
                        "', moving to next file in " + seconds + " second(s)"));
  } else {
    log_.LogMessage(Ref("Error uploading file '" + NameOf(file.location) + "', restarting in " +
                        seconds + " second(s)"));
  }
  return chunkRetryDelay_;
}

bool UploadManager::ParseResult(int transportError, int status, const std::string& header,
                                const FileEntry& file, const FileLocation& responseFile) {
  if (transportError != 0) {
    SetUploadProgress(
        "Error: PostHttp function returned error code " + std::to_string(transportError), true);
    return false;
  }
  if (status != 200) {
    SetUploadProgress(
        "Error: PostHttp function returned HTTP status code " + std::to_string(status), true);
    return false;
  }
  std::uint64_t held = 0;
  std::uint64_t rate = 0;
  std::uint64_t limit = 0;
  const UploadResult result = ParseUploadResult(header, held, rate, limit);
  if (result == UploadResult::NoFirstComma) {
    SetUploadProgress("Error: invalid result header in server response (first comma not found)",
                      true);
    return false;
  }
  if (result == UploadResult::NoSecondComma) {
    SetUploadProgress("Error: invalid result header in server response (second comma not found)",
                      true);
    return false;
  }
  if (result == UploadResult::Success) {
    // A relay cannot hold more than the file: such an answer is as bad as none.
    if (held > fileSize_) {
      SetUploadProgress("Error: invalid or missing result header in server response", true);
      return false;
    }
    position_ = held;
    serverRate_ = rate;
    serverChunkLimit_ = std::uint32_t(std::min<std::uint64_t>(limit, UINT32_MAX));
    const std::int64_t seconds = fileStopwatch_.ElapsedTime().Microseconds() / 1000000;
    SetUploadProgress(NameOf(file.location) + ": " + std::to_string(held) + " of " +
                          std::to_string(fileSize_) + " bytes in " + std::to_string(seconds) +
                          " seconds",
                      false);
    if (held == fileSize_) {
      log_.LogMessage(
          Ref("Successfully uploaded file '" + Str(file.location.GetDisplayPath().Ref()) + "'"));
      DeleteFile(file.location);
      NextFile();
    }
    return true;
  }
  std::string text;
  try {
    if (Exists(responseFile)) {
      FileReadingPath in(responseFile, false);
      if (in.Length() < kLargestResponseText) {
        text.resize(std::size_t(in.Length()));
        FileReader reader(in, 0);
        reader >> Data(text.data(), text.size());
      }
    }
  } catch (const std::exception&) {
    text.clear();
  }
  const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && isSpace(text.back()))
    text.pop_back();
  text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), isSpace));
  SetUploadProgress(
      text.empty() ? "Error: invalid or missing result header in server response" : text, true);
  return false;
}

}  // namespace orv::reports
