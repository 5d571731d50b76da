/*
 * Checks that the lexer cuts a text into the same tokens, at the same positions, however the text
 * is divided into pieces. Recorder implements the acceptor interfaces and turns their reports into
 * strings; AllKindsLexer owns one lexeme of each kind and reports to it. LexInPieces pushes a text
 * through a fresh pair of the two and returns the log, which tests compare with literal token
 * lists. Where single calls, failures or positions between pieces matter, a test drives a lexer
 * itself, with Start before the first piece and ReceiveEnd after the last.
 */
#include "foundation/base/time/lexer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/base/numbers/ascii.h"

namespace orv::base {

namespace {

using Log = std::vector<std::string>;

std::string Span(Range<unsigned> r) {
  return "(" + std::to_string(r.first) + "," + std::to_string(r.second) + ")";
}

// Records every report of every lexeme kind as one line of text. Text runs
// arrive in pieces and are joined here, checking that each piece's range
// continues the run.
class Recorder : public EndLexemeAcceptor,
                 public CharacterLexemeAcceptor,
                 public WordLexemeAcceptor,
                 public NumeralLexemeAcceptor,
                 public FloatingPointNumeralLexemeAcceptor,
                 public TextLexemeAcceptor,
                 public ReservedWordAcceptor<int> {
 public:
  Log log;
  unsigned char throwOn = 0;  // a character that makes AcceptCharacter throw

  void Reset() override { log.push_back("reset"); }
  void AcceptEnd(unsigned p) override { log.push_back("end " + std::to_string(p)); }
  void AcceptCharacter(Range<unsigned> r, unsigned char c) override {
    // Throws before logging, so a refused character leaves no line. Zero switches this off, so a
    // NUL byte cannot be chosen as the refused character.
    if (throwOn != 0 && c == throwOn)
      throw std::runtime_error("refused");
    log.push_back("char" + Span(r) + std::string(1, static_cast<char>(c)));
  }
  void AcceptWord(Range<unsigned> r, ConstData w) override {
    log.push_back("word" + Span(r) + MakeString(w));
  }
  // Overrides the function of this name in both WordLexemeAcceptor and ReservedWordAcceptor, so an
  // overlong keyword candidate and an overlong plain word both give "long".
  void AcceptWordOverflow(Range<unsigned> r) override { log.push_back("long" + Span(r)); }
  void AcceptNumeral(Range<unsigned> r, unsigned long long v) override {
    log.push_back("num" + Span(r) + std::to_string(v));
  }
  void AcceptNumeralOverflow(Range<unsigned> r) override { log.push_back("huge" + Span(r)); }
  // This report carries no range, so the log shows only the value, with the six decimals of
  // std::to_string: .5 becomes "float 0.500000".
  void AcceptNumeral(double v) override { log.push_back("float " + std::to_string(v)); }
  void AcceptText(Range<unsigned> r, ConstData t) override {
    // An empty range means nothing of the run has been passed on yet, so text left from an earlier
    // run is dropped here.
    if (r.first == r.second)
      text_.clear();
    // Checked before appending, because the range covers only the bytes already delivered. For
    // "@x1" cut after "@x" the calls are (0,0) with "@x", then (0,2) with "1".
    EXPECT_EQ(r.second - r.first, text_.size()) << "a text piece does not continue its run";
    text_ += MakeString(t);
  }
  // Here the range is the whole run, so its length must equal all the joined pieces; a lost or
  // repeated piece shows up as a difference.
  void AcceptEndOfText(Range<unsigned> r) override {
    EXPECT_EQ(r.second - r.first, text_.size());
    log.push_back("text" + Span(r) + text_);
  }
  void AcceptReservedWord(Range<unsigned> r, int v) override {
    log.push_back("key" + Span(r) + std::to_string(v));
  }
  void AcceptOrdinaryWord(Range<unsigned> r, ConstData w) override {
    log.push_back("name" + Span(r) + MakeString(w));
  }

 private:
  std::string text_;
};

// Hexadecimal numerals written "$ff": a staged token of a "$" and hex digits.
class DollarHexLexeme : public StagedLexeme {
 public:
  DollarHexLexeme(CharacterLexemeAcceptor& c, NumeralLexemeAcceptor& n) : dollar_(c), hex_(n) {}
  // The length of the range so far tells which stage is due: 0 bytes asks for the "$", 1 byte for
  // the digits, and anything longer ends the token. For "$ff " the calls see lengths 0, 1 and 3. A
  // "$" with no hex digit after it ends as a plain character.
  Lexeme* NextLexeme(Range<unsigned> r, unsigned char b) override {
    if (r.first == r.second)
      return b == '$' ? &dollar_ : nullptr;
    if (r.second == r.first + 1 && Ascii::HexDigits().Contains(b))
      return &hex_;
    return nullptr;
  }

