#pragma once

// Open files, readers and writers: all byte-level file access of the system.
//
//   FileReadingPath    a file open for reading (one descriptor)
//   FileWritingPath    a file open for reading and writing, in one of four modes:
//                        OpenExistingFile            must exist; kept
//                        OpenNewFile                 must not exist (O_CREAT | O_EXCL)
//                        OpenExistingFileOrNewFile   made when missing; kept
//                        OpenNewFileOrAsNewFile      made when missing; emptied
//                      new files get 0666 less the umask
//   FileReader         a DataReader over a path from a byte position
//   FileWriter         writes at a byte position that advances (a DataWriter)
//   FileReadingLoop    reads a whole file or a byte range chunk by chunk into the caller's
//                      buffer
//   ReadFileRange      pushes a byte range of a file into a DataReceiver
// Each portable class is a thin face over its UnixPlatform class, which holds the data and
// makes the system calls.
//
// Positions. Every read and write first seeks to its own position, so several readers and
// writers may share one open path, each with its own position, used in turn on one thread.
// A reader takes the path's length when it starts and reads no further (a file that grows
// later is read to its old length). A path whose length the system cannot tell is a
// stream: its length is reported as 2^64 - 1 and its readers probe for one more byte
// instead. Streams are the paths whose end cannot be sought (EINVAL: some devices, the
// generated files under /proc), regular files that report length 0 yet give a byte at
// position 0 (/proc/sys), and the files of sysfs (their size is a placeholder). Opening for
// reading asks the file's filesystem once; a regular file of length 0 costs one more read
// at each Length(). A folder opens but is never a stream: its Length() raises FileIOError
// with EISDIR on every file system, whatever a seek to its end gives there.
//
// Safety. Every descriptor is opened close-on-exec (O_CLOEXEC, atomically), so programs the
// agent starts inherit no open file. The modes that may create or empty a file
// (OpenExistingFileOrNewFile, OpenNewFileOrAsNewFile) refuse a symbolic link as the final
// component (O_NOFOLLOW, error ELOOP, raised as FileIOError), so that a link planted in a
// writable folder cannot make the agent create or truncate a file elsewhere; OpenNewFile
// refuses any existing name, links included. OpenExistingFile and reading follow links.
// "/proc/kmsg" is never opened for reading (reading it would take kernel messages from the
// system log): FileIOError with error number 0.
//
// Failures are the file errors (foundation/files/file_errors.h), each class's own translation of
// the error number: a reading path the shared one; a writing path adds FileExistsError (EEXIST) and
// FileDiskFullError (ENOSPC); a writer adds FileSeekError (EINVAL); a reader knows only
// FilePermissionError, FileSeekError and EndOfFileError (a short read into a fixed range)
// and raises FileIOError for everything else. Errors of an open name the location being
// opened; later errors name the path's stored location.
//
// Lifetimes and threads: paths own their descriptor (closed by Close or the destructor) and
// cannot be copied. Readers, writers and loops point to their path, which must outlive
// them. Nothing locks: one thread at a time per path and everything built on it.
//
// Example:
//   FileWritingPath out(dir.Child(U8("report.txt")), OpenNewFileOrAsNewFile);
//   FileWriter writer(out, 0);
//   writer << U8("hello ") << ConstData("world");
//   FileReadingPath in(dir.Child(U8("report.txt")), false);
//   unsigned char area[4096];
//   for (FileReadingLoop loop(Data(area, sizeof area), in, 0); !loop.Done(); ++loop)
//     Consume(loop.Chunk());                  // "hello world"

#include <sys/types.h>

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/range.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"

struct flock;

namespace orv::files {

class FileRetryLog;

namespace UnixPlatform {

// The calls repeated while they fail with EINTR; each returns its last result (errno set).
int RETRY_open3(const char* path, int flags, mode_t mode);
int RETRY_open(const char* path, int flags);
int RETRY_close(int descriptor);
int RETRY_fcntl(int descriptor, int command, struct flock* lock);

class FileReadingPath {
 public:
  // Closed: empty location, no descriptor.
  FileReadingPath() = default;
  // Opens the location for reading (the flag is accepted and ignored on this platform).
  FileReadingPath(const FileLocation& location, bool flag);
  FileReadingPath(const FileReadingPath&) = delete;
  FileReadingPath& operator=(const FileReadingPath&) = delete;
  // Closes an open descriptor; a failing close is not reported from here.
  virtual ~FileReadingPath();

