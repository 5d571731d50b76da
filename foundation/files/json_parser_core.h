#pragma once

// The members of BasicJSONParser (foundation/files/json_parser.h), for the files that
// instantiate it over a receiver class: json_parser.cpp for JSONReceiver, json_value.cpp
// for the tree's maker. Include it nowhere else.

#include <cassert>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/base/numbers/ascii.h"
#include "foundation/base/numbers/floating_text.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/files/json_parser.h"

namespace orv::files {

namespace json_parser_detail {

constexpr uint8_t kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};

constexpr bool IsBlank(uint8_t b) {
  // One test of a bit per blank instead of four comparisons.
  constexpr uint64_t kBlanks =
      (uint64_t(1) << 0x20) | (uint64_t(1) << 0x0A) | (uint64_t(1) << 0x0D) | (uint64_t(1) << 0x09);
  return b <= 0x20 && ((kBlanks >> b) & 1) != 0;
}
constexpr bool IsDigit(uint8_t b) {
  return b >= '0' && b <= '9';
}
constexpr bool IsHighSurrogate(uint16_t u) {
  return (u & 0xFC00) == 0xD800;
}
constexpr bool IsLowSurrogate(uint16_t u) {
  return (u & 0xFC00) == 0xDC00;
}

// The first quotation mark or backslash at or after p, or end. Sixteen bytes at a time
// where the processor has the instructions, never reading past end.
inline const uint8_t* FindQuoteOrSlash(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i slash = _mm_set1_epi8('\\');
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int hits =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, slash)));
    if (hits != 0)
      return p + __builtin_ctz(unsigned(hits));
    p += 16;
  }
#endif
  while (p != end && *p != '"' && *p != '\\')
    ++p;
  return p;
}

// The first byte at or after p (just after a line break) that is not a blank, or end: the
// line's indentation, as programs write JSON, is crossed eight spaces at a time.
[[gnu::noinline]] inline const uint8_t* SkipIndentation(const uint8_t* p, const uint8_t* end) {
  constexpr uint64_t kSpaces = 0x2020202020202020u;
  uint64_t word;
  while (end - p >= 8 && (std::memcpy(&word, p, sizeof word), word == kSpaces))
    p += 8;
  while (p != end && IsBlank(*p))
    ++p;
  return p;
}

// The first byte at or after p that is not a blank, or end: a blank or none costs what it
// did before indentation was looked for.
[[gnu::always_inline]] inline const uint8_t* SkipBlanks(const uint8_t* p, const uint8_t* end) {
  while (p != end && IsBlank(*p)) {
    if (*p == '\n')
      return SkipIndentation(p + 1, end);
    ++p;
  }
  return p;
}

// Four bytes equal (the last four of a literal: its first byte has been seen).
inline bool SameFour(const uint8_t* p, const char* literal) {
  uint32_t a, b;
  std::memcpy(&a, p, 4);
  std::memcpy(&b, literal, 4);
  return a == b;
}

}  // namespace json_parser_detail

template <class Receiver>
BasicJSONParser<Receiver>::BasicJSONParser() = default;

template <class Receiver>
base::UTextReceiver<base::UTF8>& BasicJSONParser<Receiver>::operator()(Receiver& receiver) {
  receiver_ = &receiver;
  return *this;
}

template <class Receiver>
void BasicJSONParser<Receiver>::Start(const base::UTF8&) {
  assert(receiver_ != nullptr);
  stack_.clear();
  byteOrderMarkCount_ = 0;
  depth_ = 0;
  Push(State::ParseValue);
  Enter(State::IgnoreByteOrderMark);
  receiver_->BeginDocument();
}

template <class Receiver>
void BasicJSONParser<Receiver>::Receive(base::ConstArrayOf<uint8_t> piece) {
  base::ConstBuffer in(base::ConstData(piece.begin(), piece.Length()));
  while (!in.IsEmpty())
    Step(in);
}

