#pragma once

// MonitoringFileReader: a FileReader (foundation/files/open_file.h) whose every read is first
// allowed by a RepetitiveOperationMonitor (foundation/base/bytes/stream.h). A monitor that wants to
// stop a long read throws from CheckOperation; the exception reaches the reader's caller and
// nothing is read by that call. Reset and Finished are the file reader's own.
//
// The path and the monitor are borrowed and must outlive the reader; one thread at a time.
//
// Example:
//   FileReadingPath path(location, false);
//   RepetitiveOperationMonitor letEverythingPass;
//   MonitoringFileReader reader(path, 0, letEverythingPass);
//   std::string bytes = ReadReader(reader);

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/files/open_file.h"

namespace orv::base_services {

class MonitoringFileReader : public files::FileReader {
 public:
  using files::FileReader::operator>>;

  MonitoringFileReader(const files::UnixPlatform::FileReadingPath& path, uint64_t start,
                       const base::RepetitiveOperationMonitor& monitor)
      : FileReader(path, start), monitor_(&monitor) {}

  MonitoringFileReader& operator>>(base::Buffer& out) override {
    monitor_->CheckOperation();
    files::FileReader::operator>>(out);
    return *this;
  }
  MonitoringFileReader& operator>>(base::Data d) override {
    monitor_->CheckOperation();
    files::FileReader::operator>>(d);
    return *this;
  }

 private:
  const base::RepetitiveOperationMonitor* monitor_;
};

}  // namespace orv::base_services