  // Closes what is open, stores the location and opens it O_RDONLY. A location identical
  // to the one stored (FileLocation::Identical) keeps the stored copy: reopening allocates
  // nothing.
  virtual void OpenExisting(const FileLocation& location, bool flag);
  // Closes what is open and stores the location as an open of it does, opening nothing: a
  // path that will open the same file again and again makes its copy once, when it is made.
  void StoreLocation(const FileLocation& location);
  // Nothing when closed; otherwise closes (the descriptor is -1 afterwards even when the
  // close fails and raises).
  void Close();
  // The size in bytes; 2^64 - 1 for a stream. FileNotOpenError when closed; FileIOError
  // (EISDIR) for a folder.
  uint64_t Length() const;

  bool IsOpen() const { return descriptor != -1; }
  bool IsStream() const { return stream; }
  int Descriptor() const { return descriptor; }
  const orv::files::FileLocation& Location() const { return location; }

 protected:
  void ThrowError(const FileLocation& where, int error) const;

  orv::files::FileLocation location;
  int descriptor = -1;
  mutable bool stream = false;
};

class FileWritingPath : public FileReadingPath {
 public:
  FileWritingPath() = default;

  // Each closes what is open, stores the location (as the reading path does) and opens it
  // in its mode.
  void OpenExisting(const FileLocation& location);
  void OpenNew(const FileLocation& location);
  void OpenExistingOrNew(const FileLocation& location);
  void OpenNewOrAsNew(const FileLocation& location);
  using FileReadingPath::OpenExisting;

  // fsync; the same on file systems that fail it now and then.
  void Flush() const;
  void FlushOnBrokenFilesystems() const;
  // Makes the file exactly n bytes long; a gap reads as zeros.
  void SetLength(uint64_t n) const;

 protected:
  void ThrowError(const FileLocation& where, int error) const;

 private:
  void Open(const FileLocation& location, int flags);
};

class FileReader {
 public:
  FileReader() = default;
  FileReader(const FileReadingPath& path, uint64_t position);
  void Start(const FileReadingPath& path, uint64_t position);

  // Whether one more byte can be read at the position. A stream whose read fails raises the
  // file error of that read: a failed read is never taken for the end of the file.
  bool Unfinished() const;
  uint64_t Position() const { return position; }
  void SetPosition(uint64_t p) { position = p; }
  uint64_t Length() const { return length; }
  const FileReadingPath* Path() const { return path; }

  // As many bytes as the file gives, up to the buffer's room; 0 at the end of the file.
  void Read(base::Buffer& buffer);
  // The whole range or EndOfFileError (after the position advanced by what was read).
  void Read(base::Data range);

 private:
  void ThrowError(int error) const;

  const FileReadingPath* path = nullptr;
  uint64_t position = 0;
  uint64_t length = 0;
  mutable unsigned char probe = 0;
  mutable bool probed = false;
  mutable bool ended = false;
};

class FileWriter {
 public:
  FileWriter() = default;
  FileWriter(const FileWritingPath& path, uint64_t position) : path(&path), position(position) {}
  void Start(const FileWritingPath& p, uint64_t at) {
    path = &p;
    position = at;
  }
  uint64_t Position() const { return position; }
  void SetPosition(uint64_t p) { position = p; }

  // All the bytes at the position; the position advances. An empty range makes no call.
  FileWriter& operator<<(base::ConstData bytes);

 private:
  void ThrowError(int error) const;

  const FileWritingPath* path = nullptr;
  uint64_t position = 0;
};

}  // namespace UnixPlatform

// ---------------------------------------------------------------------------------------
// The portable faces.

enum FileWritingMode {
  OpenExistingFile,
  OpenNewFile,
  OpenExistingFileOrNewFile,
  OpenNewFileOrAsNewFile,
};

class FileReadingPath : public UnixPlatform::FileReadingPath {
 public:
  FileReadingPath() = default;
  FileReadingPath(const FileLocation& location, bool flag)
      : UnixPlatform::FileReadingPath(location, flag) {}
};

class FileWritingPath : public UnixPlatform::FileWritingPath {
 public:
  FileWritingPath() = default;
  explicit FileWritingPath(const FileLocation& location) { OpenExisting(location); }
  FileWritingPath(const FileLocation& location, FileWritingMode mode);

  // Flushes up to 8 times, pausing 16 ms and doubling before each retry; reports to the log
  // under the name "FlushOnBrokenFilesystems" (a success after a retry, or the final
  // failure, which is then raised again).
  void FlushOnBrokenFilesystemsWithRetry(const FileLocation& location,
                                         const FileRetryLog& log) const;
};

// The pull interface over a path from a position. Reset rewinds to position 0.
class FileReader : public base::DataReader {
 public:
  using base::DataReader::operator>>;

  FileReader() = default;
  FileReader(const UnixPlatform::FileReadingPath& path, uint64_t position)
      : reader_(path, position) {}
  void Start(const UnixPlatform::FileReadingPath& path, uint64_t position) {
    reader_.Start(path, position);
  }

