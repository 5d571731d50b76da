#include "relevance/engine/relevance_lexer.h"

#include <atomic>
#include <cstring>

#include "foundation/base/numbers/ascii.h"
#include "foundation/base/seams/seams.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

using L = GuardLanguage;
using B = BinaryOperatorID;
using Action = const GuardParsingAction*;

std::atomic<PercentRunDecoder> percentRunDecoder{&DecodeUTF8PercentRun};

bool IsContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

}  // namespace

// ---- Actions ----------------------------------------------------------------------------

GuardParsingAction::~GuardParsingAction() = default;
void GuardParsingAction::PushInto(GuardRPNSemantics&) const {}
void GuardOperatorAction::PushInto(GuardRPNSemantics& semantics) const {
  semantics.PushBinaryOperator(op);
}
void GuardItAction::PushInto(GuardRPNSemantics& semantics) const {
  semantics.PushIt();
}

GuardStringLexemeAcceptor::~GuardStringLexemeAcceptor() = default;
GuardCommentLexemeAcceptor::~GuardCommentLexemeAcceptor() = default;

// ---- Strings ----------------------------------------------------------------------------

PercentRunResult DecodeUTF8PercentRun(ConstData bytes, std::string& utf8) {
  const unsigned char* p = bytes.begin();
  const unsigned char* end = bytes.end();
  while (p < end) {
    unsigned char b = *p;
    std::size_t n;
    unsigned char min2 = 0x80, max2 = 0xBF;  // bounds of the second byte
    if (b < 0x80) {
      n = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 3;
      if (b == 0xE0)
        min2 = 0xA0;  // overlong
      if (b == 0xED)
        max2 = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 4;
      if (b == 0xF0)
        min2 = 0x90;  // overlong
      if (b == 0xF4)
        max2 = 0x8F;  // above U+10FFFF
    } else {
      return PercentRunResult::invalid;
    }
    for (std::size_t i = 1; i < n; ++i) {
      if (p + i == end)
        return PercentRunResult::truncated;
      unsigned char c = p[i];
      if (i == 1 ? (c < min2 || c > max2) : !IsContinuation(c))
        return PercentRunResult::invalid;
    }
    p += n;
  }
  utf8.append(reinterpret_cast<const char*>(bytes.begin()), bytes.Length());
  return PercentRunResult::decoded;
}

void SetPercentRunDecoder(PercentRunDecoder decoder) {
  percentRunDecoder.store(decoder != nullptr ? decoder : &DecodeUTF8PercentRun);
  seams::MarkInstalled(seams::Seam::PercentRunDecoder, decoder != nullptr);
}

void GuardStringLexeme::Start(unsigned) {
  output_.Clear();
  overflow_ = false;
  state_ = State::startQuotation;
}

void GuardStringLexeme::Append(ConstData bytes) {
  if (overflow_)
    return;
  if (bytes.Length() > output_.RoomLength()) {
    overflow_ = true;  // dropped whole: a string is never cut
    return;
  }
  output_ << bytes;
}

PercentRunResult GuardStringLexeme::DecodeEscape() {
  // escape_ holds "%XX" groups and at most one literal byte after them.
  std::string raw;
  for (std::size_t i = 0; i < escape_.size();) {
    auto c = static_cast<unsigned char>(escape_[i]);
    if (c == '%' && i + 2 < escape_.size()) {
      raw.push_back(static_cast<char>(Ascii::HexDigitValue(escape_[i + 1]) * 16 +
                                      Ascii::HexDigitValue(escape_[i + 2])));
      i += 3;
    } else {
      raw.push_back(static_cast<char>(c));
      ++i;
    }
  }
  decoded_.clear();
  PercentRunResult r = percentRunDecoder.load()(ConstData(raw.data(), raw.size()), decoded_);
  if (r == PercentRunResult::decoded)
    Append(ConstData(decoded_.data(), decoded_.size()));
  return r;
}

