// The measurement event log read back: any bytes as "measure.log", walked for one
// application's events, its initial counts and its report markers; and any version and path
// written as one record and parsed again.
//
// Checks: a walk ends (each call moves on or delivers a queued event); an accepted record's
// path ends with the name as its last component; a record the logger writes parses back to
// exactly its fields.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "agent/telemetry/measure_log.h"
#include "fuzz/fuzz_support.h"

using namespace orv::telemetry;
using namespace orv::system;
using namespace orv::base;
using namespace orv::files;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string& folder = fuzz::ScratchFolder("measure_log_fuzzer", "measure.log");
  const std::string logPath = folder + "/measure.log";
  if (FILE* out = std::fopen(logPath.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  const std::string name = "bash";
  ClientMeasureLogger log(
      FileLocation(
          UStringRef<UTF8>(reinterpret_cast<const std::uint8_t*>(logPath.data()),
                           reinterpret_cast<const std::uint8_t*>(logPath.data()) + logPath.size())),
      FileLocation(U8("/nonexistent/measure.tmp")), FileLocation(U8("/nonexistent/measure.tim")),
      300);
  const auto nameRef =
      UStringRef<UTF8>(reinterpret_cast<const std::uint8_t*>(name.data()),
                       reinterpret_cast<const std::uint8_t*>(name.data()) + name.size());
  try {
    MeasureLoggerStream stream;
    std::size_t events = 0;
    while (log.FindAppEvent(nameRef, stream)) {
      ++events;
      fuzz::Check(events <= 4 * size + 8, "a walk ends");
    }
    ProcessCounts counts;
    std::uint64_t resume = 0;
    Instant first;
    Instant last;
    log.EstablishInitialCounts(resume, 0, counts, nameRef, first, last);
  } catch (const MeasureLogError&) {
  } catch (const RequiredValueWouldOverflow&) {
  }
  Instant time;
  const std::uint64_t offset = LocateMeasureMarker(bytes, static_cast<std::uint32_t>(size), time);
  fuzz::Check(offset <= size, "a marker lies inside the log");

  // Line by line, as a record after its seconds.
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos)
      end = bytes.size();
    MeasureRecordFields f;
    const std::string line = bytes.substr(start, end - start);
    if (ParseMeasureRecord(line, name, f)) {
      std::string tail =
          f.path.size() >= name.size() ? f.path.substr(f.path.size() - name.size()) : "";
      for (char& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      fuzz::Check(tail == name, "the path ends with the name", f.path);
    }
    start = end + 1;
  }

  // Round trip: the input split into a version and a path that ends with the name.
  const std::size_t cut = size / 2;
  const std::string version = bytes.substr(0, cut);
  const std::string path = bytes.substr(cut) + "/" + name;
  const std::string record = "3,1690000000," + std::to_string(version.size()) + "," + version +
                             "," + std::to_string(path.size()) + "," + path;
  MeasureRecordFields f;
  fuzz::Check(ParseMeasureRecord(record, name, f), "a written record parses", record);
  fuzz::Check(f.version == version, "the version reads back", f.version, version);
  fuzz::Check(f.path == path, "the path reads back", f.path, path);
  fuzz::Check(f.count == 3 && f.modifiedSeconds == 1690000000, "the numbers read back");
  return 0;
}
