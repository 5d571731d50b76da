#pragma once
// The process's temporary folder (UnixPlatform::TemporaryFileDirLocation, "/var/tmp/" unless
// set, whatever TMPDIR says) pointed at a folder of the test's own while the object lives,
// then put back: the scratch files of the code under test go there, never to the machine's
// /var/tmp. The folder is made on first use.
//
//   TempFolder dir;
//   ProcessTemporaryFolder temporary(dir.File("tmp"));
//   TemporaryFileLocation scratch;                  // .../tmp/velkorAb12Cd
//
// Nested ones put back the folder of the one before; the folder is process-wide, so one test
// at a time per process sets it.

#include <string>

#include "foundation/files/file_location.h"
#include "foundation/files/unique_names.h"
#include "testing/foundation/test_support.h"

class ProcessTemporaryFolder {
 public:
  explicit ProcessTemporaryFolder(const std::string& path) {
    orv::files::UnixPlatform::SetTemporaryFileDirLocation(LocationAt(path));
  }
  ~ProcessTemporaryFolder() { orv::files::UnixPlatform::SetTemporaryFileDirLocation(previous_); }
  ProcessTemporaryFolder(const ProcessTemporaryFolder&) = delete;
  ProcessTemporaryFolder& operator=(const ProcessTemporaryFolder&) = delete;

 private:
  // Reading it makes it when missing: /var/tmp is there already.
  orv::files::FileLocation previous_ = orv::files::UnixPlatform::TemporaryFileDirLocation();
};
