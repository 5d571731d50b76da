/*
 * Reads dates, times of day and zones by two routes: a grammar-driven one for the message-header
 * forms and a fixed-offset one for digit strings of 8 to 14 bytes. On the first, numerals and
 * names leave their values on one small stack, and the grammar's actions take them off again into
 * a ParsedTime, so the symbol order in the rules and the stack depths in the actions must change
 * together. Parsing settles syntax only; ranges, day name and zone presence are checked
 * afterwards, in an order that callers see through the exception type. The working objects live
 * for one call, while the grammars are shared by all calls.
 */
#include "foundation/base/time/time_text.h"

#include <cstdint>

#include "foundation/base/numbers/numeral.h"
#include "foundation/base/time/internal/text_tokens.h"

namespace orv::base {

// The time texts are read by the shared streaming lexer and the table-driven parser: a
// TimeLexer cuts the text into tokens, a TimeParser hands them to the Parser over one of
// four fixed grammars, and the productions' actions build the values on a TimeAutomaton
// in reverse Polish style. The entry functions then validate what was built.

namespace {

using text_tokens_internal::PushValue;

// The symbols up to Minus are what the lexer can deliver; HoursAndMinutes to DatedDay are phrases
// that rules produce. End is what a complete sentence reduces to in each of the four grammars.
struct TimeLanguage {
  enum PartOfSpeech : int32_t {
    DayName = 0,
    MonthName = 1,
    OneDigit = 2,
    TwoDigits = 3,
    ThreeDigits = 4,
    FourDigits = 5,
    ZoneName = 6,
    MilitaryZone = 7,
    Comma = 8,
    Colon = 9,
    Plus = 10,
    Minus = 11,
    HoursAndMinutes = 12,
    TimeOfDayPhrase = 13,
    MonthAndYear = 14,
    Date = 15,
    DatedDay = 16,
    Unused = 17,
    End = 18,
  };
};
using Pos = TimeLanguage::PartOfSpeech;

// The value of a reserved word: the part of speech it is and the number it pushes.
struct TimeParsingAction {
  // Holds a TimeLanguage::PartOfSpeech as a plain number; AcceptReservedWord casts it back.
  int32_t partOfSpeech;
  // For a month 1 to 12, for a day name 0 (Sunday) to 6, for a zone its offset in seconds,
  // positive to the east.
  int32_t value;
};

// ---- Semantics ---------------------------------------------------------------------

class TimeRPNSemantics {
 public:
  // The grammar rules hold pointers to these members, so the tables depend on this interface alone
  // and not on the class that builds the values.
  virtual ~TimeRPNSemantics() = default;
  virtual void Reset() {}
  virtual void PushNumber(int value) = 0;
  virtual void ExpandTwoDigitYear() = 0;
  virtual void BuildDate() = 0;
  virtual void CheckDay() = 0;
  virtual void BuildTimeWithSeconds() = 0;
  virtual void BuildTimeWithNoSeconds() = 0;
  virtual void MakeNamedZone() = 0;
  virtual void MakePositiveZone() = 0;
  virtual void MakeNegativeZone() = 0;
  virtual void MakeMilitaryZone() = 0;
};

// What a time text says; built up by the automaton, validated by the entry functions.
struct ParsedTime {
  DateRecord date;
  TimeOfDay time;
  TimeZone zone;
  // Tells a text without a zone from one that says GMT, since both leave an offset of 0.
  bool zonePresent = false;
  // Stays true when the text has no day name, so that CheckDayOfWeek lets such a text pass.
  bool dayMatches = true;
};

// Values lie on the stack in text order, the latest on top. "Sun, 06 Nov 1994" pushes 0, 6, 11 and
// 1994; BuildDate takes the upper three, and CheckDay then finds the 0 of Sunday on top.
// Punctuation must not leave a value, or these depths would be wrong.
class TimeAutomaton : public TimeRPNSemantics {
 public:
  // Restores the two flags because a text may set neither. The date, time and zone keep their old
  // contents.
  void Reset() override {
    values_.PopAll();
    parsed_.dayMatches = true;
    parsed_.zonePresent = false;
  }
  void PushNumber(int value) override { PushValue(values_, value); }
  // Every two-digit year lies in the 1900s ("05" is 1905), as the time texts are defined.
  void ExpandTwoDigitYear() override { values_.Top() += 1900; }
  // Takes day, month and year from depths 2, 1 and 0. The grammar allows a day of two digits at
  // most, so the narrowing cast loses nothing; day 0 or 31 Apr is stored as it is and left to
  // CheckDate.
  void BuildDate() override {
    parsed_.date = DateRecord{static_cast<uint8_t>(values_.AtDepth(2)),
                              Month(static_cast<uint32_t>(values_.AtDepth(1))),
                              static_cast<uint32_t>(values_.Top())};
    values_.Pop(3);
  }
  // Needs the date from BuildDate. A mismatch is recorded rather than thrown, because NoSuchDate
  // and NoSuchTimeOfDay take precedence over WrongDayOfWeek; for a date that does not exist the
  // result is never looked at.
  void CheckDay() override {
    parsed_.dayMatches = parsed_.date.DayOfWeek() == values_.Top();
    values_.Pop(1);
  }
  // Each part has at most two digits, so it fits its byte; 24:00:00 is stored here and refused by
  // CheckTimeOfDay.
  void BuildTimeWithSeconds() override {
    parsed_.time =
        TimeOfDay{static_cast<uint8_t>(values_.AtDepth(2)),
                  static_cast<uint8_t>(values_.AtDepth(1)), static_cast<uint8_t>(values_.Top())};
    values_.Pop(3);
  }
  void BuildTimeWithNoSeconds() override {
    parsed_.time =
        TimeOfDay{static_cast<uint8_t>(values_.AtDepth(1)), static_cast<uint8_t>(values_.Top()), 0};
    values_.Pop(2);
  }
  // The reserved word's value is already in seconds: est pushes -18000.
  void MakeNamedZone() override { SetZone(values_.PopValue()); }
  // The four digits are hhmm, neither limited to a clock's range: +0099 is 99 minutes east.
  void MakePositiveZone() override { SetZone(HhmmSeconds(values_.PopValue())); }
  // The sign is a separate token, so the popped number is never negative and the minus is applied
  // here: -0530 becomes -19800.
  void MakeNegativeZone() override { SetZone(-HhmmSeconds(values_.PopValue())); }
  void MakeMilitaryZone() override { SetZone(values_.PopValue()); }