 private:
  CharacterLexeme dollar_;
  HexNumeralLexeme hex_;
};

// The values do not follow the row order, so reporting a row's position instead of its value would
// fail the "not" case.
constexpr TokenTableAssociation<int> keywordRows[] = {
    {"and", 1}, {"not", 3}, {"or", 2}, {nullptr, 0}};

const ByteSet& AtText() {
  // Built once, on a copy of the alphanumeric set, because Add changes the set it is called on.
  static const ByteSet set = [] {
    ByteSet s = Ascii::Alphanumeric();
    s.Add('@');
    return s;
  }();
  return set;
}

// One lexeme of every kind:
//   white space: ignored            letters: keywords (lowered, area of 8)
//   "_": a plain word (area of 4)   digits: decimal numerals
//   "$": staged hex numeral          ".": floating-point numeral
//   "@": a text run of @ and letters and digits   anything else: a character
class AllKindsLexer : public Lexer {
 public:
  explicit AllKindsLexer(Recorder& r)
      : Lexer(r),
        blanks_(Ascii::WhiteSpace()),
        keywords_(Ascii::Alphabetic(), Data(keywordArea_, sizeof keywordArea_), Ascii::LowerCase(),
                  r, TokenTable<int>(keywordRows)),
        word_(Ascii::Alphanumeric_(), Data(wordArea_, sizeof wordArea_), r),
        numeral_(r),
        hex_(r, r),
        floating_(r),
        text_(AtText(), r),
        character_(r) {}

  // Each branch returns a lexeme that accepts b, as the Lex contract demands. The last line can
  // take whatever is left because a CharacterLexeme consumes one byte of any value.
  Lexeme& ChooseLexeme(unsigned char b) override {
    if (Ascii::WhiteSpace().Contains(b))
      return blanks_;
    if (Ascii::Alphabetic().Contains(b))
      return keywords_;
    if (b == '_')
      return word_;
    if (Ascii::Numeric().Contains(b))
      return numeral_;
    if (b == '$')
      return hex_;
    if (b == '.')
      return floating_;
    if (b == '@')
      return text_;
    return character_;
  }

