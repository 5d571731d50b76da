#include "actions/downloads/job_folder_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include "actions/downloads/internal/plain_files.h"
#include "foundation/files/file_errors.h"

namespace orv::downloads {

using namespace orv::base;
using namespace orv::files;

namespace {

using download_files::Native;
using download_files::Ref;
using download_files::Str;

constexpr char kTemporaryPrefix[] = ".";
constexpr char kTemporaryMark[] = ".tmp";

bool WriteAll(int fd, const unsigned char* from, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, from, length);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    from += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void WriteJobFile(const FileLocation& file, ConstData bytes) {
  const std::string target = Native(file);
  const std::size_t slash = target.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : target.substr(0, slash);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temporary = folder + "/" + kTemporaryPrefix + name + kTemporaryMark + "XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0)
    ThrowFileError(file, errno);
  int error = 0;
  // mkstemp makes the file 0600; the job files are the agent's own, readable as before.
  if (::fchmod(fd, 0644) != 0 ||
      !WriteAll(fd, bytes.begin(), static_cast<std::size_t>(bytes.Length())) || ::fsync(fd) != 0)
    error = errno ? errno : EIO;
  if (::close(fd) != 0 && error == 0)
    error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0)
    error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    ThrowFileError(file, error);
  }
}

bool ReadJobFile(const FileLocation& file, std::string& content, std::uint64_t limit) {
  if (download_files::ReadRegularFile(file, static_cast<std::size_t>(limit), content))
    return true;
  content.clear();
  return false;
}

void AppendJobFile(const FileLocation& file, ConstData addition) {
  // The regular job and the thin-pipe job may evict into the same folder at once; without
  // this, one read-and-rename would drop the other's lines.
  static std::mutex appending;
  std::lock_guard<std::mutex> hold(appending);
  std::string content;
  ReadJobFile(file, content);
  content.append(reinterpret_cast<const char*>(addition.begin()),
                 static_cast<std::size_t>(addition.Length()));
  WriteJobFile(file, ConstData(content.data(), content.size()));
}

bool IsJobFolderTemporaryName(const UStringRef<UTF8>& name) {
  const std::string text = Str(name);
  // "." + name + ".tmp" + six characters of mkstemp.
  if (text.size() < 1 + 1 + 4 + 6 || text[0] != '.')
    return false;
  return text.compare(text.size() - 10, 4, kTemporaryMark) == 0;
}

void RemoveTemporaryFiles(const FileLocation& folder) {
  const std::string path = Native(folder);
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr)
    return;
  std::vector<std::string> doomed;
  while (struct dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (IsJobFolderTemporaryName(Ref(name)))
      doomed.push_back(path + "/" + name);
  }
  ::closedir(dir);
  for (const std::string& name : doomed)
    ::unlink(name.c_str());
}

void WriteSuccessMarker(const FileLocation& folder) {
  WriteJobFile(folder.Child(U8(cIsAvailableFileName)), ConstData("A"));
}

bool ReadSuccessMarker(const FileLocation& folder) {
  std::string content;
  return ReadJobFile(folder.Child(U8(cIsAvailableFileName)), content, 16) && content == "A";
}

