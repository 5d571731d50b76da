// Clock and date texts of the calendar inspectors (inspectors/calendar/time_of_day.h,
// zoned_time_of_day.h, date.h): the "time_of_day", "zoned time_of_day", "universal zoned
// time_of_day" and "date" casts from string.
//
// The input is the text, made a relevance string. Checks:
// - a time of day is read exactly when the text is, blanks (tab, LF, CR, space) around and
//   between the parts aside, one or two hour digits, ":", two minute digits and optionally
//   ":" and two second digits, within 23:59:59 (computed here), and then it is that time;
//   its text reads back to it; any failure is a missing value, never another error;
// - a zoned time of day read names the same instant as the universal reading of the same
//   text, which is in universal time; each one's text is its clock time, a blank, the
//   zone's sign, hours in at least two digits and minutes, cut at 14 characters (computed
//   here); below 100 hours of offset that text reads back to the value;
// - a date read, or one of the date grammar's own errors; a date read reads back from its
//   text to itself.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/text/transcode.h"
#include "foundation/base/time/parsing_failure.h"
#include "foundation/base/time/time_text.h"
#include "fuzz/fuzz_support.h"
#include "inspectors/calendar/date.h"
#include "inspectors/calendar/time_of_day.h"
#include "inspectors/calendar/zoned_time_of_day.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_string.h"

using namespace orv::calendar;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

std::string Text(const inspector_string& s) {
  return std::string(reinterpret_cast<const char*>(s.Begin()),
                     static_cast<std::size_t>(s.End() - s.Begin()));
}

bool Blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The seconds since midnight the text names, or nothing.
std::optional<long> ListedTimeOfDay(const std::string& text) {
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < text.size();) {
    if (Blank(text[i])) {
      ++i;
    } else if (text[i] == ':') {
      tokens.emplace_back(":");
      ++i;
    } else if (text[i] >= '0' && text[i] <= '9') {
      std::size_t j = i;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9')
        ++j;
      tokens.push_back(text.substr(i, j - i));
      i = j;
    } else {
      return std::nullopt;
    }
  }
  if (tokens.size() != 3 && tokens.size() != 5)
    return std::nullopt;
  auto digits = [&](std::size_t k, std::size_t least, std::size_t most) {
    return tokens[k] != ":" && tokens[k].size() >= least && tokens[k].size() <= most;
  };
  if (!digits(0, 1, 2) || tokens[1] != ":" || !digits(2, 2, 2))
    return std::nullopt;
  long second = 0;
  if (tokens.size() == 5) {
    if (tokens[3] != ":" || !digits(4, 2, 2))
      return std::nullopt;
    second = std::stol(tokens[4]);
  }
  const long hour = std::stol(tokens[0]);
  const long minute = std::stol(tokens[2]);
  if (hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  return (hour * 60 + minute) * 60 + second;
}

// The text of a zoned time of day whose clock time has the text clock and whose zone is
// east seconds east of Greenwich ("+" at 0), cut at 14 characters.
std::string ZonedText(const std::string& clock, long east) {
  const long minutes = (east < 0 ? -east : east) / 60;
  std::string hours = std::to_string(minutes / 60);
  if (hours.size() < 2)
    hours.insert(0, 1, '0');
  const long rest = minutes % 60;
  const std::string text =
      clock + " " + (east < 0 ? "-" : "+") + hours + (rest < 10 ? "0" : "") + std::to_string(rest);
  return text.substr(0, 14);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  inspector_string text;
  try {
    text = AsInspectorString(ConstData(data, data + size));
  } catch (const InvalidTextEncoding&) {
    return 0;
  }
  const std::string seen = Text(text);

  std::optional<long> read;
  try {
    read = StringAsTimeOfDay(text).Microseconds() / 1000000;
  } catch (const NoSuchObject&) {
  }
  const std::optional<long> listed = ListedTimeOfDay(seen);
  fuzz::Check(read == listed, "time of day: read otherwise than its parts say", seen,
              read ? std::to_string(*read) : "none");
  if (read) {
    const time_of_day t = StringAsTimeOfDay(text);
    fuzz::Check(static_cast<bool>(StringAsTimeOfDay(TimeOfDayAsString(t)) == t),
                "time of day: written time reads back", seen);
  }

  std::optional<zoned_time_of_day> zoned;
  try {
    zoned = StringAsZonedTimeOfDay(text);
  } catch (const NoSuchObject&) {
  }
  if (zoned) {
    std::optional<zoned_time_of_day> universal;
    try {
      universal = StringAsUniversalZonedTimeOfDay(text);
    } catch (const NoSuchObject&) {
    }
    fuzz::Check(universal.has_value(), "zoned: no universal reading of a zoned text", seen);
    fuzz::Check(universal->Zone().Count().Microseconds() == 0, "zoned: universal reading's zone",
                seen);
    fuzz::Check(static_cast<bool>(*universal == *zoned), "zoned: readings name other instants",
                seen);
    for (const zoned_time_of_day& z : {*zoned, *universal}) {
      const inspector_string written = ZonedTimeOfDayAsString(z);
      const long east = -z.Zone().Count().Microseconds() / 1000000;
      fuzz::Check(Text(written) == ZonedText(Text(TimeOfDayAsString(z.Time())), east),
                  "zoned: a text is not its clock time and zone cut at 14", seen, Text(written));
      // From 100 hours on the hours' third digit takes the place of the minutes.
      if (east <= -100 * 3600 || east >= 100 * 3600)
        continue;
      const zoned_time_of_day back = StringAsZonedTimeOfDay(written);
      fuzz::Check(
          static_cast<bool>(back.Time() == z.Time()) && static_cast<bool>(back.Zone() == z.Zone()),
          "zoned: written value reads back", seen, Text(written));
    }
  }

  try {
    const inspector_date d = StringAsDate(text);
    const inspector_string written = DateAsString(d);
    fuzz::Check(static_cast<bool>(StringAsDate(written) == d), "date: written date reads back",
                seen, Text(written));
  } catch (const ParsingFailure&) {
  } catch (const NoSuchDate&) {
  } catch (const WrongDayOfWeek&) {
  } catch (const NoSuchObject&) {
  }
  return 0;
}
