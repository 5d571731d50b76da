#include "base/time/interval_text.h"

// The interval grammar is small and fixed, so it is read by a recursive-descent reader over
// a one-token lookahead. Values are computed in seconds as doubles, in the same order of
// operations as the grammar's productions (days x 86400, (h x 60 + m) x 60 + s, days +
// clock, negation), so results do not depend on how the reader is built.

namespace {

enum class Part { Numeral, DayWord, Colon, Comma, Plus, Minus, End };

struct Token {
  Part part = Part::End;
  double value = 0;
};

bool IsWhiteSpace(unsigned char b) {
  return b == '\t' || b == '\n' || b == '\r' || b == ' ';
}
bool IsDigit(unsigned char b) {
  return b >= '0' && b <= '9';
}
bool IsLetter(unsigned char b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}
unsigned char Lower(unsigned char b) {
  return b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b;
}

class IntervalLexer {
 public:
  explicit IntervalLexer(ConstData text) : position_(text.begin()), end_(text.end()) {}

  Token Next() {
    while (position_ < end_ && IsWhiteSpace(*position_))
      ++position_;
    if (position_ == end_)
      return Token{Part::End, 0};
    unsigned char b = *position_;
    if (IsLetter(b))
      return Word();
    if (IsDigit(b) || b == '.')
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
  // "day" or "days" in any case; a word of five or more letters fails.
  Token Word() {
    unsigned char word[4];
    std::size_t length = 0;
    for (; position_ < end_ && IsLetter(*position_); ++position_) {
      if (length == 4)
        throw ParsingFailure();
      word[length++] = Lower(*position_);
    }
    ConstData w(word, length);
    if (w == ConstData("day") || w == ConstData("days"))
      return Token{Part::DayWord, 0};
    throw ParsingFailure();
  }

  // Digits, an optional period, digits: "5", "5.", ".5", "." (0).
  Token Numeral() {
    double value = 0;
    for (; position_ < end_ && IsDigit(*position_); ++position_) {
      value = value * 10 + (*position_ - '0');
    }
    if (position_ < end_ && *position_ == '.') {
      ++position_;
      double scale = 1;
      for (; position_ < end_ && IsDigit(*position_); ++position_) {
        scale /= 10;
        value += (*position_ - '0') * scale;
      }
    }
    return Token{Part::Numeral, value};
  }

  const unsigned char* position_;
  const unsigned char* end_;
};

class IntervalReader {
 public:
  explicit IntervalReader(ConstData text) : lexer_(text) { Advance(); }

  // sentence -> "-" magnitude | "+" magnitude | magnitude
  double Sentence() {
    bool negative = false;
    if (token_.part == Part::Minus || token_.part == Part::Plus) {
      negative = token_.part == Part::Minus;
      Advance();
    }
    double seconds = Magnitude();
    if (token_.part != Part::End)
      throw ParsingFailure();
    return negative ? -seconds : seconds;
  }

 private:
  void Advance() { token_ = lexer_.Next(); }

  double Expect(Part part) {
    if (token_.part != part)
      throw ParsingFailure();
    double value = token_.value;
    Advance();
    return value;
  }

  // magnitude -> days "," clock | days | clock
  // days -> numeral day-word; clock -> numeral ":" numeral ":" numeral
  double Magnitude() {
    double first = Expect(Part::Numeral);
    if (token_.part == Part::DayWord) {
      Advance();
      double days = first * 86400;
      if (token_.part != Part::Comma)
        return days;
      Advance();
      return days + Clock(Expect(Part::Numeral));
    }
    return Clock(first);
  }

  double Clock(double hours) {
    Expect(Part::Colon);
    double minutes = Expect(Part::Numeral);
    Expect(Part::Colon);
    double seconds = Expect(Part::Numeral);
    return (hours * 60 + minutes) * 60 + seconds;
  }

  IntervalLexer lexer_;
  Token token_;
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

TimeInterval TextToInterval(ConstData text) {
  double microseconds = IntervalReader(text).Sentence() * 1000000;
  // 2^63 is exact in a double; the comparisons also catch infinities.
  constexpr double kLimit = 9223372036854775808.0;
  if (!(microseconds < kLimit))
    return TimeInterval::Greatest();
  if (microseconds < -kLimit)
    return TimeInterval(INT64_MIN);
  return TimeInterval(static_cast<int64_t>(microseconds));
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