 private:
  // The word lexemes write into these arrays through the Data given to them in the constructor.
  // The sizes set the limits under test: 8 bytes hold words of up to seven, 4 bytes words of up to
  // three.
  unsigned char keywordArea_[8];
  unsigned char wordArea_[4];
  IgnoredTextLexeme blanks_;
  ReservedWordLexeme<int> keywords_;
  WordLexeme word_;
  NumeralLexeme numeral_;
  DollarHexLexeme hex_;
  FloatingPointNumeralLexeme floating_;
  TextLexeme text_;
  CharacterLexeme character_;
};

// The cuts are absolute offsets in ascending order, none above text.size(); a smaller one would
// make the unsigned cut - from wrap. Equal cuts give empty pieces. For "12" with cut 1 the pieces
// are "1" and "2".
Log LexInPieces(const std::string& text, const std::vector<std::size_t>& cuts) {
  Recorder recorder;
  AllKindsLexer lexer(recorder);
  lexer.Start();
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    lexer.Receive(ConstData(text.data() + from, cut - from));
    from = cut;
  }
  // The rest after the last cut is sent even when it is empty, which also covers an empty cut
  // list.
  lexer.Receive(ConstData(text.data() + from, text.size() - from));
  lexer.ReceiveEnd();
  return recorder.log;
}

// Holds tokens on both sides of each limit: seven and eight letters, three and four bytes from
// "_", 2^64 - 1 and 2^64, and 17 hex digits where 16 still fit.
const std::string sample =
    "Not foo AND\tBAR abcdefg abcdefgh _ab _abc 123 18446744073709551615 18446744073709551616 "
    "$ff $FFFFFFFFFFFFFFFF0 $ .5 3.25 @x1@y+(zz) _x";

// "3.25" gives two tokens because the digit selects the decimal lexeme, which stops at the period;
// the period then starts a floating-point numeral of 0.25.
const Log sampleTokens = {
    "reset",
    "key(0,3)3",
    "name(4,7)foo",
    "key(8,11)1",
    "name(12,15)bar",
    "name(16,23)abcdefg",
    "long(24,32)",
    "word(33,36)_ab",
    "long(37,41)",
    "num(42,45)123",
    "num(46,66)18446744073709551615",
    "huge(67,87)",
    "char(88,89)$",
    "num(89,91)255",
    "char(92,93)$",
    "huge(93,110)",
    "char(111,112)$",
    "float 0.500000",
    "num(116,117)3",
    "float 0.250000",
    "text(121,126)@x1@y",
    "char(126,127)+",
    "char(127,128)(",
    "name(128,130)zz",
    "char(130,131))",
    "word(132,134)_x",
    "end 134",
};

TEST(Lexer, EveryKindOfTokenInOnePiece) {
  EXPECT_EQ(LexInPieces(sample, {}), sampleTokens);
}

TEST(Lexer, ByteByByteGivesTheSameTokens) {
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < sample.size(); ++i)
    cuts.push_back(i);
  EXPECT_EQ(LexInPieces(sample, cuts), sampleTokens);
}

TEST(Lexer, EveryCutIntoTwoPiecesGivesTheSameTokens) {
  // The cuts at 0 and at the full length add an empty first or last piece.
  for (std::size_t i = 0; i <= sample.size(); ++i)
    ASSERT_EQ(LexInPieces(sample, {i}), sampleTokens) << "cut at " << i;
}

TEST(Lexer, RandomCutsGiveTheSameTokens) {
  // The fixed seed repeats the same cuts in each run, so a reported trial number can be
  // reproduced.
  std::mt19937 random(20240611);
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<std::size_t> cuts;
    std::size_t at = 0;
    while (true) {
      at += random() % 7;  // 0: an empty piece
      if (at > sample.size())
        break;
      cuts.push_back(at);
    }
    ASSERT_EQ(LexInPieces(sample, cuts), sampleTokens) << "trial " << trial;
  }
}

// Words that exactly fill or exceed their area are overflows, also when they
// arrive whole in one piece and need no copy.
TEST(Lexer, WordAreaOfFourHoldsThreeBytes) {
  struct Case {
    std::string text;
    std::string token;
  } cases[] = {
      {"_ab ", "word(0,3)_ab"},       {"_abc ", "long(0,4)"},
      {"_abcdefghij ", "long(0,11)"}, {"_ab", "word(0,3)_ab"},  // ended by the end of the text
      {"_abc", "long(0,4)"},
  };
  for (const Case& c : cases) {
    // Cut 0 delivers the text whole, while a cut inside the word makes it cross two pieces and
    // pass through the area. Both must agree on what fits.
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      Log log = LexInPieces(c.text, {cut});
      // Reset, one token and the end; the trailing blank must add no line.
      ASSERT_EQ(log.size(), 3u) << c.text;
      EXPECT_EQ(log[1], c.token) << c.text << " cut at " << cut;
    }
  }
}

TEST(Lexer, EmptyTextCallsOnlyResetAndEnd) {
  EXPECT_EQ(LexInPieces("", {}), (Log{"reset", "end 0"}));
  EXPECT_EQ(LexInPieces("", {0, 0, 0}), (Log{"reset", "end 0"}));
}

