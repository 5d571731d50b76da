#include "base/time/time_text.h"

#include <algorithm>
#include <cstring>

#include "base/numbers/numeral.h"

// The four time grammars are small and fixed, so each is read by a recursive-descent
// reader over a one-token lookahead, pulled from a lexer that looks at each byte once.
// A syntax error of any kind is a ParsingFailure, thrown at the first token that has no
// place in the grammar.

namespace {

// The parts of speech of the time texts.
enum class Part {
  DayName,
  MonthName,
  OneDigit,
  TwoDigits,
  ThreeDigits,
  FourDigits,
  ZoneName,
  MilitaryZone,
  Comma,
  Colon,
  Plus,
  Minus,
  End,
};

struct Token {
  Part part = Part::End;
  int32_t value = 0;
};

struct ReservedWord {
  const char* name;
  Part part;
  int32_t value;
};

// Sorted by name (byte order) for the binary search.
constexpr ReservedWord kReservedWords[] = {
    {"a", Part::MilitaryZone, 3600},   {"apr", Part::MonthName, 4},
    {"aug", Part::MonthName, 8},       {"b", Part::MilitaryZone, 7200},
    {"c", Part::MilitaryZone, 10800},  {"cdt", Part::ZoneName, -18000},
    {"cst", Part::ZoneName, -21600},   {"d", Part::MilitaryZone, 14400},
    {"dec", Part::MonthName, 12},      {"e", Part::MilitaryZone, 18000},
    {"edt", Part::ZoneName, -14400},   {"est", Part::ZoneName, -18000},
    {"f", Part::MilitaryZone, 21600},  {"feb", Part::MonthName, 2},
    {"fri", Part::DayName, 5},         {"g", Part::MilitaryZone, 25200},
    {"gmt", Part::ZoneName, 0},        {"h", Part::MilitaryZone, 28800},
    {"i", Part::MilitaryZone, 32400},  {"jan", Part::MonthName, 1},
    {"jul", Part::MonthName, 7},       {"jun", Part::MonthName, 6},
    {"k", Part::MilitaryZone, 36000},  {"l", Part::MilitaryZone, 39600},
    {"m", Part::MilitaryZone, 43200},  {"mar", Part::MonthName, 3},
    {"may", Part::MonthName, 5},       {"mdt", Part::ZoneName, -21600},
    {"mon", Part::DayName, 1},         {"mst", Part::ZoneName, -25200},
    {"n", Part::MilitaryZone, -3600},  {"nov", Part::MonthName, 11},
    {"o", Part::MilitaryZone, -7200},  {"oct", Part::MonthName, 10},
    {"p", Part::MilitaryZone, -10800}, {"pdt", Part::ZoneName, -25200},
    {"pst", Part::ZoneName, -28800},   {"q", Part::MilitaryZone, -14400},
    {"r", Part::MilitaryZone, -18000}, {"s", Part::MilitaryZone, -21600},
    {"sat", Part::DayName, 6},         {"sep", Part::MonthName, 9},
    {"sun", Part::DayName, 0},         {"t", Part::MilitaryZone, -25200},
    {"thu", Part::DayName, 4},         {"tue", Part::DayName, 2},
    {"u", Part::MilitaryZone, -28800}, {"ut", Part::ZoneName, 0},
    {"v", Part::MilitaryZone, -32400}, {"w", Part::MilitaryZone, -36000},
    {"wed", Part::DayName, 3},         {"x", Part::MilitaryZone, -39600},
    {"y", Part::MilitaryZone, -43200}, {"z", Part::MilitaryZone, 0},
};
static_assert(std::size(kReservedWords) == 54);

bool IsWhiteSpace(unsigned char b) {
  return b == '\t' || b == '\n' || b == '\r' || b == ' ';
}
bool IsDigit(unsigned char b) {
  return b >= '0' && b <= '9';
}
bool IsLetter(unsigned char b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}

// Cuts the text into tokens, one at a time.
class TimeLexer {
 public:
  explicit TimeLexer(const UStringRef<UTF8>& text)
      : position_(text.begin()), end_(text.begin() + text.SizeInUnits()) {}

  Token Next() {
    while (position_ < end_ && IsWhiteSpace(*position_))
      ++position_;
    if (position_ == end_)
      return Token{Part::End, 0};
    unsigned char b = *position_;
    if (IsLetter(b))
      return Word();
    if (IsDigit(b))
      return Numeral();
    ++position_;
    switch (b) {
      case '+':
        return Token{Part::Plus, 0};
      case ',':
        return Token{Part::Comma, 0};
      case '-':
        return Token{Part::Minus, 0};
      case ':':
        return Token{Part::Colon, 0};
      default:
        throw ParsingFailure();
    }
  }

