#include "actions/downloads/http_restartable_handler.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "actions/downloads/internal/plain_files.h"
#include "actions/downloads/job_folder_files.h"
#include "actions/downloads/job_thread.h"
#include "runtime/control/control_manager.h"
#include "foundation/base/bytes/message_receiver.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/retry.h"

using namespace orv::commands;
using namespace orv::control;
using namespace orv::base;
using namespace orv::files;

namespace orv::downloads {

namespace {

using download_files::Native;
using download_files::Ref;
using download_files::Str;

bool IsRegular(const std::string& path, std::uint64_t* size = nullptr) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  if (size)
    *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

void Touch(const std::string& path) {
  ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
}

// Reads up to length bytes at offset; the count read (short at the end of the file).
std::size_t ReadAt(int fd, unsigned char* to, std::size_t length, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, to + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void WriteAll(int fd, const unsigned char* from, std::size_t length, const FileLocation& file) {
  while (length > 0) {
    const ssize_t n = ::write(fd, from, length);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      ThrowFileError(file, errno);
    }
    from += n;
    length -= static_cast<std::size_t>(n);
  }
}

// Opens for writing at offset (creating or truncating when offset is 0 and truncate is set).
int OpenForWriting(const FileLocation& file, std::uint64_t offset, bool truncate) {
  const std::string path = Native(file);
  const int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | (truncate ? O_CREAT | O_TRUNC : 0);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0)
    ThrowFileError(file, errno);
  if (!truncate && ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    const int error = errno;
    ::close(fd);
    ThrowFileError(file, error);
  }
  // Bytes beyond the resume point are unverified; cut them so the file holds the prefix only.
  if (!truncate && ::ftruncate(fd, static_cast<off_t>(offset)) != 0) {
    const int error = errno;
    ::close(fd);
    ThrowFileError(file, error);
  }
  return fd;
}

// Reads a decimal numeral of digits only (an empty run reads as 0); false on overflow.
bool ReadDigits(const unsigned char*& p, const unsigned char* end, std::uint64_t& value) {
  value = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    const unsigned digit = static_cast<unsigned>(*p - '0');
    if (value > (UINT64_MAX - digit) / 10)
      return false;
    value = value * 10 + digit;
    ++p;
  }
  return true;
}

}  // namespace

// ---- HttpHandler

HttpHandler::~HttpHandler() = default;

void HttpHandler::Set(const orv::files::URL& url, const UStringRef<UTF8>& userAgent) {
  m_url = url;
  m_userAgent = CopiedUString<UTF8>(userAgent);
  m_status = 0;
  m_contentLength = 0;
  m_contentLengthKnown = false;
  m_headersProcessed = false;
}

orv::files::URL HttpHandler::GetURL() const {
  return m_url;
}

void HttpHandler::ProcessRequestHeader(MessageReceiver& fields) {
  if (m_userAgent.SizeInUnits() != 0)
    PutEntireField(fields, "User-Agent", ConstData(m_userAgent.begin(), m_userAgent.SizeInUnits()));
}

void HttpHandler::SetContentLength(unsigned long long length) {
  m_contentLength = length;
  m_contentLengthKnown = true;
}

UStringRef<UTF8> HttpHandler::FindHeaderValue(const UStringRef<UTF8>& block,
                                              const UStringRef<UTF8>& name) {
  const std::size_t n = name.SizeInUnits();
  const uint8_t* begin = block.begin();
  const uint8_t* end = begin + block.SizeInUnits();
  if (n == 0)
    return UStringRef<UTF8>();
  for (const uint8_t* p = begin; p + n <= end; ++p) {
    if (std::memcmp(p, name.begin(), n) != 0)
      continue;
    if (p != begin && p[-1] != '\r' && p[-1] != '\n')
      continue;
    const uint8_t* value = p + n;
    while (value < end && (*value == ' ' || *value == '\t'))
      ++value;
    const uint8_t* stop = value;
    while (stop < end && *stop != '\r' && *stop != '\n')
      ++stop;
    return UStringRef<UTF8>(value, stop);
  }
  return UStringRef<UTF8>();
}

// ---- HttpRestartableHandler

HttpRestartableHandler::HttpRestartableHandler(std::vector<std::uint64_t> precachedActionIds)
    : m_precachedActionIds(std::move(precachedActionIds)) {}

HttpRestartableHandler::~HttpRestartableHandler() {
  CloseFiles();
}

void HttpRestartableHandler::CloseFiles() {
  if (m_hashWriter >= 0)
    ::close(m_hashWriter);
  if (m_partialWriter >= 0)
    ::close(m_partialWriter);
  m_hashWriter = m_partialWriter = -1;
}

