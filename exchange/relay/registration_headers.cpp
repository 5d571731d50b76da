#include "exchange/relay/registration_headers.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "foundation/base/numbers/win_version.h"
#include "foundation/base/text/text_ops.h"

namespace orv::relay {

using namespace orv::base;

namespace {

// A cursor over a header value; every read is bounded by the end of the view.
struct Cursor {
  const uint8_t* p;
  const uint8_t* end;

  bool AtEnd() const { return p >= end; }
  bool Peek(char c) const { return p < end && *p == uint8_t(c); }
  bool Take(char c) {
    if (!Peek(c))
      return false;
    ++p;
    return true;
  }
  bool PeekDigit() const { return p < end && *p >= '0' && *p <= '9'; }
};

bool IsSpace(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The run of decimal digits at the cursor; false when there is none or it exceeds `max`.
bool ReadDecimal(Cursor& c, uint64_t max, uint64_t& value) {
  if (!c.PeekDigit())
    return false;
  value = 0;
  while (c.PeekDigit()) {
    uint64_t digit = *c.p - '0';
    if (value > (max - digit) / 10)
      return false;
    value = value * 10 + digit;
    ++c.p;
  }
  return true;
}

}  // namespace

ComputerIdAnswer ReadComputerIdHeader(const UStringRef<UTF8>& value) {
  Cursor c{value.begin(), value.begin() + value.SizeInUnits()};
  ComputerIdAnswer answer;
  uint64_t n = 0;
  if (!ReadDecimal(c, UINT64_MAX, n) || n == 0 || !c.Take(','))
    throw BadComputerIdHeader();
  answer.computerId = n;
  // The second number is not ours to read, but it must be a number.
  if (!ReadDecimal(c, UINT64_MAX, n) || !c.Take(','))
    throw BadComputerIdHeader();
  if (!ReadDecimal(c, UINT64_MAX, n) || n == 0 || n >= 65535)
    throw BadComputerIdHeader();
  answer.listenPort = uint16_t(n);

  Cursor flag = c;
  if (!flag.Take(',') || !(flag.Peek('0') || flag.Peek('1')))
    return answer;
  ReportSynchronisation sync;
  sync.synchronise = flag.Peek('1');
  ++flag.p;
  if (!flag.Take(',') || !flag.PeekDigit())
    return answer;  // a flag without its sequence number carries nothing
  if (!ReadDecimal(flag, UINT32_MAX, n))
    throw BadComputerIdHeader();
  sync.lastReport = uint32_t(n);
  if (flag.Take(',')) {
    if (!ReadDecimal(flag, UINT32_MAX, n))
      throw BadComputerIdHeader();
    sync.lastFullReport = uint32_t(n);
  }
  answer.sync = sync;
  return answer;
}

UStringRef<UTF8> ReadVersionHeader(const UStringRef<UTF8>& value) {
  const uint8_t* p = value.begin();
  const uint8_t* end = p + value.SizeInUnits();
  while (p < end && IsSpace(*p))
    ++p;
  const uint8_t* stop = p;
  while (stop < end && *stop != ' ' && *stop != '\t')
    ++stop;
  // Kept as given: the capability tests read text that is no version as 0.0.0.0.
  return UStringRef<UTF8>(p, stop);
}

ServerHeader ReadServerHeader(const UStringRef<UTF8>& value) {
  const uint8_t* p = value.begin();
  const uint8_t* end = p + value.SizeInUnits();
  while (p < end && IsSpace(*p))
    ++p;
  while (end > p && IsSpace(end[-1]))
    --end;
  auto item = [](const uint8_t* from, const uint8_t* to) {
    const uint8_t* stop = std::find(from, to, uint8_t(';'));
    const uint8_t* last = stop;
    while (last > from && (last[-1] == ' ' || last[-1] == '\t'))
      --last;
    return std::pair{UStringRef<UTF8>(from, last), stop};
  };
  ServerHeader header;
  if (p == end)
    return header;
  auto [first, stop] = item(p, end);
  Cursor c{first.begin(), first.end()};
  uint64_t id = 0;
  if (!ReadDecimal(c, UINT32_MAX, id) || !c.AtEnd())
    return header;
  header.serverId = uint32_t(id);
  if (stop < end) {
    const uint8_t* next = stop + 1;
    while (next < end && IsSpace(*next))
      ++next;
    header.serverName = item(next, end).first;
  }
  return header;
}

RegistrationStatus ReadRegistrationStatus(const UStringRef<UTF8>& value) {
  struct Word {
    const char* text;
    RegistrationStatus status;
  };
  static constexpr Word words[] = {
      {"Invalid Sequence Number", RegistrationStatus::InvalidSequenceNumber},
      {"RelayRejectClient", RegistrationStatus::RelayRejectClient},
      {"Client Signature Required", RegistrationStatus::SignatureRequired},
      {"Invalid Registration Signature", RegistrationStatus::InvalidSignature},
  };
  for (const Word& word : words) {
    const uint8_t* t = reinterpret_cast<const uint8_t*>(word.text);
    if (EqualIgnoringCase(value, UStringRef<UTF8>(t, t + std::strlen(word.text))))
      return word.status;
  }
  return RegistrationStatus::None;
}

bool IsTrueHeader(const UStringRef<UTF8>& value) {
  return EqualIgnoringCase(value, U8("true"));
}

uint32_t ReadPersistentConnectionCode(const UStringRef<UTF8>& value) {
  Cursor c{value.begin(), value.begin() + value.SizeInUnits()};
  while (!c.AtEnd() && IsSpace(*c.p))
    ++c.p;
  if (!c.PeekDigit())
    return 1;
  uint64_t code = 0;
  if (!ReadDecimal(c, UINT32_MAX, code))
    return UINT32_MAX;
  return uint32_t(code);
}

// ---- dates -----------------------------------------------------------------------------

namespace {

constexpr std::array<const char*, 7> kShortDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

bool IsLeap(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned DaysInMonth(int64_t y, unsigned m) {
  static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Index of the name at the cursor within the list, consuming it; -1 when none matches.
template <size_t N>
int TakeName(Cursor& c, const std::array<const char*, N>& names) {
  for (size_t i = 0; i < N; ++i) {
    size_t n = std::strlen(names[i]);
    if (size_t(c.end - c.p) >= n && std::memcmp(c.p, names[i], n) == 0) {
      c.p += n;
      return int(i);
    }
  }
  return -1;
}

// Exactly `count` digits.
bool TakeDigits(Cursor& c, int count, unsigned& value) {
  value = 0;
  for (int i = 0; i < count; ++i) {
    if (!c.PeekDigit())
      return false;
    value = value * 10 + unsigned(*c.p++ - '0');
  }
  return true;
}

bool TakeText(Cursor& c, const char* text) {
  size_t n = std::strlen(text);
  if (size_t(c.end - c.p) < n || std::memcmp(c.p, text, n) != 0)
    return false;
  c.p += n;
  return true;
}

bool TakeTimeOfDay(Cursor& c, unsigned& h, unsigned& m, unsigned& s) {
  return TakeDigits(c, 2, h) && c.Take(':') && TakeDigits(c, 2, m) && c.Take(':') &&
         TakeDigits(c, 2, s) && h <= 23 && m <= 59 && s <= 60;
}

// The calendar fields of `now`'s year, for the two-digit-year rule.
int64_t YearOf(Instant now) {
  int64_t days = now.Microseconds() / 86400000000LL;
  if (now.Microseconds() % 86400000000LL < 0)
    --days;
  // Inverse of DaysFromCivil, years only.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = unsigned(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return int64_t(yoe) + era * 400 + (month <= 2);
}

}  // namespace

Instant ReadHttpDate(const UStringRef<UTF8>& value, Instant now) {
  Cursor c{value.begin(), value.begin() + value.SizeInUnits()};
  int weekday = -1;
  int month = -1;
  unsigned day = 0, year = 0, h = 0, m = 0, s = 0;
  int64_t fullYear = 0;

  Cursor longForm = c;
  if (int wd = TakeName(longForm, kLongDays); wd >= 0 && longForm.Take(',')) {
    // Sunday, 06-Nov-94 08:49:37 GMT
    c = longForm;
    weekday = wd;
    if (!c.Take(' ') || !TakeDigits(c, 2, day) || !c.Take('-') ||
        (month = TakeName(c, kMonths)) < 0 || !c.Take('-') || !TakeDigits(c, 2, year) ||
        !c.Take(' ') || !TakeTimeOfDay(c, h, m, s) || !TakeText(c, " GMT"))
      throw BadHttpDate();
    int64_t current = YearOf(now);
    fullYear = current - current % 100 + year;
    if (fullYear > current + 50)
      fullYear -= 100;
  } else if ((weekday = TakeName(c, kShortDays)) < 0) {
    throw BadHttpDate();
  } else if (c.Take(',')) {
    // Sun, 06 Nov 1994 08:49:37 GMT
    if (!c.Take(' ') || !TakeDigits(c, 2, day) || !c.Take(' ') ||
        (month = TakeName(c, kMonths)) < 0 || !c.Take(' ') || !TakeDigits(c, 4, year) ||
        !c.Take(' ') || !TakeTimeOfDay(c, h, m, s) || !TakeText(c, " GMT"))
      throw BadHttpDate();
    fullYear = year;
  } else {
    // Sun Nov  6 08:49:37 1994
    if (!c.Take(' ') || (month = TakeName(c, kMonths)) < 0 || !c.Take(' '))
      throw BadHttpDate();
    if (c.Take(' ')) {
      if (!TakeDigits(c, 1, day))
        throw BadHttpDate();
    } else if (!TakeDigits(c, 2, day)) {
      throw BadHttpDate();
    }
    if (!c.Take(' ') || !TakeTimeOfDay(c, h, m, s) || !c.Take(' ') || !TakeDigits(c, 4, year))
      throw BadHttpDate();
    fullYear = year;
  }
  if (!c.AtEnd() || day == 0 || day > DaysInMonth(fullYear, unsigned(month + 1)))
    throw BadHttpDate();
  int64_t days = DaysFromCivil(fullYear, unsigned(month + 1), day);
  // 1970-01-01 was a Thursday.
  if (((days % 7 + 7 + 4) % 7) != weekday)
    throw BadHttpDate();
  int64_t seconds = days * 86400 + int64_t(h) * 3600 + int64_t(m) * 60 + int64_t(s);
  return Instant(seconds * 1000000);
}

}  // namespace orv::relay