TEST(Lexer, OpenTokenIsReportedByReceiveEnd) {
  EXPECT_EQ(LexInPieces("12", {1}), (Log{"reset", "num(0,2)12", "end 2"}));
  EXPECT_EQ(LexInPieces("@ab", {2}), (Log{"reset", "text(0,3)@ab", "end 3"}));
  // The text ends while the second stage is open, so the end must reach the hex lexeme. Its range
  // starts at 1, where that stage began, not at the "$".
  EXPECT_EQ(LexInPieces("$a", {1}), (Log{"reset", "char(0,1)$", "num(1,2)10", "end 2"}));
  // A character that uses up its piece may still count as open when the text ends, yet it must be
  // reported once only.
  EXPECT_EQ(LexInPieces("+", {}), (Log{"reset", "char(0,1)+", "end 1"}));
}

// A text run is passed on in pieces as it arrives; the recorder checks that
// each piece continues the run.
TEST(Lexer, TextRunIsPassedOnPieceByPiece) {
  struct Pieces : TextLexemeAcceptor, EndLexemeAcceptor {
    std::vector<std::pair<std::string, std::string>> calls;
    void AcceptText(Range<unsigned> r, ConstData t) override {
      calls.emplace_back(Span(r), MakeString(t));
    }
    void AcceptEndOfText(Range<unsigned> r) override { calls.emplace_back(Span(r), "end"); }
    void AcceptEnd(unsigned) override {}
  } pieces;
  struct RunLexer : Lexer {
    // With all byte values in the set nothing can stop the run, so it ends only at ReceiveEnd.
    explicit RunLexer(Pieces& p) : Lexer(p), run_(ByteSet::All(), p) {}
    Lexeme& ChooseLexeme(unsigned char) override { return run_; }
    TextLexeme run_;
  } lexer(pieces);
  lexer.Start();
  lexer << ConstData("abc") << ConstData("") << ConstData("de");
  lexer.ReceiveEnd();
  using Call = std::pair<std::string, std::string>;
  // The empty piece causes no call, so the second range already ends at 3.
  EXPECT_EQ(pieces.calls, (std::vector<Call>{{"(0,0)", "abc"}, {"(0,3)", "de"}, {"(0,5)", "end"}}));
}

TEST(Lexer, FloatingPointNumerals) {
  struct Floats : FloatingPointNumeralLexemeAcceptor, CharacterLexemeAcceptor, EndLexemeAcceptor {
    std::vector<double> values;
    std::string characters;
    void AcceptNumeral(double v) override { values.push_back(v); }
    void AcceptCharacter(Range<unsigned>, unsigned char c) override { characters += char(c); }
    void AcceptEnd(unsigned) override {}
  };
  struct FloatLexer : Lexer {
    explicit FloatLexer(Floats& f) : Lexer(f), number_(f), other_(f) {}
    Lexeme& ChooseLexeme(unsigned char b) override {
      // The two members have different types, so one arm is cast to Lexeme& to give the
      // conditional a common type.
      return (b == '.' || (b >= '0' && b <= '9')) ? static_cast<Lexeme&>(number_) : other_;
    }
    FloatingPointNumeralLexeme number_;
    CharacterLexeme other_;
  };
  struct Case {
    const char* text;
    std::vector<double> values;
    std::string characters;
  } cases[] = {
      {"1.2.3", {1.2, 0.3}, ""},  // the second period begins a new numeral
      {"5.", {5}, ""},           {".", {0}, ""}, {".5", {0.5}, ""}, {"12.25x7", {12.25, 7}, "x"},
      {"007", {7}, ""},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      Floats floats;
      FloatLexer lexer(floats);
      lexer.Start();
      lexer.Receive(ConstData(text.data(), cut));
      lexer.Receive(ConstData(text.data() + cut, text.size() - cut));
      lexer.ReceiveEnd();
      ASSERT_EQ(floats.values.size(), c.values.size()) << text;
      // Compared with a tolerance of a few units in the last place, since a fraction built up
      // digit by digit may round differently from the literal.
      for (std::size_t i = 0; i < c.values.size(); ++i)
        EXPECT_DOUBLE_EQ(floats.values[i], c.values[i]) << text << " cut " << cut;
      EXPECT_EQ(floats.characters, c.characters);
    }
  }
}