 private:
  // Every reserved word has at most three letters; a longer word fails.
  Token Word() {
    char word[4];
    std::size_t length = 0;
    for (; position_ < end_ && IsLetter(*position_); ++position_) {
      if (length == 3)
        throw ParsingFailure();
      unsigned char b = *position_;
      word[length++] = static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
    }
    word[length] = '\0';
    const ReservedWord* found = std::lower_bound(
        std::begin(kReservedWords), std::end(kReservedWords), word,
        [](const ReservedWord& w, const char* key) { return std::strcmp(w.name, key) < 0; });
    if (found == std::end(kReservedWords) || std::strcmp(found->name, word) != 0) {
      throw ParsingFailure();
    }
    return Token{found->part, found->value};
  }

  // One to four digits; leading zeros count (007 has three digits).
  Token Numeral() {
    int32_t value = 0;
    unsigned digits = 0;
    for (; position_ < end_ && IsDigit(*position_); ++position_) {
      if (digits == 4)
        throw ParsingFailure();
      value = value * 10 + (*position_ - '0');
      ++digits;
    }
    static constexpr Part kByCount[] = {Part::OneDigit, Part::TwoDigits, Part::ThreeDigits,
                                        Part::FourDigits};
    return Token{kByCount[digits - 1], value};
  }

  const uint8_t* position_;
  const uint8_t* end_;
};

// What a time text says; built up by the reader, validated by the entry functions.
struct ParsedTime {
  DateRecord date;
  TimeOfDay time;
  TimeZone zone;
  bool zonePresent = false;
  bool dayMatches = true;
};

class TimeReader {
 public:
  explicit TimeReader(const UStringRef<UTF8>& text) : lexer_(text) { Advance(); }

  // dated-day time [zone] End; the hour has two digits.
  ParsedTime FullTime() {
    DatedDay();
    Time(false);
    Zone();
    Expect(Part::End);
    return parsed_;
  }

  // dated-day End
  ParsedTime Date() {
    DatedDay();
    Expect(Part::End);
    return parsed_;
  }

  // time End; the hour has one or two digits.
  ParsedTime TimeOfDayAlone() {
    Time(true);
    Expect(Part::End);
    return parsed_;
  }

  // time [zone] End; the hour has one or two digits.
  ParsedTime ZonedTime() {
    Time(true);
    Zone();
    Expect(Part::End);
    return parsed_;
  }

 private:
  void Advance() { token_ = lexer_.Next(); }

  int32_t Expect(Part part) {
    if (token_.part != part)
      throw ParsingFailure();
    int32_t value = token_.value;
    if (part != Part::End)
      Advance();
    return value;
  }

  // dated-day -> day-name "," date | date
  void DatedDay() {
    if (token_.part == Part::DayName) {
      int32_t day = Expect(Part::DayName);
      Expect(Part::Comma);
      DayMonthYear();
      parsed_.dayMatches = parsed_.date.DayOfWeek() == day;
    } else {
      DayMonthYear();
    }
  }

  // date -> (1 | 2 digits) month-name (4 | 3 | 2 digits)
  void DayMonthYear() {
    if (token_.part != Part::OneDigit && token_.part != Part::TwoDigits)
      throw ParsingFailure();
    int32_t day = Expect(token_.part);
    int32_t month = Expect(Part::MonthName);
    int32_t year;
    switch (token_.part) {
      case Part::FourDigits:
      case Part::ThreeDigits:
        year = Expect(token_.part);
        break;
      case Part::TwoDigits:
        // RFC 5322: two-digit years below 50 are of this century.
        year = Expect(Part::TwoDigits);
        year += year < 50 ? 2000 : 1900;
        break;
      default:
        throw ParsingFailure();
    }
    parsed_.date = DateRecord{static_cast<uint8_t>(day), Month(month), static_cast<uint32_t>(year)};
  }

  // time -> hours-minutes [":" 2 digits]; hours-minutes -> (1 |) 2 digits ":" 2 digits
  void Time(bool oneDigitHour) {
    if (token_.part != Part::TwoDigits && !(oneDigitHour && token_.part == Part::OneDigit)) {
      throw ParsingFailure();
    }
    int32_t hour = Expect(token_.part);
    Expect(Part::Colon);
    int32_t minute = Expect(Part::TwoDigits);
    int32_t second = 0;
    if (token_.part == Part::Colon) {
      Advance();
      second = Expect(Part::TwoDigits);
    }
    parsed_.time = TimeOfDay{static_cast<uint8_t>(hour), static_cast<uint8_t>(minute),
                             static_cast<uint8_t>(second)};
  }

