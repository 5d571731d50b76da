/*
 * Parses JSON that arrives in pieces of any size and reports it to a receiver as a series of
 * events, building no tree itself. Start resets the machine, Receive feeds bytes to Step until the
 * piece is used up, and ReceiveEnd decides whether the text may stop there. The current task is in
 * state_ and later ones wait on stack_; IgnoreWhitespace links the two by popping at the first
 * byte that is not blank. Progress inside a token is kept in members, so a number, escape or
 * literal may be cut between pieces. Malformed input raises an exception after earlier events have
 * already gone out.
 */
#include "files/json_parser.h"

#include <cassert>

#include "base/numbers/ascii.h"
#include "base/numbers/floating_text.h"
#include "base/numbers/numeral.h"

namespace {

constexpr uint8_t kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};

// The four blanks JSON allows between tokens; a form feed, for one, is not among them.
constexpr bool IsBlank(uint8_t b) {
  return b == 0x20 || b == 0x0A || b == 0x0D || b == 0x09;
}
constexpr bool IsDigit(uint8_t b) {
  return b >= '0' && b <= '9';
}
// The top six bits mark the half and the low ten carry data: 0xD83D & 0xFC00 is 0xD800, so high
// halves run from 0xD800 to 0xDBFF.
constexpr bool IsHighSurrogate(uint16_t u) {
  return (u & 0xFC00) == 0xD800;
}
constexpr bool IsLowSurrogate(uint16_t u) {
  return (u & 0xFC00) == 0xDC00;
}

// The first quotation mark or backslash at or after p, or end.
const uint8_t* FindQuoteOrSlash(const uint8_t* p, const uint8_t* end) {
  while (p != end && *p != '"' && *p != '\\')
    ++p;
  return p;
}

}  // namespace

JSONReceiver::~JSONReceiver() = default;

JSONParser::JSONParser() = default;

// Keeps only a pointer, so the receiver must outlive the parse, and this call must come before
// Start.
UTextReceiver<UTF8>& JSONParser::operator()(JSONReceiver& receiver) {
  receiver_ = &receiver;
  return *this;
}

void JSONParser::Start(const UTF8&) {
  assert(receiver_ != nullptr);
  // A text that failed midway leaves its waiting states and depth behind; clearing them lets the
  // same parser be used again.
  stack_.clear();
  byteOrderMarkCount_ = 0;
  depth_ = 0;
  // Waits beneath the byte-order mark and leading blanks until the first other byte pops it.
  Push(State::ParseValue);
  state_ = State::IgnoreByteOrderMark;
  receiver_->BeginDocument();
}

void JSONParser::Receive(ConstArrayOf<uint8_t> piece) {
  ConstBuffer in(ConstData(piece.begin(), piece.Length()));
  // Step needs at least one byte, because many states peek or take one without testing for it.
  while (!in.IsEmpty())
    Step(in);
}

