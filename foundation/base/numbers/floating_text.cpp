#include "foundation/base/numbers/floating_text.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

namespace orv::base {

// Digits come from std::to_chars and values from std::from_chars, which never consult the
// locale, unlike printf and strtod. Standard notation rounds its fraction in doubles with
// exact halves going down, as the relevance "floating point" texts are defined.

namespace {

constexpr double kSmallestNormal = DBL_MIN;  // 2.2250738585072014e-308

// The 24-byte text area of one result.
class Text {
 public:
  void Put(char c) {
    if (size_ < sizeof bytes_)
      bytes_[size_++] = c;
  }
  void Put(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
      Put(p[i]);
  }
  void Put(const char* s) { Put(s, std::strlen(s)); }
  void PutZeros(int n) {
    for (int i = 0; i < n; ++i)
      Put('0');
  }
  char* Bytes() { return bytes_; }
  size_t Size() const { return size_; }
  void SetSize(size_t n) { size_ = n; }
  USAsciiStringOfCapacity<24> Result() const {
    return USAsciiStringOfCapacity<24>(ConstData(bytes_, size_));
  }

 private:
  char bytes_[24];
  size_t size_ = 0;
};

const char* NonfiniteText(double x) {
  if (std::isnan(x))
    return "NaN";
  return x > 0 ? "+infinity" : "-infinity";
}

// Exact scientific digits of a positive finite value: 41 significant digits are far more
// than the 17 that tell doubles apart, so the exponent is exact and comparisons with a
// digit string decide correctly.
struct Scientific41 {
  char digits[41];  // d0, d1 ... d40 without the point
  int exponent;
};

Scientific41 ExactDigits(double a) {
  char buffer[64];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, a, std::chars_format::scientific, 40);
  Scientific41 out{};
  const char* p = buffer;
  size_t n = 0;
  for (; p != r.ptr && *p != 'e'; ++p) {
    if (*p != '.' && n < sizeof out.digits)
      out.digits[n++] = *p;
  }
  int exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, exponent);
  out.exponent = exponent;
  return out;
}

// floor(log10(a)) exactly, for a positive finite value.
int DecimalExponent(double a) {
  return ExactDigits(a).exponent;
}

// Whether a (positive, finite) rounds to zero at the digit position L, that is
// a <= 0.5 x 10^L (an exact tie goes to the even zero).
bool RoundsToZero(double a, int L) {
  Scientific41 d = ExactDigits(a);
  if (d.exponent != L - 1)
    return d.exponent < L - 1;
  if (d.digits[0] != '5')
    return d.digits[0] < '5';
  return std::all_of(d.digits + 1, d.digits + sizeof d.digits, [](char c) { return c == '0'; });
}

void PutExponent(Text& text, int exponent) {
  if (exponent == 0)
    return;
  text.Put(exponent < 0 ? "e-" : "e+");
  char buffer[16];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, exponent < 0 ? -exponent : exponent);
  text.Put(buffer, size_t(r.ptr - buffer));
}

// "0", or "0." and min(-L, 15) zeros for a negative L.
void PutZeroText(Text& text, int L) {
  text.Put('0');
  if (L < 0) {
    text.Put('.');
    text.PutZeros(std::min(-L, 15));
  }
}

double PowerOfTen(int n) {
  return std::pow(10.0, double(n));
}

void PutDecimal(Text& text, uint64_t n) {
  char buffer[24];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, n);
  text.Put(buffer, size_t(r.ptr - buffer));
}

bool IsWhole(double a) {
  return a == std::trunc(a);
}

