// Zone texts of the time zone type (inspectors/values/time_zone.h): the "time zone" cast
// from string and the zone's own text.
//
// The input is the text. Checks:
// - only the first 14 bytes count: a longer text reads like its first 14 bytes;
// - a text that is, blanks aside, a sign and four digits hhmm (neither pair limited to a
//   clock's range), or one of the ten zone names in any case, is read as that offset
//   (computed here);
// - a zone read is a whole number of minutes within 99 hours 99 minutes (100 hours 39
//   minutes) either way; its text is the sign, the hours in at least two digits and the
//   minutes of the hour (computed here); below 100 hours that text reads back to the same
//   zone, from 100 hours on it is no zone (its hours take three digits).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/text/transcode.h"
#include "fuzz/fuzz_support.h"
#include "inspectors/values/time_zone.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_string.h"

using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

constexpr std::size_t kRead = 14;
constexpr std::int64_t kMinute = 60 * 1000000LL;

std::string Text(const inspector_string& s) {
  return std::string(reinterpret_cast<const char*>(s.Begin()),
                     static_cast<std::size_t>(s.End() - s.Begin()));
}

// The engine's string of the bytes, or none when they are not UTF-8.
std::optional<inspector_string> AsString(const std::string& bytes) {
  try {
    return AsInspectorString(ConstData(bytes.data(), bytes.size()));
  } catch (const InvalidTextEncoding&) {
    return std::nullopt;
  }
}

// The zone's count, or none.
std::optional<std::int64_t> Read(const inspector_string& s) {
  try {
    return time_zone_of(s).Count().Microseconds();
  } catch (const NoSuchObject&) {
    return std::nullopt;
  }
}

bool Blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The count the simple forms stand for, or none when the text is not one of them.
std::optional<std::int64_t> Expected(const std::string& text) {
  std::size_t from = 0, to = text.size();
  while (from < to && Blank(text[from]))
    ++from;
  while (to > from && Blank(text[to - 1]))
    --to;
  std::string core = text.substr(from, to - from);
  if (core.size() == 5 && (core[0] == '+' || core[0] == '-')) {
    for (std::size_t i = 1; i < 5; ++i)
      if (core[i] < '0' || core[i] > '9')
        return std::nullopt;
    int hours = (core[1] - '0') * 10 + (core[2] - '0');
    int minutes = (core[3] - '0') * 10 + (core[4] - '0');
    std::int64_t east = (hours * 60 + minutes) * kMinute;
    return core[0] == '+' ? -east : east;
  }
  for (char& c : core)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  struct Name {
    const char* name;
    int westHours;
  };
  const Name kNames[] = {{"gmt", 0}, {"ut", 0},  {"est", 5}, {"edt", 4}, {"cst", 6},
                         {"cdt", 5}, {"mst", 7}, {"mdt", 6}, {"pst", 8}, {"pdt", 7}};
  for (const Name& n : kNames)
    if (core == n.name)
      return n.westHours * 60 * kMinute;
  return std::nullopt;
}

// The text of a zone of whole minutes: "+" east (or at 0), "-" west.
std::string ZoneText(std::int64_t count) {
  const std::int64_t minutes = (count < 0 ? -count : count) / kMinute;
  std::string hours = std::to_string(minutes / 60);
  if (hours.size() < 2)
    hours.insert(0, 1, '0');
  const std::int64_t rest = minutes % 60;
  return std::string(count <= 0 ? "+" : "-") + hours + (rest < 10 ? "0" : "") +
         std::to_string(rest);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::Bytes(data, size);
  std::optional<inspector_string> text = AsString(input);
  if (!text)
    return 0;
  const std::string seen = Text(*text);
  std::optional<std::int64_t> count = Read(*text);

  if (seen.size() > kRead) {
    std::optional<inspector_string> head = AsString(seen.substr(0, kRead));
    if (head)
      fuzz::Check(Read(*head) == count, "reads otherwise than its first 14 bytes", seen);
  }
  if (seen.size() <= kRead) {
    std::optional<std::int64_t> expected = Expected(seen);
    if (expected)
      fuzz::Check(count == expected, "a plain zone read otherwise", seen,
                  count ? std::to_string(*count) : "none");
  }
  if (count) {
    fuzz::Check(*count % kMinute == 0, "a zone read is not whole minutes", seen);
    const std::int64_t most = (99 * 60 + 99) * kMinute;
    fuzz::Check(*count <= most && *count >= -most, "a zone read beyond 99 hours 99 minutes", seen);
    const std::string written = Text(asString(time_zone(time_interval(integer(*count)))));
    fuzz::Check(written == ZoneText(*count), "a zone's text is not its sign, hours and minutes",
                seen, written);
    std::optional<inspector_string> again = AsString(written);
    const std::int64_t hundredHours = 100 * 60 * kMinute;
    if (-hundredHours < *count && *count < hundredHours)
      fuzz::Check(again && Read(*again) == count, "the text of a zone reads back otherwise", seen,
                  written);
    else
      fuzz::Check(again && !Read(*again), "a text of 100 hours or more reads as a zone", seen,
                  written);
  }
  return 0;
}