void GuardStringLexeme::EncodingError(Range<unsigned> range) {
  acceptor_.AcceptQuotedStringEncodingError(range);
  state_ = State::ignoreText;
}

void GuardStringLexeme::Lex(Range<unsigned> range, ConstBuffer& in) {
  const unsigned char* from = in.Position();
  auto here = [&] {
    return Range<unsigned>{range.first, range.second + static_cast<unsigned>(in.Position() - from)};
  };
  const ByteSet& hex = Ascii::HexDigits();
  while (!in.IsEmpty() && state_ != State::complete) {
    switch (state_) {
      case State::startQuotation:
        quote_ = in.Get();
        state_ = State::addText;
        break;
      case State::addText: {
        const unsigned char* p = in.Position();
        while (p < in.End() && *p != quote_ && *p != '%')
          ++p;
        Append(ConstData(in.Position(), p));
        in.SetPosition(p);
        if (in.IsEmpty())
          break;
        if (in.Get() == '%') {
          escape_.clear();
          state_ = State::addFirstDigit;
        } else {
          if (overflow_)
            acceptor_.AcceptQuotedStringOverflow(here());
          else
            acceptor_.AcceptQuotedString(here(), output_.Used());
          state_ = State::complete;
        }
        break;
      }
      case State::addFirstDigit:
      case State::addSecondDigit: {
        unsigned char b = in.Get();
        if (state_ == State::addFirstDigit)
          escape_.push_back('%');
        escape_.push_back(static_cast<char>(b));
        if (!hex.Contains(b))
          EncodingError(here());
        else
          state_ =
              state_ == State::addFirstDigit ? State::addSecondDigit : State::continuePercentEncode;
        break;
      }
      case State::continuePercentEncode: {
        unsigned char b = in.Peek();
        if (b == '%') {
          in.Advance(1);
          state_ = State::addFirstDigit;  // the run goes on: one character may span escapes
          break;
        }
        PercentRunResult r = DecodeEscape();
        bool ok = r == PercentRunResult::decoded;
        if (r == PercentRunResult::truncated && b != quote_) {
          // The run may end inside a character whose last byte is written plainly.
          escape_.push_back(static_cast<char>(b));
          ok = DecodeEscape() == PercentRunResult::decoded;
          if (ok)
            in.Advance(1);
        }
        escape_.clear();
        if (ok)
          state_ = State::addText;
        else
          EncodingError(Range<unsigned>{here().first, here().second + 1});
        break;
      }
      case State::ignoreText: {
        const unsigned char* p = in.Position();
        while (p < in.End() && *p != quote_)
          ++p;
        in.SetPosition(p);
        if (!in.IsEmpty()) {
          in.Advance(1);
          state_ = State::complete;
        }
        break;
      }
      case State::complete:
        break;
    }
  }
}

void GuardStringLexeme::End(Range<unsigned> range) {
  if (state_ != State::complete)
    acceptor_.AcceptUnfinishedQuotedString(range);
}

// ---- Comments ---------------------------------------------------------------------------

void GuardCommentLexeme::Start(unsigned) {
  phase_ = 0;
  endsWithStar_ = false;
  slashConsumed_ = false;
}

void GuardCommentLexeme::Lex(Range<unsigned>, ConstBuffer& in) {
  if (phase_ == 0) {
    // The lexer has seen both bytes of the opener already.
    if (!slashConsumed_ && !in.IsEmpty()) {
      in.Advance(1);
      slashConsumed_ = true;
    }
    if (in.IsEmpty())
      return;
    in.Advance(1);
    phase_ = 1;
  }
  if (phase_ != 1 || in.IsEmpty())
    return;
  const unsigned char* p = in.Position();
  const unsigned char* end = in.End();
  if (endsWithStar_ && *p == '/') {
    in.Advance(1);
    phase_ = 2;
    return;
  }
  for (; p + 1 < end; ++p) {
    if (p[0] == '*' && p[1] == '/') {
      in.SetPosition(p + 2);
      phase_ = 2;
      return;
    }
  }
  endsWithStar_ = end[-1] == '*';
  in.SetPosition(end);
}