  const ParsedTime& Parsed() const { return parsed_; }

 private:
  // The numeral arrives as one decimal number: 530 splits into 30 * 60 + 5 * 3600 = 19800 seconds,
  // and 9974 into 74 * 60 + 99 * 3600 = 360840.
  static int HhmmSeconds(int v) { return (v % 100) * 60 + (v / 100) * 3600; }
  // Sets value and flag together; the callers look at the zone only when the flag is set.
  void SetZone(int seconds) {
    parsed_.zone = TimeZone(seconds);
    parsed_.zonePresent = true;
  }

  // A valid text needs at most four places at once, for day name, day, month and year, because the
  // date's values are gone before those of the time arrive.
  FiniteStack<int, 6> values_;
  ParsedTime parsed_;
};

// ---- Grammars ----------------------------------------------------------------------

using TimeGrammar = Grammar<TimeLanguage, TimeRPNSemantics>;
using TimeRule = ProductionRule<TimeLanguage, TimeRPNSemantics, 4>;
using S = TimeRPNSemantics;

// A date: productions shared by the full and the date grammar, in attach order.
#define ORV_TIME_DATE_RULES                                                             \
  {Pos::MonthAndYear, 2, {Pos::MonthName, Pos::FourDigits}, nullptr},                   \
      {Pos::MonthAndYear, 2, {Pos::MonthName, Pos::ThreeDigits}, nullptr},              \
      {Pos::MonthAndYear, 2, {Pos::MonthName, Pos::TwoDigits}, &S::ExpandTwoDigitYear}, \
      {Pos::Date, 2, {Pos::OneDigit, Pos::MonthAndYear}, &S::BuildDate}, {              \
    Pos::Date, 2, {Pos::TwoDigits, Pos::MonthAndYear}, &S::BuildDate                    \
  }

// In each rule the number after the produced symbol must equal the count of symbols listed.
// DatedDay is a phrase of its own so that CheckDay runs before the time's numbers cover the day
// name's value. Likewise TimeOfDayPhrase is finished before a zone value is pushed. The hour must
// be TwoDigits here, so "8:49" fails, and a zone needs FourDigits, so "+01:00" fails too.
constexpr TimeRule kFullRules[] = {
    ORV_TIME_DATE_RULES,
    {Pos::DatedDay, 3, {Pos::DayName, Pos::Comma, Pos::Date}, &S::CheckDay},
    {Pos::DatedDay, 1, {Pos::Date}, nullptr},
    {Pos::HoursAndMinutes, 3, {Pos::TwoDigits, Pos::Colon, Pos::TwoDigits}, nullptr},
    {Pos::TimeOfDayPhrase,
     3,
     {Pos::HoursAndMinutes, Pos::Colon, Pos::TwoDigits},
     &S::BuildTimeWithSeconds},
    {Pos::TimeOfDayPhrase, 1, {Pos::HoursAndMinutes}, &S::BuildTimeWithNoSeconds},
    {Pos::End,
     4,
     {Pos::DatedDay, Pos::TimeOfDayPhrase, Pos::Plus, Pos::FourDigits},
     &S::MakePositiveZone},
    {Pos::End,
     4,
     {Pos::DatedDay, Pos::TimeOfDayPhrase, Pos::Minus, Pos::FourDigits},
     &S::MakeNegativeZone},
    {Pos::End, 3, {Pos::DatedDay, Pos::TimeOfDayPhrase, Pos::ZoneName}, &S::MakeNamedZone},
    // A military letter is accepted but carries no zone; its value stays on the stack.
    {Pos::End, 3, {Pos::DatedDay, Pos::TimeOfDayPhrase, Pos::MilitaryZone}, nullptr},
    {Pos::End, 2, {Pos::DatedDay, Pos::TimeOfDayPhrase}, nullptr},
};

// Nothing may follow the date, so the day name is checked directly in the rule for End; "3 Mar
// 2009 10:00" is a syntax error.
constexpr TimeRule kDateRules[] = {
    ORV_TIME_DATE_RULES,
    {Pos::End, 3, {Pos::DayName, Pos::Comma, Pos::Date}, &S::CheckDay},
    {Pos::End, 1, {Pos::Date}, nullptr},
};
#undef ORV_TIME_DATE_RULES

// The hour may have one digit in the time-of-day grammars.
#define ORV_TIME_HOURS_AND_MINUTES_RULES                                             \
  {Pos::HoursAndMinutes, 3, {Pos::OneDigit, Pos::Colon, Pos::TwoDigits}, nullptr}, { \
    Pos::HoursAndMinutes, 3, {Pos::TwoDigits, Pos::Colon, Pos::TwoDigits}, nullptr   \
  }

// No zone symbol appears in these rules, so "08:05 GMT" is a syntax error rather than a time whose
// zone is dropped.
constexpr TimeRule kTimeOfDayRules[] = {
    ORV_TIME_HOURS_AND_MINUTES_RULES,
    {Pos::End, 3, {Pos::HoursAndMinutes, Pos::Colon, Pos::TwoDigits}, &S::BuildTimeWithSeconds},
    {Pos::End, 1, {Pos::HoursAndMinutes}, &S::BuildTimeWithNoSeconds},
};

// The time becomes a TimeOfDayPhrase before the zone is read, which empties the stack for the
// zone's number. The rule for a military letter has no action, so zonePresent stays false and
// "8:05 a" counts as a time without a zone.
constexpr TimeRule kZonedTimeOfDayRules[] = {
    ORV_TIME_HOURS_AND_MINUTES_RULES,
    {Pos::TimeOfDayPhrase,
     3,
     {Pos::HoursAndMinutes, Pos::Colon, Pos::TwoDigits},
     &S::BuildTimeWithSeconds},
    {Pos::TimeOfDayPhrase, 1, {Pos::HoursAndMinutes}, &S::BuildTimeWithNoSeconds},
    {Pos::End, 3, {Pos::TimeOfDayPhrase, Pos::Plus, Pos::FourDigits}, &S::MakePositiveZone},
    {Pos::End, 3, {Pos::TimeOfDayPhrase, Pos::Minus, Pos::FourDigits}, &S::MakeNegativeZone},
    {Pos::End, 2, {Pos::TimeOfDayPhrase, Pos::ZoneName}, &S::MakeNamedZone},
    {Pos::End, 2, {Pos::TimeOfDayPhrase, Pos::MilitaryZone}, nullptr},
    {Pos::End, 1, {Pos::TimeOfDayPhrase}, nullptr},
};
#undef ORV_TIME_HOURS_AND_MINUTES_RULES

// Both sizes are computed from the rule array at compile time, so adding a rule resizes its table.
template <std::size_t count, std::size_t stateCount>
using TimeGrammarTable = GrammarTable<TimeLanguage, TimeRPNSemantics, count, stateCount>;

// Each built at its first use (a function-local static is safe when several threads arrive at
// once): a program that reads no time never builds them.

const TimeGrammar& TheGrammar() {
  static const TimeGrammarTable<std::size(kFullRules), StateCount(kFullRules)> table(kFullRules);
  return table.TheGrammar();
}
const TimeGrammar& DateGrammar() {
  static const TimeGrammarTable<std::size(kDateRules), StateCount(kDateRules)> table(kDateRules);
  return table.TheGrammar();
}
const TimeGrammar& TimeOfDayGrammar() {
  static const TimeGrammarTable<std::size(kTimeOfDayRules), StateCount(kTimeOfDayRules)> table(
      kTimeOfDayRules);
  return table.TheGrammar();
}
const TimeGrammar& ZonedTimeOfDayGrammar() {
  static const TimeGrammarTable<std::size(kZonedTimeOfDayRules), StateCount(kZonedTimeOfDayRules)>
      table(kZonedTimeOfDayRules);
  return table.TheGrammar();
}

// ---- Lexer -------------------------------------------------------------------------

class TimeNumeralLexemeAcceptor {
 public:
  virtual ~TimeNumeralLexemeAcceptor() = default;
  // The digit count is part of the syntax and so reaches the grammar as a separate symbol: as a
  // year, 94 becomes 1994 while 094 stays 94, and minutes "5" are refused where "05" is accepted.
  virtual void AcceptOneDigit(unsigned value) = 0;
  virtual void AcceptTwoDigits(unsigned value) = 0;
  virtual void AcceptThreeDigits(unsigned value) = 0;
  virtual void AcceptFourDigits(unsigned value) = 0;
  virtual void AcceptOtherNumeral() = 0;
};

// Decimal digits, delivered by their count: leading zeros count (007 has three digits).
class TimeNumeralLexeme : public Lexeme {
 public:
  explicit TimeNumeralLexeme(TimeNumeralLexemeAcceptor& acceptor) : acceptor_(acceptor) {}

