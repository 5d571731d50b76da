#pragma once

// FileAppendingDataSink: a DataReceiver that appends each stream to the end of a file, and
// takes the append back when the stream does not end. The report managers append a copy of
// every report to a configured carbon-copy file through it.
//
//   sink(location)  ends any unfinished append as Reset does, then remembers the file
//   Start           opens the file (made when missing), remembers its length, and writes
//                   from there on
//   Receive         writes the bytes at the end
//   ReceiveEnd      closes the file: the append is complete
//   Reset           while a stream is open: cuts the file back to its length at Start and
//                   closes it
//
// Destruction resets, ignoring any failure, so an append that started and never ended
// leaves the file at its former length (a file that did not exist stays, empty).
//
// Failures are the file errors of foundation/files/open_file.h, raised from the call that met them.
// One thread at a time.
//
// Example:
//   FileAppendingDataSink copy;
//   StartReceiveAndEnd(copy(ccFile), reportBytes);

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/files/file_location.h"
#include "foundation/files/open_file.h"

namespace orv::signatures {

class FileAppendingDataSink : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;

  FileAppendingDataSink() = default;
  FileAppendingDataSink(const FileAppendingDataSink&) = delete;
  FileAppendingDataSink& operator=(const FileAppendingDataSink&) = delete;
  ~FileAppendingDataSink() override;

  FileAppendingDataSink& operator()(const files::FileLocation& location);
  void Reset();

  void Start() override;
  void Receive(base::ConstData d) override;
  void ReceiveEnd() override;

 private:
  files::FileLocation location_;
  std::uint64_t startLength_ = 0;
  files::FileWritingPath file_;
  files::FileWriter writer_;
};

}  // namespace orv::signatures
