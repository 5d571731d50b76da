#include "foundation/files/open_file.h"

#include <algorithm>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "foundation/files/file_errors.h"
#include "foundation/files/retry.h"

namespace orv::files {

using namespace orv::base;

namespace UnixPlatform {

int RETRY_open3(const char* path, int flags, mode_t mode) {
  int result;
  do {
    result = open(path, flags, mode);
  } while (result == -1 && errno == EINTR);
  return result;
}

int RETRY_open(const char* path, int flags) {
  return RETRY_open3(path, flags, 0);
}

int RETRY_close(int descriptor) {
  // Linux releases the descriptor even when close fails with EINTR; closing it again could
  // close a descriptor another thread has just been given, so EINTR counts as done.
  int result = close(descriptor);
  if (result == -1 && errno == EINTR)
    return 0;
  return result;
}

int RETRY_fcntl(int descriptor, int command, struct flock* lock) {
  int result;
  do {
    result = fcntl(descriptor, command, lock);
  } while (result == -1 && errno == EINTR);
  return result;
}

namespace {

const char* CPath(const AutoUString<Local8Bit>& path) {
  return reinterpret_cast<const char*>(path.begin());
}

// Files that are never opened for reading: reading /proc/kmsg takes kernel messages away
// from the system logger.
bool IsNeverRead(const UnixPlatform::FileLocation& location) {
  static const orv::files::FileLocation kNeverRead[] = {orv::files::FileLocation(U8("/proc/kmsg"))};
  for (const orv::files::FileLocation& entry : kNeverRead) {
    if (entry.Compare(location) == 0)
      return true;
  }
  return false;
}

ssize_t RetryRead(int descriptor, void* into, size_t n) {
  ssize_t result;
  do {
    result = read(descriptor, into, n);
  } while (result == -1 && errno == EINTR);
  return result;
}

// A read at an offset of a file that is no stream, leaving the descriptor's offset alone.
ssize_t RetryReadAt(int descriptor, void* into, size_t n, uint64_t at) {
  ssize_t result;
  do {
    result = pread(descriptor, into, n, off_t(at));
  } while (result == -1 && errno == EINTR);
  return result;
}

// A write at an offset, leaving the descriptor's offset alone; like a seek and a write, it
// appends to a file opened for appending and fails on a pipe.
ssize_t RetryWriteAt(int descriptor, const void* from, size_t n, uint64_t at) {
  ssize_t result;
  do {
    result = pwrite(descriptor, from, n, off_t(at));
  } while (result == -1 && errno == EINTR);
  return result;
}

ssize_t RetryWrite(int descriptor, const void* from, size_t n) {
  ssize_t result;
  do {
    result = write(descriptor, from, n);
  } while (result == -1 && errno == EINTR);
  return result;
}

constexpr uint64_t kStreamLength = ~uint64_t{0};

// The kernel's own attribute files report a placeholder size (one page) whatever they hold.
constexpr decltype(statfs::f_type) kSysfsMagic = 0x62656572;

bool OnSysfs(int descriptor) {
  struct statfs filesystem;
  return fstatfs(descriptor, &filesystem) == 0 && filesystem.f_type == kSysfsMagic;
}

// A regular file that reports no bytes but gives one (the kernel's generated files under
// /proc) has a length the system cannot tell. So has one whose first byte cannot be read
// (/proc/self/mem fails with EIO): read as a stream, its reader meets the error itself
// instead of taking it for an empty file.
bool GivesBytesPastLengthZero(int descriptor) {
  struct stat status;
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
    return false;
  unsigned char probe = 0;
  ssize_t got;
  do {
    got = pread(descriptor, &probe, 1, 0);
  } while (got == -1 && errno == EINTR);
  return got != 0;
}

// The location a path opens, stored: a path of a pool of open files opens the same location
// again and again, and keeps its copy when it is identical, so that reopening allocates
// nothing (a copy made at each open would land among whatever short-lived blocks are about
// and keep their memory from going back to the system).
void KeepLocation(orv::files::FileLocation& stored, const FileLocation& where) {
  if (!stored.Identical(where))
    stored = orv::files::FileLocation(where);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Reading path

FileReadingPath::FileReadingPath(const FileLocation& where, bool flag) {
  FileReadingPath::OpenExisting(where, flag);
}

FileReadingPath::~FileReadingPath() {
  try {
    Close();
  } catch (...) {
    // Destructors must not throw; a failed close of a file only read loses nothing.
  }
}

void FileReadingPath::ThrowError(const FileLocation& where, int error) const {
  ThrowFileErrorOf(FileErrorTable::kReadingPath, where, error);
}

void FileReadingPath::OpenExisting(const FileLocation& where, bool /*flag*/) {
  Close();
  KeepLocation(location, where);
  stream = false;
  if (IsNeverRead(location))
    throw FileIOError(location, 0);
  AutoUString<Local8Bit> path = location.LibPath();
  int fd = RETRY_open(CPath(path), O_RDONLY | O_CLOEXEC);
  if (fd == -1) {
    ThrowError(location, errno);
    return;
  }
  descriptor = fd;
  stream = OnSysfs(fd);
}

void FileReadingPath::StoreLocation(const FileLocation& where) {
  Close();
  KeepLocation(location, where);
}

void FileReadingPath::Close() {
  if (descriptor == -1)
    return;
  int fd = descriptor;
  descriptor = -1;
  if (RETRY_close(fd) != 0)
    ThrowError(location, errno);
}

uint64_t FileReadingPath::Length() const {
  if (descriptor == -1)
    throw FileNotOpenError(location, 0);
  struct stat status;
  const bool known = fstat(descriptor, &status) == 0;
  // A folder has no bytes to read. Its status tells it on every file system, where the
  // seek to its end does not: tmpfs refuses that seek as a stream's end is refused.
  if (known && S_ISDIR(status.st_mode)) {
    ThrowError(location, EISDIR);
    return 0;
  }
  if (stream)
    return kStreamLength;
  // A regular file that is not empty tells its length in one call; the seeks below find
  // streams and the files that give bytes past a length of zero.
  if (known && S_ISREG(status.st_mode) && status.st_size > 0)
    return uint64_t(status.st_size);
  off_t current = lseek(descriptor, 0, SEEK_CUR);
  if (current == -1) {
    ThrowError(location, errno);
    current = 0;
  }
  off_t end = lseek(descriptor, 0, SEEK_END);
  if (end == -1) {
    int error = errno;
    if (error == EINVAL) {
      stream = true;
      return kStreamLength;
    }
    ThrowError(location, error);
    end = 0;
  }
  if (lseek(descriptor, current, SEEK_SET) == -1)
    ThrowError(location, errno);
  if (end == 0 && GivesBytesPastLengthZero(descriptor)) {
    stream = true;
    return kStreamLength;
  }
  return uint64_t(end);
}

// ---------------------------------------------------------------------------------------
// Writing path

void FileWritingPath::ThrowError(const FileLocation& where, int error) const {
  ThrowFileErrorOf(FileErrorTable::kWritingPath, where, error);
}

void FileWritingPath::Open(const FileLocation& where, int flags) {
  Close();
  KeepLocation(location, where);
  stream = false;
  AutoUString<Local8Bit> path = location.LibPath();
  int fd = RETRY_open3(CPath(path), flags | O_CLOEXEC, 0666);
  if (fd == -1)
    ThrowError(location, errno);
  else
    descriptor = fd;
}

void FileWritingPath::OpenExisting(const FileLocation& where) {
  Open(where, O_RDWR);
}

// A name that exists, a symbolic link included, fails with EEXIST.
void FileWritingPath::OpenNew(const FileLocation& where) {
  Open(where, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
}

// A final symbolic link is refused (ELOOP) rather than followed to create or empty the file
// it names.
void FileWritingPath::OpenExistingOrNew(const FileLocation& where) {
  Open(where, O_RDWR | O_CREAT | O_NOFOLLOW);
}

void FileWritingPath::OpenNewOrAsNew(const FileLocation& where) {
  Open(where, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW);
}

void FileWritingPath::Flush() const {
  if (fsync(descriptor) != 0)
    ThrowError(location, errno);
}

void FileWritingPath::FlushOnBrokenFilesystems() const {
  Flush();
}

void FileWritingPath::SetLength(uint64_t n) const {
  if (n > Length()) {
    if (lseek(descriptor, off_t(n - 1), SEEK_SET) == -1) {
      ThrowError(location, errno);
      return;
    }
    const unsigned char zero = 0;
    for (;;) {
      ssize_t written = RetryWrite(descriptor, &zero, 1);
      if (written == 1)
        return;
      if (written < 0) {
        ThrowError(location, errno);
        return;
      }
    }
  }
  if (ftruncate(descriptor, off_t(n)) != 0)
    ThrowError(location, errno);
}

// ---------------------------------------------------------------------------------------
// Reader

FileReader::FileReader(const FileReadingPath& p, uint64_t at) {
  Start(p, at);
}

void FileReader::Start(const FileReadingPath& p, uint64_t at) {
  path = &p;
  length = p.Length();
  position = at;
  probed = false;
  ended = false;
}

void FileReader::ThrowError(int error) const {
  ThrowFileErrorOf(FileErrorTable::kReader, path->Location(), error);
}

bool FileReader::Unfinished() const {
  if (path == nullptr)
    return false;
  if (!path->IsStream())
    return position < length;
  if (ended)
    return false;
  if (lseek(path->Descriptor(), off_t(position), SEEK_SET) == -1) {
    ended = true;
    return false;
  }
  const ssize_t got = RetryRead(path->Descriptor(), &probe, 1);
  if (got == 1) {
    probed = true;
    return true;
  }
  // A read that fails is no end of the file: what the file holds after it is unknown.
  if (got < 0)
    ThrowError(errno);
  ended = true;
  return probed;
}

void FileReader::Read(Buffer& buffer) {
  if (path == nullptr)
    throw FileNotOpenError(orv::files::FileLocation(), 0);
  probed = false;
  ssize_t count = 0;
  if (!path->IsStream()) {
    // One call where a seek and a read would be two: files are read chunk by chunk.
    count =
        RetryReadAt(path->Descriptor(), buffer.Position(), size_t(buffer.RoomLength()), position);
  } else if (lseek(path->Descriptor(), off_t(position), SEEK_SET) == -1) {
    ThrowError(errno);
    return;
  } else {
    count = RetryRead(path->Descriptor(), buffer.Position(), size_t(buffer.RoomLength()));
  }
  if (count < 0) {
    ThrowError(errno);
    return;
  }
  position += uint64_t(count);
  buffer.Advance(uint64_t(count));
}

void FileReader::Read(Data range) {
  if (range.IsEmpty())
    return;
  if (path == nullptr)
    throw FileNotOpenError(orv::files::FileLocation(), 0);
  probed = false;
  const bool stream = path->IsStream();
  if (stream && lseek(path->Descriptor(), off_t(position), SEEK_SET) == -1) {
    ThrowError(errno);
    return;
  }
  // Pipes and devices may give less than asked before their end: read on until the range
  // is full or the file ends.
  uint64_t total = 0;
  while (total < range.Length()) {
    void* into = range.Start() + total;
    const size_t want = size_t(range.Length() - total);
    ssize_t count = stream ? RetryRead(path->Descriptor(), into, want)
                           : RetryReadAt(path->Descriptor(), into, want, position + total);
    if (count < 0) {
      position += total;
      ThrowError(errno);
      return;
    }
    if (count == 0)
      break;
    total += uint64_t(count);
  }
  position += total;
  if (total < range.Length())
    ThrowError(kShortReadErrorNumber);
}

// ---------------------------------------------------------------------------------------
// Writer

void FileWriter::ThrowError(int error) const {
  ThrowFileErrorOf(FileErrorTable::kWriter, path->Location(), error);
}

FileWriter& FileWriter::operator<<(ConstData bytes) {
  if (bytes.IsEmpty())
    return *this;
  if (path == nullptr)
    throw FileNotOpenError(orv::files::FileLocation(), 0);
  const unsigned char* from = bytes.Start();
  uint64_t left = bytes.Length();
  while (left != 0) {
    ssize_t written = RetryWriteAt(path->Descriptor(), from, size_t(left), position);
    if (written < 0) {
      ThrowError(errno);
      return *this;
    }
    position += uint64_t(written);
    from += written;
    left -= uint64_t(written);
  }
  return *this;
}

}  // namespace UnixPlatform

// ---------------------------------------------------------------------------------------
// Portable faces

FileWritingPath::FileWritingPath(const FileLocation& location, FileWritingMode mode) {
  switch (mode) {
    case OpenExistingFile:
      OpenExisting(location);
      break;
    case OpenNewFile:
      OpenNew(location);
      break;
    case OpenExistingFileOrNewFile:
      OpenExistingOrNew(location);
      break;
    case OpenNewFileOrAsNewFile:
      OpenNewOrAsNew(location);
      break;
  }
}

void FileWritingPath::FlushOnBrokenFilesystemsWithRetry(const FileLocation& location,
                                                        const FileRetryLog& log) const {
  RetryFileOperation(U8("FlushOnBrokenFilesystems"), &location, nullptr, log, kFileTimeRetry,
                     [this] { FlushOnBrokenFilesystems(); });
}

void FileReadingLoop::Start(const UnixPlatform::FileReadingPath& path, uint64_t begin) {
  const uint64_t end = path.Length();
  Begin(path, begin, end, path.IsStream());
}

void FileReadingLoop::Start(const UnixPlatform::FileReadingPath& path, uint64_t begin,
                            uint64_t end) {
  Begin(path, begin, end, false);
}

void FileReadingLoop::Begin(const UnixPlatform::FileReadingPath& path, uint64_t begin, uint64_t end,
                            bool toEnd) {
  reader_.Start(path, begin);
  chunk_ = ConstData();
  held_ = ConstData();
  toEnd_ = toEnd;
  remaining_ = end - begin;
  if (remaining_ != 0)
    Read();
}

void FileReadingLoop::RanOut() {
  if (!toEnd_)
    throw FileReadingLoopEndOfFileError();
  chunk_ = ConstData();
  remaining_ = 0;
}

void FileReadingLoop::Read() {
  if (held_.IsEmpty()) {
    if (!reader_.Unfinished()) {
      RanOut();
      return;
    }
    Data target = buffer_;
    if (remaining_ < target.Length())
      target = Data(buffer_.Start(), remaining_);
    Buffer out(target);
    reader_ >> out;
    held_ = ConstData(target.Start(), out.Position());
    if (held_.IsEmpty()) {
      RanOut();
      return;
    }
  }
  const uint64_t n =
      chunkSize_ == 0 ? held_.Length() : std::min<uint64_t>(chunkSize_, held_.Length());
  chunk_ = ConstData(held_.Start(), n);
  held_ = ConstData(held_.Start() + n, held_.Length() - n);
}

FileReadingLoop& FileReadingLoop::operator++() {
  remaining_ -= chunk_.Length();
  if (remaining_ != 0)
    Read();
  else
    chunk_ = ConstData();
  return *this;
}

void ReadFileRange(FileReader& reader, const Range<uint64_t>& range, DataReceiver& receiver) {
  reader.SetPosition(range.Begin());
  receiver.Start();
  unsigned char area[2048];
  while (reader.Position() < range.End() && reader.Unfinished()) {
    Buffer out(Data(area, sizeof area));
    reader >> out;
    uint64_t count = uint64_t(out.Position() - area);
    if (count == 0)
      break;
    uint64_t past = reader.Position() > range.End() ? reader.Position() - range.End() : 0;
    receiver.Receive(ConstData(area, count - past));
  }
  receiver.ReceiveEnd();
}

bool FileReader::KnownRemaining(uint64_t& remaining) const {
  const UnixPlatform::FileReadingPath* path = reader_.Path();
  if (path == nullptr || path->IsStream())
    return false;
  const uint64_t end = reader_.Length();
  const uint64_t at = reader_.Position();
  remaining = at > end ? 0 : end - at;
  return true;
}

}  // namespace orv::files
