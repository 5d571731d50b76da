#include "foundation/base/time/interval_text.h"

#include "foundation/base/time/internal/text_tokens.h"

namespace orv::base {

// The interval texts are read by the shared streaming lexer and the table-driven parser:
// an IntervalLexer cuts the text into tokens, an IntervalParser hands them to the Parser
// over the interval grammar, and the productions' actions compute the value in seconds, as
// a double, on an IntervalAutomaton in reverse Polish style.

namespace {

using text_tokens_internal::PushValue;

struct IntervalLanguage {
  enum PartOfSpeech : int32_t {
    Numeral = 0,
    DayWord = 1,
    Colon = 2,
    Comma = 3,
    Plus = 4,
    Minus = 5,
    Days = 6,
    HoursMinutesSeconds = 7,
    Magnitude = 8,
    End = 9,
  };
};
using Pos = IntervalLanguage::PartOfSpeech;

// ---- Semantics ---------------------------------------------------------------------

class IntervalRPNSemantics {
 public:
  virtual ~IntervalRPNSemantics() = default;
  virtual void Reset() {}
  virtual void PushNumber(double value) = 0;
  virtual void MakeDays() = 0;
  virtual void MakeHoursMinutesSeconds() = 0;
  virtual void AddTimes() = 0;
  virtual void Negate() = 0;
};

// Values are seconds.
class IntervalAutomaton : public IntervalRPNSemantics {
 public:
  void Reset() override { values_.PopAll(); }
  void PushNumber(double value) override { PushValue(values_, value); }
  void MakeDays() override { values_.Top() *= 86400; }
  void MakeHoursMinutesSeconds() override {
    const double h = values_.AtDepth(2);
    const double m = values_.AtDepth(1);
    const double s = values_.Top();
    values_.Pop(2);
    values_.Top() = (h * 60 + m) * 60 + s;
  }
  void AddTimes() override {
    const double clock = values_.PopValue();
    values_.Top() += clock;
  }
  void Negate() override { values_.Top() = -values_.Top(); }

  // The sentence's value in microseconds, held to the 64-bit range.
  // Zero when no sentence was read (a reader asked before its text ended).
  TimeInterval Result() const {
    if (values_.Count() == 0)
      return TimeInterval::Zero();
    const double microseconds = values_.Top() * 1000000;
    // 2^63 is exact in a double; the comparisons also catch infinities.
    constexpr double kLimit = 9223372036854775808.0;
    if (!(microseconds < kLimit))
      return TimeInterval::Greatest();
    if (microseconds < -kLimit)
      return TimeInterval(INT64_MIN);
    return TimeInterval(static_cast<int64_t>(microseconds));
  }

