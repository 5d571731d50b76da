// The mounted filesystem table's tokenizer: the input is cut where its first byte says, so
// the state carried from one piece to the next is fuzzed too. Every entry it makes has a
// device and a mount point.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "inspectors/files/mount_table.h"

using namespace orv::file_inspectors;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  std::size_t step = std::size_t(data[0]) + 1;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<MountPointEntry> whole, pieces;
  MountTableReader(whole).Feed(text);
  MountTableReader reader(pieces);
  for (std::size_t at = 0; at < text.size(); at += step)
    reader.Feed(text.substr(at, step));
  if (whole.size() != pieces.size())
    std::abort();
  for (std::size_t i = 0; i < whole.size(); ++i) {
    const MountPointEntry& a = whole[i];
    const MountPointEntry& b = pieces[i];
    if (!a.valid || a.device.empty() || a.mountPoint.empty() || a.device != b.device ||
        a.mountPoint != b.mountPoint || a.fsType != b.fsType || a.options != b.options ||
        a.type != DetermineMountPointType(a.fsType))
      std::abort();
  }
  return 0;
}
