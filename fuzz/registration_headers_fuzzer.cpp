// Header values a relay sends back to a relay control request
// (exchange/relay/registration_headers.h).
//
// The input is one header value, given to every reader. Checks:
// - the readers fail only with the exceptions their header lists;
// - a computer-id answer has an id that is not 0 and a port from 1 to 65534, and its fields
//   written back as decimal text read back to the same answer;
// - a version and a server name are views inside the value, the version without blanks;
// - a date lies in the years 0 to 9999, and its IMF form (written here) reads back to it
//   unless it was a leap second.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "fuzz/fuzz_support.h"
#include "exchange/relay/registration_headers.h"

using namespace orv::relay;
using namespace orv::base;

using fuzz::Check;
using fuzz::Outcome;

namespace {

constexpr Instant kNow(1798329600LL * 1000000);

bool Documented(const std::exception& e) {
  return dynamic_cast<const BadComputerIdHeader*>(&e) || dynamic_cast<const BadHttpDate*>(&e);
}

bool Inside(const UStringRef<UTF8>& part, const UStringRef<UTF8>& whole) {
  return part.SizeInUnits() == 0 ||
         (part.begin() >= whole.begin() && part.end() <= whole.begin() + whole.SizeInUnits());
}

UStringRef<UTF8> Ref(const std::string& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::string Imf(Instant t) {
  static const char* days[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int64_t secs = t.Microseconds() / 1000000;
  int64_t z = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  int64_t rem = secs - z * 86400;
  int weekday = int(((z % 7) + 7) % 7);
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = unsigned(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  unsigned d = doy - (153 * mp + 2) / 5 + 1;
  unsigned m = mp < 10 ? mp + 3 : mp - 9;
  int64_t y = int64_t(yoe) + era * 400 + (m <= 2);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02u %s %04lld %02d:%02d:%02d GMT", days[weekday], d,
                months[m - 1], static_cast<long long>(y), int(rem / 3600), int(rem / 60 % 60),
                int(rem % 60));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UStringRef<UTF8> value(data, data + size);
  try {
    ComputerIdAnswer a = ReadComputerIdHeader(value);
    Check(a.computerId != 0 && a.listenPort != 0 && a.listenPort != 65535, "computer id fields");
    std::string again = std::to_string(a.computerId) + ",0," + std::to_string(a.listenPort);
    if (a.sync)
      again += std::string(",") + (a.sync->synchronise ? "1" : "0") + "," +
               std::to_string(a.sync->lastReport) + "," + std::to_string(a.sync->lastFullReport);
    ComputerIdAnswer b = ReadComputerIdHeader(Ref(again));
    Check(b.computerId == a.computerId && b.listenPort == a.listenPort &&
              b.sync.has_value() == a.sync.has_value(),
          "computer id read back", again);
    if (a.sync)
      Check(b.sync->synchronise == a.sync->synchronise &&
                b.sync->lastReport == a.sync->lastReport &&
                b.sync->lastFullReport == a.sync->lastFullReport,
            "report synchronisation read back", again);
  } catch (const std::exception& e) {
    Check(Documented(e), "computer id exception", Outcome(e));
  }
  try {
    UStringRef<UTF8> v = ReadVersionHeader(value);
    Check(Inside(v, value), "version inside the value");
    for (const uint8_t* p = v.begin(); p < v.end(); ++p)
      Check(*p != ' ' && *p != '\t', "blank in a version");
  } catch (const std::exception& e) {
    Check(Documented(e), "version exception", Outcome(e));
  }
  ServerHeader server = ReadServerHeader(value);
  Check(Inside(server.serverName, value), "server name inside the value");
  Check(
      server.serverId != 0 || server.serverName.SizeInUnits() == 0 || (size > 0 && data[0] != ';'),
      "a name without an id");
  (void)ReadRegistrationStatus(value);
  (void)IsTrueHeader(value);
  (void)ReadPersistentConnectionCode(value);
  try {
    Instant t = ReadHttpDate(value, kNow);
    Check(t >= Instant(-62167219200LL * 1000000) && t < Instant(253402300800LL * 1000000),
          "date within four-digit years");
    std::string imf = Imf(t);
    std::string text(reinterpret_cast<const char*>(data), size);
    bool leap = text.find(":60") != std::string::npos;
    if (!leap)
      Check(ReadHttpDate(Ref(imf), kNow) == t, "date read back", imf, text);
  } catch (const std::exception& e) {
    Check(Documented(e), "date exception", Outcome(e));
  }
  return 0;
}
