#include "foundation/base_services/file_error_message.h"

#include "foundation/base/errors/exception_pl.h"
#include "foundation/files/file_errors.h"

namespace orv::base_services {

using namespace orv::base;
using namespace orv::files;

UStringRef<UTF8> FileErrorMessage::GetErrorMessage() {
  // The order matters where classes derive from one another: the specific kin first,
  // FileIOError last.
  try {
    throw;
  } catch (const BadFileNameError&) {
    return U8("BadFileNameError");
  } catch (const DirectoryFoundError&) {
    return U8("DirectoryFoundError");
  } catch (const DirectoryNotFoundError&) {
    return U8("DirectoryNotFoundError");
  } catch (const DiskFullError&) {
    return U8("DiskFullError");
  } catch (const EndOfFileError&) {
    return U8("EndOfFileError");
  } catch (const FileBusyError&) {
    return U8("FileBusyError");
  } catch (const FileCopyError&) {
    return U8("FileCopyError");
  } catch (const FileFoundError&) {
    return U8("FileFoundError");
  } catch (const FileLockError&) {
    return U8("FileLockError");
  } catch (const FileMoveError&) {
    return U8("FileMoveError");
  } catch (const FileNotFoundError&) {
    return U8("FileNotFoundError");
  } catch (const FilePermissionError&) {
    return U8("FilePermissionError");
  } catch (const FileSeekError&) {
    return U8("FileSeekError");
  } catch (const FormatError&) {
    return U8("FormatError");
  } catch (const FileIOError&) {
    return U8("FileIOError");
  }
}

}  // namespace orv::base_services
