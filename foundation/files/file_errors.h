#pragma once

// The file errors: every failure of the file layer is an exception of the family rooted in
// FileIOError.
//
// An error carries the system error number of the failing call (0 when there is none) and
// the display texts of up to two locations (FileLocation::GetDisplayPath, never the
// location itself). The rest of the system tells failures apart by class (a missing file
// from a refused one), never by text, and logs the text.
//
//   FileIOError                    the root, and the class of any error number without a
//                                  more specific class
//   FileNotFoundError ... RootHasNoParent
//                                  the kin, below; none adds data
//   ThrowFileError(location, e)    raises the class the error number calls for (returns
//                                  when e is 0)
//   MakeErrorString(e)             the text of a bare system error number
//   FileReadingLoopEndOfFileError  outside the family: a reading loop ran out of file
//
// Message. what() and uwhat() build the message anew on every call, from the class name of
// the most derived class, the paths and the error number:
//   File error "FileNotFoundError" on "/etc/x" : "Error 0x2%: Unknown"
//   File error "FileMoveError" on "/a" and "/b" : "Error 0x11%: Unknown"
//   File error "InvalidStats"
// A path part is left out when its text is empty, the number part when the number is 0. If
// building the message fails (text conversion, memory), both answer the bare class name and
// never throw.
//
// Contracts:
// - Copies are deep: a copy has its own body with the error number and both paths (the
//   message caches are not copied; they are rebuilt on request). Assignment replaces the
//   number and both paths.
// - what() returns local 8-bit text and uwhat() UTF-8; each pointer stays valid until the
//   next what()/uwhat() on the same object, an assignment to it, or its destruction.
// - what() and uwhat() write caches in the object: one thread at a time. Errors reach other
//   threads as copies (foundation/base/errors/caught_exception.h); FileIOError, FileNotFoundError,
//   DirectoryNotFoundError, FilePermissionError, FileLockError, FileMoveError, FileSeekError,
//   EndOfFileError, FileFoundError, DirectoryFoundError, DiskFullError, FileBusyError and
//   FileCopyError are registered with the exception copier and keep class, number and paths.
//
// Example:
//   try { FileReadingPath path(FileLocation(U8("/etc/missing")), false); }
//   catch (const FileNotFoundError& e) { Log(e.uwhat()); e.GetCode(); /* ENOENT */ }

#include <cerrno>
#include <memory>
#include <string>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"

namespace orv::files {

namespace UnixPlatform {
class FileLocation;
}

// The error number that a reader gives itself when a read into a fixed range comes back
// short; its table turns it into EndOfFileError. A symbolic constant that read(2) never sets
// on files, so it cannot be confused with a real failure.
inline constexpr int kShortReadErrorNumber = EMSGSIZE;

class FileIOError : public base::DebuggableException {
 public:
  explicit FileIOError(int error);
  FileIOError(const UnixPlatform::FileLocation& location, int error);
  FileIOError(const UnixPlatform::FileLocation& first, const UnixPlatform::FileLocation& second,
              int error);
  FileIOError(const FileIOError& other);
  FileIOError& operator=(const FileIOError& other);
  ~FileIOError() override;

  const char* what() const noexcept override;
  base::UStringRef<base::UTF8> uwhat() const noexcept override;

  int GetCode() const;
  // The display texts of the locations; empty when the error has none.
  base::UStringRef<base::UTF8> FirstPath() const;
  base::UStringRef<base::UTF8> SecondPath() const;

  // Fills both message caches; throws what the text conversion throws.
  void MakeErrorMessage() const;

