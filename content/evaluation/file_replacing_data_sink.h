#pragma once

// FileReplacingDataSink: a data sink that writes a stream into a new temporary file and,
// only when the stream ends normally, moves that file over the target in one step. An
// abandoned stream (Reset, a new operator(), destruction before ReceiveEnd, an exception
// of the producer) leaves the target untouched and removes the temporary file.
//
// States: idle -> operator()(target, folder) armed -> Start writing -> ReceiveEnd idle
// with the target replaced; or -> Reset / operator() / destruction idle, temporary removed.
//
// Failures: Start makes a unique file named from the hint "velkor" in the temporary folder
// and opens it; it tries 6 times in all and raises the sixth failure's file error. Write
// errors come from Receive; closing and moving errors from ReceiveEnd (the temporary file
// is then removed and the target keeps its old content). The destructor never throws.
//
// Threads: one thread at a time.
//
// Example:
//   FileReplacingDataSink sink;
//   StartReceiveAndEnd(sink(target, folder), ConstData("new list"));   // target replaced

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/files/file_location.h"
#include "foundation/files/open_file.h"

namespace orv::evaluation {

class FileReplacingDataSink : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;

  FileReplacingDataSink();
  FileReplacingDataSink(const FileReplacingDataSink&) = delete;
  FileReplacingDataSink& operator=(const FileReplacingDataSink&) = delete;
  ~FileReplacingDataSink() override;

  // Abandons a stream in progress, then arms the sink for target with its temporary file in
  // temporaryFolder.
  base::DataReceiver& operator()(const files::FileLocation& target,
                                 const files::FileLocation& temporaryFolder);

  void Start() override;
  void Receive(base::ConstData d) override;
  void ReceiveEnd() override;
  // Abandons a stream in progress: closes and deletes the temporary file.
  void Reset();

  // The temporary file of the stream in progress (empty when idle).
  const files::FileLocation& TemporaryFile() const { return temporaryFile; }

 private:
  files::FileLocation temporaryFolder;
  files::FileLocation target;
  files::FileLocation temporaryFile;
  files::FileWritingPath file;
  files::FileWriter writer;
};

}  // namespace orv::evaluation