template <class Receiver>
void BasicJSONParser<Receiver>::ReceiveEnd() {
  if (state_ == State::IgnoreByteOrderMark) {
    // Only part of a byte-order mark arrived: those bytes are not JSON.
    if (byteOrderMarkCount_ != 0)
      throw InvalidJSON();
    Enter(State::IgnoreWhitespace);
  }
  if (!stack_.empty())
    throw InvalidJSON();
  switch (state_) {
    case State::MaybeParseDigits:
    case State::ParseFraction:
    case State::ParseExponent:
      SendNumber();
      receiver_->EndDocument();
      break;
    case State::IgnoreWhitespace:
      receiver_->EndDocument();
      break;
    default:
      throw InvalidJSON();
  }
}

template <class Receiver>
void BasicJSONParser<Receiver>::Pop() {
  if (stack_.empty())
    throw InvalidJSON();
  const State next = stack_.back();
  stack_.pop_back();
  Enter(next);
}

template <class Receiver>
void BasicJSONParser<Receiver>::OpenContainer() {
  if (depth_ >= kMaxNestingDepth)
    throw JSONNestingTooDeep();
  ++depth_;
}

// Member: key string, ":", value, then "," or "}" (pushed in reverse). A key without
// escapes that the piece holds whole, and the colon after it, are read at once; whatever
// the piece cuts or breaks off is left to the states still pushed.
template <class Receiver>
void BasicJSONParser<Receiver>::PushMember(base::ConstBuffer& in) {
  Push(State::ContinueObject);
  ReadMember(in);
}

// A member whose ContinueObject is pushed already.
template <class Receiver>
void BasicJSONParser<Receiver>::ReadMember(base::ConstBuffer& in) {
  keyFlag_ = 1;
  const uint8_t* p = in.Position();
  const uint8_t* const e = in.End();
  p = json_parser_detail::SkipBlanks(p, e);
  if (p != e && *p == '"') {
    const uint8_t* const start = p + 1;
    const uint8_t* const stop = json_parser_detail::FindQuoteOrSlash(start, e);
    if (stop != e && *stop == '"') {
      in.SetPosition(stop + 1);
      SendWholeKey(start, stop);
      p = stop + 1;
      p = json_parser_detail::SkipBlanks(p, e);
      in.SetPosition(p);
      if (p == e || *p != ':') {
        Push(State::ParseValue);
        Push(State::ParseColon);
        return Enter(State::IgnoreWhitespace);
      }
      return EnterValue(in, p + 1);
    }
  }
  receiver_->BeginKey();
  in.SetPosition(p);
  Push(State::ParseValue);
  Push(State::ParseColon);
  Push(State::ParseString);
  Enter(State::IgnoreWhitespace);
}

template <class Receiver>
[[gnu::always_inline]] inline void BasicJSONParser<Receiver>::SendWholeKey(const uint8_t* start,
                                                                           const uint8_t* stop) {
  const base::UStringRef<base::UTF8> text(start, stop);
  if constexpr (requires(Receiver & receiver) { receiver.ReceiveWholeKey(text); }) {
    receiver_->ReceiveWholeKey(text);
  } else {
    receiver_->BeginKey();
    if (stop != start)
      receiver_->Receive(text);
    receiver_->EndKey();
  }
}

template <class Receiver>
[[gnu::always_inline]] inline void BasicJSONParser<Receiver>::SendWholeString(const uint8_t* start,
                                                                              const uint8_t* stop) {
  const base::UStringRef<base::UTF8> text(start, stop);
  if constexpr (requires(Receiver & receiver) { receiver.ReceiveWholeString(text); }) {
    receiver_->ReceiveWholeString(text);
  } else {
    receiver_->BeginString();
    if (stop != start)
      receiver_->Receive(text);
    receiver_->EndString();
  }
}

// A value follows from p on: its first byte when the piece holds one, else the blanks.
template <class Receiver>
[[gnu::always_inline]] inline void BasicJSONParser<Receiver>::EnterValue(base::ConstBuffer& in,
                                                                         const uint8_t* p) {
  const uint8_t* const e = in.End();
  p = json_parser_detail::SkipBlanks(p, e);
  in.SetPosition(p);
  if (p != e)
    return Enter(State::ParseValue);
  Push(State::ParseValue);
  Enter(State::IgnoreWhitespace);
}

