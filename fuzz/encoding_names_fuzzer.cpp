// The light masthead reader of the encoding names (trust/transcoding/encoding_names.h) over
// masthead files as they arrive from outside. Checks:
// - it never fails in any other way than by an exception of the system's own, and then
//   leaves both names untouched;
// - names read are at most 256 bytes;
// - reading the same file twice gives the same names or the same failure.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/files/file_location.h"
#include "fuzz/fuzz_support.h"
#include "trust/transcoding/encoding_names.h"

using namespace orv::transcoding;
using namespace orv::base;
using namespace orv::files;

namespace {

const std::string& InputFile() {
  return fuzz::ScratchFile("encoding_names_fuzzer");
}

std::string Read(const FileLocation& location) {
  std::string report = "\x01untouched", zqf = "\x02untouched";
  try {
    GetEncodingNamesFromMasthead(location, report, zqf);
  } catch (const DebuggableException& e) {
    fuzz::CheckEqual(report, "\x01untouched", "report name after a failure");
    fuzz::CheckEqual(zqf, "\x02untouched", "content name after a failure");
    return fuzz::Kind(e);
  } catch (const std::exception& e) {
    fuzz::Fail("an exception that is not the system's own", fuzz::Outcome(e), "");
  }
  fuzz::Check(report.size() <= 256 && zqf.size() <= 256, "names of at most 256 bytes", report, zqf);
  return report + "|" + zqf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = InputFile();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
    std::abort();
  const auto* p = reinterpret_cast<const std::uint8_t*>(path.data());
  FileLocation location(UStringRef<UTF8>(p, p + path.size()));
  std::string first = Read(location);
  fuzz::CheckEqual(first, Read(location), "the same file read twice");
  return 0;
}