  // Clears the previous numeral; otherwise the digits of a year would be appended to those of the
  // day.
  void Start(unsigned /*position*/) override {
    value_ = 0;
    digits_ = 0;
  }
  // A non-digit ends the numeral and is left unread for the next token: in "06Nov" the value is 6
  // with two digits when N is met. If the buffer runs out first, nothing is delivered yet, since
  // more digits may follow in the next buffer.
  void Lex(Range<unsigned> /*range*/, ConstBuffer& cursor) override {
    while (!cursor.IsEmpty()) {
      const unsigned char b = cursor.Peek();
      if (!Ascii::Numeric().Contains(b)) {
        Deliver();
        return;
      }
      cursor.Advance(1);
      // Only counts up to four matter; the value wraps harmlessly beyond them.
      if (digits_ < UINT32_MAX) {
        // The count stops at UINT32_MAX instead of wrapping, so an enormous numeral can never come
        // round to a count of 1 to 4 and pass for a short one.
        ++digits_;
        value_ = value_ * 10 + static_cast<uint32_t>(b - '0');
      }
    }
  }
  // A text may end in a digit, as "8:05" does; no following byte triggers the delivery then, so it
  // happens here.
  void End(Range<unsigned> /*range*/) override { Deliver(); }

 private:
  // The wrapped value of a numeral with five or more digits is never passed on: "19940" goes to
  // AcceptOtherNumeral.
  void Deliver() {
    switch (digits_) {
      case 1:
        return acceptor_.AcceptOneDigit(value_);
      case 2:
        return acceptor_.AcceptTwoDigits(value_);
      case 3:
        return acceptor_.AcceptThreeDigits(value_);
      case 4:
        return acceptor_.AcceptFourDigits(value_);
      default:
        return acceptor_.AcceptOtherNumeral();
    }
  }