void GuardCommentLexeme::End(Range<unsigned> range) {
  if (phase_ != 2)
    acceptor_.AcceptUnfinishedComment(range);
}

void GuardCommentOrOperatorLexeme::Start(unsigned position) {
  chosen_ = nullptr;
  slashPending_ = false;
  start_ = position;
}

void GuardCommentOrOperatorLexeme::Choose(Lexeme& lexeme) {
  chosen_ = &lexeme;
  chosen_->Start(start_);
  if (slashPending_) {
    static const unsigned char slash = '/';
    ConstBuffer one(&slash, &slash + 1);
    chosen_->Lex(Range<unsigned>{start_, start_}, one);
  }
}

void GuardCommentOrOperatorLexeme::Lex(Range<unsigned> range, ConstBuffer& in) {
  if (chosen_ == nullptr) {
    std::uint64_t after = slashPending_ ? 0 : 1;  // where the byte after "/" stands
    if (in.RestLength() <= after) {
      in.Advance(in.RestLength());
      slashPending_ = true;
      return;
    }
    Choose(in.Position()[after] == '*' ? static_cast<Lexeme&>(comment_) : operator_);
  }
  chosen_->Lex(range, in);
}

void GuardCommentOrOperatorLexeme::End(Range<unsigned> range) {
  if (chosen_ == nullptr)
    Choose(operator_);  // a "/" at the very end is division
  chosen_->End(range);
}

// ---- Tables -----------------------------------------------------------------------------

const ByteSet& GuardLexer::OperatorStarters() {
  static const ByteSet set = [] {
    ByteSet s;
    for (unsigned char c : ConstData("!&()*+,-/;<=>|"))
      s.Add(c);
    return s;
  }();
  return set;
}

const ByteSet& GuardLexer::WordBody() {
  static const ByteSet set = [] {
    ByteSet s = Ascii::Alphanumeric_();
    s.Add('\'');
    return s;
  }();
  return set;
}

const TokenTable<Action>& GuardLexer::ReservedPhrases() {
  static const GuardParsingAction logicalAnd(L::LogicalAnd), as(L::As), elseKeyword(L::Else),
      exists(L::Exists), notExists(L::NotExists), ifKeyword(L::If), logicalNot(L::LogicalNot),
      of(L::Of), logicalOr(L::LogicalOr), thenKeyword(L::Then), whose(L::Whose);
  static const GuardItAction it(L::Primary);
  const auto R = L::RelationalOperator;
  static const GuardOperatorAction contains(R, {B::Contains, false, false}),
      notContains(R, {B::Contains, false, true}), notEndsWith(R, {B::EndsWith, false, true}),
      notEqual(R, {B::Equal, false, true}), notStartsWith(R, {B::StartsWith, false, true}),
      endsWith(R, {B::EndsWith, false, false}), equal(R, {B::Equal, false, false}),
      containedBy(R, {B::Contains, true, false}), greater(R, {B::LessThan, true, false}),
      greaterOrEqual(R, {B::LessThanOrEqual, true, false}), less(R, {B::LessThan, false, false}),
      lessOrEqual(R, {B::LessThanOrEqual, false, false}),
      notContainedBy(R, {B::Contains, true, true}), notGreater(R, {B::LessThan, true, true}),
      notGreaterOrEqual(R, {B::LessThanOrEqual, true, true}),
      notLess(R, {B::LessThan, false, true}), notLessOrEqual(R, {B::LessThanOrEqual, false, true}),
      modulo(L::MultiplicativeOperator, {B::Mod, false, false}),
      startsWith(R, {B::StartsWith, false, false});
  // Sorted in this stored form (space before every letter). ORDER RESERVED.
  static const TokenTableAssociation<Action> rows[] = {
      {"and ", &logicalAnd},
      {"as ", &as},
      {"contains ", &contains},
      {"does not contain ", &notContains},
      {"does not end with ", &notEndsWith},
      {"does not equal ", &notEqual},
      {"does not start with ", &notStartsWith},
      {"else ", &elseKeyword},
      {"ends with ", &endsWith},
      {"equals ", &equal},
      {"exist ", &exists},
      {"exist no ", &notExists},
      {"exists ", &exists},
      {"exists no ", &notExists},
      {"if ", &ifKeyword},
      {"is ", &equal},
      {"is contained by ", &containedBy},
      {"is equal to ", &equal},
      {"is greater than ", &greater},
      {"is greater than or equal to ", &greaterOrEqual},
      {"is less than ", &less},
      {"is less than or equal to ", &lessOrEqual},
      {"is not ", &notEqual},
      {"is not contained by ", &notContainedBy},
      {"is not equal to ", &notEqual},
      {"is not greater than ", &notGreater},
      {"is not greater than or equal to ", &notGreaterOrEqual},
      {"is not less than ", &notLess},
      {"is not less than or equal to ", &notLessOrEqual},
      {"it ", &it},
      {"mod ", &modulo},
      {"not ", &logicalNot},
      {"of ", &of},
      {"or ", &logicalOr},
      {"starts with ", &startsWith},
      {"then ", &thenKeyword},
      {"there do not exist ", &notExists},
      {"there does not exist ", &notExists},
      {"there exist ", &exists},
      {"there exist no ", &notExists},
      {"there exists ", &exists},
      {"there exists no ", &notExists},
      {"whose ", &whose},
      {nullptr, nullptr},
  };
  static_assert(std::size(rows) == 43 + 1);
  static const TokenTable<Action> table(rows);
  return table;
}

