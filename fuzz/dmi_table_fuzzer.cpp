// SMBIOS data as it comes from the firmware or a dump file: the entry-point search over the
// bytes, then the bytes as a structure table written to a snapshot. The snapshot must hold
// the whole table, structure after structure, and nothing else.

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/files/file_location.h"
#include "fuzz/fuzz_support.h"
#include "inspectors/hardware/dmi_capture.h"
#include "inspectors/hardware/dmi_snapshot.h"

using namespace orv::hardware;
using namespace orv::files;

namespace {

uint32_t U32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
         uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}

std::string Slurp(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
      out.append(buffer, n);
    std::fclose(f);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned char version = 0;
  unsigned address = 0, length = 0;
  long limit = static_cast<long>(size) - 31;
  FindDmiInfo(data, size, 4096, version, address, length, limit);

  if (size > 65536)
    return 0;
  const std::string& path = fuzz::ScratchFile("dmi_table_fuzzer");
  bool written = WriteDmiInfoFile(FileLocation(path.c_str()), 0x32, data, unsigned(size));
  std::string file = Slurp(path);
  if (!written) {
    fuzz::Check(file.empty(), "a failed snapshot was left behind");
    return 0;
  }
  fuzz::Check(file.size() >= 30 && U32(file, 0) == 1, "snapshot header");
  uint32_t toc = U32(file, 22), count = U32(file, 26);
  fuzz::Check(toc == 30 + size && file.size() == toc + 8ull * count, "snapshot size");
  fuzz::Check(file.compare(30, size, reinterpret_cast<const char*>(data), size) == 0,
              "structures byte for byte");
  // Rows are last first; read in table order they tile the table without gaps.
  uint64_t next = 30;
  for (uint32_t i = count; i-- > 0;) {
    size_t row = toc + 8ull * i;
    uint32_t offset = U32(file, row + 2);
    unsigned stored = uint8_t(file[row + 6]) | uint8_t(file[row + 7]) << 8;
    fuzz::Check(offset == next && stored > 0, "rows tile the table");
    fuzz::Check(uint8_t(file[row]) == uint8_t(file[offset]), "row type");
    next += stored;
  }
  fuzz::Check(next == 30 + size, "rows cover the table");
  return 0;
}