void HttpRestartableHandler::Reset() {
  CloseFiles();
}

void HttpRestartableHandler::Set(const DownloadFileInfo& fileInfo,
                                 const RestartableAttempt& attempt) {
  HttpHandler::Set(attempt.url, U8(cDownloadUserAgent));
  CloseFiles();
  m_fileInfo = &fileInfo;
  m_folder = attempt.folder;
  const std::string name = Str(attempt.workName);
  m_workFile = attempt.folder.Child(attempt.workName);
  m_hashFile = attempt.folder.Child(Ref(name + cHashSuffix));
  m_partialFile = attempt.folder.Child(Ref(name + cPartialSuffix));
  m_ordinal = attempt.ordinal;
  m_limitBytesPerSecond = attempt.limitBytesPerSecond;
  m_throttleGroup = CopiedUString<UTF8>(attempt.throttleGroup);
  m_dynamicEnabled = attempt.dynamicEnabled;
  m_dynamicMaxBytesPerSecond = attempt.dynamicMaxBytesPerSecond;
  m_dynamicMinBytesPerSecond = attempt.dynamicMinBytesPerSecond;
  m_dynamicPercentage = attempt.dynamicPercentage;
  m_enforceDiskLimits = attempt.enforceDiskLimits;
  m_diskAllowance = attempt.diskAllowance;
  m_minimumDiskFree = attempt.minimumDiskFree;
  m_offset = 0;
  m_freedBytes = 0;
  m_blockFill = 0;
  m_endReceived = false;
  m_lengthLogged = false;
}

void HttpRestartableHandler::SetContentLengthLogLoc(const FileLocation& pendingFile) {
  m_lengthLogLocation = pendingFile;
}

void HttpRestartableHandler::SetContentLengthLog(std::uint64_t length) {
  if (m_ordinal == 0 || m_lengthLogged || m_lengthLogLocation.IsEmpty())
    return;
  m_lengthLogged = true;
  if (!RecordPendingSize(m_lengthLogLocation, m_ordinal, length))
    JobThread::DebugOut(U8("Could not record the announced length of a download"));
}

bool HttpRestartableHandler::NeedToReceive() {
  m_offset = 0;
  const std::string work = Native(m_workFile);
  const std::string partial = Native(m_partialFile);
  const std::string digests = Native(m_hashFile);
  std::uint64_t size = 0;
  if (IsRegular(work, &size)) {
    ForceNonexistence(m_hashFile);
    ForceNonexistence(m_partialFile);
    SetContentLengthLog(size);
    return false;
  }
  if (IsRegular(partial) && IsRegular(digests)) {
    Touch(partial);
    std::uint64_t verified = 0;
    const int hashFd = ::open(digests.c_str(), O_RDONLY | O_CLOEXEC);
    const int partialFd = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC);
    if (hashFd >= 0 && partialFd >= 0) {
      unsigned char record[kDigestRecordSize];
      if (ReadAt(hashFd, record, sizeof record, 0) == sizeof record &&
          DigestHeaderIsValid(ConstData(record, sizeof record))) {
        std::string block(kDownloadBlockSize, '\0');
        auto* bytes = reinterpret_cast<unsigned char*>(block.data());
        for (;;) {
          if (ReadAt(hashFd, record, sizeof record, kDigestRecordSize * (verified + 1)) !=
              sizeof record)
            break;
          if (ReadAt(partialFd, bytes, kDownloadBlockSize, kDownloadBlockSize * verified) !=
              kDownloadBlockSize)
            break;
          if (BlockDigestHex(ConstData(bytes, kDownloadBlockSize)) !=
              std::string(reinterpret_cast<char*>(record), sizeof record))
            break;
          ++verified;
        }
      }
    }
    if (hashFd >= 0)
      ::close(hashFd);
    if (partialFd >= 0)
      ::close(partialFd);
    if (verified > 0) {
      m_offset = verified * kDownloadBlockSize;
      return true;
    }
  }
  ForceNonexistence(m_hashFile);
  if (IsRegular(partial))
    Touch(partial);
  else
    CreateFile(m_partialFile);
  return true;
}