// Standard notation into `text`; the magnitude must be finite.
void WriteStandard(Text& text, double value, double precision) {
  if (value == 0) {
    text.Put("0.0");
    return;
  }
  if (std::signbit(value))
    text.Put('-');
  double a = std::fabs(value);
  int L = LastSignificantDigit(a, precision);
  if (RoundsToZero(a, L)) {
    PutZeroText(text, L);
    return;
  }
  int e = std::max(DecimalExponent(a), 0);
  if (e - 14 > 0)
    throw TooLargeForStandardNotation();
  int k = std::max(e - 14, L);
  // a < 10^15, so the integer part fits and the fraction is exact.
  uint64_t whole = uint64_t(a);
  const double fraction = a - double(whole);
  if (k < 0 && fraction != 0) {
    const int n = -k;
    const double scaled = fraction * PowerOfTen(n);
    // Nearest, with an exact half going down: scaled - correction is the integer itself,
    // exactly, since scaled - fmod(scaled, 2) is an even integer below 2^53.
    const double m = std::fmod(scaled, 2.0);
    const double correction = m - 1 > 0.5 ? m - 2 : m > 0.5 ? m - 1 : m;
    uint64_t digits = uint64_t(scaled - correction);
    uint64_t scale = 1;
    for (int i = 0; i < n; ++i)
      scale *= 10;
    if (digits == scale) {
      ++whole;
      digits = 0;
    }
    PutDecimal(text, whole);
    text.Put('.');
    char buffer[16];
    for (int i = n - 1; i >= 0; --i, digits /= 10)
      buffer[i] = char('0' + digits % 10);
    text.Put(buffer, size_t(n));
    return;
  }
  // At or above the units the integer part goes up whenever a fraction remains.
  if (fraction != 0)
    ++whole;
  PutDecimal(text, whole);
  text.Put(".0");
}

// The standard notation of the mantissa a / 10^E, below 1, to -k fraction digits (k from
// -14 to -1): a rounded exactly at the digit position E + k, ties to even.
void PutMantissaBelowOne(Text& text, double a, int e, int E, int k) {
  const int n = -k;
  const int after = e - (E + k);  // digits of a after its leading one down to E + k
  uint64_t rounded = 0;           // round(a / 10^(E + k)), at most 10^n
  if (after < 0) {
    // a < 10^(e + 1) <= 10^(E + k): the rounded value is 0 or 1.
    rounded = RoundsToZero(a, E + k) ? 0 : 1;
  } else {
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, a, std::chars_format::scientific, after);
    const char* mark = std::find(buffer, r.ptr, 'e');
    for (const char* p = buffer; p != mark; ++p) {
      if (*p != '.')
        rounded = rounded * 10 + uint64_t(*p - '0');
    }
    int exponent = 0;
    std::from_chars(mark + 1 + (mark[1] == '+' ? 1 : 0), r.ptr, exponent);
    if (exponent != e)
      rounded *= 10;  // rounding carried into the next digit: 9.99 became 1.00e+1
  }
  uint64_t scale = 1;
  for (int i = 0; i < n; ++i)
    scale *= 10;
  text.Put(char('0' + rounded / scale));
  text.Put('.');
  char digits[16];
  uint64_t fraction = rounded % scale;
  for (int i = n - 1; i >= 0; --i, fraction /= 10)
    digits[i] = char('0' + fraction % 10);
  text.Put(digits, size_t(n));
}

