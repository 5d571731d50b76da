#pragma once

// User-visible renderings of a TimeInterval, in two styles:
//
//   short  "1 day, 02:03:04", "00:01:30", "2 days", "0 days", "-00:01:30"
//   long   "1 day, 2 hours, 3 minutes, 4 seconds", "12 seconds", "0 seconds"
//
// Microseconds below a whole second are dropped, not rounded (59.999999 s is "00:00:59").
// Every piece of wording is its own overridable format (foundation/base/format/format_override.h):
// the short layouts ("{sign}{hours10}{hours1}:{minutes10}{minutes1}:{seconds10}{seconds1}",
// "{sign}1 day, ...", "{sign}{days} days, ...", "{sign}1 day", "{sign}{days} days"), the
// long parts ("1 hour", "{hours10}{hours1} hours", "{hours1} hours", and alike for days,
// minutes, seconds), the joins ("{sign}{days}, {hours}, {minutes}, {seconds}" and its
// subsets, "{sign}0 seconds") and the sign "-".
//
// The short style is also how a TimeInterval renders as a format argument:
// Formatted(interval). Everything here may run on any thread while no override set is
// being registered.
//
// Example:
//   FormattedLongTimeInterval(TimeInterval::Second() * 3661);  // "1 hour, 1 minute, 1 second"

#include "foundation/base/format/format_override.h"
#include "foundation/base/format/value_formatters.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"

namespace orv::base {

template <>
struct ObjectFormatter<TimeInterval> {
  AutoUString<UTF8> operator()(TimeInterval interval) const;  // the short style
};

AutoUString<UTF8> FormattedShortTimeInterval(TimeInterval interval);
AutoUString<UTF8> FormattedLongTimeInterval(TimeInterval interval);

// The rendering behind both: `magnitude` is the interval's absolute value (the most
// negative interval passes itself, read as the unsigned magnitude 2^63). The sign "-" is
// looked up in `context`; every other format in the global context.
AutoUString<UTF8> MakeString(bool shortStyle, bool negative, TimeInterval magnitude,
                             const FormatOverrideContext& context);

}  // namespace orv::base
