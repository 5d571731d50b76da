#pragma once

// Writing files through the stream interfaces.
//
// The open files and the writer are the file layer's (foundation/files/open_file.h):
//   FileWritingPath    a file open for reading and writing, in the modes OpenExistingFile
//                      (also the constructor without a mode), OpenNewFile,
//                      OpenExistingFileOrNewFile, OpenNewFileOrAsNewFile; every descriptor
//                      close-on-exec. FlushOnBrokenFilesystemsWithRetry forces the data to
//                      disk, up to 8 attempts with pauses of 16, 32, ... 1024 ms
//                      (foundation/files/retry.h, kFileTimeRetry; the pause is replaceable with
//                      SetFileRetryPause), logged as "FlushOnBrokenFilesystems".
//   FileWriter         a DataWriter that writes at a position that advances; starts at the
//                      file's length with FileWriter::WritePositionEndOfFile.
// This header adds the two push-stream sinks into files (foundation/base/bytes/stream.h):
//
//   FileDataReceiver   forwards every range to a FileWriter that belongs to the caller;
//                      Start and ReceiveEnd do nothing
//   FileDataSink       owns its writer: bound to an open path and a start offset with
//                      sink(path, offset); Start starts the writer there, ReceiveEnd forces
//                      the data to disk (the path's Flush, an fsync) unless the sink was
//                      made LeaveUnflushed. One sink may be bound and run again for
//                      another file.
//
// Failures are the file errors of the file layer: write errors from Receive, the flush
// error from ReceiveEnd (a failed fsync is not retried here: use the path's
// FlushOnBrokenFilesystemsWithRetry where that is wanted).
//
// Lifetimes and threads: the path (and a FileDataReceiver's writer) is borrowed and must
// outlive the stream; one thread at a time per path, as for everything on it.
//
// Example:
//   FileWritingPath out(location, OpenNewFileOrAsNewFile);
//   FileDataSink sink;
//   DataBufferer<512> bufferer;
//   ReadReader(reader, bufferer(sink(out, 0)));   // written, then flushed to disk

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/files/open_file.h"

namespace orv::base_services {

class FileDataReceiver : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;
  explicit FileDataReceiver(files::FileWriter& writer) : writer_(&writer) {}

  void Start() override {}
  void Receive(base::ConstData d) override { *writer_ << d; }
  void ReceiveEnd() override {}

 private:
  files::FileWriter* writer_;
};

class FileDataSink : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;
  enum FlushMode : int32_t { FlushAtEnd = 0, LeaveUnflushed = 1 };

  FileDataSink() = default;
  explicit FileDataSink(FlushMode mode) : mode_(mode) {}
  FileDataSink(const FileDataSink&) = delete;
  FileDataSink& operator=(const FileDataSink&) = delete;

  // Binds the open file and the offset at which writing begins.
  base::DataReceiver& operator()(const files::FileWritingPath& path, uint64_t offset);

  // NotBoundFileDataSink when no path was bound.
  void Start() override;
  void Receive(base::ConstData d) override;
  void ReceiveEnd() override;

 private:
  const files::FileWritingPath* path_ = nullptr;
  uint64_t offset_ = 0;
  files::FileWriter writer_;
  FlushMode mode_ = FlushAtEnd;
};

// A FileDataSink was started before a path was bound to it.
class NotBoundFileDataSink : public base::DebuggableException {};

}  // namespace orv::base_services