void WriteScientific(Text& text, double value, double precision) {
  if (value == 0) {
    text.Put("0.0");
    return;
  }
  if (std::signbit(value))
    text.Put('-');
  double a = std::fabs(value);
  int L = LastSignificantDigit(a, precision);
  int e = DecimalExponent(a);
  int E = std::max(L, e);

  // The mantissa a / 10^E and its own last significant digit, in doubles as the notation
  // is defined; beyond the range of doubles the precision alone decides.
  double scale = PowerOfTen(E);
  double mantissa = a / scale;
  int Lm = std::isfinite(scale) && scale != 0 && std::isfinite(mantissa) && mantissa != 0
               ? LastSignificantDigit(mantissa, precision / scale)
               : L - E;
  if (RoundsToZero(a, Lm + E)) {
    PutZeroText(text, Lm);
    PutExponent(text, E);
    return;
  }
  int k = std::max(-14, Lm);
  if (e < E) {
    if (k >= 0) {
      // 0.5 < mantissa < 1 rounds to 1 at a whole-number precision.
      text.Put("1.0");
    } else {
      // A subnormal value: its resolution (the smallest normal double) sets E above its
      // leading digit, while a finer precision (or none) leaves the mantissa digits.
      PutMantissaBelowOne(text, a, e, E, k);
    }
    PutExponent(text, E);
    return;
  }
  // e == E: to_chars rounds the exact value and moves the exponent on a carry
  // (9.99...e22 becomes 1.0...e+23).
  char buffer[64];
  bool whole = k >= 0 || IsWhole(mantissa);
  auto r = std::to_chars(buffer, buffer + sizeof buffer, a, std::chars_format::scientific,
                         whole ? 0 : -k);
  const char* mark = std::find(buffer, r.ptr, 'e');
  text.Put(buffer, size_t(mark - buffer));
  if (whole)
    text.Put(".0");
  int exponent = 0;
  std::from_chars(mark + 1 + (mark[1] == '+' ? 1 : 0), r.ptr, exponent);
  PutExponent(text, exponent);
}

// ---------------------------------------------------------------------------------------
// Reading.

bool IsDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}

// A normalised copy of the decimal digits for from_chars: leading zeros dropped, at most
// kKept significant digits and one sticky digit that stands for the dropped non-zero ones.
// 800 digits decide the rounding of any double exactly (767 are ever needed).
class DecimalDigits {
 public:
  static constexpr size_t kKept = 800;

  void Add(uint8_t digit) {
    ++count;
    if (digit != '0') {
      ++nonZero;
      trailingZeros = 0;
    } else {
      ++trailingZeros;
    }
    if (used == 0 && digit == '0') {
      ++leadingZeros;
      return;
    }
    if (used < kKept) {
      bytes[used++] = char(digit);
    } else {
      ++dropped;
      if (digit != '0')
        sticky = true;
    }
  }

  uint64_t count = 0;          // every digit
  uint64_t nonZero = 0;        // the non-zero ones
  uint64_t trailingZeros = 0;  // zeros after the last non-zero digit (all, when none)
  uint64_t leadingZeros = 0;
  uint64_t dropped = 0;
  bool sticky = false;
  size_t used = 0;
  char bytes[kKept + 1];
};

// The digit rule: digits accumulate, blanks are skipped, anything else is refused.
void ReadDigits(const uint8_t* p, const uint8_t* end, DecimalDigits& into) {
  for (; p != end; ++p) {
    if (IsDigit(*p)) {
      into.Add(*p);
    } else if (*p != ' ') {
      throw NotAFloatingPoint();
    }
  }
}

const uint8_t* SkipBlanks(const uint8_t* p, const uint8_t* end) {
  while (p != end && *p == ' ')
    ++p;
  return p;
}

// A signed decimal exponent, saturated far outside the range of doubles.
int64_t ReadExponent(const uint8_t* p, const uint8_t* end) {
  if (std::find_if(p, end, IsDigit) == end)
    throw NotAFloatingPoint();
  p = SkipBlanks(p, end);
  bool negative = false;
  if (p != end && (*p == '-' || *p == '+'))
    negative = *p++ == '-';
  int64_t value = 0;
  for (; p != end; ++p) {
    if (IsDigit(*p)) {
      value = std::min<int64_t>(value * 10 + (*p - '0'), int64_t(1) << 40);
    } else if (*p != ' ') {
      throw NotAFloatingPoint();
    }
  }
  return negative ? -value : value;
}

bool EqualsIgnoringCase(const uint8_t* p, const uint8_t* end, const char* word) {
  size_t n = std::strlen(word);
  if (size_t(end - p) != n)
    return false;
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = p[i];
    if (c >= 'A' && c <= 'Z')
      c = uint8_t(c - 'A' + 'a');
    if (c != uint8_t(word[i]))
      return false;
  }
  return true;
}