// After an opening bracket: the state that follows it (ParseObject or ParseArray) runs at
// once on the first byte after the blanks when the piece holds one, instead of being pushed
// for IgnoreWhitespace to pop.
template <class Receiver>
[[gnu::always_inline]] inline void BasicJSONParser<Receiver>::AfterOpening(base::ConstBuffer& in,
                                                                           State next) {
  const uint8_t* p = in.Position();
  const uint8_t* const e = in.End();
  p = json_parser_detail::SkipBlanks(p, e);
  in.SetPosition(p);
  if (p == e) {
    Push(next);
    return Enter(State::IgnoreWhitespace);
  }
  Enter(next);
  if (next == State::ParseObject)
    return OnParseObject(in);
  OnParseArray(in);
}

template <class Receiver>
void BasicJSONParser<Receiver>::CloseObject() {
  --depth_;
  receiver_->EndObject();
  Enter(State::IgnoreWhitespace);
}

template <class Receiver>
void BasicJSONParser<Receiver>::CloseArray() {
  --depth_;
  receiver_->EndArray();
  Enter(State::IgnoreWhitespace);
}

template <class Receiver>
void BasicJSONParser<Receiver>::SendOne(uint8_t b) {
  sent_[0] = b;
  receiver_->Receive(base::UStringRef<base::UTF8>(sent_, sent_ + 1));
  Enter(State::ParseStringBody);
}

template <class Receiver>
void BasicJSONParser<Receiver>::MaybeSendUnicode() {
  if (unitIndex_ == 0 && json_parser_detail::IsHighSurrogate(units_[0])) {
    unitIndex_ = 1;
    digitCount_ = 0;
    units_[1] = 0;
    lowSurrogateMatched_ = 0;
    return Enter(State::ParseLowSurrogate);
  }
  if (unitIndex_ == 1 && !json_parser_detail::IsLowSurrogate(units_[1]))
    throw InvalidJSON();
  if (unitIndex_ == 0 && json_parser_detail::IsLowSurrogate(units_[0]))
    throw InvalidJSON();
  SendUnicode();
}

