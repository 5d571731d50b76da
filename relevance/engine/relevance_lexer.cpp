/*
 * Splits relevance text, which may arrive in pieces cut at any byte, into tokens and reports each
 * one to an acceptor. Receive first lets a lexeme left open by the previous piece go on, then
 * takes tokens that lie whole inside the piece by a fast path, and hands the rest to a lexeme
 * object that can pause at the end of a piece. Both paths must report the same tokens and
 * positions, so a change to one usually needs a matching change to the other. The static tables of
 * phrases, operators and ignored words feed both. Callers use Start, then Receive any number of
 * times, then ReceiveEnd.
 */
#include "relevance/engine/relevance_lexer.h"

#include <atomic>
#include <cstring>
#include <limits>

#include "foundation/base/numbers/ascii.h"
#include "foundation/base/seams/seams.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

using L = GuardLanguage;
using B = BinaryOperatorID;
using Action = const GuardParsingAction*;

// Holds a callable decoder at all times: it starts with the default, and the setter turns null
// back into the default.
std::atomic<PercentRunDecoder> percentRunDecoder{&DecodeUTF8PercentRun};

bool IsContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

}  // namespace

// ---- Actions ----------------------------------------------------------------------------

GuardParsingAction::~GuardParsingAction() = default;
// Plain actions such as parentheses and keywords add nothing to the RPN. The operator and "it"
// actions override this.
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
  // The whole run is checked before anything is appended, so utf8 is left untouched unless the
  // result is decoded. For example, E2 82 is truncated, E2 82 AC is decoded, and C3 41 is invalid.
  const unsigned char* p = bytes.begin();
  const unsigned char* end = bytes.end();
  while (p < end) {
    unsigned char b = *p;
    std::size_t n;
    // Some lead bytes narrow this range. E0 80 80 would be an overlong form, so after E0 the
    // second byte must be at least A0.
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
      // Reached by 80 to C1 and F5 to FF: stray continuation bytes, leads that could only start
      // overlong pairs, and leads beyond the Unicode range.
      return PercentRunResult::invalid;
    }
    for (std::size_t i = 1; i < n; ++i) {
      // Testing for the end before reading keeps the read in bounds and sets apart a character
      // that may still be completed from one that is already wrong.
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
  // Atomic, so a lexer decoding on another thread sees either the old decoder or the new one.
  percentRunDecoder.store(decoder != nullptr ? decoder : &DecodeUTF8PercentRun);
  seams::MarkInstalled(seams::Seam::PercentRunDecoder, decoder != nullptr);
}

void GuardStringLexeme::Start(unsigned) {
  // escape_ needs no reset here, since it is cleared when a "%" opens a run.
  output_.Clear();
  overflow_ = false;
  state_ = State::startQuotation;
}

void GuardStringLexeme::Append(ConstData bytes) {
  // Overflow sticks until the next Start. Otherwise a later, shorter part could still fit and
  // leave a string with a hole in the middle.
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
    // The digits were checked in Lex before they got here, so they convert without a test.
    // "%C3%A9" becomes the two bytes C3 A9. The extra literal byte is not a "%", because Lex takes
    // that as the start of another escape.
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
  // Text that decodes but does not fit still returns decoded; Append notes the overflow, and it is
  // reported at the closing quote.
  if (r == PercentRunResult::decoded)
    Append(ConstData(decoded_.data(), decoded_.size()));
  return r;
}

void GuardStringLexeme::EncodingError(Range<unsigned> range) {
  // Reported at once, and the rest of the string is then skipped up to its quote without a further
  // string token. If that quote does not arrive, End reports an unfinished string as well.
  acceptor_.AcceptQuotedStringEncodingError(range);
  state_ = State::ignoreText;
}