void JSONParser::ReceiveEnd() {
  if (state_ == State::IgnoreByteOrderMark) {
    // Only part of a byte-order mark arrived: those bytes are not JSON.
    if (byteOrderMarkCount_ != 0)
      throw InvalidJSON();
    state_ = State::IgnoreWhitespace;
  }
  // A waiting state means something is unfinished: `[1` leaves ContinueArray here, and an empty
  // text still has the ParseValue from Start.
  if (!stack_.empty())
    throw InvalidJSON();
  switch (state_) {
    // A number has no closing byte, so the end of the text may be what completes it: `12` stops in
    // MaybeParseDigits and `0` in ParseFraction. `1.` stops in ParseDigits and `1e` in
    // ParseExponentSign, which fall to the default.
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

void JSONParser::Pop() {
  // Nothing waiting means the one top-level value is complete, so the byte that led here is
  // surplus, like the last bracket of `[]]`.
  if (stack_.empty())
    throw InvalidJSON();
  state_ = stack_.back();
  stack_.pop_back();
}

// Arrays and objects share one count, which the closing brackets in Step take down again. It is
// checked before the bracket is consumed or reported, so the receiver never hears of a container
// beyond the limit.
void JSONParser::OpenContainer() {
  if (depth_ >= kMaxNestingDepth)
    throw JSONNestingTooDeep();
  ++depth_;
}

// Member: key string, ":", value, then "," or "}" (pushed in reverse).
void JSONParser::PushMember() {
  Push(State::ContinueObject);
  Push(State::ParseValue);
  Push(State::ParseColon);
  Push(State::ParseString);
  // Sent before the key's quotation mark has been seen, so a receiver may get BeginKey and then an
  // exception instead of EndKey.
  receiver_->BeginKey();
  // Keys and string values share ParseStringBody; this flag tells it which end event to send, and
  // the opening quote of a value clears it.
  keyFlag_ = 1;
  state_ = State::IgnoreWhitespace;
}

void JSONParser::SendOne(uint8_t b) {
  // The next escape overwrites this buffer, so the receiver must use or copy the text during the
  // call.
  sent_[0] = b;
  receiver_->Receive(UStringRef<UTF8>(sent_, sent_ + 1));
  state_ = State::ParseStringBody;
}

void JSONParser::MaybeSendUnicode() {
  // A high half says nothing alone, so sending waits for a second escape. The digit count and
  // second unit start again from zero for it.
  if (unitIndex_ == 0 && IsHighSurrogate(units_[0])) {
    unitIndex_ = 1;
    digitCount_ = 0;
    units_[1] = 0;
    lowSurrogateMatched_ = 0;
    state_ = State::ParseLowSurrogate;
    return;
  }
  if (unitIndex_ == 1 && !IsLowSurrogate(units_[1]))
    throw InvalidJSON();
  if (unitIndex_ == 0 && IsLowSurrogate(units_[0]))
    throw InvalidJSON();
  SendUnicode();
}

// The UTF-8 form of the one unit or the surrogate pair.
void JSONParser::SendUnicode() {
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
  receiver_->Receive(UStringRef<UTF8>(sent_, p));
  state_ = State::ParseStringBody;
}

void JSONParser::SendNumber() {
  ConstData text = number_.Used();
  // The spelling decides the kind, not the value: `1e2` is reported as floating point although it
  // is whole.
  if (text.Contains('.') || text.Contains('e') || text.Contains('E')) {
    // The grammar was checked byte by byte, so the reader cannot refuse the text; its
    // accuracy flags do not matter here.
    receiver_->ReceiveFloatingPoint(static_cast<long double>(ReadAsciiFloatingPoint(text).value));
    return;
  }
  // Signed is tried first, so the unsigned event is left for larger values: 9223372036854775807
  // still fits here, 9223372036854775808 does not.
  long long signedValue = 0;
  if (TryReadAsciiDecimalNumeral(text, signedValue) == ReadNumeralResult::Success) {
    receiver_->ReceiveInteger(signedValue);
    return;
  }
  unsigned long long unsignedValue = 0;
  if (TryReadAsciiDecimalNumeral(text, unsignedValue) == ReadNumeralResult::Success) {
    receiver_->ReceiveUnsignedInteger(unsignedValue);
    return;
  }
  // A whole number that fits neither type is refused, not rounded to floating point.
  throw InvalidJSON();
}

// A state that only chooses a successor peeks and leaves the byte, so one byte may take several
// calls. The `5` of `[5]` pops ParseArray, then passes ParseValue, ParseNumber and StartNumber
// before ParseDigits takes it.
void JSONParser::Step(ConstBuffer& in) {
  switch (state_) {
    case State::IgnoreByteOrderMark:
      while (!in.IsEmpty() && byteOrderMarkCount_ < 3) {
        if (in.Peek() != kByteOrderMark[byteOrderMarkCount_]) {
          // A partial mark followed by anything else cannot begin a JSON text.
          if (byteOrderMarkCount_ != 0)
            throw InvalidJSON();
          state_ = State::IgnoreWhitespace;
          return;
        }
        in.Advance(1);
        ++byteOrderMarkCount_;
      }
      if (byteOrderMarkCount_ == 3)
        state_ = State::IgnoreWhitespace;
      return;

    case State::IgnoreWhitespace:
      while (!in.IsEmpty() && IsBlank(in.Peek()))
        in.Advance(1);
      // Popping only when a byte is present keeps trailing blanks legal: after a complete document
      // the stack is empty and Pop would throw.
      if (!in.IsEmpty())
        Pop();
      return;

    case State::ParseValue:
      switch (in.Peek()) {
        case '"':
          in.Advance(1);
          keyFlag_ = 0;
          receiver_->BeginString();
          state_ = State::ParseStringBody;
          return;
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
          number_.Clear();
          state_ = State::ParseNumber;
          return;
        case '[':
          OpenContainer();
          in.Advance(1);
          receiver_->BeginArray();
          // ParseArray stands only before the first element, which lets `[]` close; in `[1,]` the
          // bracket meets ParseValue and is refused.
          Push(State::ParseArray);
          state_ = State::IgnoreWhitespace;
          return;
        case '{':
          OpenContainer();
          in.Advance(1);
          receiver_->BeginObject();
          Push(State::ParseObject);
          state_ = State::IgnoreWhitespace;
          return;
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
      literalMatched_ = 0;
      state_ = State::ParseLiteral;
      return;

    case State::ParseLiteral:
      while (!in.IsEmpty()) {
        if (in.Get() != uint8_t(literal_[literalMatched_]))
          throw InvalidJSON();
        // The literal's terminating zero marks its end. Whatever follows, like the x of `truex`,
        // is judged by the next pop.
        if (literal_[++literalMatched_] == 0) {
          if (literal_[0] == 'n')
            receiver_->ReceiveNull();
          else
            receiver_->ReceiveBool(literal_[0] == 't');
          state_ = State::IgnoreWhitespace;
          return;
        }
      }
      return;

    case State::ParseObject:
      if (in.Peek() == '}') {
        in.Advance(1);
        --depth_;
        receiver_->EndObject();
        state_ = State::IgnoreWhitespace;
        return;
      }
      PushMember();
      return;

    case State::ContinueObject:
      switch (in.Get()) {
        case ',':
          PushMember();
          return;
        case '}':
          --depth_;
          receiver_->EndObject();
          state_ = State::IgnoreWhitespace;
          return;
        default:
          throw InvalidJSON();
      }

    case State::ParseString:
      if (in.Get() != '"')
        throw InvalidJSON();
      state_ = State::ParseStringBody;
      return;

    case State::ParseColon:
      if (in.Get() != ':')
        throw InvalidJSON();
      state_ = State::IgnoreWhitespace;
      return;

    case State::ParseArray:
      if (in.Peek() == ']') {
        in.Advance(1);
        --depth_;
        receiver_->EndArray();
        state_ = State::IgnoreWhitespace;
        return;
      }
      Push(State::ContinueArray);
      state_ = State::ParseValue;  // the byte is not blank: IgnoreWhitespace would pop it
      return;

    case State::ContinueArray:
      switch (in.Get()) {
        case ',':
          Push(State::ContinueArray);
          Push(State::ParseValue);
          state_ = State::IgnoreWhitespace;
          return;
        case ']':
          --depth_;
          receiver_->EndArray();
          state_ = State::IgnoreWhitespace;
          return;
        default:
          throw InvalidJSON();
      }

    case State::ParseStringBody: {
      const uint8_t* start = in.Position();
      const uint8_t* stop = FindQuoteOrSlash(start, in.End());
      // The run is a view into the input, usable only during the call. Runs also break where a
      // piece ends, perhaps inside a multi-byte character, so the receiver must join them.
      if (stop != start) {
        in.SetPosition(stop);
        receiver_->Receive(UStringRef<UTF8>(start, stop));
      }
      if (in.IsEmpty())
        return;
      if (in.Get() == '"') {
        if (keyFlag_)
          receiver_->EndKey();
        else
          receiver_->EndString();
        state_ = State::IgnoreWhitespace;
      } else {
        state_ = State::ParseEscape;
      }
      return;
    }

    case State::ParseEscape: {
      uint8_t b = in.Get();
      switch (b) {
        case '"':
        case '\\':
        case '/':
          SendOne(b);
          return;
        case 'b':
          SendOne(0x08);
          return;
        case 'f':
          SendOne(0x0C);
          return;
        case 'n':
          SendOne(0x0A);
          return;
        case 'r':
          SendOne(0x0D);
          return;
        case 't':
          SendOne(0x09);
          return;
        case 'u':
          units_[0] = units_[1] = 0;
          unitIndex_ = 0;
          digitCount_ = 0;
          state_ = State::ParseUnicode;
          return;
        default:
          throw InvalidJSON();
      }
    }

    case State::ParseUnicode: {
      const ByteSet& hex = Ascii::HexDigits();
      while (!in.IsEmpty()) {
        uint8_t b = in.Get();
        if (!hex.Contains(b))
          throw InvalidJSON();
        uint16_t& unit = units_[unitIndex_];
        // Four digits fill the sixteen bits exactly: `00E9` goes 0, 0, 14, 233.
        unit = uint16_t(unit * 16 + Ascii::HexDigitValue(b));
        if (++digitCount_ == 4) {
          MaybeSendUnicode();
          return;
        }
      }
      return;
    }

    // Takes one byte per call, so the backslash and the `u` may come in different pieces.
    case State::ParseLowSurrogate:
      if (in.Get() != uint8_t("\\u"[lowSurrogateMatched_]))
        throw InvalidJSON();
      if (++lowSurrogateMatched_ == 2)
        state_ = State::ParseUnicode;
      return;

    case State::ParseNumber:
      if (in.Peek() == '-') {
        in.Advance(1);
        number_.Put('-');
      }
      state_ = State::StartNumber;
      return;

    case State::StartNumber: {
      uint8_t b = in.Peek();
      // The phase is 0 in the whole part, 1 in the fraction and 2 in the exponent;
      // MaybeParseDigits picks what may follow from it.
      numberPhase_ = 0;
      // Skipping ParseDigits forbids leading zeros: `01` reports 0, then the `1` meets a state
      // that wants a separator, or an empty stack, and fails.
      if (b == '0') {
        in.Advance(1);
        number_.Put(b);
        state_ = State::ParseFraction;
      } else if (IsDigit(b)) {
        state_ = State::ParseDigits;
      } else {
        throw InvalidJSON();
      }
      return;
    }

    // Demands one digit before the optional ones, which is what refuses `1.x` and `1e+x`.
    case State::ParseDigits: {
      uint8_t b = in.Get();
      if (!IsDigit(b))
        throw InvalidJSON();
      number_.Put(b);
      state_ = State::MaybeParseDigits;
      return;
    }

    case State::MaybeParseDigits:
      while (!in.IsEmpty() && IsDigit(in.Peek()))
        number_.Put(in.Get());
      // Running out of input does not end the number: `12` followed by a piece starting with `3`
      // is 123.
      if (in.IsEmpty())
        return;
      switch (numberPhase_) {
        case 0:
          state_ = State::ParseFraction;
          return;
        case 1:
          state_ = State::ParseExponent;
          return;
        default:
          SendNumber();
          state_ = State::IgnoreWhitespace;
          return;
      }

    case State::ParseFraction:
      if (in.Peek() == '.') {
        in.Advance(1);
        number_.Put('.');
        numberPhase_ = 1;
        state_ = State::ParseDigits;
      } else {
        // RFC 8259 allows an exponent without a fraction (1e5).
        state_ = State::ParseExponent;
      }
      return;

    case State::ParseExponent:
      if (in.Peek() == 'e' || in.Peek() == 'E') {
        number_.Put(in.Get());
        state_ = State::ParseExponentSign;
      } else {
        SendNumber();
        state_ = State::IgnoreWhitespace;
      }
      return;

    case State::ParseExponentSign: {
      uint8_t b = in.Peek();
      numberPhase_ = 2;
      if (b == '+' || b == '-') {
        in.Advance(1);
        number_.Put(b);
      } else if (!IsDigit(b)) {
        throw InvalidJSON();
      }
      state_ = State::ParseDigits;
      return;
    }
  }
}
