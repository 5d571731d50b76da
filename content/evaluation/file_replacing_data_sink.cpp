#include "content/evaluation/file_replacing_data_sink.h"

#include "foundation/base/text/ustring.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/unique_names.h"

namespace orv::evaluation {

using namespace orv::base;
using namespace orv::files;

namespace {

constexpr int kCreateAttempts = 6;

}  // namespace

FileReplacingDataSink::FileReplacingDataSink() = default;

FileReplacingDataSink::~FileReplacingDataSink() {
  try {
    Reset();
  } catch (...) {
    // Destructors must not throw; at worst the temporary file is left behind.
  }
}

DataReceiver& FileReplacingDataSink::operator()(const FileLocation& target_,
                                                const FileLocation& folder) {
  Reset();
  target = target_;
  temporaryFolder = folder;
  return *this;
}

void FileReplacingDataSink::Start() {
  Reset();
  for (int attempt = 1;; ++attempt) {
    try {
      temporaryFile = CreateUniqueFileLocation(temporaryFolder, U8("velkor"));
      file.OpenNewOrAsNew(temporaryFile);
      writer.Start(file, 0);
      return;
    } catch (...) {
      // A file made but not opened is ours to remove; an open one Reset removes.
      if (file.IsOpen()) {
        Reset();
      } else if (!temporaryFile.IsEmpty()) {
        try {
          DeleteFile(temporaryFile);
        } catch (...) {
          // Best-effort removal on the failure path; the original failure is the one passed on.
        }
        temporaryFile = FileLocation();
      }
      if (attempt == kCreateAttempts)
        throw;
    }
  }
}

void FileReplacingDataSink::Receive(ConstData d) {
  writer << d;
}

void FileReplacingDataSink::ReceiveEnd() {
  try {
    file.Close();
    ForceMoveFile(temporaryFile, target);
  } catch (...) {
    // The target keeps its old content; the partial temporary file goes.
    try {
      if (file.IsOpen())
        Reset();
      else if (!temporaryFile.IsEmpty())
        ForceNonexistence(temporaryFile);
    } catch (...) {
      // Best-effort removal on the failure path; the original failure is the one passed on.
    }
    temporaryFile = FileLocation();
    throw;
  }
  temporaryFile = FileLocation();
}

void FileReplacingDataSink::Reset() {
  if (!file.IsOpen())
    return;
  file.Close();
  FileLocation doomed = temporaryFile;
  temporaryFile = FileLocation();
  DeleteFile(doomed);
}

}  // namespace orv::evaluation
