#pragma once

// File operations: the calls that change the file system through a FileLocation.
//
//   creating   CreateFile, CreateDirectory, CreateDirectoryTree, ForceDirectoryExistence,
//              UnixPlatform::CreateFifo
//   deleting   DeleteFile, DeleteDirectory, DeleteContents, DeleteRecursive,
//              ForceNonexistence, ForceDeleteContents, ForceDeleteRecursive,
//              DeleteRecursiveAsFarAsPossible
//   moving     MoveFile, ForceMoveFile, CopyFile, ForceCopyFile, CopyDirectoryContents
//   other      SetFileReadOnly, SetFileExecutable, UnixPlatform::Chmod, UnixPlatform::Chown,
//              CalculateFreeSpace, Seek64
//
// The portable functions refuse the empty location first (RequireNonEmpty, raising
// EmptyFileLocationError) and forward to the UnixPlatform function of the same name. Every
// failure is a file error (foundation/files/file_errors.h); nothing returns a status code. The
// retrying forms (names ending in WithRetry) are in foundation/files/retry.h, unique names and the
// temporary folder in files/unique_names.h.
//
// Rules that hold throughout:
// - Existence is tested without following a final symbolic link: a link, even a broken one,
//   "exists". Kind tests (file, folder) follow the link.
// - Removal and replacement act on a link, never on its target. Deleting a folder's
//   contents never descends through a symbolic link, and the walk holds each folder open by
//   descriptor (openat with O_NOFOLLOW), so a folder swapped for a link while the walk runs
//   is not followed either.
// - New files, folders and pipes are made exclusively (O_CREAT|O_EXCL, mkdir, mkfifo): a
//   name that is taken, by a link included, fails with the "already there" error instead of
//   being followed or truncated. A copy's target is made the same way.
// - Nothing is undone after a failure: a failed tree deletion leaves what it had not yet
//   removed, a failed CopyFile leaves its partial target. ForceCopyFile is the exception:
//   it replaces its target whole or not at all.
// - Nothing is locked. Calls may be made from any thread; two of them changing one path
//   race as the underlying system calls race.
//
// Example:
//   FileLocation jobs = root.Child(U8("jobs"));
//   CreateDirectoryTree(jobs.Child(U8("a/b")));             // makes jobs, jobs/a, jobs/a/b
//   CreateFile(jobs.Child(U8("a/x")), FileCreatingInfo());
//   CopyFile(jobs.Child(U8("a/x")), jobs.Child(U8("a/b/y")));
//   DeleteRecursive(jobs);                                   // links inside are unlinked

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"

namespace orv::files {

// The permission mode of a new file or named pipe; 0666 when not given. The process's
// file-creation mask applies.
struct FileCreatingInfo {
  FileCreatingInfo() = default;
  explicit FileCreatingInfo(uint32_t m) : mode(m) {}
  uint32_t mode = 0666;
};

// The permission mode of a new folder; 0777 when not given. The file-creation mask applies.
struct DirectoryCreatingInfo {
  DirectoryCreatingInfo() = default;
  explicit DirectoryCreatingInfo(uint32_t m) : mode(m) {}
  uint32_t mode = 0777;
};

namespace UnixPlatform {

// FileCreateFailed (error 0) for the empty location; FileFoundError (0) when anything is
// there. Made with O_CREAT|O_EXCL and closed at once; with a mode other than 0666 the bits
// are then set to exactly that mode (fchmod), with 0666 the file-creation mask decides.
void CreateFile(const FileLocation& location, const FileCreatingInfo& info);
// As CreateFile, with mkfifo.
void CreateFifo(const FileLocation& location, const FileCreatingInfo& info);
// DirectoryCreateFailed (0) for the empty location, DirectoryFoundError (0) when anything
// is there; the parent must exist.
void CreateDirectory(const FileLocation& location, const DirectoryCreatingInfo& info);
// Makes the folder unless a folder (links followed) is there; FileFoundError (0) when
// something else is. A folder made by someone else at the same moment counts as there.
void ForceDirectoryExistence(const FileLocation& location, const DirectoryCreatingInfo& info);

// FileNotFoundError (0) for the empty location; else unlink.
void DeleteFile(const FileLocation& location);
// An empty folder (rmdir) or a symbolic link to a folder (unlink; the target stays).
// DirectoryNotFoundError (0) when nothing, a broken link or a non-folder is there.
void DeleteDirectory(const FileLocation& location);
// Removes whatever single entry is there: a folder (links followed) with DeleteDirectory,
// anything else with DeleteFile; nothing there is fine. A non-empty folder fails with the
// error of rmdir.
void ForceNonexistence(const FileLocation& location);
// Everything inside the folder, depth first; the folder stays. When the location is itself
// a symbolic link to a folder nothing is deleted. DirectoryNotFoundError (0) when no folder
// is there.
void DeleteContents(const FileLocation& folder);
// DeleteContents, then DeleteDirectory of the folder (a link is just unlinked).
void DeleteRecursive(const FileLocation& folder);

// Renames; across file systems a regular file is copied and deleted, a folder tree copied
// and deleted. FileNotFoundError (0) for a missing source, FileFoundError (0) when anything
// is at the target, FileMoveError (both, errno) for any other failure, EXDEV for an entry
// that is neither file nor folder on another file system.
void MoveFile(const FileLocation& from, const FileLocation& to);
// MoveFile over an existing target of the same kind (DirectoryFoundError (0) when exactly
// one of the two is a regular file). A file replaces a file in one rename, so the target is
// never missing (across file systems: a copy beside the target, renamed over it); a folder
// target is removed first.
void ForceMoveFile(const FileLocation& from, const FileLocation& to);
// Copies the content of a regular file (links followed) to a new file; FileNotFoundError
// (0) when the source is not a regular file, FileExistsError (0) when anything is at the
// target. The copy gets the source's modification second and the permissions of a new file.
void CopyFile(const FileLocation& from, const FileLocation& to);
// Replaces the target by a copy of the source, as CopyFile copies, so that the target is at
// every moment, a crash or a kill included, the whole old file or the whole new one: the copy
// goes to a new file of a free name beside the target (LocationForTemporaryFile), is
// flushed (fsync), renamed over the target (a link there is replaced, never followed) and
// the folder is flushed. A copy that fails before the rename leaves the target as it was and
// removes its temporary file. A folder at the target is removed first (ForceNonexistence).
void ForceCopyFile(const FileLocation& from, const FileLocation& to);

// Whether a final symbolic link is at the path, or anything at all (lstat).
bool Exists(const FileLocation& location);

void SetFileReadOnly(const FileLocation& location, bool readOnly);
void SetFileExecutable(const FileLocation& location, bool executable);
void Chmod(const FileLocation& location, unsigned mode);
void Chown(const FileLocation& location, unsigned user, unsigned group);

// The process's file-creation mask, read without changing it.
mode_t CurrentFileCreationMask();

}  // namespace UnixPlatform

void CreateFile(const FileLocation& location, const FileCreatingInfo& info = FileCreatingInfo());
void CreateDirectory(const FileLocation& location,
                     const DirectoryCreatingInfo& info = DirectoryCreatingInfo());
// CreateDirectory with mode 0777.
void CreateDirectoryForUserAppAccess(const FileLocation& location);
// The folder and every missing ancestor, from the top down; an existing folder is fine.
// FileFoundError (0) for the first ancestor (or the location) that exists and is not a
// folder.
void CreateDirectoryTree(const FileLocation& location);
void ForceDirectoryExistence(const FileLocation& location,
                             const DirectoryCreatingInfo& info = DirectoryCreatingInfo());

void DeleteFile(const FileLocation& location);
void DeleteDirectory(const FileLocation& location);
void DeleteContents(const FileLocation& folder);
void DeleteRecursive(const FileLocation& folder);
void ForceNonexistence(const FileLocation& location);
// DeleteContents / DeleteRecursive when anything is there, else nothing.
void ForceDeleteContents(const FileLocation& folder);
void ForceDeleteRecursive(const FileLocation& folder);

// What DeleteRecursiveAsFarAsPossible could not remove: how many entries stay (the folders
// left holding them among them) and the first refusal met, which names the cause.
struct RemovalLeftovers {
  uint32_t entries = 0;
  int firstError = 0;     // the system's error number of the first refusal
  std::string firstPath;  // its native path
  // The stop ended the removal: what it had not reached yet stays, no refusal.
  bool stopped = false;

