#pragma once

// Test code of the archive and upload tests: reproducible random bytes, and the bytes of an
// archive of given entries as the archive writer makes them (also for the tests of the
// commands that unpack archives).

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "foundation/base/text/text_receivers.h"
#include "exchange/reports/archive_container.h"

namespace archives_internal {

inline std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& c : s)
    c = char(random() & 0xFF);
  return s;
}

struct ArchiveEntry {
  std::string name;  // ends with "/" for a folder
  std::string data;
};

// The archive of the entries in the writer's format (Plain or Compressed), every entry
// dated modified.
inline std::string ArchiveBytes(const std::vector<ArchiveEntry>& entries, int32_t format,
                                orv::base::Instant modified) {
  std::string out;
  orv::base::StringReceiver collect(out);
  orv::reports::ArchiveWriter writer(collect, format, orv::reports::ArchiveWriter::Max64Bit,
                                     orv::reports::ArchiveWriter::AllowUTF8Names);
  auto text = [](const std::string& s) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
    return orv::base::UStringRef<orv::base::UTF8>(p, p + s.size());
  };
  for (const ArchiveEntry& e : entries) {
    if (!e.name.empty() && e.name.back() == '/')
      writer.StartDirectory(text(e.name.substr(0, e.name.size() - 1)), modified);
    else
      writer.StartFile(text(e.name), modified, e.data.size())
          .Receive(orv::base::ConstData(e.data.data(), e.data.size()));
  }
  writer.End();
  return out;
}

}  // namespace archives_internal