void HttpRestartableHandler::ProcessRequestHeader(MessageReceiver& fields) {
  HttpHandler::ProcessRequestHeader(fields);
  const std::string range = "bytes=" + std::to_string(m_offset) + "-";
  PutEntireField(fields, "Range", ConstData(range.data(), range.size()));
  if (m_limitBytesPerSecond > 0) {
    const std::string limit = std::to_string(m_limitBytesPerSecond);
    PutEntireField(fields, "x-orv-download-bytespersecond", ConstData(limit.data(), limit.size()));
    if (m_throttleGroup.SizeInUnits() != 0)
      PutEntireField(fields, "x-orv-download-throttlegroup",
                     ConstData(m_throttleGroup.begin(), m_throttleGroup.SizeInUnits()));
  }
  if (m_dynamicEnabled) {
    const std::string maximum = std::to_string(m_dynamicMaxBytesPerSecond);
    const std::string minimum = std::to_string(m_dynamicMinBytesPerSecond);
    const std::string percentage = std::to_string(m_dynamicPercentage);
    PutEntireField(fields, "x-orv-dynamic-enabled", ConstData("1"));
    PutEntireField(fields, "x-orv-dynamic-maxbytespersecond",
                   ConstData(maximum.data(), maximum.size()));
    PutEntireField(fields, "x-orv-dynamic-minbytespersecond",
                   ConstData(minimum.data(), minimum.size()));
    PutEntireField(fields, "x-orv-dynamic-percentage",
                   ConstData(percentage.data(), percentage.size()));
  }
}

bool HttpRestartableHandler::ExpectedSize(std::uint64_t& size) const {
  // False when the record gives no size; throws when the text given is no numeral.
  if (m_fileInfo == nullptr || m_fileInfo->SizeText().SizeInUnits() == 0)
    return false;
  if (!m_fileInfo->GetNumericFileSize(size))
    throw HttpRestartableBadContent();
  return true;
}

void HttpRestartableHandler::ProcessResponseHeader(const UStringRef<UTF8>& head) {
  if (m_status < 200 || m_status > 299) {
    if (m_status == 503)
      throw HttpRestartableServerBusy();
    throw HttpRestartableBadHttpStatus();
  }
  const UStringRef<UTF8> range = FindHeaderValue(head, U8("content-range:"));
  std::uint64_t expected = 0;
  if (range.SizeInUnits() == 0) {
    m_offset = 0;
    if (m_contentLengthKnown && ExpectedSize(expected) && expected != m_contentLength)
      throw HttpRestartableSizeMismatch();
    SetContentLengthLog(m_contentLengthKnown ? m_contentLength : 0);
  } else {
    const unsigned char* p = range.begin();
    const unsigned char* end = p + range.SizeInUnits();
    if (end - p < 5 || std::memcmp(p, "bytes", 5) != 0)
      throw HttpRestartableBadRangeSpecifier();
    p += 5;
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
      ++p;
    std::uint64_t first = 0, last = 0, total = 0;
    if (!ReadDigits(p, end, first) || p >= end || *p++ != '-' || !ReadDigits(p, end, last) ||
        p >= end || *p++ != '/' || !ReadDigits(p, end, total))
      throw HttpRestartableBadRangeSpecifier();
    if (last == UINT64_MAX || total != last + 1)
      throw HttpRestartableBadRangeSpecifier();
    if (ExpectedSize(expected) && expected != total)
      throw HttpRestartableSizeMismatch();
    if (first != m_offset)
      throw HttpRestartableBadRangeSpecifier();
    SetContentLengthLog(total);
  }
  SetSendBackChannelFlag(FindHeaderValue(head, U8("x-orv-sendbackchannel:")).SizeInUnits() != 0);
}

void HttpRestartableHandler::ReceiveStart() {
  CloseFiles();
  m_blockFill = 0;
  m_blockDigest(EVP_sha256()).Start();
  if (m_offset > 0) {
    m_hashWriter =
        OpenForWriting(m_hashFile, kDigestRecordSize * (1 + m_offset / kDownloadBlockSize), false);
    m_partialWriter = OpenForWriting(m_partialFile, m_offset, false);
  } else {
    m_hashWriter = OpenForWriting(m_hashFile, 0, true);
    unsigned char header[kDigestRecordSize];
    MakeDigestHeader(header);
    WriteAll(m_hashWriter, header, sizeof header, m_hashFile);
    m_partialWriter = OpenForWriting(m_partialFile, 0, true);
  }
}

std::uint64_t HttpRestartableHandler::FreeSpace() {
  return CalculateFreeSpace(m_folder);
}

