#include "foundation/base/time/lexer.h"

#include <cassert>
#include <limits>

#include "foundation/base/numbers/ascii.h"

namespace orv::base {

EndLexemeAcceptor::~EndLexemeAcceptor() = default;
CharacterLexemeAcceptor::~CharacterLexemeAcceptor() = default;
WordLexemeAcceptor::~WordLexemeAcceptor() = default;
NumeralLexemeAcceptor::~NumeralLexemeAcceptor() = default;
FloatingPointNumeralLexemeAcceptor::~FloatingPointNumeralLexemeAcceptor() = default;
TextLexemeAcceptor::~TextLexemeAcceptor() = default;

Lexeme::~Lexeme() = default;
void Lexeme::Start(unsigned /*position*/) {}

namespace {

// The length of the run of members of set at the cursor.
std::uint64_t RunLength(const ByteSet& set, const ConstBuffer& cursor) {
  const unsigned char* p = cursor.Position();
  const unsigned char* e = cursor.End();
  const unsigned char* q = p;
  while (q != e && set.Contains(*q))
    ++q;
  return static_cast<std::uint64_t>(q - p);
}

constexpr std::uint64_t maxValue = std::numeric_limits<std::uint64_t>::max();

}  // namespace

// ---- Lexer --------------------------------------------------------------------

Lexer::~Lexer() = default;

void Lexer::Start() {
  currentLexeme_ = nullptr;
  tokenStart_ = 0;
  position_ = 0;
  endAcceptor_.Reset();
}

void Lexer::Receive(ConstData piece) {
  const std::uint64_t length = piece.Length();
  if (length == 0)
    return;
  // Tested before any byte is lexed, so that no token is reported with a
  // position that has wrapped inside the piece.
  if (length > std::numeric_limits<std::uint32_t>::max())
    throw RequiredValueWouldOverflow();

  ConstBuffer cursor(piece);
  if (currentLexeme_ == nullptr) {
    currentLexeme_ = &ChooseLexeme(piece[0]);
    tokenStart_ = position_;
    currentLexeme_->Start(tokenStart_);
    currentLexeme_->Lex({tokenStart_, position_}, cursor);
    assert(cursor.Position() != piece.Start() && "a chosen lexeme consumes its first byte");
  } else {
    currentLexeme_->Lex({tokenStart_, position_}, cursor);
  }
  // Each stop before the end completes a token; the next byte begins one.
  while (!cursor.IsEmpty()) {
    const unsigned char* first = cursor.Position();
    const auto offset = static_cast<unsigned>(first - piece.Start());
    currentLexeme_ = &ChooseLexeme(*first);
    tokenStart_ = position_ + offset;
    currentLexeme_->Start(tokenStart_);
    currentLexeme_->Lex({tokenStart_, tokenStart_}, cursor);
    assert(cursor.Position() != first && "a chosen lexeme consumes its first byte");
  }
  // The lexeme that took the last byte stays open for the next piece.
  position_ += static_cast<unsigned>(length);
}

void Lexer::ReceiveEnd() {
  if (currentLexeme_ != nullptr) {
    currentLexeme_->End({tokenStart_, position_});
    currentLexeme_ = nullptr;
  }
  endAcceptor_.AcceptEnd(position_);
}

// ---- CharacterLexeme, IgnoredTextLexeme -------------------------------------------

void CharacterLexeme::Lex(Range<unsigned> range, ConstBuffer& cursor) {
  // A token that already spans a byte took it in an earlier piece. (Tested
  // with != so that a token at the 4 GiB wrap is not reported twice.)
  if (range.first != range.second || cursor.IsEmpty())
    return;
  const unsigned char c = cursor.Get();
  acceptor_.AcceptCharacter({range.second, range.second + 1}, c);
}

void CharacterLexeme::End(Range<unsigned> /*range*/) {}

void IgnoredTextLexeme::Lex(Range<unsigned> /*range*/, ConstBuffer& cursor) {
  cursor.Advance(RunLength(set_, cursor));
}

void IgnoredTextLexeme::End(Range<unsigned> /*range*/) {}

// ---- WordLexeme ---------------------------------------------------------------------

void WordLexeme::Start(unsigned /*position*/) {
  area_.Clear();
}

void WordLexeme::Lex(Range<unsigned> range, ConstBuffer& cursor) {
  const std::uint64_t n = RunLength(set_, cursor);
  const ConstData run(cursor.Position(), n);
  const bool ended = n < cursor.RestLength();
  range.second += static_cast<unsigned>(n);
  cursor.Advance(n);
  // A word that lies whole in this piece needs no copy, unless it must be
  // filtered or is too long for the area: a long word is an overflow however
  // the text is cut.
  if (ended && filter_ == nullptr && area_.UsedLength() == 0 && n < area_.Area().Length()) {
    acceptor_.AcceptWord(range, run);
    return;
  }
  Append(run);
  if (ended)
    ReportFromArea(range);
}

void WordLexeme::End(Range<unsigned> range) {
  ReportFromArea(range);
}

void WordLexeme::Append(ConstData bytes) {
  if (filter_ == nullptr) {
    area_ << bytes;  // what does not fit is dropped
    return;
  }
  ConstBuffer in(bytes);
  while (!in.IsEmpty() && !area_.IsFull()) {
    const unsigned char* inBefore = in.Position();
    const unsigned char* outBefore = area_.Position();
    (*filter_)(in, area_);
    if (in.Position() == inBefore && area_.Position() == outBefore)
      break;
  }
}

void WordLexeme::ReportFromArea(Range<unsigned> range) {
  // A full area may have lost bytes: only a word shorter than the area is whole.
  if (area_.IsFull())
    acceptor_.AcceptWordOverflow(range);
  else
    acceptor_.AcceptWord(range, area_.Used());
}

// ---- Numerals -------------------------------------------------------------------------

void NumeralLexeme::Start(unsigned /*position*/) {
  value_ = 0;
  overflow_ = false;
}

void NumeralLexeme::Lex(Range<unsigned> range, ConstBuffer& cursor) {
  while (!cursor.IsEmpty()) {
    const unsigned char b = cursor.Peek();
    if (b < '0' || b > '9') {
      Deliver(range);
      return;
    }
    cursor.Advance(1);
    ++range.second;
    const unsigned d = b - '0';
    if (value_ > (maxValue - d) / 10)
      overflow_ = true;
    else
      value_ = value_ * 10 + d;
  }
}

void NumeralLexeme::End(Range<unsigned> range) {
  Deliver(range);
}

void NumeralLexeme::Deliver(Range<unsigned> range) {
  if (overflow_)
    acceptor_.AcceptNumeralOverflow(range);
  else
    acceptor_.AcceptNumeral(range, value_);
}

void HexNumeralLexeme::Start(unsigned /*position*/) {
  value_ = 0;
  overflow_ = false;
}

void HexNumeralLexeme::Lex(Range<unsigned> range, ConstBuffer& cursor) {
  const ByteSet& hex = Ascii::HexDigits();
  while (!cursor.IsEmpty()) {
    const unsigned char b = cursor.Peek();
    if (!hex.Contains(b)) {
      Deliver(range);
      return;
    }
    cursor.Advance(1);
    ++range.second;
    const unsigned d = Ascii::HexDigitValue(b);
    if (value_ > (maxValue - d) / 16)
      overflow_ = true;
    else
      value_ = value_ * 16 + d;
  }
}

void HexNumeralLexeme::End(Range<unsigned> range) {
  Deliver(range);
}

void HexNumeralLexeme::Deliver(Range<unsigned> range) {
  if (overflow_)
    acceptor_.AcceptNumeralOverflow(range);
  else
    acceptor_.AcceptNumeral(range, value_);
}

void FloatingPointNumeralLexeme::Start(unsigned /*position*/) {
  value_ = 0;
  fraction_ = false;
}

void FloatingPointNumeralLexeme::Lex(Range<unsigned> /*range*/, ConstBuffer& cursor) {
  while (!cursor.IsEmpty()) {
    const unsigned char b = cursor.Peek();
    if (b >= '0' && b <= '9') {
      const double d = b - '0';
      if (fraction_) {
        scale_ /= 10;
        value_ += d * scale_;
      } else {
        value_ = value_ * 10 + d;
      }
    } else if (b == '.' && !fraction_) {
      fraction_ = true;
      scale_ = 1;
    } else {
      acceptor_.AcceptNumeral(value_);
      return;
    }
    cursor.Advance(1);
  }
}

void FloatingPointNumeralLexeme::End(Range<unsigned> /*range*/) {
  acceptor_.AcceptNumeral(value_);
}

// ---- TextLexeme -------------------------------------------------------------------------

void TextLexeme::Lex(Range<unsigned> range, ConstBuffer& cursor) {
  const std::uint64_t n = RunLength(set_, cursor);
  const bool ended = n < cursor.RestLength();
  const ConstData run(cursor.Position(), n);
  cursor.Advance(n);
  acceptor_.AcceptText(range, run);
  if (ended)
    acceptor_.AcceptEndOfText({range.first, range.second + static_cast<unsigned>(n)});
}

void TextLexeme::End(Range<unsigned> range) {
  acceptor_.AcceptEndOfText(range);
}

// ---- StagedLexeme -------------------------------------------------------------------------

void StagedLexeme::Start(unsigned /*position*/) {
  stage_ = nullptr;
}

void StagedLexeme::Lex(Range<unsigned> range, ConstBuffer& cursor) {
  const unsigned char* base = cursor.Position();
  auto here = [&] { return range.second + static_cast<unsigned>(cursor.Position() - base); };
  [[maybe_unused]] bool fresh = false;  // the stage began in this call: it must take a byte
  if (stage_ == nullptr) {
    if (cursor.IsEmpty())
      return;
    stage_ = NextLexeme(range, cursor.Peek());
    if (stage_ == nullptr)
      return;
    stageStart_ = range.second;
    stage_->Start(stageStart_);
    fresh = true;
  }
  for (;;) {
    [[maybe_unused]] const unsigned char* before = cursor.Position();
    stage_->Lex({stageStart_, here()}, cursor);
    assert((!fresh || cursor.Position() != before) && "a chosen stage consumes its first byte");
    if (cursor.IsEmpty())
      return;  // the stage may continue in the next piece
    Lexeme* next = NextLexeme({range.first, here()}, cursor.Peek());
    if (next == nullptr) {
      stage_ = nullptr;  // the staged token ends before this byte
      return;
    }
    stage_ = next;
    stageStart_ = here();
    stage_->Start(stageStart_);
    fresh = true;
  }
}

void StagedLexeme::End(Range<unsigned> range) {
  if (stage_ != nullptr) {
    Lexeme* stage = stage_;
    stage_ = nullptr;
    stage->End({stageStart_, range.second});
  }
}

}  // namespace orv::base
