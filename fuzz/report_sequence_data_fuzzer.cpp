// The report sequence file (exchange/reports/report_sequence_data.h): a file as the constructor
// loads it.
//
// Checks, for the input as the file "ReportSequenceData":
// - loading never raises and never yields key 0;
// - what loads saves, and the saved file loads back to the same entries, in the exact
//   format (25 header bytes, the count, 12 bytes per entry).
// Files go to a scratch folder made once per process under TMPDIR (or /tmp) and removed at
// a normal exit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/files/file_location.h"
#include "fuzz/fuzz_support.h"
#include "exchange/reports/report_sequence_data.h"

using namespace orv::reports;
using namespace orv::base;
using namespace orv::files;

namespace {

const FileLocation& Folder() {
  static const FileLocation folder(
      fuzz::ScratchFolder("report_sequence_data_fuzzer", "ReportSequenceData").c_str());
  return folder;
}

std::string EntriesText(const ReportSequenceData& data) {
  std::string s;
  for (const auto& [key, entry] : data.Entries())
    s += std::to_string(key) + "=" + std::to_string(entry.lastReportNumber) + " ";
  return s;
}

bool WriteBytes(const FileLocation& file, const std::string& bytes) {
  std::FILE* f = std::fopen(reinterpret_cast<const char*>(file.LibPath().begin()), "wb");
  if (f == nullptr)
    return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written;
}

std::size_t SizeOf(const FileLocation& file) {
  std::FILE* f = std::fopen(reinterpret_cast<const char*>(file.LibPath().begin()), "rb");
  if (f == nullptr)
    return 0;
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fclose(f);
  return size < 0 ? 0 : static_cast<std::size_t>(size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input = fuzz::Bytes(data, size);
  const FileLocation file = Folder().Child(U8("ReportSequenceData"));
  if (!WriteBytes(file, input))
    return 0;

  ReportSequenceData loaded(file);
  fuzz::Check(loaded.Entries().count(0) == 0, "report sequence: key 0 loaded", input);
  const std::string expected = EntriesText(loaded);
  loaded.Save();
  fuzz::Check(SizeOf(file) == 29 + 12 * loaded.Entries().size(),
              "report sequence: saved file has the wrong size", input, expected);
  ReportSequenceData back(file);
  fuzz::CheckEqual(expected, EntriesText(back), "report sequence: a saved map loads otherwise");
  return 0;
}
