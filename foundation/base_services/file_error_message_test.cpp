#include "foundation/base_services/file_error_message.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <stdexcept>
#include <string>

#include "foundation/base/errors/exception_pl.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_location.h"

namespace orv::base_services {

using namespace orv::base;
using namespace orv::files;

namespace {

std::string NameOf(const std::function<void()>& raise) {
  try {
    raise();
  } catch (...) {
    UStringRef<UTF8> name = FileErrorMessage::GetErrorMessage();
    return std::string(reinterpret_cast<const char*>(name.begin()), name.SizeInUnits());
  }
  return "nothing thrown";
}

TEST(FileErrorMessage, NamesTheKind) {
  FileLocation at(U8("/x"));
  struct Case {
    std::function<void()> raise;
    const char* name;
  } cases[] = {
      {[&] { throw BadFileNameError(); }, "BadFileNameError"},
      {[&] { throw DirectoryFoundError(at, 0); }, "DirectoryFoundError"},
      {[&] { throw DirectoryNotFoundError(at, ENOTDIR); }, "DirectoryNotFoundError"},
      {[&] { throw DiskFullError(at, ENOSPC); }, "DiskFullError"},
      {[&] { throw EndOfFileError(at, 0); }, "EndOfFileError"},
      {[&] { throw FileBusyError(at, EBUSY); }, "FileBusyError"},
      {[&] { throw FileCopyError(at, 0); }, "FileCopyError"},
      {[&] { throw FileFoundError(at, 0); }, "FileFoundError"},
      {[&] { throw FileLockError(at, EAGAIN); }, "FileLockError"},
      {[&] { throw FileMoveError(at, at, EXDEV); }, "FileMoveError"},
      {[&] { throw FileNotFoundError(at, ENOENT); }, "FileNotFoundError"},
      {[&] { throw FilePermissionError(at, EACCES); }, "FilePermissionError"},
      {[&] { throw FileSeekError(at, EINVAL); }, "FileSeekError"},
      {[&] { throw FormatError(); }, "FormatError"},
      {[&] { throw FileIOError(at, EIO); }, "FileIOError"},
      // Kin without a row of their own.
      {[&] { throw FileExistsError(at, EEXIST); }, "FileIOError"},
      {[&] { throw InvalidStats(); }, "FileIOError"},
      // Thrown through a base reference: the dynamic type counts.
      {[&] {
         try {
           throw FileNotFoundError(at, ENOENT);
         } catch (const FileIOError&) {
           throw;
         }
       },
       "FileNotFoundError"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NameOf(c.raise), c.name);
}

TEST(FileErrorMessage, OtherExceptionsPropagate) {
  EXPECT_THROW(NameOf([] { throw std::runtime_error("x"); }), std::runtime_error);
  EXPECT_THROW(NameOf([] { throw ExceptionPL(U8("x")); }), ExceptionPL);
}

}  // namespace

}  // namespace orv::base_services