const TokenTable<Action>& GuardLexer::Operators() {
  // Distinct objects from the phrase table's, even where they mean the same.
  const auto R = L::RelationalOperator;
  const auto M = L::MultiplicativeOperator;
  static const GuardOperatorAction notEqual(R, {B::Equal, false, true}),
      concatenate(M, {B::Concatenate, false, false}), times(M, {B::Times, false, false}),
      plus(L::AdditiveOperator, {B::Plus, false, false}), divide(M, {B::Divide, false, false}),
      less(R, {B::LessThan, false, false}), lessOrEqual(R, {B::LessThanOrEqual, false, false}),
      equal(R, {B::Equal, false, false}), greater(R, {B::LessThan, true, false}),
      greaterOrEqual(R, {B::LessThanOrEqual, true, false});
  static const GuardParsingAction open(L::OpenParenthesis), close(L::CloseParenthesis),
      comma(L::Comma), minus(L::Minus), collect(L::Semicolon), bar(L::Bar);
  static const TokenTableAssociation<Action> rows[] = {
      {"!=", &notEqual}, {"&", &concatenate}, {"(", &open},
      {")", &close},     {"*", &times},       {"+", &plus},
      {",", &comma},     {"-", &minus},       {"/", &divide},
      {";", &collect},   {"<", &less},        {"<=", &lessOrEqual},
      {"=", &equal},     {">", &greater},     {">=", &greaterOrEqual},
      {"|", &bar},       {nullptr, nullptr},
  };
  static_assert(std::size(rows) == 16 + 1);
  static const TokenTable<Action> table(rows);
  return table;
}

const TokenTable<unsigned>& GuardLexer::IgnoredWords() {
  static const TokenTableAssociation<unsigned> rows[] = {
      {"a", 0}, {"an", 0}, {"the", 0}, {nullptr, 0}};
  static const TokenTable<unsigned> table(rows);
  return table;
}

namespace {

// The first-byte answers of the two tables the lexer narrows byte by byte.
const TokenTableFirstBytes<Action>& ReservedFirstBytes() {
  static const TokenTableFirstBytes<Action> firsts(GuardLexer::ReservedPhrases());
  return firsts;
}

const TokenTableFirstBytes<Action>& OperatorFirstBytes() {
  static const TokenTableFirstBytes<Action> firsts(GuardLexer::Operators());
  return firsts;
}

}  // namespace

