/*
 * Uses the file's open state as the mark of an unfinished append: ReceiveEnd closes the file and
 * so keeps the bytes, while Reset cuts a file that is still open back to startLength_.
 */
#include "trust/signatures/file_appending_sink.h"

namespace orv::signatures {

using namespace orv::base;
using namespace orv::files;

FileAppendingDataSink::~FileAppendingDataSink() {
  try {
    Reset();
  } catch (...) {
    // Destructors must not throw; the file is cut back again by the next Reset.
  }
}

FileAppendingDataSink& FileAppendingDataSink::operator()(const FileLocation& location) {
  Reset();
  location_ = location;
  return *this;
}

void FileAppendingDataSink::Reset() {
  if (!file_.IsOpen())
    return;
  try {
    file_.SetLength(startLength_);
  } catch (...) {
    // Closed even when the cut fails, so the sink does not stay marked as unfinished.
    file_.Close();
    throw;
  }
  file_.Close();
}

void FileAppendingDataSink::Start() {
  Reset();
  file_.OpenExistingOrNew(location_);
  startLength_ = file_.Length();
  writer_.Start(file_, startLength_);
}

void FileAppendingDataSink::Receive(ConstData d) {
  writer_ << d;
}

void FileAppendingDataSink::ReceiveEnd() {
  file_.Close();
}

}  // namespace orv::signatures
