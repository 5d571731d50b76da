#include "foundation/files/retry.h"

#include <atomic>
#include <cerrno>

#include "foundation/base/time/clock.h"
#include "foundation/files/file_errors.h"

namespace orv::files {

using namespace orv::base;

void FileRetryLog::LogRetrySuccess(const UStringRef<UTF8>&, const FileLocation*,
                                   const FileLocation*, uint32_t) const {}
void FileRetryLog::LogRetryFailure(const UStringRef<UTF8>&, const FileLocation*,
                                   const FileLocation*, uint32_t) const {}

namespace {

std::atomic<FileRetryPauseFunction> gPause{&MilliSecondSleep};

// Error numbers that no later attempt can change: the name is refused, missing, taken or
// forbidden. Numbers not listed (EBUSY, ETXTBSY, EAGAIN, EINTR, EIO, ENOSPC, EDQUOT, EMFILE,
// ENFILE, ENOMEM, ENOTEMPTY, ...) describe a state that other processes can end.
bool IsPermanentErrorNumber(int error) {
  switch (error) {
    case 0:  // refused by the file layer itself, with no system error to wait out
    case EPERM:
    case EACCES:
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
    case ENAMETOOLONG:
    case EEXIST:
    case ELOOP:
    case EROFS:
    case EINVAL:
    case EXDEV:
    case EBADF:
    case EFAULT:
    case ENOTSUP:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool IsRetryableFileFailure(const FileIOError& error) {
  // Classes that name a permanent state whatever their number.
  if (dynamic_cast<const EmptyFileLocationError*>(&error) ||
      dynamic_cast<const FileNotFoundError*>(&error) ||
      dynamic_cast<const DirectoryNotFoundError*>(&error) ||
      dynamic_cast<const FilePermissionError*>(&error) ||
      dynamic_cast<const FileExistsError*>(&error) || dynamic_cast<const FileFoundError*>(&error) ||
      dynamic_cast<const DirectoryFoundError*>(&error) ||
      dynamic_cast<const InvalidFileLocation*>(&error) ||
      dynamic_cast<const RootHasNoParent*>(&error) || dynamic_cast<const InvalidStats*>(&error) ||
      dynamic_cast<const FileItemError*>(&error))
    return false;
  // Classes whose number is not a system error number.
  if (dynamic_cast<const CreateUniqueFileLocationFailed*>(&error))
    return true;
  return !IsPermanentErrorNumber(error.GetCode());
}

bool IsRetryableFileFailure() {
  std::exception_ptr current = std::current_exception();
  if (!current)
    return false;
  try {
    std::rethrow_exception(current);
  } catch (const FileIOError& error) {
    return IsRetryableFileFailure(error);
  } catch (...) {
    return false;
  }
}

FileRetryPauseFunction SetFileRetryPause(FileRetryPauseFunction pause) {
  return gPause.exchange(pause != nullptr ? pause : &MilliSecondSleep);
}

void FileRetryPause(unsigned milliseconds) {
  gPause.load()(milliseconds);
}

namespace {

// The four drivers, one per shape of the repeated operation.
void RetryOneFileFunc(void (*operation)(const FileLocation&), const UStringRef<UTF8>& name,
                      const FileLocation& location, const FileRetryLog& log) {
  RetryFileOperation(name, &location, nullptr, log, kFileOperationRetry,
                     [&] { operation(location); });
}

void RetryTwoFileFunc(void (*operation)(const FileLocation&, const FileLocation&),
                      const UStringRef<UTF8>& name, const FileLocation& from,
                      const FileLocation& to, const FileRetryLog& log) {
  RetryFileOperation(name, &from, &to, log, kFileOperationRetry, [&] { operation(from, to); });
}

void RetryOneFileFuncWithFileInfo(void (*operation)(const FileLocation&, const FileCreatingInfo&),
                                  const UStringRef<UTF8>& name, const FileLocation& location,
                                  const FileCreatingInfo& info, const FileRetryLog& log) {
  RetryFileOperation(name, &location, nullptr, log, kFileOperationRetry,
                     [&] { operation(location, info); });
}

void RetryOneFileFuncWithDirInfo(void (*operation)(const FileLocation&,
                                                   const DirectoryCreatingInfo&),
                                 const UStringRef<UTF8>& name, const FileLocation& location,
                                 const DirectoryCreatingInfo& info, const FileRetryLog& log) {
  RetryFileOperation(name, &location, nullptr, log, kFileOperationRetry,
                     [&] { operation(location, info); });
}

void ForceDirectoryExistence0777(const FileLocation& location) {
  ForceDirectoryExistence(location, DirectoryCreatingInfo(0777));
}

}  // namespace

void CreateFileWithRetry(const FileLocation& location, const FileCreatingInfo& info,
                         const FileRetryLog& log) {
  RetryOneFileFuncWithFileInfo(&CreateFile, U8("CreateFile"), location, info, log);
}

void CreateDirectoryWithRetry(const FileLocation& location, const DirectoryCreatingInfo& info,
                              const FileRetryLog& log) {
  RetryOneFileFuncWithDirInfo(&CreateDirectory, U8("CreateDirectory"), location, info, log);
}

void DeleteDirectoryWithRetry(const FileLocation& location, const FileRetryLog& log) {
  RetryOneFileFunc(&DeleteDirectory, U8("DeleteDirectory"), location, log);
}

void DeleteFileWithRetry(const FileLocation& location, const FileRetryLog& log) {
  RetryOneFileFunc(&DeleteFile, U8("DeleteFile"), location, log);
}

namespace {

// Across file systems a move copies the file; a copy that fails half-way leaves a partial
// target in the way of the next attempt, as CopyFileWithoutPartialTarget describes. A target
// that was there before the attempt is never touched (the move fails with FileFoundError).
void MoveFileWithoutPartialTarget(const FileLocation& from, const FileLocation& to) {
  bool targetBefore = !to.IsEmpty() && UnixPlatform::Exists(to);
  try {
    MoveFile(from, to);
  } catch (const FileFoundError&) {
    throw;
  } catch (...) {
    try {
      // Only a regular file left beside a source that is still there is this attempt's copy.
      if (!targetBefore && UnixPlatform::Exists(from) && UnixPlatform::Exists(to) &&
          from.IsFile() && to.IsFile())
        UnixPlatform::DeleteFile(to);
    } catch (...) {
      // Best-effort removal on the failure path; the original failure is rethrown.
    }
    throw;
  }
}

}  // namespace

void MoveFileWithRetry(const FileLocation& from, const FileLocation& to, const FileRetryLog& log) {
  RetryTwoFileFunc(&MoveFileWithoutPartialTarget, U8("MoveFile"), from, to, log);
}

namespace {

// A copy that fails half-way leaves its partial target, which the next attempt would find in
// its way and report (FileExistsError) instead of the real failure. The target is this
// attempt's own: CopyFile makes it exclusively, and a target that was there before fails with
// FileExistsError, which is passed on untouched.
void CopyFileWithoutPartialTarget(const FileLocation& from, const FileLocation& to) {
  try {
    CopyFile(from, to);
  } catch (const FileExistsError&) {
    throw;
  } catch (...) {
    try {
      if (UnixPlatform::Exists(to))
        UnixPlatform::DeleteFile(to);
    } catch (...) {
      // Best-effort removal on the failure path; the original failure is rethrown.
    }
    throw;
  }
}

}  // namespace

void CopyFileWithRetry(const FileLocation& from, const FileLocation& to, const FileRetryLog& log) {
  RetryTwoFileFunc(&CopyFileWithoutPartialTarget, U8("CopyFile"), from, to, log);
}

void ForceDirectoryExistenceWithRetry(const FileLocation& location, const FileRetryLog& log) {
  RetryOneFileFunc(&ForceDirectoryExistence0777, U8("ForceDirectoryExistence"), location, log);
}

void ForceDirectoryExistenceWithInfoWithRetry(const FileLocation& location,
                                              const DirectoryCreatingInfo& info,
                                              const FileRetryLog& log) {
  RetryOneFileFuncWithDirInfo(&ForceDirectoryExistence, U8("ForceDirectoryExistenceWithInfo"),
                              location, info, log);
}

void ForceNonexistenceWithRetry(const FileLocation& location, const FileRetryLog& log) {
  RetryOneFileFunc(&ForceNonexistence, U8("ForceNonexistence"), location, log);
}

void ForceMoveFileWithRetry(const FileLocation& from, const FileLocation& to,
                            const FileRetryLog& log) {
  RetryTwoFileFunc(&ForceMoveFile, U8("ForceMoveFile"), from, to, log);
}

void ForceCopyFileWithRetry(const FileLocation& from, const FileLocation& to,
                            const FileRetryLog& log) {
  RetryTwoFileFunc(&ForceCopyFile, U8("ForceCopyFile"), from, to, log);
}

void ForceDeleteContents(const FileLocation& folder, const FileRetryLog& log) {
  folder.RequireNonEmpty();
  if (UnixPlatform::Exists(folder))
    RetryOneFileFunc(&DeleteContents, U8("DeleteContents"), folder, log);
}

void ForceDeleteRecursiveWithRetry(const FileLocation& folder, const FileRetryLog& log) {
  folder.RequireNonEmpty();
  if (UnixPlatform::Exists(folder))
    RetryOneFileFunc(&DeleteRecursive, U8("DeleteRecursive"), folder, log);
}

}  // namespace orv::files