void GuardLexer::InitializeStaticData() {
  ReservedFirstBytes();
  OperatorFirstBytes();
  OperatorStarters();
  WordBody();
  Operators();
  ReservedPhrases();
  IgnoredWords();
  Ascii::Alphabetic_();
  Ascii::WhiteSpace();
  Ascii::Numeric();
  Ascii::HexDigits();
  Ascii::LowerCase();
}

namespace {
// The tables exist before any thread starts.
[[maybe_unused]] const bool staticDataReady = (GuardLexer::InitializeStaticData(), true);
}  // namespace

// ---- The lexer --------------------------------------------------------------------------

GuardLexer::GuardLexer(GuardLexemeAcceptor& acceptor)
    : Lexer(static_cast<EndLexemeAcceptor&>(acceptor)),
      phrase_(Ascii::Alphabetic_(), WordBody(), Ascii::WhiteSpace(), Ascii::LowerCase(), acceptor,
              ReservedPhrases(), IgnoredWords(), &ReservedFirstBytes()),
      operator_(Operators(), acceptor, &OperatorFirstBytes()),
      string_(Data(text_, stringSize), acceptor),
      commentOrOperator_(acceptor, operator_),
      numeral_(acceptor),
      blanks_(Ascii::WhiteSpace()),
      character_(acceptor),
      whiteSpace_(Ascii::WhiteSpace()),
      alphabetic_(Ascii::Alphabetic_()),
      numeric_(Ascii::Numeric()),
      operatorStarters_(OperatorStarters()) {}

Lexeme& GuardLexer::ChooseLexeme(unsigned char b) {
  if (whiteSpace_.Contains(b))
    return blanks_;
  if (alphabetic_.Contains(b))
    return phrase_;
  if (b == '"')
    return string_;
  if (numeric_.Contains(b))
    return numeral_;
  if (b == '/')
    return commentOrOperator_;
  if (operatorStarters_.Contains(b))
    return operator_;
  return character_;
}

// ---- Property names ---------------------------------------------------------------------

namespace {

// Stays valid only while nothing but ordinary phrases arrive.
class PropertyNameValidator : public GuardLexemeAcceptor {
 public:
  bool valid = true;

  void AcceptReservedPhrase(Action) override { valid = false; }
  void AcceptOrdinaryPhrase(ConstData) override {}
  void AcceptPhraseOverflow() override { valid = false; }
  void AcceptWordOverflow(Range<unsigned>) override { valid = false; }
  void AcceptOperator(Range<unsigned>, Action) override { valid = false; }
  void AcceptBadOperator(Range<unsigned>) override { valid = false; }
  void AcceptQuotedString(Range<unsigned>, ConstData) override { valid = false; }
  void AcceptQuotedStringOverflow(Range<unsigned>) override { valid = false; }
  void AcceptUnfinishedQuotedString(Range<unsigned>) override { valid = false; }
  void AcceptQuotedStringEncodingError(Range<unsigned>) override { valid = false; }
  void AcceptNumeral(Range<unsigned>, unsigned long long) override { valid = false; }
  void AcceptNumeralOverflow(Range<unsigned>) override { valid = false; }
  void AcceptCharacter(Range<unsigned>, unsigned char) override { valid = false; }
  void AcceptUnfinishedComment(Range<unsigned>) override { valid = false; }
  void AcceptEnd(unsigned) override {}
};

}  // namespace

bool ValidPropertyName(ConstData name) {
  if (!Ascii::IsLowercase(name))
    return false;
  PropertyNameValidator validator;
  GuardLexer lexer(validator);
  lexer.Start();
  lexer.Receive(name);
  lexer.ReceiveEnd();
  return validator.valid;
}

}  // namespace orv::relevance_engine