 private:
  FiniteStack<double, 4> values_;
};

// ---- Grammar -----------------------------------------------------------------------

using IntervalGrammar = Grammar<IntervalLanguage, IntervalRPNSemantics>;
using S = IntervalRPNSemantics;

constexpr ProductionRule<IntervalLanguage, IntervalRPNSemantics, 5> kRules[] = {
    {Pos::Days, 2, {Pos::Numeral, Pos::DayWord}, &S::MakeDays},
    {Pos::HoursMinutesSeconds,
     5,
     {Pos::Numeral, Pos::Colon, Pos::Numeral, Pos::Colon, Pos::Numeral},
     &S::MakeHoursMinutesSeconds},
    {Pos::Magnitude, 3, {Pos::Days, Pos::Comma, Pos::HoursMinutesSeconds}, &S::AddTimes},
    {Pos::Magnitude, 1, {Pos::Days}, nullptr},
    {Pos::Magnitude, 1, {Pos::HoursMinutesSeconds}, nullptr},
    {Pos::End, 2, {Pos::Minus, Pos::Magnitude}, &S::Negate},
    {Pos::End, 2, {Pos::Plus, Pos::Magnitude}, nullptr},
    {Pos::End, 1, {Pos::Magnitude}, nullptr},
};

// Built at first use; a function-local static is safe when several threads arrive at once.
const IntervalGrammar& TheGrammar() {
  static const GrammarTable<IntervalLanguage, IntervalRPNSemantics, std::size(kRules),
                            StateCount(kRules)>
      table(kRules);
  return table.TheGrammar();
}

// ---- Lexer -------------------------------------------------------------------------

class IntervalLexemeAcceptor : public ReservedWordAcceptor<Pos>,
                               public FloatingPointNumeralLexemeAcceptor,
                               public CharacterLexemeAcceptor,
                               public EndLexemeAcceptor {};

constexpr TokenTableAssociation<Pos> kReservedWords[] = {
    {"day", Pos::DayWord},
    {"days", Pos::DayWord},
    {nullptr, Pos::End},
};

// "days" is the longest word; five letters or more overflow the 5-byte area.
class IntervalLexer
    : public text_tokens_internal::TextTokenLexer<Pos, FloatingPointNumeralLexeme, 5> {
 public:
  explicit IntervalLexer(IntervalLexemeAcceptor& acceptor)
      : TextTokenLexer(acceptor, ReservedWords(), NumericWithPeriod()) {}

  static const TokenTable<Pos>& ReservedWords() {
    static constexpr TokenTable<Pos> table(kReservedWords);
    return table;
  }
  // The digits and the period: where a numeral may begin (".5").
  static const ByteSet& NumericWithPeriod() {
    static const ByteSet set = [] {
      ByteSet s = Ascii::Numeric();
      s.Add('.');
      return s;
    }();
    return set;
  }
};

// ---- Parser ------------------------------------------------------------------------

class IntervalParser
    : public text_tokens_internal::TextTokenParser<IntervalLanguage, IntervalRPNSemantics,
                                                   IntervalLexemeAcceptor> {
 public:
  explicit IntervalParser(IntervalRPNSemantics& semantics)
      : TextTokenParser(semantics, TheGrammar()) {}

  void AcceptReservedWord(Range<unsigned> /*range*/, Pos p) override { Take(p); }
  void AcceptNumeral(double value) override { Take(Pos::Numeral, value); }
};

constexpr int64_t kDay = 86400000000LL;
constexpr int64_t kHour = 3600000000LL;
constexpr int64_t kMinute = 60000000LL;
constexpr int64_t kSecond = 1000000LL;

void PutNumber(Buffer& out, uint64_t value, unsigned width) {
  Numeral n(static_cast<unsigned long long>(value), 10);
  n.PadTo(width);
  out << static_cast<ConstData>(n);
}

}  // namespace

struct IntervalTextReceiver::Machine {
  Machine() : parser(automaton), lexer(parser) {}
  IntervalAutomaton automaton;
  IntervalParser parser;
  IntervalLexer lexer;
};

// The machine (and the grammar) is made when the first text comes: a receiver that a reader
// keeps for a field its input never holds costs nothing more.
IntervalTextReceiver::IntervalTextReceiver() = default;
IntervalTextReceiver::~IntervalTextReceiver() = default;

IntervalTextReceiver::Machine& IntervalTextReceiver::TheMachine() const {
  if (!machine_)
    machine_ = std::make_unique<Machine>();
  return *machine_;
}

void IntervalTextReceiver::Start() {
  TheMachine().lexer.Start();
}
void IntervalTextReceiver::Receive(ConstData piece) {
  TheMachine().lexer.Receive(piece);
}
void IntervalTextReceiver::ReceiveEnd() {
  TheMachine().lexer.ReceiveEnd();
}
TimeInterval IntervalTextReceiver::Result() const {
  return TheMachine().automaton.Result();
}

TimeInterval TextToInterval(ConstData text) {
  IntervalAutomaton automaton;
  IntervalParser parser(automaton);
  IntervalLexer lexer(parser);
  lexer.Start();
  lexer.Receive(text);
  lexer.ReceiveEnd();
  return automaton.Result();
}

NullOr<TimeInterval> TryTextToInterval(ConstData text) {
  try {
    return NullOr<TimeInterval>(TextToInterval(text));
  } catch (const DebuggableException&) {
    return NullOr<TimeInterval>();
  }
}

Buffer& operator<<(Buffer& out, TimeInterval interval) {
  int64_t a = interval.Microseconds();
  int64_t sign = 1;
  if (a < 0) {
    out << ConstData("-");
    sign = -1;
  }
  // Whole days, counted toward zero; the smallest interval's days still fit.
  int64_t days = a / (kDay * sign);
  if (days > 0) {
    PutNumber(out, static_cast<uint64_t>(days), 1);
    out << (days == 1 ? ConstData(" day") : ConstData(" days"));
    a -= kDay * sign * days;
    if (a == 0)
      return out;
    out << ConstData(", ");
  }
  uint64_t f = static_cast<uint64_t>(a < 0 ? -a : a);  // below one day now
  PutNumber(out, f / kHour, 2);
  f %= kHour;
  out << ConstData(":");
  PutNumber(out, f / kMinute, 2);
  f %= kMinute;
  out << ConstData(":");
  PutNumber(out, f / kSecond, 2);
  f %= kSecond;
  if (f != 0) {
    out << ConstData(".");
    PutNumber(out, f / 1000, 3);
    f %= 1000;
    if (f != 0)
      PutNumber(out, f, 3);
  }
  return out;
}

USAsciiStringOfCapacity<33> IntervalToText(TimeInterval interval) {
  BufferOfSize<33> area;
  area << interval;
  return USAsciiStringOfCapacity<33>(area.Used());
}

}  // namespace orv::base