  bool Complete() const { return entries == 0 && !stopped; }
  void Refused(const std::string& path, int error);
  // The client-log line for the folder the removal was asked of, as
  //   Removal of "/d/site" left 1 entry in place; the first: "/d/site" (Device or resource
  //   busy)
  base::AutoUString<base::UTF8> LogLine(const FileLocation& folder) const;
};
// The folder with everything inside it, as DeleteRecursive removes it (links are unlinked,
// never followed), except that a refusal ends nothing: an entry that cannot be removed (a
// mount point, EBUSY; an immutable mark, EPERM; a folder that cannot be read) stays with the
// folders above it, and the walk goes on with the next entry, so that the folder is emptied
// as far as the system lets it. Anything other than a folder at the location is unlinked;
// nothing there leaves nothing. Removal failures are told in the result, never raised.
// A stop, when given, is asked before each entry: once it answers true the walk ends
// (`stopped`), so that a removal of many files never holds the agent's stop.
using RemovalStop = std::function<bool()>;
RemovalLeftovers DeleteRecursiveAsFarAsPossible(const FileLocation& folder,
                                                const RemovalStop& stop = RemovalStop());
// Accepted and does nothing on this platform.
void ForceRemoveInvalidFiles(const FileLocation& location, unsigned flags);

void MoveFile(const FileLocation& from, const FileLocation& to);
void ForceMoveFile(const FileLocation& from, const FileLocation& to);
void CopyFile(const FileLocation& from, const FileLocation& to);
void ForceCopyFile(const FileLocation& from, const FileLocation& to);
// Copies the files of a folder tree into a folder, made as needed (CreateDirectoryTree).
// Files (links followed) go through CopyFileWithRetry with a silent log, so a file that
// already exists in the target fails with FileExistsError; folders reached through a
// symbolic link are skipped; real folders are copied recursively. DirectoryNotFoundError (0)
// when the source is not a folder.
void CopyDirectoryContents(const FileLocation& from, const FileLocation& to);

// Clears (readOnly) or grants the write bits 0222; granting also clears every bit of the
// file-creation mask. Links are followed.
void SetFileReadOnly(const FileLocation& location, bool readOnly);
// Grants (executable) or clears the execute bits 0111, as SetFileReadOnly.
void SetFileExecutable(const FileLocation& location, bool executable);

// Free bytes of the file system that holds the location, the blocks reserved for the
// super-user included (statvfs: fragment size times free fragments); a product beyond 63
// bits gives 2^64 - 1. A failing statvfs raises its file error: an unknown amount is never
// reported as plenty.
uint64_t CalculateFreeSpace(const FileLocation& location);

// lseek with a 64-bit offset; -1 on failure with errno set.
int64_t Seek64(int descriptor, uint64_t offset, unsigned whence);

}  // namespace orv::files