// [p, end) without blanks at either end.
void Trim(const uint8_t*& p, const uint8_t*& end) {
  p = SkipBlanks(p, end);
  while (end != p && end[-1] == ' ')
    --end;
}

double ReadInfinityWord(const uint8_t* p, const uint8_t* end) {
  Trim(p, end);
  if (EqualsIgnoringCase(p, end, "inf") || EqualsIgnoringCase(p, end, "infinity")) {
    return HUGE_VAL;
  }
  throw NotAFloatingPoint();
}

double ReadAsciiNonfinite(const uint8_t* p, const uint8_t* end) {
  p = SkipBlanks(p, end);
  if (p != end && *p == '-')
    return -ReadInfinityWord(p + 1, end);
  if (p != end && *p == '+')
    return ReadInfinityWord(p + 1, end);
  const uint8_t* b = p;
  const uint8_t* e = end;
  Trim(b, e);
  if (EqualsIgnoringCase(b, e, "nan"))
    return std::nan("");
  return ReadInfinityWord(b, e);
}

// The correctly rounded value of digits x 10^exponent (not negative).
double DecimalValue(DecimalDigits& digits, int64_t exponent) {
  if (digits.used == 0)
    return 0;
  size_t n = digits.used;
  if (digits.sticky)
    digits.bytes[n++] = '1';
  // The kept digits, then the dropped ones (less the sticky digit) move the exponent.
  int64_t scale = exponent + int64_t(digits.dropped) - (digits.sticky ? 1 : 0);
  // Far beyond the range of doubles: decide without from_chars.
  int64_t magnitude = scale + int64_t(n);
  if (magnitude > 400)
    return HUGE_VAL;
  if (magnitude < -400)
    return 0;
  char text[DecimalDigits::kKept + 16];
  std::memcpy(text, digits.bytes, n);
  text[n] = 'e';
  auto r = std::to_chars(text + n + 1, text + sizeof text, scale);
  double value = 0;
  auto parsed = std::from_chars(text, r.ptr, value);
  if (parsed.ec == std::errc::result_out_of_range)
    return magnitude > 0 ? HUGE_VAL : 0;
  return value;
}

}  // namespace

// ---------------------------------------------------------------------------------------

double MaxSignificance() {
  return 1e-15;
}

double Resolution(double x) {
  double a = std::fabs(x);
  if (a == 0 || std::isnan(a))
    return kSmallestNormal;
  return std::max(a - std::nextafter(a, 0.0), kSmallestNormal);
}

int LastSignificantDigit(double x, double precision) {
  double resolution = Resolution(x);
  double p = std::isnan(precision) ? resolution : std::max(precision, resolution);
  double digit = std::floor(std::log10(p / 0.95));
  // An infinite precision would overflow the int; nothing is significant then anyway.
  return int(std::clamp(digit, -400.0, 400.0));
}

USAsciiStringOfCapacity<24> StandardNotation(double value, double precision) {
  Text text;
  if (!std::isfinite(value)) {
    text.Put(NonfiniteText(value));
  } else {
    WriteStandard(text, value, precision);
  }
  return text.Result();
}

USAsciiStringOfCapacity<24> ScientificNotation(double value, double precision) {
  Text text;
  if (!std::isfinite(value)) {
    text.Put(NonfiniteText(value));
  } else {
    WriteScientific(text, value, precision);
  }
  return text.Result();
}

USAsciiStringOfCapacity<24> MakeAsciiFloatingPoint(double value, double precision) {
  if (!std::isfinite(value))
    return StandardNotation(value, precision);
  double a = std::fabs(value);
  // Magnitudes from 10^15 below 10^23 choose standard notation, which refuses them with
  // TooLargeForStandardNotation: the caller sees the failure, not another notation.
  bool standard = a < 1e23 && LastSignificantDigit(a, precision) >= -22;
  return standard ? StandardNotation(value, precision) : ScientificNotation(value, precision);
}