void GuardStringLexeme::Lex(Range<unsigned> range, ConstBuffer& in) {
  const unsigned char* from = in.Position();
  // range.second is the position at which this buffer begins, so adding the bytes consumed gives a
  // range from the token's start to the cursor, even across pieces.
  auto here = [&] {
    return Range<unsigned>{range.first, range.second + static_cast<unsigned>(in.Position() - from)};
  };
  const ByteSet& hex = Ascii::HexDigits();
  while (!in.IsEmpty() && state_ != State::complete) {
    switch (state_) {
      case State::startQuotation:
        // Whatever byte opens the string is also the one that must close it.
        quote_ = in.Get();
        state_ = State::addText;
        break;
      case State::addText: {
        const unsigned char* p = in.Position();
        // Plain text is copied in one stretch up to the next quote or "%".
        while (p < in.End() && *p != quote_ && *p != '%')
          ++p;
        Append(ConstData(in.Position(), p));
        in.SetPosition(p);
        // The piece ran out inside the string. The state stays addText, so the next piece carries
        // on from here.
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
        // The "%" was consumed by the previous state, both for a first escape and for one that
        // continues a run, so it is put back into escape_ here.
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
        // Peeked and not taken, because a byte after the run normally belongs to the text or
        // closes the string and must be left for addText.
        unsigned char b = in.Peek();
        if (b == '%') {
          in.Advance(1);
          state_ = State::addFirstDigit;  // the run goes on: one character may span escapes
          break;
        }
        PercentRunResult r = DecodeEscape();
        bool ok = r == PercentRunResult::decoded;
        // With "%C3" followed by a raw A9 byte, the first attempt is truncated and the second,
        // with A9 added, decodes. Only one raw byte is tried, so "%E2" followed by raw 82 AC is an
        // encoding error. The quote is excluded because it has to close the string.
        if (r == PercentRunResult::truncated && b != quote_) {
          // The run may end inside a character whose last byte is written plainly.
          escape_.push_back(static_cast<char>(b));
          ok = DecodeEscape() == PercentRunResult::decoded;
          if (ok)
            in.Advance(1);
        }
        escape_.clear();
        // The byte after the run has been looked at but not consumed, so the error range adds one
        // to include it.
        if (ok)
          state_ = State::addText;
        else
          EncodingError(Range<unsigned>{here().first, here().second + 1});
        break;
      }
      case State::ignoreText: {
        // Escapes mean nothing here: the first matching quote ends the token.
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
  // The lexer may call End on a string that has already closed, which must then stay silent.
  if (state_ != State::complete)
    acceptor_.AcceptUnfinishedQuotedString(range);
}

// ---- Comments ---------------------------------------------------------------------------

void GuardCommentLexeme::Start(unsigned) {
  // 0 means the opener is not fully consumed, 1 means inside the comment, and 2 means closed.
  phase_ = 0;
  endsWithStar_ = false;
  slashConsumed_ = false;
}

void GuardCommentLexeme::Lex(Range<unsigned>, ConstBuffer& in) {
  if (phase_ == 0) {
    // The lexer has seen both bytes of the opener already.
    if (!slashConsumed_ && !in.IsEmpty()) {
      // The slash and the star may come in separate calls, since the slash can be replayed alone
      // from an earlier piece. The flag keeps it from being skipped twice.
      in.Advance(1);
      slashConsumed_ = true;
    }
    if (in.IsEmpty())
      return;
    in.Advance(1);
    phase_ = 1;
  }
  // A closed comment consumes nothing, which leaves the following bytes to the lexer. An empty
  // buffer must not get further, because the code below reads its first and last bytes.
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
  // Here the buffer holds at least one byte, so end[-1] exists.
  endsWithStar_ = end[-1] == '*';
  in.SetPosition(end);
}

void GuardCommentLexeme::End(Range<unsigned> range) {
  if (phase_ != 2)
    acceptor_.AcceptUnfinishedComment(range);
}

void GuardCommentOrOperatorLexeme::Start(unsigned position) {
  // The choice between comment and operator waits for the byte after the slash, which may be in a
  // later piece.
  chosen_ = nullptr;
  slashPending_ = false;
  start_ = position;
}

void GuardCommentOrOperatorLexeme::Choose(Lexeme& lexeme) {
  chosen_ = &lexeme;
  chosen_->Start(start_);
  // A slash from an earlier piece is gone from the input, and the chosen lexeme has not seen it.
  // It is replayed from a one-byte buffer at the original start position.
  if (slashPending_) {
    static const unsigned char slash = '/';
    ConstBuffer one(&slash, &slash + 1);
    chosen_->Lex(Range<unsigned>{start_, start_}, one);
  }
}

void GuardCommentOrOperatorLexeme::Lex(Range<unsigned> range, ConstBuffer& in) {
  if (chosen_ == nullptr) {
    std::uint64_t after = slashPending_ ? 0 : 1;  // where the byte after "/" stands
    // With "/" as the last byte of a piece, after is 1 and the rest is 1, so the slash is consumed
    // and remembered. In the next piece after is 0, and its first byte decides.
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
    // The apostrophe is added to a copy, so it can continue a word without joining the set of
    // bytes that start one.
    ByteSet s = Ascii::Alphanumeric_();
    s.Add('\'');
    return s;
  }();
  return set;
}

const TokenTable<Action>& GuardLexer::ReservedPhrases() {
  // Acceptors receive pointers to these objects, so they are static and last as long as the
  // process. Phrases with one meaning share an object: "is ", "equals " and "is equal to " all
  // yield &equal.
  static const GuardParsingAction logicalAnd(L::LogicalAnd), as(L::As), elseKeyword(L::Else),
      exists(L::Exists), notExists(L::NotExists), ifKeyword(L::If), logicalNot(L::LogicalNot),
      of(L::Of), logicalOr(L::LogicalOr), thenKeyword(L::Then), whose(L::Whose);
  static const GuardItAction it(L::Primary);
  const auto R = L::RelationalOperator;
  // The first flag swaps the operands and the second negates the result, so few operators cover
  // many phrases. "is greater than" is LessThan swapped, and "is not greater than" is the same
  // with negation.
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
  // 43 phrases and the null row that ends them. The count catches a lost or added row but not a
  // misplaced one. The space at the end of each name makes matches stop at whole words, so "is "
  // does not match the start of "island ".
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
  // In byte order, with "<" before "<=". "!" has no row of its own and is therefore a bad operator
  // when alone. "-" is a plain action that pushes no operator by itself, unlike "+".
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

// Only presence counts; the zeros are placeholders. Names carry no trailing space here, and
// LexPhrase relies on none being longer than three bytes, so a longer word would need its length
// test changed.
const TokenTable<unsigned>& GuardLexer::IgnoredWords() {
  static const TokenTableAssociation<unsigned> rows[] = {
      {"a", 0}, {"an", 0}, {"the", 0}, {nullptr, 0}};
  static const TokenTable<unsigned> table(rows);
  return table;
}

namespace {

// The first-byte answers of the two tables the lexer narrows byte by byte.
const TokenTableFirstBytes<Action>& ReservedFirstBytes() {
  // For each first byte this gives the rows lo to hi that begin with it; lo equal to hi means
  // there are none.
  static const TokenTableFirstBytes<Action> firsts(GuardLexer::ReservedPhrases());
  return firsts;
}

const TokenTableFirstBytes<Action>& OperatorFirstBytes() {
  static const TokenTableFirstBytes<Action> firsts(GuardLexer::Operators());
  return firsts;
}

}  // namespace

// What a byte begins outside strings and comments.
namespace {
enum ByteKind : unsigned char { blank, word, quote, digit, slash, oper, other };
}  // namespace

// Flat lookups by byte value, so that the fast path classifies a byte with one array read. Built
// once from the same sets and tables that the lexemes use.
struct GuardLexer::ByteKinds {
  ByteKind kind[256];
  bool wordBody[256];
  bool isBlank[256];
  // The operator of each one-byte name, and of "!=", "<=", ">=" by their first byte.
  Action single[256];
  Action withEquals[256];
  const TokenTable<Action>* reserved;
  const TokenTableFirstBytes<Action>* reservedFirsts;
  const TokenTable<unsigned>* ignored;
};

const GuardLexer::ByteKinds& GuardLexer::Kinds() {
  // Function-local, so the first caller builds it and concurrent callers wait. It is constant from
  // then on and can be shared by all lexers.
  static const ByteKinds kinds = [] {
    ByteKinds k{};
    const ByteSet& white = Ascii::WhiteSpace();
    const ByteSet& alphabetic = Ascii::Alphabetic_();
    const ByteSet& numeric = Ascii::Numeric();
    const ByteSet& starters = GuardLexer::OperatorStarters();
    const ByteSet& body = GuardLexer::WordBody();
    for (unsigned i = 0; i < 256; ++i) {
      const auto b = static_cast<unsigned char>(i);
      // "/" starts an operator too: it is tested before the operators, for comments.
      k.kind[i] = white.Contains(b)        ? blank
                  : alphabetic.Contains(b) ? word
                  : b == '"'               ? quote
                  : numeric.Contains(b)    ? digit
                  : b == '/'               ? slash
                  : starters.Contains(b)   ? oper
                                           : other;
      k.wordBody[i] = body.Contains(b);
      k.isBlank[i] = white.Contains(b);
      k.single[i] = nullptr;
      k.withEquals[i] = nullptr;
    }
    k.reserved = &GuardLexer::ReservedPhrases();
    k.reservedFirsts = &ReservedFirstBytes();
    k.ignored = &GuardLexer::IgnoredWords();
    // Only one-byte names and names of the form "x=" are recorded. An operator of another shape
    // would be known to the operator lexeme but missed by the fast path, so it would need a table
    // here too.
    for (const TokenTableAssociation<Action>& row : GuardLexer::Operators()) {
      const auto first = static_cast<unsigned char>(row.name[0]);
      if (row.name[1] == '\0')
        k.single[first] = row.value;
      else if (row.name[1] == '=' && row.name[2] == '\0')
        k.withEquals[first] = row.value;
    }
    return k;
  }();
  return kinds;
}

// Calls every accessor for its side effect of building its static. A table added to the lexer
// belongs in this list as well.
void GuardLexer::InitializeStaticData() {
  Kinds();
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
    : acceptor_(acceptor),
      phrase_(Ascii::Alphabetic_(), WordBody(), Ascii::WhiteSpace(), Ascii::LowerCase(), acceptor,
              ReservedPhrases(), IgnoredWords(), &ReservedFirstBytes()),
      operator_(Operators(), acceptor, &OperatorFirstBytes()),
      string_(Data(text_, stringSize), acceptor),
      commentOrOperator_(acceptor, operator_),
      numeral_(acceptor),
      blanks_(Ascii::WhiteSpace()),
      character_(acceptor) {}

GuardLexer::~GuardLexer() = default;

// Used when the fast path gives up on a token. The byte is the token's first, and the answer comes
// from the same kinds, so both paths agree on what it begins.
Lexeme& GuardLexer::ChooseLexeme(unsigned char b) {
  switch (Kinds().kind[b]) {
    case blank:
      return blanks_;
    case word:
      return phrase_;
    case quote:
      return string_;
    case digit:
      return numeral_;
    case slash:
      return commentOrOperator_;
    case oper:
      return operator_;
    case other:
      break;
  }
  return character_;
}

void GuardLexer::Start() {
  // A token still open from earlier input is dropped without a report.
  open_ = nullptr;
  tokenStart_ = 0;
  position_ = 0;
  static_cast<EndLexemeAcceptor&>(acceptor_).Reset();
}

void GuardLexer::Receive(ConstData piece) {
  const std::uint64_t length = piece.Length();
  if (length == 0)
    return;
  // Tested before any byte is lexed, so that no token is reported with a position that
  // has wrapped inside the piece.
  if (length > std::numeric_limits<std::uint32_t>::max())
    throw RequiredValueWouldOverflow();
  const unsigned char* const begin = piece.begin();
  const unsigned char* const end = piece.end();
  const unsigned char* p = begin;
  // The open lexeme sees the new piece first. If it had in fact finished, as a closed string or
  // comment has, it consumes nothing and lexing starts at the first byte.
  if (open_ != nullptr) {
    ConstBuffer cursor(piece);
    open_->Lex({tokenStart_, position_}, cursor);
    p = cursor.Position();
  }
  while (p != end) {
    // Cleared before the fast path, so that a piece ending in whole tokens or blanks leaves
    // nothing for ReceiveEnd to finish. LexByLexeme sets it again for a token that may go on into
    // the next piece.
    open_ = nullptr;
    p = LexWholeTokens(begin, p, end);
    if (p != end)
      p = LexByLexeme(begin, p, end);
  }
  // Moved only after the piece is done, because positions inside it are computed as position_ plus
  // an offset.
  position_ += static_cast<unsigned>(length);
}

void GuardLexer::ReceiveEnd() {
  // A token that touches the end of the input, such as a last word or number, is still open here
  // and gets reported through End.
  if (open_ != nullptr) {
    open_->End({tokenStart_, position_});
    open_ = nullptr;
  }
  static_cast<EndLexemeAcceptor&>(acceptor_).AcceptEnd(position_);
}

const unsigned char* GuardLexer::LexByLexeme(const unsigned char* piece, const unsigned char* from,
                                             const unsigned char* end) {
  ConstBuffer cursor(from, end);
  open_ = &ChooseLexeme(*from);
  // Saved as an absolute position, since the token may end in a later piece.
  tokenStart_ = position_ + static_cast<unsigned>(from - piece);
  open_->Start(tokenStart_);
  open_->Lex({tokenStart_, tokenStart_}, cursor);
  // Without progress here, the loop in Receive would not end.
  assert(cursor.Position() != from && "a chosen lexeme consumes its first byte");
  return cursor.Position();
}

const unsigned char* GuardLexer::LexWholeTokens(const unsigned char* piece,
                                                const unsigned char* from,
                                                const unsigned char* end) {
  const ByteKinds& k = Kinds();
  const unsigned char* p = from;
  const auto at = [&](const unsigned char* q) {
    return position_ + static_cast<unsigned>(q - piece);
  };
  // Each token is taken only when the byte after it is in the piece, as the lexemes
  // report it; otherwise it is left to them.
  while (p != end) {
    const unsigned char b = *p;
    switch (k.kind[b]) {
      case blank:
        // Blanks report nothing, so they can be used up to the very end of the piece with no
        // lexeme left open.
        ++p;
        while (p != end && k.isBlank[*p])
          ++p;
        break;
      case word: {
        const unsigned char* q = LexPhrase(k, p, end);
        // Null means that nothing of this run was reported, so the phrase lexeme can take it again
        // from its first byte.
        if (q == nullptr)
          return p;
        p = q;
        break;
      }
      case quote: {
        const unsigned char* q = p + 1;
        while (q != end && *q != '"' && *q != '%')
          ++q;
        // Returning p and not q hands the string over from its opening quote; nothing has been
        // reported yet.
        if (q == end || *q == '%')
          return p;  // escapes are decoded by the lexeme
        const ConstData text(p + 1, q);
        const Range<unsigned> range{at(p), at(q + 1)};
        // An exact fit is accepted, matching the test in GuardStringLexeme::Append. The text
        // points straight into the piece, not into the lexer's own buffer.
        if (text.Length() > stringSize)
          acceptor_.AcceptQuotedStringOverflow(range);
        else
          acceptor_.AcceptQuotedString(range, text);
        p = q + 1;
        break;
      }
      case digit: {
        constexpr std::uint64_t maxValue = std::numeric_limits<std::uint64_t>::max();
        const unsigned char* q = p;
        std::uint64_t value = 0;
        bool overflow = false;
        while (q != end && *q >= '0' && *q <= '9') {
          const unsigned d = *q - '0';
          // Tests before multiplying, so the arithmetic cannot wrap. At 1844674407370955161 a next
          // digit 5 gives exactly the maximum, while 6 lowers the limit to ...160 and overflows.
          // The flag then stays set while the remaining digits are skipped.
          if (value > (maxValue - d) / 10)
            overflow = true;
          else
            value = value * 10 + d;
          ++q;
        }
        // More digits may follow in the next piece, so the number is not yet known.
        if (q == end)
          return p;
        if (overflow)
          acceptor_.AcceptNumeralOverflow({at(p), at(q)});
        else
          acceptor_.AcceptNumeral({at(p), at(q)}, value);
        p = q;
        break;
      }
      case slash: {
        if (end - p < 2)
          return p;
        if (p[1] != '*') {
          acceptor_.AcceptOperator({at(p), at(p + 1)}, k.single[b]);
          ++p;
          break;
        }
        // The opener's star never begins the closer.
        const unsigned char* q = p + 2;
        while (q + 1 < end && !(q[0] == '*' && q[1] == '/'))
          ++q;
        // No closer in this piece: the comment lexeme starts over from the opener and remembers a
        // star at the end.
        if (q + 1 >= end)
          return p;
        p = q + 2;
        break;
      }
      case oper: {
        if (end - p < 2)
          return p;
        // The two-byte operator wins where one exists. For "==" there is none, so "=" is reported
        // twice.
        if (p[1] == '=' && k.withEquals[b] != nullptr) {
          if (end - p < 3)
            return p;
          acceptor_.AcceptOperator({at(p), at(p + 2)}, k.withEquals[b]);
          p += 2;
        } else if (k.single[b] != nullptr) {
          acceptor_.AcceptOperator({at(p), at(p + 1)}, k.single[b]);
          ++p;
        } else {
          acceptor_.AcceptBadOperator({at(p), at(p + 1)});  // "!" alone
          ++p;
        }
        break;
      }
      case other:
        // One byte is the whole token, so nothing after it needs to be seen.
        acceptor_.AcceptCharacter({at(p), at(p + 1)}, b);
        ++p;
        break;
    }
  }
  return p;
}

// Takes a run of words separated by blanks, normalizes it, and then splits it into reserved and
// ordinary phrases. All words are gathered before any is reported, so the null return leaves no
// half-reported run behind. Otherwise the result points past the run and its trailing blanks.
const unsigned char* GuardLexer::LexPhrase(const ByteKinds& k, const unsigned char* from,
                                           const unsigned char* end) {
  // Runs longer than this go to the lexeme, which reports a full phrase buffer where it
  // fills; below it every word and its space fit.
  constexpr std::ptrdiff_t longestRun = PhraseMaker<Action>::bufferSize - 16;
  // A word that is followed by another takes at least two bytes of the run, a letter and a blank.
  // The extra element in starts holds the end of the last word.
  constexpr std::uint32_t maxWords = longestRun / 2 + 1;
  // The run's words, lower case, each followed by one space, the ignored ones left out.
  unsigned char words[PhraseMaker<Action>::bufferSize];
  std::uint16_t starts[maxWords + 1];
  std::uint32_t count = 0;
  std::uint32_t used = 0;
  const unsigned char* p = from;
  for (;;) {
    const unsigned char* w = p;
    while (p != end && k.wordBody[*p])
      ++p;
    // Gives up when the word may continue in the next piece, or when the word or the run is too
    // long. This comes before the copy below, so words cannot be overrun: each stored word needs
    // its own length plus one space, no more than it took in the run, except for the last space.
    if (p == end || p - w >= PhraseLexeme<Action>::wordSize || p - from > longestRun)
      return nullptr;
    const auto n = static_cast<std::uint32_t>(p - w);
    unsigned char* out = words + used;
    for (std::uint32_t i = 0; i < n; ++i) {
      const unsigned char c = w[i];
      out[i] = c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
    }
    // "name of the file" is stored as "name of file " with starts 0, 5, 8 and the end 13.
    if (n > 3 || k.ignored->LookFor(ConstData(out, n)) == nullptr) {
      out[n] = ' ';
      starts[count++] = static_cast<std::uint16_t>(used);
      used += n + 1;
    }
    const unsigned char* blanks = p;
    while (p != end && k.isBlank[*p])
      ++p;
    // The next piece might begin with another word of the same phrase.
    if (p == end)
      return nullptr;
    // The run ends at a byte that directly follows the word, as in "name(", or at a byte after
    // blanks that cannot start a word.
    if (p == blanks || k.kind[*p] != word)
      break;
  }
  // Lets starts[j + 1] serve as the end of word j for the last word too.
  starts[count] = static_cast<std::uint16_t>(used);

  // From each word not yet sent, the longest reserved phrase of whole words; a word that
  // begins none joins the ordinary phrase, which goes out before the next reserved one.
  const auto sendOrdinary = [&](std::uint32_t first, std::uint32_t last) {
    if (last > first)
      acceptor_.AcceptOrdinaryPhrase(ConstData(words + starts[first], words + starts[last] - 1));
  };
  const TokenTable<Action>& reserved = *k.reserved;
  const TokenTableFirstBytes<Action>& firsts = *k.reservedFirsts;
  std::uint32_t ordinary = 0;  // the first word of the pending ordinary phrase
  std::uint32_t i = 0;
  while (i < count) {
    Action best = nullptr;
    std::uint32_t bestEnd = i;
    // Skips the search when no reserved phrase begins with this letter.
    if (firsts.lo[words[starts[i]]] < firsts.hi[words[starts[i]]]) {
      TokenTableCursor<Action> search(reserved, &firsts);
      // Adds one word at a time and remembers the last exact match. For "is not equal x", "is "
      // and "is not " match, "is not equal " is only a prefix, and "x " ends the search. The
      // result is "is not ", and "equal" goes back to being an ordinary word.
      for (std::uint32_t j = i; j < count; ++j) {
        search.LookFor(ConstData(words + starts[j], words + starts[j + 1]));
        if (!search.HasCandidates())
          break;
        if (search.ExactMatch()) {
          best = search.Value();
          bestEnd = j + 1;
          // The single row left is the one just matched.
          if (search.hi - search.lo == 1)
            break;  // nothing longer can follow
        }
      }
    }
    if (best == nullptr) {
      ++i;
      continue;
    }
    // Text order is kept by sending the waiting words first. "name of file" gives the ordinary
    // "name", the reserved "of " and, after the loop, the ordinary "file".
    sendOrdinary(ordinary, i);
    acceptor_.AcceptReservedPhrase(best);
    // A match sets bestEnd beyond i, so the loop advances either way.
    i = bestEnd;
    ordinary = i;
  }
  sendOrdinary(ordinary, count);
  return p;
}

// ---- Property names ---------------------------------------------------------------------

namespace {

// Stays valid only while nothing but ordinary phrases arrive.
class PropertyNameValidator : public GuardLexemeAcceptor {
 public:
  // A latch: no callback sets it back to true, so one unwanted token anywhere decides the answer.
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
  // Tested on the raw name because the lexer folds words to lower case and would hide a capital
  // letter.
  if (!Ascii::IsLowercase(name))
    return false;
  PropertyNameValidator validator;
  GuardLexer lexer(validator);
  lexer.Start();
  lexer.Receive(name);
  // A word at the end of the name stays open until this call. Without it, a trailing reserved
  // word, as in "file of", would go unnoticed.
  lexer.ReceiveEnd();
  return validator.valid;
}

}  // namespace orv::relevance_engine
