#include "foundation/base/format/interval_format.h"

#include <cstdint>

namespace orv::base {

namespace {

constexpr uint64_t kDay = 86400000000ULL;
constexpr uint64_t kHour = 3600000000ULL;
constexpr uint64_t kMinute = 60000000ULL;
constexpr uint64_t kSecond = 1000000ULL;

AutoUString<UTF8> Number(uint64_t value) {
  return Formatted(static_cast<unsigned long long>(value));
}

// The key through UFormat in the global context, expanded with the arguments in order.
template <std::size_t K, class... Arguments>
AutoUString<UTF8> Expand(const char (&key)[K], const Arguments&... arguments) {
  UStringRef<UTF8> k = U8(key);
  return MakeUString((UFormat(k, k) + ... + UStringRef<UTF8>(arguments)));
}

// One unit of the long style: "1 hour", "{hours10}{hours1} hours" or "{hours1} hours".
template <std::size_t A, std::size_t B, std::size_t C>
AutoUString<UTF8> LongPart(uint64_t count, const char (&one)[A], const char (&twoDigits)[B],
                           const char (&oneDigit)[C]) {
  if (count == 1)
    return Expand(one);
  if (count / 10 != 0)
    return Expand(twoDigits, Number(count / 10), Number(count % 10));
  return Expand(oneDigit, Number(count % 10));
}

}  // namespace

AutoUString<UTF8> MakeString(bool shortStyle, bool negative, TimeInterval magnitude,
                             const FormatOverrideContext& context) {
  UStringRef<UTF8> sign = negative ? context.Override(U8("-")) : UStringRef<UTF8>();
  // Read as unsigned, the magnitude of the most negative interval is exact.
  uint64_t m = static_cast<uint64_t>(magnitude.Microseconds());
  uint64_t days = m / kDay;
  uint64_t r = m % kDay;
  uint64_t hours = r / kHour;
  r %= kHour;
  uint64_t minutes = r / kMinute;
  r %= kMinute;
  uint64_t seconds = r / kSecond;

  if (shortStyle) {
    if (hours == 0 && minutes == 0 && seconds == 0) {
      if (days == 1)
        return Expand("{sign}1 day", sign);
      return Expand("{sign}{days} days", sign, Number(days));
    }
    AutoUString<UTF8> h10 = Number(hours / 10), h1 = Number(hours % 10);
    AutoUString<UTF8> m10 = Number(minutes / 10), m1 = Number(minutes % 10);
    AutoUString<UTF8> s10 = Number(seconds / 10), s1 = Number(seconds % 10);
    if (days == 0) {
      return Expand("{sign}{hours10}{hours1}:{minutes10}{minutes1}:{seconds10}{seconds1}", sign,
                    h10, h1, m10, m1, s10, s1);
    }
    if (days == 1) {
      return Expand("{sign}1 day, {hours10}{hours1}:{minutes10}{minutes1}:{seconds10}{seconds1}",
                    sign, h10, h1, m10, m1, s10, s1);
    }
    return Expand(
        "{sign}{days} days, {hours10}{hours1}:{minutes10}{minutes1}:{seconds10}{seconds1}", sign,
        Number(days), h10, h1, m10, m1, s10, s1);
  }

  AutoUString<UTF8> d, h, mi, s;
  if (days == 1)
    d = Expand("1 day");
  if (days > 1) {
    d = Expand("{days} days", UnixPlatform::FormattedNumber(static_cast<unsigned long long>(days)));
  }
  if (hours)
    h = LongPart(hours, "1 hour", "{hours10}{hours1} hours", "{hours1} hours");
  if (minutes) {
    mi = LongPart(minutes, "1 minute", "{minutes10}{minutes1} minutes", "{minutes1} minutes");
  }
  if (seconds) {
    s = LongPart(seconds, "1 second", "{seconds10}{seconds1} seconds", "{seconds1} seconds");
  }
  // ORDER: index = 8 days + 4 hours + 2 minutes + 1 seconds.
  switch ((days ? 8 : 0) + (hours ? 4 : 0) + (minutes ? 2 : 0) + (seconds ? 1 : 0)) {
    case 0:
      return Expand("{sign}0 seconds", sign);
    case 1:
      return Expand("{sign}{seconds}", sign, s);
    case 2:
      return Expand("{sign}{minutes}", sign, mi);
    case 3:
      return Expand("{sign}{minutes}, {seconds}", sign, mi, s);
    case 4:
      return Expand("{sign}{hours}", sign, h);
    case 5:
      return Expand("{sign}{hours}, {seconds}", sign, h, s);
    case 6:
      return Expand("{sign}{hours}, {minutes}", sign, h, mi);
    case 7:
      return Expand("{sign}{hours}, {minutes}, {seconds}", sign, h, mi, s);
    case 8:
      return Expand("{sign}{days}", sign, d);
    case 9:
      return Expand("{sign}{days}, {seconds}", sign, d, s);
    case 10:
      return Expand("{sign}{days}, {minutes}", sign, d, mi);
    case 11:
      return Expand("{sign}{days}, {minutes}, {seconds}", sign, d, mi, s);
    case 12:
      return Expand("{sign}{days}, {hours}", sign, d, h);
    case 13:
      return Expand("{sign}{days}, {hours}, {seconds}", sign, d, h, s);
    case 14:
      return Expand("{sign}{days}, {hours}, {minutes}", sign, d, h, mi);
    default:
      return Expand("{sign}{days}, {hours}, {minutes}, {seconds}", sign, d, h, mi, s);
  }
}

AutoUString<UTF8> FormattedShortTimeInterval(TimeInterval interval) {
  bool negative = interval < TimeInterval::Zero();
  return MakeString(true, negative, negative ? -interval : interval, GlobalFormatOverrideContext());
}

AutoUString<UTF8> FormattedLongTimeInterval(TimeInterval interval) {
  bool negative = interval < TimeInterval::Zero();
  return MakeString(false, negative, negative ? -interval : interval,
                    GlobalFormatOverrideContext());
}

AutoUString<UTF8> ObjectFormatter<TimeInterval>::operator()(TimeInterval interval) const {
  return FormattedShortTimeInterval(interval);
}

}  // namespace orv::base