namespace {

bool AppendText(const FileLocation& file, const UStringRef<UTF8>& text) {
  try {
    AppendJobFile(file, ConstData(text.begin(), text.SizeInUnits()));
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool AppendFailureFile(const FileLocation& folder, const UStringRef<UTF8>& text) {
  return AppendText(folder.Child(U8(cError)), text);
}

bool ReadFailureFile(const FileLocation& folder, std::string& text) {
  return ReadJobFile(folder.Child(U8(cError)), text);
}

bool WriteLastFailureFile(const FileLocation& folder, const UStringRef<UTF8>& text) {
  try {
    WriteJobFile(folder.Child(U8(cLastFailure)), ConstData(text.begin(), text.SizeInUnits()));
    return true;
  } catch (...) {
    return false;
  }
}

bool ReadLastFailureFile(const FileLocation& folder, std::string& text) {
  return ReadJobFile(folder.Child(U8(cLastFailure)), text);
}

bool RecordPendingSize(const FileLocation& pendingFile, std::uint32_t ordinal,
                       std::uint64_t length) {
  if (ordinal == 0)
    return false;
  try {
    std::string content;
    ReadJobFile(pendingFile, content);
    // A content that is not whole slots was not written by us; start it afresh.
    if (content.size() % 4 != 0)
      content.clear();
    const std::size_t at = (static_cast<std::size_t>(ordinal) - 1) * 4;
    if (content.size() < at + 4)
      content.resize(at + 4, '\0');
    const std::uint32_t value =
        length > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(length);
    std::memcpy(content.data() + at, &value, 4);
    WriteJobFile(pendingFile, ConstData(content.data(), content.size()));
    return true;
  } catch (...) {
    return false;
  }
}

bool ParsePendingSizes(ConstData bytes, std::vector<std::uint32_t>& sizes) {
  sizes.clear();
  if (bytes.Length() % 4 != 0)
    return false;
  for (const unsigned char* p = bytes.begin(); p < bytes.end(); p += 4) {
    std::uint32_t value;
    std::memcpy(&value, p, 4);
    sizes.push_back(value);
  }
  return true;
}

bool ReadPendingSizes(const FileLocation& pendingFile, std::vector<std::uint32_t>& sizes) {
  std::string content;
  sizes.clear();
  return ReadJobFile(pendingFile, content) &&
         ParsePendingSizes(ConstData(content.data(), content.size()), sizes);
}

bool AppendRemovedNames(const FileLocation& folder, const std::vector<std::string>& names) {
  std::string lines;
  for (const std::string& name : names)
    lines += name + "\n";
  try {
    AppendJobFile(folder.Child(U8(cRemoved)), ConstData(lines.data(), lines.size()));
    return true;
  } catch (...) {
    return false;
  }
}

std::vector<std::string> ParseRemovedNames(ConstData bytes) {
  std::vector<std::string> names;
  const char* p = reinterpret_cast<const char*>(bytes.begin());
  const char* end = reinterpret_cast<const char*>(bytes.end());
  while (p < end) {
    const char* line =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (line == nullptr)
      break;
    names.emplace_back(p, line);
    p = line + 1;
  }
  return names;
}

void MakeDigestHeader(unsigned char out[kDigestRecordSize]) {
  std::memset(out, 0, kDigestRecordSize);
  std::memcpy(out, cHashVersion, sizeof cHashVersion - 1);
}

bool DigestHeaderIsValid(ConstData firstRecord) {
  return firstRecord.Length() >= kDigestRecordSize &&
         std::memcmp(firstRecord.begin(), cHashVersion, sizeof cHashVersion - 1) == 0;
}

std::string BlockDigestHex(ConstData bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr)
    throw std::bad_alloc();
  const bool ok =
      EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1 &&
      EVP_DigestUpdate(context, bytes.begin(), static_cast<std::size_t>(bytes.Length())) == 1 &&
      EVP_DigestFinal_ex(context, digest, &length) == 1;
  EVP_MD_CTX_free(context);
  if (!ok)
    throw std::bad_alloc();
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 15]);
  }
  return hex;
}

std::uint64_t CountVerifiedBlocks(ConstData digests, ConstData partial) {
  if (!DigestHeaderIsValid(digests))
    return 0;
  const std::uint64_t records = digests.Length() / kDigestRecordSize - 1;
  const std::uint64_t blocks = partial.Length() / kDownloadBlockSize;
  std::uint64_t count = 0;
  while (count < records && count < blocks) {
    const unsigned char* record = digests.begin() + kDigestRecordSize * (count + 1);
    const unsigned char* block = partial.begin() + kDownloadBlockSize * count;
    const std::string hex = BlockDigestHex(ConstData(block, kDownloadBlockSize));
    if (std::memcmp(hex.data(), record, kDigestRecordSize) != 0)
      break;
    ++count;
  }
  return count;
}

}  // namespace orv::downloads