// The UTF-8 form of the one unit or the surrogate pair.
template <class Receiver>
void BasicJSONParser<Receiver>::SendUnicode() {
  uint32_t c = units_[0];
  if (unitIndex_ == 1)
    c = 0x10000 + ((uint32_t(units_[0]) - 0xD800) << 10) + (uint32_t(units_[1]) - 0xDC00);
  uint8_t* p = sent_;
  if (c < 0x80) {
    *p++ = uint8_t(c);
  } else if (c < 0x800) {
    *p++ = uint8_t(0xC0 | (c >> 6));
    *p++ = uint8_t(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *p++ = uint8_t(0xE0 | (c >> 12));
    *p++ = uint8_t(0x80 | ((c >> 6) & 0x3F));
    *p++ = uint8_t(0x80 | (c & 0x3F));
  } else {
    *p++ = uint8_t(0xF0 | (c >> 18));
    *p++ = uint8_t(0x80 | ((c >> 12) & 0x3F));
    *p++ = uint8_t(0x80 | ((c >> 6) & 0x3F));
    *p++ = uint8_t(0x80 | (c & 0x3F));
  }
  receiver_->Receive(base::UStringRef<base::UTF8>(sent_, p));
  Enter(State::ParseStringBody);
}

template <class Receiver>
void BasicJSONParser<Receiver>::SendNumber() {
  base::ConstData text = number_.Used();
  if (text.Contains('.') || text.Contains('e') || text.Contains('E')) {
    // The grammar was checked byte by byte, so the reader cannot refuse the text; its
    // accuracy flags do not matter here.
    SendDouble(base::ReadAsciiFloatingPoint(text).value);
    return;
  }
  long long signedValue = 0;
  if (base::TryReadAsciiDecimalNumeral(text, signedValue) == base::ReadNumeralResult::Success) {
    receiver_->ReceiveInteger(signedValue);
    return;
  }
  unsigned long long unsignedValue = 0;
  if (base::TryReadAsciiDecimalNumeral(text, unsignedValue) == base::ReadNumeralResult::Success) {
    receiver_->ReceiveUnsignedInteger(unsignedValue);
    return;
  }
  throw InvalidJSON();
}

template <class Receiver>
void BasicJSONParser<Receiver>::Enter(State next) {
  state_ = next;
}

// One handler per state; each consumes the bytes that belong to its state and says which
// state comes next. A handler is called with at least one byte.
template <class Receiver>
void BasicJSONParser<Receiver>::Step(base::ConstBuffer& in) {
  switch (state_) {
    case State::IgnoreByteOrderMark:
      return OnIgnoreByteOrderMark(in);
    case State::IgnoreWhitespace:
      return OnIgnoreWhitespace(in);
    case State::ParseValue:
      return OnParseValue(in);
    case State::ParseLiteral:
      return OnParseLiteral(in);
    case State::ParseObject:
      return OnParseObject(in);
    case State::ContinueObject:
      return OnContinueObject(in);
    case State::ParseString:
      return OnParseString(in);
    case State::ParseColon:
      return OnParseColon(in);
    case State::ParseArray:
      return OnParseArray(in);
    case State::ContinueArray:
      return OnContinueArray(in);
    case State::ParseStringBody:
      return OnParseStringBody(in);
    case State::ParseEscape:
      return OnParseEscape(in);
    case State::ParseUnicode:
      return OnParseUnicode(in);
    case State::ParseLowSurrogate:
      return OnParseLowSurrogate(in);
    case State::ParseNumber:
      return OnParseNumber(in);
    case State::StartNumber:
      return OnStartNumber(in);
    case State::ParseDigits:
      return OnParseDigits(in);
    case State::MaybeParseDigits:
      return OnMaybeParseDigits(in);
    case State::ParseFraction:
      return OnParseFraction(in);
    case State::ParseExponent:
      return OnParseExponent(in);
    case State::ParseExponentSign:
      return OnParseExponentSign(in);
  }
}

template <class Receiver>
void BasicJSONParser<Receiver>::OnIgnoreByteOrderMark(base::ConstBuffer& in) {
  while (!in.IsEmpty() && byteOrderMarkCount_ < 3) {
    if (in.Peek() != json_parser_detail::kByteOrderMark[byteOrderMarkCount_]) {
      // A partial mark followed by anything else cannot begin a JSON text.
      if (byteOrderMarkCount_ != 0)
        throw InvalidJSON();
      return Enter(State::IgnoreWhitespace);
    }
    in.Advance(1);
    ++byteOrderMarkCount_;
  }
  if (byteOrderMarkCount_ == 3)
    Enter(State::IgnoreWhitespace);
}

// After the blanks, the state the stack gives. The punctuation that most often comes next
// (",", ":", brackets, the quotation mark of a key) and the values after it are handled
// here by their own handlers without a round through Step, for as long as each ends in
// this state again; anything else, every error included, is left to Step.
template <class Receiver>
void BasicJSONParser<Receiver>::OnIgnoreWhitespace(base::ConstBuffer& in) {
  for (;;) {
    in.SetPosition(json_parser_detail::SkipBlanks(in.Position(), in.End()));
    if (in.IsEmpty())
      return;
    // A "," after a member or element: the state it continues stays pushed for the next.
    // The bracket that closes the container pops it.
    const uint8_t b = in.Peek();
    const State top = stack_.empty() ? State::IgnoreWhitespace : stack_.back();
    if (top == State::ContinueObject && (b == ',' || b == '}')) {
      in.Advance(1);
      if (b == ',') {
        ReadMember(in);
      } else {
        stack_.pop_back();
        CloseObject();
      }
    } else if (top == State::ContinueArray && (b == ',' || b == ']')) {
      in.Advance(1);
      if (b == ',') {
        EnterValue(in, in.Position());
      } else {
        stack_.pop_back();
        CloseArray();
      }
    } else {
      Pop();
      if (!AfterPop(in))
        return;
    }
    // A value, a key's or a string's text, and a literal run on while there are bytes.
    for (;;) {
      if (state_ == State::IgnoreWhitespace)
        break;
      if (in.IsEmpty())
        return;
      if (state_ == State::ParseValue)
        OnParseValue(in);
      else if (state_ == State::ParseStringBody)
        OnParseStringBody(in);
      else if (state_ == State::ParseLiteral)
        OnParseLiteral(in);
      else
        return;
    }
  }
}

// The popped state's handler, for the states OnIgnoreWhitespace runs itself; false for
// any other, which is left to Step.
template <class Receiver>
bool BasicJSONParser<Receiver>::AfterPop(base::ConstBuffer& in) {
  switch (state_) {
    case State::ParseColon:
      OnParseColon(in);
      return true;
    case State::ContinueObject:
      OnContinueObject(in);
      return true;
    case State::ContinueArray:
      OnContinueArray(in);
      return true;
    case State::ParseObject:
      OnParseObject(in);
      return true;
    case State::ParseArray:
      OnParseArray(in);
      return true;
    case State::ParseString:
      OnParseString(in);
      return true;
    case State::ParseValue:
      return true;
    default:
      return false;
  }
}

// A whole number within the piece, followed by the byte after it: read where it lies and
// sent at once, its digits added up while they are crossed. Anything else (a number the
// piece cuts, a fault of the grammar, a text beyond number_) goes through the number
// states, which decide it byte by byte as before.
template <class Receiver>
bool BasicJSONParser<Receiver>::TryWholeNumber(base::ConstBuffer& in) {
  const uint8_t* const p = in.Position();
  const uint8_t* const e = in.End();
  const uint8_t* q = p;
  // The digits of the integer and the fraction as one number: exact while there are at
  // most 19 of them (beyond, it wraps and is not used).
  uint64_t mantissa = 0;
  auto digits = [&q, e, &mantissa] {
    if (q == e || !json_parser_detail::IsDigit(*q))
      return false;
    do {
      mantissa = mantissa * 10 + uint64_t(*q - '0');
      ++q;
    } while (q != e && json_parser_detail::IsDigit(*q));
    return true;
  };
  const bool negative = *q == '-';
  if (negative)
    ++q;
  if (q == e)
    return false;
  const uint8_t* const integer = q;
  if (*q == '0')
    ++q;
  else if (!digits())
    return false;
  const uint8_t* const integerEnd = q;
  const uint8_t* fraction = q;
  const uint8_t* fractionEnd = q;
  const uint8_t* exponent = nullptr;
  if (q != e && *q == '.') {
    fraction = ++q;
    if (!digits())
      return false;
    fractionEnd = q;
  }
  if (q != e && (*q == 'e' || *q == 'E')) {
    exponent = ++q;
    if (q != e && (*q == '+' || *q == '-'))
      ++q;
    const uint64_t kept = mantissa;
    if (!digits())
      return false;
    mantissa = kept;
  }
  if (q == e || size_t(q - p) > number_.RoomLength())
    return false;
  in.SetPosition(q);
  if (fraction == integerEnd && exponent == nullptr) {
    if (size_t(integerEnd - integer) <= kExactDigits)
      SendMagnitude(negative, mantissa);
    else
      SendInteger(negative, integer, integerEnd);
  } else {
    const size_t fractionDigits = size_t(fractionEnd - fraction);
    SendFloat(base::ConstData(p, size_t(q - p)), negative, mantissa,
              size_t(integerEnd - integer) + fractionDigits, fractionDigits, exponent, q);
  }
  Enter(State::IgnoreWhitespace);
  return true;
}

// The digits [first, last) (no leading zero, at least one) with their sign: signed when
// they fit, else unsigned when they fit, else refused.
template <class Receiver>
void BasicJSONParser<Receiver>::SendInteger(bool negative, const uint8_t* first,
                                            const uint8_t* last) {
  const size_t n = size_t(last - first);
  if (n > 20)
    throw InvalidJSON();
  uint64_t value = 0;
  for (size_t k = 0; k + 1 < n; ++k)
    value = value * 10 + uint64_t(first[k] - '0');
  const uint64_t lastDigit = uint64_t(last[-1] - '0');
  if (n == 20 && (value > (UINT64_MAX - lastDigit) / 10))
    throw InvalidJSON();
  SendMagnitude(negative, value * 10 + lastDigit);
}

// An integer's magnitude with its sign: signed when it fits, else unsigned when positive,
// else refused.
template <class Receiver>
[[gnu::always_inline]] inline void BasicJSONParser<Receiver>::SendMagnitude(bool negative,
                                                                            uint64_t value) {
  constexpr uint64_t kMostSigned = uint64_t(INT64_MAX);
  if (negative) {
    if (value > kMostSigned + 1)
      throw InvalidJSON();
    receiver_->ReceiveInteger(value == kMostSigned + 1 ? INT64_MIN : -int64_t(value));
  } else if (value <= kMostSigned) {
    receiver_->ReceiveInteger(int64_t(value));
  } else {
    receiver_->ReceiveUnsignedInteger(value);
  }
}

// A number with a fraction or an exponent: its text, its sign, the value of its digits
// (exact when there are at most kExactDigits of them), how many there are and how many of
// them the fraction holds, and the exponent's text up to end, if any. Few enough digits
// and a small enough power of ten give the correctly rounded value with one exact
// multiplication or division, the value the general reader gives; any other number goes
// to that reader.
template <class Receiver>
void BasicJSONParser<Receiver>::SendFloat(base::ConstData text, bool negative, uint64_t mantissa,
                                          size_t digitCount, size_t fractionDigits,
                                          const uint8_t* exponent, const uint8_t* end) {
  static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  int64_t power = 0;
  bool simple = digitCount <= kExactDigits;
  if (simple && exponent != nullptr) {
    const uint8_t* d = exponent;
    const bool below = *d == '-';
    if (*d == '+' || *d == '-')
      ++d;
    simple = end - d <= 4;
    for (; simple && d != end; ++d)
      power = power * 10 + (*d - '0');
    if (below)
      power = -power;
  }
  power -= int64_t(fractionDigits);
  if (simple && power >= -22 && power <= 22 && mantissa <= (uint64_t(1) << 53)) {
    double value = double(mantissa);
    value = power >= 0 ? value * kPowersOfTen[power] : value / kPowersOfTen[-power];
    SendDouble(negative ? -value : value);
    return;
  }
  SendDouble(base::ReadAsciiFloatingPoint(text).value);
}

template <class Receiver>
[[gnu::always_inline]] inline void BasicJSONParser<Receiver>::SendDouble(double value) {
  if constexpr (requires(Receiver & receiver) { receiver.ReceiveDouble(value); })
    receiver_->ReceiveDouble(value);
  else
    receiver_->ReceiveFloatingPoint(static_cast<long double>(value));
}

template <class Receiver>
void BasicJSONParser<Receiver>::OnParseValue(base::ConstBuffer& in) {
  const uint8_t b = in.Peek();
  if (b == '-' || json_parser_detail::IsDigit(b)) {
    number_.Clear();
    if (TryWholeNumber(in))
      return;
    return Enter(State::ParseNumber);
  }
  switch (b) {
    case '"': {
      in.Advance(1);
      keyFlag_ = 0;
      // A string without escapes that the piece holds whole is sent at once.
      const uint8_t* const start = in.Position();
      const uint8_t* const stop = json_parser_detail::FindQuoteOrSlash(start, in.End());
      if (stop == in.End() || *stop != '"') {
        receiver_->BeginString();
        return Enter(State::ParseStringBody);
      }
      in.SetPosition(stop + 1);
      SendWholeString(start, stop);
      return Enter(State::IgnoreWhitespace);
    }
    case '[':
      OpenContainer();
      in.Advance(1);
      receiver_->BeginArray();
      return AfterOpening(in, State::ParseArray);
    case '{':
      OpenContainer();
      in.Advance(1);
      receiver_->BeginObject();
      return AfterOpening(in, State::ParseObject);
    case 't':
      literal_ = "true";
      break;
    case 'f':
      literal_ = "false";
      break;
    case 'n':
      literal_ = "null";
      break;
    default:
      throw InvalidJSON();
  }
  // A literal the piece holds whole is matched at once; one the piece cuts, or a fault,
  // byte by byte.
  const size_t length = b == 'f' ? 5 : 4;
  if (in.RestLength() >= length &&
      json_parser_detail::SameFour(in.Position() + length - 4, literal_ + length - 4)) {
    in.Advance(length);
    if (b == 'n')
      receiver_->ReceiveNull();
    else
      receiver_->ReceiveBool(b == 't');
    return Enter(State::IgnoreWhitespace);
  }
  literalMatched_ = 0;
  Enter(State::ParseLiteral);
}

template <class Receiver>
void BasicJSONParser<Receiver>::OnParseLiteral(base::ConstBuffer& in) {
  while (!in.IsEmpty()) {
    if (in.Get() != uint8_t(literal_[literalMatched_]))
      throw InvalidJSON();
    if (literal_[++literalMatched_] == 0) {
      if (literal_[0] == 'n')
        receiver_->ReceiveNull();
      else
        receiver_->ReceiveBool(literal_[0] == 't');
      return Enter(State::IgnoreWhitespace);
    }
  }
}

template <class Receiver>
void BasicJSONParser<Receiver>::OnParseObject(base::ConstBuffer& in) {
  if (in.Peek() != '}')
    return PushMember(in);
  in.Advance(1);
  CloseObject();
}

template <class Receiver>
void BasicJSONParser<Receiver>::OnContinueObject(base::ConstBuffer& in) {
  switch (in.Get()) {
    case ',':
      return PushMember(in);
    case '}':
      return CloseObject();
    default:
      throw InvalidJSON();
  }
}

template <class Receiver>
void BasicJSONParser<Receiver>::OnParseString(base::ConstBuffer& in) {
  if (in.Get() != '"')
    throw InvalidJSON();
  Enter(State::ParseStringBody);
}

template <class Receiver>
void BasicJSONParser<Receiver>::OnParseColon(base::ConstBuffer& in) {
  if (in.Get() != ':')
    throw InvalidJSON();
  Enter(State::IgnoreWhitespace);
}

template <class Receiver>
void BasicJSONParser<Receiver>::OnParseArray(base::ConstBuffer& in) {
  if (in.Peek() == ']') {
    in.Advance(1);
    return CloseArray();
  }
  Push(State::ContinueArray);
  Enter(State::ParseValue);  // the byte is not blank: IgnoreWhitespace would pop it
}

template <class Receiver>
void BasicJSONParser<Receiver>::OnContinueArray(base::ConstBuffer& in) {
  switch (in.Get()) {
    case ',':
      Push(State::ContinueArray);
      return EnterValue(in, in.Position());
    case ']':
      return CloseArray();
    default:
      throw InvalidJSON();
  }
}

template <class Receiver>
void BasicJSONParser<Receiver>::OnParseStringBody(base::ConstBuffer& in) {
  const uint8_t* start = in.Position();
  const uint8_t* stop = json_parser_detail::FindQuoteOrSlash(start, in.End());
  if (stop != start) {
    in.SetPosition(stop);
    receiver_->Receive(base::UStringRef<base::UTF8>(start, stop));
  }
  if (in.IsEmpty())
    return;
  if (in.Get() != '"')
    return Enter(State::ParseEscape);
  if (keyFlag_)
    receiver_->EndKey();
  else
    receiver_->EndString();
  Enter(State::IgnoreWhitespace);
}

template <class Receiver>
void BasicJSONParser<Receiver>::OnParseEscape(base::ConstBuffer& in) {
  const uint8_t b = in.Get();
  switch (b) {
    case '"':
    case '\\':
    case '/':
      return SendOne(b);
    case 'b':
      return SendOne(0x08);
    case 'f':
      return SendOne(0x0C);
    case 'n':
      return SendOne(0x0A);
    case 'r':
      return SendOne(0x0D);
    case 't':
      return SendOne(0x09);
    case 'u':
      units_[0] = units_[1] = 0;
      unitIndex_ = 0;
      digitCount_ = 0;
      return Enter(State::ParseUnicode);
    default:
      throw InvalidJSON();
  }
}

template <class Receiver>
void BasicJSONParser<Receiver>::OnParseUnicode(base::ConstBuffer& in) {
  const base::ByteSet& hex = base::Ascii::HexDigits();
  while (!in.IsEmpty()) {
    const uint8_t b = in.Get();
    if (!hex.Contains(b))
      throw InvalidJSON();
    uint16_t& unit = units_[unitIndex_];
    unit = uint16_t(unit * 16 + base::Ascii::HexDigitValue(b));
    if (++digitCount_ == 4)
      return MaybeSendUnicode();
  }
}

template <class Receiver>
void BasicJSONParser<Receiver>::OnParseLowSurrogate(base::ConstBuffer& in) {
  if (in.Get() != uint8_t("\\u"[lowSurrogateMatched_]))
    throw InvalidJSON();
  if (++lowSurrogateMatched_ == 2)
    Enter(State::ParseUnicode);
}

template <class Receiver>
void BasicJSONParser<Receiver>::OnParseNumber(base::ConstBuffer& in) {
  if (in.Peek() == '-') {
    in.Advance(1);
    number_.Put('-');
  }
  Enter(State::StartNumber);
}

template <class Receiver>
void BasicJSONParser<Receiver>::OnStartNumber(base::ConstBuffer& in) {
  const uint8_t b = in.Peek();
  numberPhase_ = 0;
  if (b == '0') {
    // No further digit may follow a leading zero: the fraction or exponent comes next.
    in.Advance(1);
    number_.Put(b);
    return Enter(State::ParseFraction);
  }
  if (!json_parser_detail::IsDigit(b))
    throw InvalidJSON();
  Enter(State::ParseDigits);
}

template <class Receiver>
void BasicJSONParser<Receiver>::OnParseDigits(base::ConstBuffer& in) {
  const uint8_t b = in.Get();
  if (!json_parser_detail::IsDigit(b))
    throw InvalidJSON();
  number_.Put(b);
  Enter(State::MaybeParseDigits);
}

template <class Receiver>
void BasicJSONParser<Receiver>::OnMaybeParseDigits(base::ConstBuffer& in) {
  while (!in.IsEmpty() && json_parser_detail::IsDigit(in.Peek()))
    number_.Put(in.Get());
  if (in.IsEmpty())
    return;
  switch (numberPhase_) {
    case 0:
      return Enter(State::ParseFraction);
    case 1:
      return Enter(State::ParseExponent);
    default:
      SendNumber();
      return Enter(State::IgnoreWhitespace);
  }
}

template <class Receiver>
void BasicJSONParser<Receiver>::OnParseFraction(base::ConstBuffer& in) {
  if (in.Peek() != '.')
    return Enter(State::ParseExponent);  // RFC 8259 allows an exponent without a fraction (1e5)
  in.Advance(1);
  number_.Put('.');
  numberPhase_ = 1;
  Enter(State::ParseDigits);
}

template <class Receiver>
void BasicJSONParser<Receiver>::OnParseExponent(base::ConstBuffer& in) {
  if (in.Peek() != 'e' && in.Peek() != 'E') {
    SendNumber();
    return Enter(State::IgnoreWhitespace);
  }
  number_.Put(in.Get());
  Enter(State::ParseExponentSign);
}

template <class Receiver>
void BasicJSONParser<Receiver>::OnParseExponentSign(base::ConstBuffer& in) {
  const uint8_t b = in.Peek();
  numberPhase_ = 2;
  if (b == '+' || b == '-') {
    in.Advance(1);
    number_.Put(b);
  } else if (!json_parser_detail::IsDigit(b)) {
    throw InvalidJSON();
  }
  Enter(State::ParseDigits);
}

}  // namespace orv::files
