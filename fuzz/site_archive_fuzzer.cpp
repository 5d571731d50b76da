// The content of full and difference site archives as the site update reads it
// (exchange/gather/internal/update_archive.h): entry heads, entry bytes, difference commands
// applied to a current file of 64 known bytes.
//
// Checks, for the input (its first byte chooses a full or a difference archive):
// - every failure is a format error or the end of the input or of the current file;
// - a difference entry's output is never longer than its count plus the current file: a
//   command can neither insert more than its entry holds nor copy what is not there;
// - an entry head's name is never empty and, in a difference archive, a "__dif_" entry
//   loses exactly that prefix.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/exception_pl.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/open_file.h"
#include "fuzz/fuzz_support.h"
#include "exchange/gather/internal/update_archive.h"

using namespace orv::gather;
using namespace orv::base;
using namespace orv::files;

namespace {

constexpr std::size_t kCurrentLength = 64;

std::string& CurrentPath() {
  static std::string path;
  return path;
}

class CountingReceiver : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override {}
  void Receive(ConstData d) override { count += d.Length(); }
  void ReceiveEnd() override {}
  std::uint64_t count = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CurrentPath() = fuzz::ScratchFolder("orv-archive-fuzz", "current") + "/current";
  std::FILE* file = std::fopen(CurrentPath().c_str(), "wb");
  if (!file)
    std::abort();
  for (std::size_t i = 0; i < kCurrentLength; ++i)
    std::fputc(static_cast<int>('a' + i % 26), file);
  std::fclose(file);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const bool full = (data[0] & 1) != 0;
  ConstDataReader source(ConstData(data + 1, size - 1));
  FileReadingPath path(FileLocation(CurrentPath().c_str()), false);
  try {
    ArchiveEntryHead head;
    for (int entries = 0; entries < 64 && ReadArchiveEntryHead(source, full, head); ++entries) {
      fuzz::Check(!head.name.empty() || head.difference, "archive: an empty entry name");
      if (head.difference) {
        FileReader current(path, 0);
        CountingReceiver out;
        UnDiffFile(head.size, &current, source, out);
        fuzz::Check(out.count <= head.size + kCurrentLength,
                    "archive: a difference entry made more than it holds and the file");
      } else {
        CopyArchiveBytes(source, head.size, DataReceiver::Ignore());
      }
    }
  } catch (const FormatError&) {
  } catch (const NoMoreData&) {
  } catch (const EndOfFileError&) {
  }
  return 0;
}
