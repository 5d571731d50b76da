#pragma once

// FileErrorMessage::GetErrorMessage: names the kind of the file error being handled, for the
// log lines of file, report, notation, gathering and download code that stops on one.
//
// Call it only inside a catch block. It rethrows the current exception and answers the
// class name of the first of these that matches: BadFileNameError, DirectoryFoundError,
// DirectoryNotFoundError, DiskFullError, EndOfFileError, FileBusyError, FileCopyError,
// FileFoundError, FileLockError, FileMoveError, FileNotFoundError, FilePermissionError,
// FileSeekError, FormatError, and "FileIOError" for every other file error
// (foundation/files/file_errors.h). Any other exception propagates out of the call unchanged.
// The texts are constants, valid for the whole program.
//
// Threads: any thread; it inspects only the calling thread's current exception.
//
// Example:
//   try { CopyFile(from, to); }
//   catch (const FileIOError&) { Log(FileErrorMessage::GetErrorMessage()); }

#include "foundation/base/text/ustring.h"

namespace orv::base_services {

class FileErrorMessage {
 public:
  static base::UStringRef<base::UTF8> GetErrorMessage();
};

}  // namespace orv::base_services