 private:
  struct Body;
  std::unique_ptr<Body> body_;
};

// Errors with a location and an error number.
#define ORV_FILE_ERROR_CLASS(Name)                                                                \
  class Name : public FileIOError {                                                               \
   public:                                                                                        \
    Name(const UnixPlatform::FileLocation& location, int error) : FileIOError(location, error) {} \
  }

class FileNotFoundError : public FileIOError {
 public:
  FileNotFoundError() : FileIOError(0) {}
  FileNotFoundError(const UnixPlatform::FileLocation& location, int error)
      : FileIOError(location, error) {}
};

ORV_FILE_ERROR_CLASS(DirectoryNotFoundError);  // ENOTDIR, ENAMETOOLONG; a needed folder missing
ORV_FILE_ERROR_CLASS(FilePermissionError);     // EPERM, EACCES
ORV_FILE_ERROR_CLASS(FileLockError);           // EAGAIN
ORV_FILE_ERROR_CLASS(FileResourceError);       // ENOMEM, ENFILE, EMFILE
ORV_FILE_ERROR_CLASS(FileExistsError);         // EEXIST in a writing path or writer
ORV_FILE_ERROR_CLASS(FileDiskFullError);       // ENOSPC in a writing path or writer
ORV_FILE_ERROR_CLASS(FileSeekError);           // EINVAL in a writer or reader
ORV_FILE_ERROR_CLASS(EndOfFileError);          // a read into a fixed range came back short
ORV_FILE_ERROR_CLASS(FileNotOpenError);        // the length of a closed path
ORV_FILE_ERROR_CLASS(FileItemError);           // type or time of a file item without status
ORV_FILE_ERROR_CLASS(FileFoundError);          // an item exists where one is to be made
ORV_FILE_ERROR_CLASS(DirectoryFoundError);     // a folder stands where a file is to be made
ORV_FILE_ERROR_CLASS(DirectoryCreateFailed);
ORV_FILE_ERROR_CLASS(FileCreateFailed);
ORV_FILE_ERROR_CLASS(InvalidFileLocation);  // no parent can be formed
ORV_FILE_ERROR_CLASS(RootHasNoParent);

// Known to the cross-thread copier only; the file layer raises none of them.
ORV_FILE_ERROR_CLASS(DiskFullError);
ORV_FILE_ERROR_CLASS(FileBusyError);
ORV_FILE_ERROR_CLASS(FileCopyError);

#undef ORV_FILE_ERROR_CLASS

// Whether ERROR is a full disk: a writer's ENOSPC (FileDiskFullError) or the copier's
// DiskFullError.
bool IsDiskFull(const FileIOError& error);

// Status asked of something that has none; error number 0, no location.
class InvalidStats : public FileIOError {
 public:
  InvalidStats() : FileIOError(0) {}
};

// An operation that needs a path was given the empty location; error number 0.
class EmptyFileLocationError : public FileIOError {
 public:
  EmptyFileLocationError() : FileIOError(0) {}
};

// A move failed; the one class with two paths (from, to).
class FileMoveError : public FileIOError {
 public:
  FileMoveError(const UnixPlatform::FileLocation& from, const UnixPlatform::FileLocation& to,
                int error)
      : FileIOError(from, to, error) {}
};

// No unique file (kind 0) or folder (kind 1) could be made. The kind stands where an error
// number would, and shows as one in the message.
class CreateUniqueFileLocationFailed : public FileIOError {
 public:
  explicit CreateUniqueFileLocationFailed(int kind) : FileIOError(kind) {}
};

// Outside the family: a reading loop met the end of the file before the bytes it was asked
// for. Its text is its class name.
class FileReadingLoopEndOfFileError : public base::DebuggableException {};

// A name lacks the prefix or the extension that was to be cut from it.
class PrefixDoesNotMatch : public base::DebuggableException {};
class ExtensionDoesNotMatch : public base::DebuggableException {};

// A file name refused outright. Its text is its class name.
class BadFileNameError : public base::DebuggableException {};

// A name that cannot serve (a date asked of a name shorter than eight bytes, a cut that
// would leave nothing). Its text is its class name.
class IllegalFileName : public base::DebuggableException {};

// "Error 0x<hex digits>%: Unknown": the number in lower-case hexadecimal, as the "0x" says.
base::AutoUString<base::UTF8> MakeErrorString(unsigned error);

// Which translation of an error number into a class: the shared one (ThrowFileError and the
// reading path) or that of a writing path, a writer or a reader, which know a few more or
// fewer numbers (see ThrowFileErrorOf in file_errors.cpp for the table).
enum class FileErrorTable { kShared, kReadingPath, kWritingPath, kWriter, kReader };

// Raises the class that the table gives for the error number, for the location; returns
// when the number is 0.
void ThrowFileErrorOf(FileErrorTable table, const UnixPlatform::FileLocation& location, int error);

// The shared translation: EPERM/EACCES FilePermissionError, ENOENT FileNotFoundError, EAGAIN
// FileLockError, ENOMEM/ENFILE/EMFILE FileResourceError, ENOTDIR/ENAMETOOLONG
// DirectoryNotFoundError, any other non-zero number FileIOError.
inline void ThrowFileError(const UnixPlatform::FileLocation& location, int error) {
  ThrowFileErrorOf(FileErrorTable::kShared, location, error);
}

}  // namespace orv::files