void HttpRestartableHandler::FeedDigest(const unsigned char* from, std::uint64_t length) {
  while (length > 0) {
    const std::uint64_t take = std::min(length, kDownloadBlockSize - m_blockFill);
    m_blockDigest.Receive(ConstData(from, take));
    m_blockFill += take;
    from += take;
    length -= take;
    if (m_blockFill == kDownloadBlockSize) {
      m_blockDigest.ReceiveEnd();
      const std::string hex = m_blockDigest.Value().AsHexString();
      WriteAll(m_hashWriter, reinterpret_cast<const unsigned char*>(hex.data()), hex.size(),
               m_hashFile);
      m_blockDigest(EVP_sha256()).Start();
      m_blockFill = 0;
    }
  }
}

void HttpRestartableHandler::Receive(ConstData piece) {
  const std::uint64_t n = piece.Length();
  if (m_partialWriter < 0 || m_hashWriter < 0)
    throw HttpRestartableBadContent();
  if (m_enforceDiskLimits) {
    if (m_offset + n > m_diskAllowance && RemovePrecachedFiles(m_offset + n - m_diskAllowance) > 0)
      throw HttpRestartableDiskLimitExceeded();
    const auto tooLittle = [&](std::uint64_t free) {
      return free < n || free - n < m_minimumDiskFree;
    };
    std::uint64_t free = FreeSpace();
    if (tooLittle(free)) {
      RemovePrecachedFiles(n + m_minimumDiskFree - free);
      // What eviction counts as freed need not come back (a file still linked elsewhere, a
      // file system that frees late): only a new measurement says whether there is room.
      if (tooLittle(FreeSpace()))
        throw HttpRestartableDiskFreeExceeded();
    }
  }
  WriteAll(m_partialWriter, piece.begin(), static_cast<std::size_t>(n), m_partialFile);
  m_offset += n;
  FeedDigest(piece.begin(), n);
}

void HttpRestartableHandler::ReceiveEnd() {
  m_endReceived = true;
  if (m_partialWriter < 0 || m_hashWriter < 0) {
    CloseFiles();
    throw HttpRestartableBadContent();
  }
  ::close(m_partialWriter);
  m_partialWriter = -1;
  std::uint64_t expected = 0;
  if (ExpectedSize(expected)) {
    std::uint64_t size = 0;
    if (!IsRegular(Native(m_partialFile), &size)) {
      CloseFiles();
      throw FileNotFoundError();
    }
    if (size != expected) {
      CloseFiles();
      throw HttpRestartableSizeMismatch();
    }
  }
  ForceMoveFile(m_partialFile, m_workFile);
  CloseFiles();
  ForceNonexistence(m_hashFile);
}

bool HttpRestartableHandler::StopRequested() const {
  return m_cancel.load() || m_pause.load() || ThreadKiller::IsKilled();
}

void HttpRestartableHandler::GetStop() {
  if (m_cancel.load())
    throw HttpHandlerCANCEL();
  if (m_pause.exchange(false))
    throw HttpHandlerPAUSE();
  if (ThreadKiller::IsKilled())
    throw HttpHandlerKilled();
}

std::uint64_t HttpRestartableHandler::RemovePrecachedFiles(std::uint64_t needed) {
  if (m_precachedActionIds.empty())
    return needed;
  const FileLocation parent = m_folder.Parent();
  const std::string own = Native(m_folder);
  for (std::uint64_t id : m_precachedActionIds) {
    if (needed == 0)
      break;
    const FileLocation candidate = parent.Child(Ref(std::to_string(id)));
    const std::string path = Native(candidate);
    struct stat st;
    if (path == own || ::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      continue;
    std::vector<std::string> removed;
    const auto walk = [&](const FileLocation& folder, bool skipRemoved) {
      const std::string where = Native(folder);
      DIR* dir = ::opendir(where.c_str());
      if (dir == nullptr)
        return;
      std::vector<std::string> names;
      while (struct dirent* entry = ::readdir(dir))
        names.emplace_back(entry->d_name);
      ::closedir(dir);
      for (const std::string& name : names) {
        if (needed == 0)
          break;
        if (name == "." || name == ".." || (skipRemoved && name == cRemoved))
          continue;
        std::uint64_t size = 0;
        if (!IsRegular(where + "/" + name, &size))
          continue;
        try {
          ForceNonexistenceWithRetry(folder.Child(Ref(name)));
        } catch (...) {
          continue;  // a file that stays frees nothing; the next one may
        }
        m_freedBytes += size;
        m_diskAllowance += size;
        removed.push_back(name);
        needed = size >= needed ? 0 : needed - size;
      }
    };
    walk(candidate.Child(U8(cNamed)), false);
    walk(candidate, true);
    if (!removed.empty() && !AppendRemovedNames(candidate, removed))
      JobThread::DebugOut(U8("Could not record the names of removed download files"));
  }
  return needed;
}

}  // namespace orv::downloads
