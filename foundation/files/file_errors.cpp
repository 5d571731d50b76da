/*
 * Holds the data of a file error, renders its message on demand and translates system error
 * numbers into error classes. Constructors store the number and the display paths in a Body;
 * what() and uwhat() call MakeErrorMessage, which rewrites the two message caches there and hands
 * out pointers into them. ThrowFileErrorOf picks the class to throw by error number and by the
 * kind of caller. The static registrations at the end let the exception copier reproduce these
 * classes.
 */
#include "foundation/files/file_errors.h"

#include <cerrno>
#include <string>
#include <typeinfo>

#include "foundation/base/errors/caught_exception.h"
#include "foundation/base/format/format.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/text/local8bit.h"
#include "foundation/files/file_location.h"

namespace orv::files {

using namespace orv::base;

// The first three fields are the error itself. The two messages are caches derived from them, one
// in UTF-8 for uwhat() and one in local bytes for what().
struct FileIOError::Body {
  int error = 0;
  CopiedUString<UTF8> firstPath;
  CopiedUString<UTF8> secondPath;
  CopiedUString<UTF8> message;
  std::string localMessage;
};

FileIOError::FileIOError(int error) : body_(new Body) {
  body_->error = error;
}

FileIOError::FileIOError(const UnixPlatform::FileLocation& location, int error) : body_(new Body) {
  body_->error = error;
  // Only the text is kept, so the error does not depend on the location after construction.
  body_->firstPath = location.GetDisplayPath();
}

FileIOError::FileIOError(const UnixPlatform::FileLocation& first,
                         const UnixPlatform::FileLocation& second, int error)
    : body_(new Body) {
  body_->error = error;
  body_->firstPath = first.GetDisplayPath();
  body_->secondPath = second.GetDisplayPath();
}

// Declaring this copy constructor suppresses the implicit move, so an error given as an rvalue is
// copied too and body_ is never left null. The accessors rely on that and dereference it
// unchecked.
FileIOError::FileIOError(const FileIOError& other) : DebuggableException(other), body_(new Body) {
  body_->error = other.body_->error;
  body_->firstPath = other.body_->firstPath;
  body_->secondPath = other.body_->secondPath;
}

FileIOError& FileIOError::operator=(const FileIOError& other) {
  // Self-assignment keeps the caches, so pointers from an earlier what() or uwhat() stay valid.
  if (this != &other) {
    DebuggableException::operator=(other);
    body_->error = other.body_->error;
    body_->firstPath = other.body_->firstPath;
    body_->secondPath = other.body_->secondPath;
    body_->message = CopiedUString<UTF8>();
    body_->localMessage.clear();
  }
  return *this;
}

// Defined here, where Body is complete: unique_ptr cannot delete the type that the header only
// declares.
FileIOError::~FileIOError() = default;

int FileIOError::GetCode() const {
  return body_->error;
}
UStringRef<UTF8> FileIOError::FirstPath() const {
  return body_->firstPath;
}
UStringRef<UTF8> FileIOError::SecondPath() const {
  return body_->secondPath;
}

// Builds the text in steps, each wrapping the previous one. For a move from "/a" to "/b" it goes
// from File error "FileMoveError" to the same with on "/a", then and "/b", and last the number
// part. typeid(*this) gives the dynamic class, so derived classes need no code of their own.
// Although const, the method changes the object, since constness does not reach through body_.
void FileIOError::MakeErrorMessage() const {
  // Class names are ASCII, so their local bytes are their UTF-8 bytes.
  const std::string& name = ClassNameOf(typeid(*this));
  UStringRef<UTF8> className = EncodingCast<UStringRef<UTF8>>(name.c_str());
  AutoUString<UTF8> m = MakeUString(FormatPlusArguments(U8("File error \"{e}\"")) + className);
  if (body_->firstPath.SizeInUnits() != 0) {
    // A separate variable, because the formatter still reads m while the new text is made.
    AutoUString<UTF8> next =
        MakeUString(FormatPlusArguments(U8("{s} on \"{p}\"")) + m.Ref() + body_->firstPath.Ref());
    m = next;
  }
  // Tested on its own: with an empty first path the second still appears, directly after the class
  // name.
  if (body_->secondPath.SizeInUnits() != 0) {
    AutoUString<UTF8> next =
        MakeUString(FormatPlusArguments(U8("{s} and \"{p}\"")) + m.Ref() + body_->secondPath.Ref());
    m = next;
  }
  if (body_->error != 0) {
    AutoUString<UTF8> text = MakeErrorString(unsigned(body_->error));
    AutoUString<UTF8> next =
        MakeUString(FormatPlusArguments(U8("{s} : \"{e}\"")) + m.Ref() + text.Ref());
    m = next;
  }
  // Conversion comes before either cache is written, so if it throws both keep their former
  // contents.
  AutoUString<Local8Bit> local = base::UnixPlatform::ToLocal8Bit(m.Ref());
  body_->localMessage.assign(reinterpret_cast<const char*>(local.begin()), local.SizeInUnits());
  body_->message = m;
}

const char* FileIOError::what() const noexcept {
  // Building allocates and converts, and both can throw, which must not leave a noexcept function.
  // The fallback is the class name alone.
  try {
    MakeErrorMessage();
    return body_->localMessage.c_str();
  } catch (...) {
    return ClassNameOf(typeid(*this)).c_str();
  }
}

UStringRef<UTF8> FileIOError::uwhat() const noexcept {
  try {
    MakeErrorMessage();
    return body_->message;
  } catch (...) {
    return EncodingCast<UStringRef<UTF8>>(ClassNameOf(typeid(*this)).c_str());
  }
}

AutoUString<UTF8> MakeErrorString(unsigned error) {
  // The "0x" is part of the fixed text; the number itself is written in decimal.
  USAsciiStringOfCapacity<10> digits = MakeAsciiDecimalNumeral(error, 1);
  UStringRef<UTF8> e = EncodingCast<UStringRef<UTF8>>(ConstData(digits));
  return MakeUString(FormatPlusArguments(U8("Error 0x{e}%: Unknown")) + e);
}

// Returns only for 0; any other number ends in a throw. A case that does not apply to the given
// table breaks out of the switch to the general FileIOError at the end. kShared and kReadingPath
// set neither flag below and so behave alike.
void ThrowFileErrorOf(FileErrorTable table, const UnixPlatform::FileLocation& location, int error) {
  // The shared table, with the rows in which the others differ:
  //   number          shared/reading   writing path   writer           reader
  //   EPERM, EACCES   Permission       Permission     Permission       Permission
  //   ENOENT          NotFound         NotFound       NotFound         FileIOError
  //   EAGAIN          Lock             Lock           Lock             FileIOError
  //   ENOMEM/ENFILE/EMFILE Resource    Resource       Resource         FileIOError
  //   ENOTDIR, ENAMETOOLONG DirectoryNotFound ...                      FileIOError
  //   EEXIST          FileIOError      Exists         Exists           FileIOError
  //   ENOSPC          FileIOError      DiskFull       DiskFull         FileIOError
  //   EINVAL          FileIOError      FileIOError    Seek             Seek
  //   short read      FileIOError      FileIOError    FileIOError      EndOfFile
  if (error == 0)
    return;
  const bool reader = table == FileErrorTable::kReader;
  const bool writes = table == FileErrorTable::kWritingPath || table == FileErrorTable::kWriter;
  switch (error) {
    case EPERM:
    case EACCES:
      throw FilePermissionError(location, error);
    case ENOENT:
      // A reader works on a file that is already open and reports this number as a plain
      // FileIOError, as it does for the other rows guarded this way.
      if (!reader)
        throw FileNotFoundError(location, error);
      break;
    case EAGAIN:
      if (!reader)
        throw FileLockError(location, error);
      break;
    case ENOMEM:
    case ENFILE:
    case EMFILE:
      if (!reader)
        throw FileResourceError(location, error);
      break;
    case ENOTDIR:
    case ENAMETOOLONG:
      if (!reader)
        throw DirectoryNotFoundError(location, error);
      break;
    case EEXIST:
      if (writes)
        throw FileExistsError(location, error);
      break;
    case ENOSPC:
      if (writes)
        throw FileDiskFullError(location, error);
      break;
    case EINVAL:
      // Uses the table itself and not the flag writes, because a writing path is excluded: EINVAL
      // is FileSeekError for kWriter but FileIOError for kWritingPath.
      if (reader || table == FileErrorTable::kWriter)
        throw FileSeekError(location, error);
      break;
    // Shares the switch with the system numbers, so its value must differ from every other label
    // or the switch will not compile.
    case kShortReadErrorNumber:
      if (reader)
        throw EndOfFileError(location, error);
      break;
    default:
      break;
  }
  // The location and the number are kept even without a specific class, so callers can still look
  // at GetCode().
  throw FileIOError(location, error);
}

// The two classes are siblings, so each needs its own cast; the pointer form yields null on a
// mismatch and does not throw. The class decides, not the number: a plain FileIOError holding
// ENOSPC answers false.
bool IsDiskFull(const FileIOError& error) {
  return dynamic_cast<const FileDiskFullError*>(&error) != nullptr ||
         dynamic_cast<const DiskFullError*>(&error) != nullptr;
}

namespace {
// Bases first: the copiers are tried from the last registered back, so each error is copied
// as its most derived registered class.
const ExceptionCopierRegistration<FileIOError> registerFileIOError;
// Objects in one source file are constructed in the order they are defined, so the order of these
// lines is the order of registration. Moving FileIOError below its derived classes would let it be
// tried before them.
const ExceptionCopierRegistration<FileNotFoundError> registerFileNotFoundError;
const ExceptionCopierRegistration<DirectoryNotFoundError> registerDirectoryNotFoundError;
const ExceptionCopierRegistration<FilePermissionError> registerFilePermissionError;
const ExceptionCopierRegistration<FileLockError> registerFileLockError;
const ExceptionCopierRegistration<FileMoveError> registerFileMoveError;
const ExceptionCopierRegistration<FileSeekError> registerFileSeekError;
const ExceptionCopierRegistration<EndOfFileError> registerEndOfFileError;
const ExceptionCopierRegistration<FileFoundError> registerFileFoundError;
const ExceptionCopierRegistration<DirectoryFoundError> registerDirectoryFoundError;
const ExceptionCopierRegistration<DiskFullError> registerDiskFullError;
const ExceptionCopierRegistration<FileBusyError> registerFileBusyError;
const ExceptionCopierRegistration<FileCopyError> registerFileCopyError;
// Derives from DebuggableException directly, not from FileIOError, so its place among the others
// does not matter.
const ExceptionCopierRegistration<BadFileNameError> registerBadFileNameError;
}  // namespace

}  // namespace orv::files