  // zone -> "+" 4 digits | "-" 4 digits | zone-name | military-letter | (nothing).
  // The digits are hhmm and are not range-checked; a military letter carries no zone.
  void Zone() {
    switch (token_.part) {
      case Part::Plus:
      case Part::Minus: {
        bool negative = token_.part == Part::Minus;
        Advance();
        int32_t v = Expect(Part::FourDigits);
        int32_t seconds = (v % 100) * 60 + (v / 100) * 3600;
        SetZone(negative ? -seconds : seconds);
        break;
      }
      case Part::ZoneName:
        SetZone(Expect(Part::ZoneName));
        break;
      case Part::MilitaryZone:
        Advance();
        break;
      default:
        break;
    }
  }

  void SetZone(int32_t seconds) {
    parsed_.zone = TimeZone(seconds);
    parsed_.zonePresent = true;
  }

  TimeLexer lexer_;
  Token token_;
  ParsedTime parsed_;
};

void CheckDate(const ParsedTime& p) {
  if (!p.date.Valid())
    throw NoSuchDate();
}
void CheckTimeOfDay(const ParsedTime& p) {
  if (!p.time.Valid())
    throw NoSuchTimeOfDay();
}
void CheckDayOfWeek(const ParsedTime& p) {
  if (!p.dayMatches)
    throw WrongDayOfWeek();
}

ParsedTime ReadFullTime(const UStringRef<UTF8>& text) {
  ParsedTime p = TimeReader(text).FullTime();
  CheckDate(p);
  CheckTimeOfDay(p);
  CheckDayOfWeek(p);
  return p;
}

ParsedTime ReadZonedTime(const UStringRef<UTF8>& text) {
  ParsedTime p = TimeReader(text).ZonedTime();
  CheckTimeOfDay(p);
  return p;
}

ConstData Field(const UStringRef<UTF8>& text, std::size_t offset, std::size_t length) {
  return ConstData(text.begin() + offset, length);
}

}  // namespace

TimeObject TextToTime(const UStringRef<UTF8>& text) {
  ParsedTime p = ReadFullTime(text);
  if (!p.zonePresent)
    throw NoTimeZone();
  return TimeObject(p.date, p.time, p.zone);
}

TimeObject TextToTime(const UStringRef<UTF8>& text, const TimeZone& zone) {
  ParsedTime p = ReadFullTime(text);
  if (!p.zonePresent)
    return TimeObject(p.date, p.time, zone);
  TimeObject t(p.date, p.time, p.zone);
  t.SetTimeZone(zone);
  return t;
}

DateRecord TextToDate(const UStringRef<UTF8>& text) {
  ParsedTime p = TimeReader(text).Date();
  CheckDate(p);
  CheckDayOfWeek(p);
  return p.date;
}

TimeOfDay TextToTimeOfDay(const UStringRef<UTF8>& text) {
  ParsedTime p = TimeReader(text).TimeOfDayAlone();
  CheckTimeOfDay(p);
  return p.time;
}

ZonedTimeOfDay TextToZonedTimeOfDay(const UStringRef<UTF8>& text) {
  ParsedTime p = ReadZonedTime(text);
  if (!p.zonePresent)
    throw NoTimeZone();
  return ZonedTimeOfDay{p.time, p.zone};
}

ZonedTimeOfDay TextToZonedTimeOfDay(const UStringRef<UTF8>& text, const TimeZone& zone) {
  ParsedTime p = ReadZonedTime(text);
  if (!p.zonePresent)
    return ZonedTimeOfDay{p.time, zone};
  ZonedTimeOfDay t{p.time, p.zone};
  t.SetTimeZone(zone);
  return t;
}

TimeObject Text_YYYYMMDDhhmm_ToTimeObject(const UStringRef<UTF8>& text, const TimeZone& zone) {
  std::size_t length = text.SizeInUnits();
  if (length != 8 && length != 10 && length != 12 && length != 14)
    throw InvalidTime();
  DateRecord date;
  date.year = ReadAsciiDecimalNumeral(Field(text, 0, 4));
  // A sign is allowed in the month field.
  date.month = Month(static_cast<uint32_t>(ReadAsciiSignedDecimalNumeral(Field(text, 4, 2))));
  date.day = static_cast<uint8_t>(ReadAsciiDecimalNumeral(Field(text, 6, 2)));
  TimeOfDay time;
  if (length >= 10)
    time.hour = static_cast<uint8_t>(ReadAsciiDecimalNumeral(Field(text, 8, 2)));
  if (length >= 12) {
    time.minute = static_cast<uint8_t>(ReadAsciiDecimalNumeral(Field(text, 10, 2)));
  }
  if (length == 14) {
    time.second = static_cast<uint8_t>(ReadAsciiDecimalNumeral(Field(text, 12, 2)));
  }
  TimeObject result(date, time, zone);
  // Month 13 or day 99 is no moment at all; refuse it rather than hand it on.
  if (!result.Valid())
    throw InvalidTime();
  return result;
}