TEST(Lexer, StartAfterAnAcceptorFailureBeginsAFreshText) {
  Recorder recorder;
  AllKindsLexer lexer(recorder);
  recorder.throwOn = '!';
  lexer.Start();
  // The exception leaves the text unfinished and ReceiveEnd is not called, so the Start below must
  // clear the old token and position by itself.
  EXPECT_THROW(lexer.Receive(ConstData("ab !cd")), std::runtime_error);
  recorder.throwOn = 0;
  recorder.log.clear();
  lexer.Start();
  lexer.Receive(ConstData("cd 7"));
  lexer.ReceiveEnd();
  EXPECT_EQ(recorder.log, (Log{"reset", "name(0,2)cd", "num(3,4)7", "end 4"}));
}

TEST(Lexer, PositionsCountFromTheStartOfTheWholeText) {
  Recorder recorder;
  AllKindsLexer lexer(recorder);
  lexer.Start();
  lexer << ConstData("1") << ConstData("2 +");
  // One byte from the first piece and three from the second; the open or finished state of a token
  // does not affect the count.
  EXPECT_EQ(lexer.Position(), 4u);
  lexer << ConstData(" 3");
  lexer.ReceiveEnd();
  EXPECT_EQ(recorder.log, (Log{"reset", "num(0,2)12", "char(3,4)+", "num(5,6)3", "end 6"}));
}

// A piece of 4 GiB is refused before any byte of it is read. The range is
// reserved address space that holds no memory.
TEST(Lexer, PieceOfFourGibibytesThrows) {
  // The smallest length that no longer fits 32 bits. The shift is done on a 64-bit value, as a
  // 32-bit one cannot be shifted by 32.
  const std::uint64_t size = std::uint64_t{1} << 32;
  // PROT_NONE makes a read of the area fault, so lexing even one byte would crash the test instead
  // of passing unnoticed.
  void* area = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (area == MAP_FAILED)
    GTEST_SKIP() << "cannot reserve 4 GiB of address space";
  Recorder recorder;
  AllKindsLexer lexer(recorder);
  lexer.Start();
  EXPECT_THROW(lexer.Receive(ConstData(static_cast<const unsigned char*>(area), size)),
               RequiredValueWouldOverflow);
  munmap(area, size);
  // Only the line from Start is there: the refused piece produced no token.
  EXPECT_EQ(recorder.log, (Log{"reset"}));
  EXPECT_STREQ(RequiredValueWouldOverflow().what(), "RequiredValueWouldOverflow");
}

// The example of the header.
TEST(Lexer, Examples) {
  // Reset is not overridden, so unlike the Recorder logs this one begins with the first token.
  struct Acceptor : NumeralLexemeAcceptor, CharacterLexemeAcceptor, EndLexemeAcceptor {
    Log log;
    void AcceptNumeral(Range<unsigned> r, unsigned long long v) override {
      log.push_back("num" + Span(r) + std::to_string(v));
    }
    void AcceptNumeralOverflow(Range<unsigned>) override { log.push_back("huge"); }
    void AcceptCharacter(Range<unsigned> r, unsigned char c) override {
      log.push_back("char" + Span(r) + char(c));
    }
    void AcceptEnd(unsigned p) override { log.push_back("end " + std::to_string(p)); }
  } acceptor;
  class SumLexer : public Lexer {
   public:
    explicit SumLexer(Acceptor& a)
        : Lexer(a), blanks_(Ascii::WhiteSpace()), digits_(a), signs_(a) {}
    Lexeme& ChooseLexeme(unsigned char b) override {
      if (Ascii::WhiteSpace().Contains(b))
        return blanks_;
      if (Ascii::Numeric().Contains(b))
        return digits_;
      return signs_;
    }

   private:
    IgnoredTextLexeme blanks_;
    NumeralLexeme digits_;
    CharacterLexeme signs_;
  } lexer(acceptor);
  lexer.Start();
  lexer.Receive(ConstData("12 +"));
  // The blank at offset 4 opens this piece, so the 7 is reported at (5,6), counted from the start
  // of the whole text.
  lexer.Receive(ConstData(" 7"));
  lexer.ReceiveEnd();
  EXPECT_EQ(acceptor.log, (Log{"num(0,2)12", "char(3,4)+", "num(5,6)7", "end 6"}));
}

}  // namespace

}  // namespace orv::base