  TimeNumeralLexemeAcceptor& acceptor_;
  uint32_t value_ = 0;
  uint32_t digits_ = 0;
};

// Joins the callbacks for words, numerals, single characters and the end, so that the lexer can be
// given one object for all of them.
class TimeLexemeAcceptor : public ReservedWordAcceptor<TimeParsingAction>,
                           public TimeNumeralLexemeAcceptor,
                           public CharacterLexemeAcceptor,
                           public EndLexemeAcceptor {};

// Every reserved word has at most three letters; a longer one overflows the 4-byte area.
class TimeLexer
    : public text_tokens_internal::TextTokenLexer<TimeParsingAction, TimeNumeralLexeme, 4> {
 public:
  // ReservedWords() is called before the base class is constructed, which works because it is
  // static and uses no member.
  explicit TimeLexer(TimeLexemeAcceptor& acceptor)
      : TextTokenLexer(acceptor, ReservedWords(), Ascii::Numeric()) {}

  // Lower case, sorted by name.
  static const TokenTable<TimeParsingAction>& ReservedWords();
};

// The offsets are seconds east of GMT, so cdt and est, both five hours west, share -18000. A word
// that is missing here, such as "utc" or the letter j, makes the text fail. The entry with the
// null name ends the table and must stay last.
constexpr TokenTableAssociation<TimeParsingAction> kReservedWords[] = {
    {"a", {Pos::MilitaryZone, 3600}},   {"apr", {Pos::MonthName, 4}},
    {"aug", {Pos::MonthName, 8}},       {"b", {Pos::MilitaryZone, 7200}},
    {"c", {Pos::MilitaryZone, 10800}},  {"cdt", {Pos::ZoneName, -18000}},
    {"cst", {Pos::ZoneName, -21600}},   {"d", {Pos::MilitaryZone, 14400}},
    {"dec", {Pos::MonthName, 12}},      {"e", {Pos::MilitaryZone, 18000}},
    {"edt", {Pos::ZoneName, -14400}},   {"est", {Pos::ZoneName, -18000}},
    {"f", {Pos::MilitaryZone, 21600}},  {"feb", {Pos::MonthName, 2}},
    {"fri", {Pos::DayName, 5}},         {"g", {Pos::MilitaryZone, 25200}},
    {"gmt", {Pos::ZoneName, 0}},        {"h", {Pos::MilitaryZone, 28800}},
    {"i", {Pos::MilitaryZone, 32400}},  {"jan", {Pos::MonthName, 1}},
    {"jul", {Pos::MonthName, 7}},       {"jun", {Pos::MonthName, 6}},
    {"k", {Pos::MilitaryZone, 36000}},  {"l", {Pos::MilitaryZone, 39600}},
    {"m", {Pos::MilitaryZone, 43200}},  {"mar", {Pos::MonthName, 3}},
    {"may", {Pos::MonthName, 5}},       {"mdt", {Pos::ZoneName, -21600}},
    {"mon", {Pos::DayName, 1}},         {"mst", {Pos::ZoneName, -25200}},
    {"n", {Pos::MilitaryZone, -3600}},  {"nov", {Pos::MonthName, 11}},
    {"o", {Pos::MilitaryZone, -7200}},  {"oct", {Pos::MonthName, 10}},
    {"p", {Pos::MilitaryZone, -10800}}, {"pdt", {Pos::ZoneName, -25200}},
    {"pst", {Pos::ZoneName, -28800}},   {"q", {Pos::MilitaryZone, -14400}},
    {"r", {Pos::MilitaryZone, -18000}}, {"s", {Pos::MilitaryZone, -21600}},
    {"sat", {Pos::DayName, 6}},         {"sep", {Pos::MonthName, 9}},
    {"sun", {Pos::DayName, 0}},         {"t", {Pos::MilitaryZone, -25200}},
    {"thu", {Pos::DayName, 4}},         {"tue", {Pos::DayName, 2}},
    {"u", {Pos::MilitaryZone, -28800}}, {"ut", {Pos::ZoneName, 0}},
    {"v", {Pos::MilitaryZone, -32400}}, {"w", {Pos::MilitaryZone, -36000}},
    {"wed", {Pos::DayName, 3}},         {"x", {Pos::MilitaryZone, -39600}},
    {"y", {Pos::MilitaryZone, -43200}}, {"z", {Pos::MilitaryZone, 0}},
    {nullptr, {Pos::End, 0}},
};
// 25 military letters, 12 months, 7 day names and 10 zone names make 54; the closing null entry is
// not counted. Adding a word means raising this number.
static_assert(TokenTable<TimeParsingAction>::Count(kReservedWords) == 54);

const TokenTable<TimeParsingAction>& TimeLexer::ReservedWords() {
  // Being constexpr, the table is ready at compile time and needs no construction at first use,
  // unlike the grammars.
  static constexpr TokenTable<TimeParsingAction> table(kReservedWords);
  return table;
}

// ---- Parser ------------------------------------------------------------------------

class TimeParser : public text_tokens_internal::TextTokenParser<TimeLanguage, TimeRPNSemantics,
                                                                TimeLexemeAcceptor> {
 public:
  TimeParser(TimeRPNSemantics& semantics, const TimeGrammar& grammar)
      : TextTokenParser(semantics, grammar) {}

  void AcceptReservedWord(Range<unsigned> /*range*/, TimeParsingAction action) override {
    // The table decides both the symbol and the value, so a new month or zone name needs no change
    // here.
    Take(static_cast<Pos>(action.partOfSpeech), action.value);
  }
  // Numerals of at most four digits: every value fits an int.
  void AcceptOneDigit(unsigned value) override { Take(Pos::OneDigit, static_cast<int>(value)); }
  void AcceptTwoDigits(unsigned value) override { Take(Pos::TwoDigits, static_cast<int>(value)); }
  void AcceptThreeDigits(unsigned value) override {
    Take(Pos::ThreeDigits, static_cast<int>(value));
  }
  void AcceptFourDigits(unsigned value) override { Take(Pos::FourDigits, static_cast<int>(value)); }
  // No grammar has a symbol for five or more digits, so the parse ends at once; the exception
  // passes through the lexer to the caller of the entry function.
  void AcceptOtherNumeral() override { throw ParsingFailure(); }
};

// ---- Entry functions ---------------------------------------------------------------

ParsedTime Parse(const UStringRef<UTF8>& text, const TimeGrammar& grammar) {
  // Each object is handed to the next one, so they are declared in this order and destroyed in the
  // reverse one. All three belong to this call, which lets several threads parse at the same time.
  TimeAutomaton automaton;
  TimeParser parser(automaton, grammar);
  TimeLexer lexer(parser);
  lexer.Start();
  lexer.Receive(ConstData(text.begin(), text.SizeInUnits()));
  // Needed even though all the bytes have been received: it closes a numeral at the end of the
  // text and lets the parser see whether the sentence is complete. "06 Nov 1994" alone fails in
  // the full grammar.
  lexer.ReceiveEnd();
  // Returned by value, as the automaton ends with this function.
  return automaton.Parsed();
}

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

// The order of the checks is what callers see: "Mon, 31 Apr 2009 24:00" is wrong in date, hour and
// day name, yet reports NoSuchDate. Whether a zone is required is left to the caller, so that
// NoTimeZone comes last.
ParsedTime ReadFullTime(const UStringRef<UTF8>& text) {
  ParsedTime p = Parse(text, TheGrammar());
  CheckDate(p);
  CheckTimeOfDay(p);
  CheckDayOfWeek(p);
  return p;
}

// The grammar has no date, so only the time of day is checked and the date in the result has no
// meaning.
ParsedTime ReadZonedTime(const UStringRef<UTF8>& text) {
  ParsedTime p = Parse(text, ZonedTimeOfDayGrammar());
  CheckTimeOfDay(p);
  return p;
}

// Points into text without checking bounds; the caller must have made sure that offset + length
// lies within it.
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
  // Day numbers are unsigned: a moment before year 0 in the new zone would wrap to a date
  // millions of years on.
  const int64_t secondsFromYear0 = int64_t{p.date.AbsoluteDay()} * 86400 + p.time.SecondOfDay() +
                                   int64_t{zone.offsetSeconds} - int64_t{p.zone.offsetSeconds};
  // For 1 Jan 0000 00:00 +1400 into GMT the sum is 0 + 0 + 0 - 50400, which is refused; at 14:00
  // it is exactly 0 and passes. The sum is formed in 64 bits because the seconds of a few thousand
  // years exceed 32 bits.
  if (secondsFromYear0 < 0)
    throw NoSuchDate();
  // Built in the zone the text names and only then moved, which keeps the moment: 08:49:37 +0100
  // becomes 07:49:37 in GMT.
  TimeObject t(p.date, p.time, p.zone);
  t.SetTimeZone(zone);
  return t;
}

// No time check is needed, because the date grammar never sets the time.
DateRecord TextToDate(const UStringRef<UTF8>& text) {
  ParsedTime p = Parse(text, DateGrammar());
  CheckDate(p);
  CheckDayOfWeek(p);
  return p.date;
}

TimeOfDay TextToTimeOfDay(const UStringRef<UTF8>& text) {
  ParsedTime p = Parse(text, TimeOfDayGrammar());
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
  // There is no date to carry into, so the conversion goes round midnight: 23:30 gmt in a zone of
  // 3600 seconds is 0:30. For the same reason no check against year 0 is made.
  ZonedTimeOfDay t{p.time, p.zone};
  t.SetTimeZone(zone);
  return t;
}

TimeObject Text_YYYYMMDDhhmm_ToTimeObject(const UStringRef<UTF8>& text, const TimeZone& zone) {
  std::size_t length = text.SizeInUnits();
  // Must come before the first Field call, because the offsets below are valid only for these four
  // lengths.
  if (length != 8 && length != 10 && length != 12 && length != 14)
    throw InvalidTime();
  DateRecord date;
  // The four digits are taken literally; the rule that puts two-digit years into the 1900s applies
  // only to the grammar route.
  date.year = ReadAsciiDecimalNumeral(Field(text, 0, 4));
  // A sign is allowed in the month field.
  date.month = Month(static_cast<uint32_t>(ReadAsciiSignedDecimalNumeral(Field(text, 4, 2))));
  // Two digits give at most 99, which fits the byte, so day 99 reaches the final check unchanged.
  date.day = static_cast<uint8_t>(ReadAsciiDecimalNumeral(Field(text, 6, 2)));
  TimeOfDay time;
  // Only four lengths get this far, so each test adds one more field: "20090304" leaves the time
  // at midnight, and "2009030407" sets the hour alone.
  if (length >= 10)
    time.hour = static_cast<uint8_t>(ReadAsciiDecimalNumeral(Field(text, 8, 2)));
  if (length >= 12) {
    time.minute = static_cast<uint8_t>(ReadAsciiDecimalNumeral(Field(text, 10, 2)));
  }
  if (length == 14) {
    time.second = static_cast<uint8_t>(ReadAsciiDecimalNumeral(Field(text, 12, 2)));
  }
  // The fields are combined unchecked, so that one Valid() call afterwards covers date and time
  // together.
  TimeObject result(date, time, zone);
  // Month 13 or day 99 is no moment at all; refuse it rather than hand it on.
  if (!result.Valid())
    throw InvalidTime();
  return result;
}

}  // namespace orv::base
