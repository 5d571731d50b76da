#pragma once

// Unique names and temporary locations: names for new files, folders and named pipes that
// no other file uses, and the system's temporary folder.
//
// A unique name is the caller's hint followed by six characters chosen by the C library
// (mkstemp, mkdtemp), in a folder the caller names or in the temporary folder. The
// functions create what they name, exclusively, so a name once returned is taken and no
// one else's file (or link) is ever reused:
//   CreateUniqueFileLocation    a new empty file, mode 0600
//   CreateUniqueDirLocation     a new empty folder, mode 0700
//   CreateUniquePipeLocation    a new named pipe, mode 0666 less the file-creation mask
// LocationForTemporaryFile removes its file again and hands back a name with nothing there:
// it is free only at the moment it is returned, so the caller must make its file
// exclusively (FileWritingPath OpenNewFile) and be ready for FileExistsError.
//
// The temporary folder is /var/tmp, made (CreateDirectoryTree) on first use; tests point it
// elsewhere with UnixPlatform::SetTemporaryFileDirLocation. The hint defaults to "velkor".
//
// Failures: CreateUniqueFileLocationFailed carrying the kind being made (0 file, 1 folder)
// when the template (folder, "/", hint, "XXXXXX") has 1024 bytes or more, or mkstemp or
// mkdtemp fails; EmptyFileLocationError for an empty folder; UnrepresentableBinaryStringU8
// for a folder held as raw bytes that are not UTF-8; FileFoundError when a pipe's name is
// taken between the removal of its place-holder file and mkfifo.
//
// Threads: any thread. The temporary folder is made once, under a lock, whatever the number
// of first callers.
//
// Example:
//   FileLocation scratch = CreateUniqueDirLocation(TemporaryFileDirLocation(), U8("unpack"));
//   FileLocation part = CreateUniqueFileLocation(scratch, U8("part"));  // .../partAb12Cd

#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"

namespace orv::files {

namespace UnixPlatform {

struct CreateType {
  enum Value { CreateTypeFile = 0, CreateTypeDirectory = 1 };
};

FileLocation CreateUniqueFileOrDirLocation(const FileLocation& folder,
                                           const base::UStringRef<base::UTF8>& hint,
                                           CreateType::Value type);
FileLocation CreateUniqueFileLocation(const FileLocation& folder,
                                      const base::UStringRef<base::UTF8>& hint);
FileLocation CreateUniqueDirLocation(const FileLocation& folder,
                                     const base::UStringRef<base::UTF8>& hint);
// The folder is near when it is a folder (links followed), else near's parent.
FileLocation CreateUniquePipeLocation(const FileLocation& near,
                                      const base::UStringRef<base::UTF8>& hint);

// /var/tmp unless set, made on the first call; a copy.
FileLocation TemporaryFileDirLocation();
// Points the temporary folder elsewhere (tests); it is made on the next use.
void SetTemporaryFileDirLocation(const FileLocation& folder);
// The default folder of a user's UI programs: ORV/ClientUI in the temporary folder, with
// "/." and the user name added when there is one. Nothing is created.
FileLocation UISessionDefaultDirectory(const base::UStringRef<base::UTF8>& user);

// The C library's mkdtemp (a folder of mode 0700, made exclusively): the buffer, or null.
char* mkdtemp(char* templateBuffer);

}  // namespace UnixPlatform

FileLocation CreateUniqueFileLocation(const FileLocation& folder,
                                      const base::UStringRef<base::UTF8>& hint);
FileLocation CreateUniqueDirLocation(const FileLocation& folder,
                                     const base::UStringRef<base::UTF8>& hint);
FileLocation CreateUniquePipeLocation(const FileLocation& near,
                                      const base::UStringRef<base::UTF8>& hint);
// near itself when it is a folder, else its parent; no empty check of its own.
FileLocation CreateUniqueFileLocationWithHint(const FileLocation& near,
                                              const base::UStringRef<base::UTF8>& hint);
// The same in the temporary folder.
FileLocation CreateUniqueFileLocation(const base::UStringRef<base::UTF8>& hint);
FileLocation CreateUniquePipeLocation(const base::UStringRef<base::UTF8>& hint);
// A new file in the temporary folder (an empty hint is "velkor"); false, and out unchanged,
// on any failure.
bool MakeTemporaryFileLocation(FileLocation& out, const base::UStringRef<base::UTF8>& hint);
FileLocation TemporaryFileDirLocation();
// A name with nothing there, beginning with "temp": in the temporary folder, or in near
// (when a folder) or near's parent.
FileLocation LocationForTemporaryFile();
FileLocation LocationForTemporaryFile(const FileLocation& near);
FileLocation UISessionDefaultDirectory(const base::UStringRef<base::UTF8>& user);

}  // namespace orv::files
