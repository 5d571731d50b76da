// The names of the client log's folder read as dates (LogDate::ConvertFileLocationToLogDate,
// runtime/control/log_messages.h), which decides what the clean-up of old days deletes.
//
// The input is one file name below a fixed folder. Checks:
// - reading never raises;
// - a name read as a date gives a date within the documented ranges, and the date leaves
//   the output untouched when the name is not read;
// - a date read names the same number again: the day's file name of the date, without its
//   extension, equals the name's digits without their leading zeros (no wrap of the year).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "runtime/control/log_messages.h"
#include "foundation/files/storage_path.h"
#include "fuzz/fuzz_support.h"

using namespace orv::control;
using namespace orv::base;
using namespace orv::files;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input = fuzz::Bytes(data, size);
  if (input.find('/') != std::string::npos || input.find('\0') != std::string::npos ||
      input.empty() || input == "." || input == "..")
    return 0;
  std::string path = "/logs/" + input;
  const auto* p = reinterpret_cast<const std::uint8_t*>(path.data());
  FileLocation location{UStringRef<UTF8>(p, p + path.size())};

  const LogDate untouched(9, September, 1999);
  LogDate date = untouched;
  bool read = false;
  try {
    read = LogDate::ConvertFileLocationToLogDate(location, date);
  } catch (const std::exception& e) {
    fuzz::Fail("log name: reading a name raised", input, fuzz::Outcome(e));
  }
  if (!read) {
    fuzz::Check(date == untouched, "log name: a name that is no date changed the output", input);
    return 0;
  }
  fuzz::Check(date.year > 1970 && date.year < 9999 && date.month >= January &&
                  date.month <= December && date.day >= 1 && date.day <= 31,
              "log name: a date out of range was read", input);
  AutoUString<UTF8> base = location.Name().BaseNameString();
  std::string digits(reinterpret_cast<const char*>(base.begin()), base.SizeInUnits());
  digits.erase(0, digits.find_first_not_of('0'));
  AutoUString<UTF8> again = StoragePath::GetLogFileBaseName(date);
  std::string expected(reinterpret_cast<const char*>(again.begin()), again.SizeInUnits());
  fuzz::Check(digits == expected, "log name: the date read names another number", input, expected);
  return 0;
}