USAsciiStringOfCapacity<24> MakeAsciiFloatingPoint(double value) {
  USAsciiStringOfCapacity<24> full = MakeAsciiFloatingPoint(value, MaxSignificance());
  if (!std::isfinite(value))
    return full;
  ConstData bytes = full;
  const char* b = reinterpret_cast<const char*>(bytes.Start());
  const char* e = b + bytes.Length();
  if (std::find(b, e, 'e') != e)
    return full;
  const char* point = std::find(b, e, '.');
  if (point == e)
    return full;
  while (e != point + 1 && e[-1] == '0')
    --e;
  if (e == point + 1)
    e = point;
  return USAsciiStringOfCapacity<24>(ConstData(b, e));
}

USAsciiStringOfCapacity<24> PrintableFloatingPoint(double value, double precision) {
  try {
    return MakeAsciiFloatingPoint(value, precision);
  } catch (const TooLargeForStandardNotation&) {
    return ScientificNotation(value, precision);
  }
}

USAsciiStringOfCapacity<24> PrintableFloatingPoint(double value) {
  try {
    return MakeAsciiFloatingPoint(value);
  } catch (const TooLargeForStandardNotation&) {
    return ScientificNotation(value, MaxSignificance());
  }
}

ReadAsciiFloatingPoint_Result ReadAsciiFloatingPoint(ConstData text) {
  const uint8_t* begin = text.Start();
  const uint8_t* end = begin + text.Length();
  if (std::find_if(begin, end, [](uint8_t c) { return c == 'n' || c == 'N'; }) != end) {
    return ReadAsciiFloatingPoint_Result{ReadAsciiNonfinite(begin, end), 1.0, 0};
  }

  const uint8_t* mark = std::find_if(begin, end, [](uint8_t c) { return c == 'e' || c == 'E'; });
  bool hasExponent = mark != end;
  int64_t exponent = hasExponent ? ReadExponent(mark + 1, end) : 0;

  const uint8_t* point = std::find(begin, mark, uint8_t('.'));
  bool hasPoint = point != mark;

  // Integer part: blanks, an optional sign, then digits.
  DecimalDigits digits;
  const uint8_t* p = SkipBlanks(begin, point);
  bool negative = false;
  if (p != point && (*p == '-' || *p == '+'))
    negative = *p++ == '-';
  ReadDigits(p, point, digits);
  uint64_t integerDigits = digits.count;
  if (hasPoint)
    ReadDigits(point + 1, mark, digits);
  uint64_t fractionDigits = digits.count - integerDigits;
  if (digits.count == 0)
    throw NotAFloatingPoint();

  int64_t f = int64_t(std::min<uint64_t>(fractionDigits, uint64_t(1) << 40));
  double value = DecimalValue(digits, exponent - f);
  if (negative)
    value = -value;

  int64_t q;
  if (hasPoint || hasExponent) {
    q = exponent - f;
  } else {
    q = std::min<int64_t>(int64_t(std::min<uint64_t>(digits.trailingZeros, 1u << 30)),
                          int64_t(integerDigits) - 1);
  }
  q = std::clamp<int64_t>(q, -400, 400);
  double precision = std::max(Resolution(value), PowerOfTen(int(q)));

  uint32_t flags = 0;
  if (!std::isfinite(value)) {
    flags |= ReadAsciiFloatingPoint_Result::kOverflow;
  } else if (digits.nonZero != 0 && (value == 0 || std::fpclassify(value) == FP_SUBNORMAL)) {
    flags |= ReadAsciiFloatingPoint_Result::kUnderflow;
  }
  if (flags != 0)
    flags |= ReadAsciiFloatingPoint_Result::kInexact;
  return ReadAsciiFloatingPoint_Result{value, precision, flags};
}

}  // namespace orv::base