  void Reset() override { reader_.SetPosition(0); }
  bool Finished() const override { return !reader_.Unfinished(); }
  bool Unfinished() const override { return !Finished(); }
  FileReader& operator>>(base::Buffer& out) override {
    reader_.Read(out);
    return *this;
  }
  // The whole range or EndOfFileError; an empty range does nothing.
  FileReader& operator>>(base::Data d) override {
    reader_.Read(d);
    return *this;
  }

  uint64_t Position() const { return reader_.Position(); }
  void SetPosition(uint64_t p) { reader_.SetPosition(p); }
  UnixPlatform::FileReader& Unix() { return reader_; }
  bool KnownRemaining(uint64_t& remaining) const override;

 private:
  UnixPlatform::FileReader reader_;
};

class FileWriter : public base::DataWriter {
 public:
  // Starts the writer at the path's current length.
  enum WritePositionEndOfFileTag { WritePositionEndOfFile };

  FileWriter() = default;
  FileWriter(const UnixPlatform::FileWritingPath& path, uint64_t position)
      : writer_(path, position) {}
  FileWriter(const UnixPlatform::FileWritingPath& path, WritePositionEndOfFileTag)
      : writer_(path, path.Length()) {}
  void Start(const UnixPlatform::FileWritingPath& path, uint64_t position) {
    writer_.Start(path, position);
  }

  FileWriter& operator<<(base::ConstData bytes) override {
    writer_ << bytes;
    return *this;
  }
  FileWriter& operator<<(const base::UStringRef<base::UTF8>& text) {
    writer_ << base::ConstData(text.begin(), text.SizeInUnits());
    return *this;
  }

  uint64_t Position() const { return writer_.Position(); }
  void SetPosition(uint64_t p) { writer_.SetPosition(p); }

 private:
  UnixPlatform::FileWriter writer_;
};

// Reads [begin, end) of a file into the caller's buffer, one chunk per step:
//   for (FileReadingLoop loop(buffer, path, begin, end); !loop.Done(); ++loop) use(loop.Chunk());
// The forms without an end read to the path's Length(), and a stream to where it ends (the
// loop is then Done). The first chunk is read at Start. A file that ends (or shrinks) before
// end raises FileReadingLoopEndOfFileError, at Start or at the ++ that meets the end; so
// does a stream read with an end.
//
// A loop given a chunk size smaller than its buffer reads up to the whole buffer at a time and
// hands the bytes out in chunks of at most that size: the caller sees the chunks of a buffer
// of the chunk size, in fewer reads. A file that shrinks is then met at the ++ after the bytes
// already read.
class FileReadingLoop {
 public:
  explicit FileReadingLoop(base::Data buffer) : buffer_(buffer) {}
  FileReadingLoop(base::Data buffer, uint64_t chunkSize) : buffer_(buffer), chunkSize_(chunkSize) {}
  FileReadingLoop(base::Data buffer, const UnixPlatform::FileReadingPath& path, uint64_t begin)
      : buffer_(buffer) {
    Start(path, begin);
  }
  FileReadingLoop(base::Data buffer, const UnixPlatform::FileReadingPath& path, uint64_t begin,
                  uint64_t end)
      : buffer_(buffer) {
    Start(path, begin, end);
  }
  FileReadingLoop(base::Data buffer, const UnixPlatform::FileReadingPath& path,
                  const base::Range<uint64_t>& range)
      : buffer_(buffer) {
    Start(path, range);
  }

  void Start(const UnixPlatform::FileReadingPath& path, uint64_t begin);
  void Start(const UnixPlatform::FileReadingPath& path, uint64_t begin, uint64_t end);
  void Start(const UnixPlatform::FileReadingPath& path, const base::Range<uint64_t>& range) {
    Start(path, range.Begin(), range.End());
  }

  FileReadingLoop& operator++();
  base::ConstData Chunk() const { return chunk_; }
  uint64_t Remaining() const { return remaining_; }
  bool Done() const { return remaining_ == 0; }

 private:
  void Begin(const UnixPlatform::FileReadingPath& path, uint64_t begin, uint64_t end, bool toEnd);
  void Read();
  // The file gave no more: the end of a stream read to its end, otherwise
  // FileReadingLoopEndOfFileError.
  void RanOut();

  base::Data buffer_;
  uint64_t chunkSize_ = 0;  // 0: the buffer's length
  FileReader reader_;
  base::ConstData chunk_;
  base::ConstData held_;  // read, after the chunk, not yet handed out
  uint64_t remaining_ = 0;
  bool toEnd_ = false;
};

// Start, the bytes of [range.Begin(), range.End()) that the file holds (in 2048-byte reads),
// ReceiveEnd. A file shorter than the range gives fewer bytes, without error.
void ReadFileRange(FileReader& reader, const base::Range<uint64_t>& range,
                   base::DataReceiver& receiver);

}  // namespace orv::files
