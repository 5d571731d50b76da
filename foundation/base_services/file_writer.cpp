#include "foundation/base_services/file_writer.h"

namespace orv::base_services {

using namespace orv::base;
using namespace orv::files;

DataReceiver& FileDataSink::operator()(const FileWritingPath& path, uint64_t offset) {
  path_ = &path;
  offset_ = offset;
  return *this;
}

void FileDataSink::Start() {
  if (path_ == nullptr)
    throw NotBoundFileDataSink();
  writer_.Start(*path_, offset_);
}

void FileDataSink::Receive(ConstData d) {
  writer_ << d;
}

void FileDataSink::ReceiveEnd() {
  if (mode_ == FlushAtEnd)
    path_->Flush();
}

}  // namespace orv::base_services
