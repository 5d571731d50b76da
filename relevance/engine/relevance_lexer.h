#pragma once
// The relevance lexer: cuts the UTF-8 text of one relevance expression into lexemes and
// hands them, in text order, to the expression's parser.
//
//   GuardLexer              the lexer (a DataReceiver): Start, Receive pieces, ReceiveEnd;
//                           one pass over the bytes takes each token that ends inside its
//                           piece, the lexemes below the one that reaches a piece's end
//   GuardLexemeAcceptor     everything it reports; the parser implements it
//   GuardParsingAction      the value of a reserved phrase or operator: its part of speech
//                           and what to push into the semantics before the parser shifts
//   GuardOperatorAction     ... which pushes an ExtendedBinaryOperator
//   GuardItAction           ... which pushes "it"
//   TokenTableCursor        narrows a sorted keyword table one byte at a time
//   PhraseLexeme, PhraseMaker   runs of words split into reserved and ordinary phrases
//   OperatorLexeme          the longest operator at the cursor
//   GuardStringLexeme       a quoted string with "%" escapes
//   GuardCommentLexeme, GuardCommentOrOperatorLexeme   "/* ... */", or "/" as division
//   ValidPropertyName       whether a name lexes as one lower-case ordinary phrase
//
// The language's lexemes:
// - White space is tab, line feed, carriage return and space; it separates lexemes.
// - A word starts with A-Z, a-z or "_" and goes on with those, digits and the apostrophe.
//   Words are folded to lower case (ASCII letters only) and travel in lower case. A run of
//   words separated by white space is a phrase; "a", "an" and "the" are dropped from it.
//   Inside a run the 43 reserved phrases ("of", "whose", "is not less than", "there
//   exists no", ...) are found anywhere, the longest winning, and whole words only
//   ("equal" does not begin "equals"); the words between them are ordinary phrases, sent
//   with single spaces between their words ("name of the File": "name", of, "file").
// - The 16 operators ! = & ( ) * + , - / ; < <= = > >= | are matched longest first
//   ("<=" is one operator, "=>" is "=" then ">"); "!" alone is a bad operator; "%" is
//   not an operator (the remainder is "mod"). "-" carries no operator record: the
//   grammar decides between negation and subtraction.
// - A numeral is a run of decimal digits, at most 2^64 - 1; there is no sign, fraction or
//   exponent ("1.5" is 1, then the unexpected character ".").
// - A quoted string runs from a double quote to the next one, without backslash escapes;
//   "%" and two hex digits stand for a byte, and a run of such bytes is decoded to UTF-8
//   from the content text encoding (see SetPercentRunDecoder). At most 2048 bytes.
// - "/*" opens a comment that ends with the next "*/"; there is no line comment.
// - Any other byte (among them every byte of 0x80 or above outside strings and comments,
//   the apostrophe, the period and the backslash) is reported alone as a character.
// However the text is cut into pieces, the acceptor sees the same calls with the same
// positions (byte offsets from the start of the text).
//
// Errors are reported, never thrown: AcceptWordOverflow (a word of 64 bytes or more),
// AcceptPhraseOverflow (a run of words that fills the 512-byte phrase buffer),
// AcceptBadOperator, AcceptQuotedStringOverflow, AcceptUnfinishedQuotedString,
// AcceptQuotedStringEncodingError, AcceptNumeralOverflow, AcceptCharacter and
// AcceptUnfinishedComment. An acceptor that throws ends the text there; Start() prepares
// the lexer for a new one.
//
// Memory and threads: lexing allocates nothing except for the decoding of "%" escape runs;
// words, phrases and strings live in buffers inside the lexer (64, 512 and 2048 bytes), or
// on the stack while one pass takes a run of words (under 512 bytes).
// The keyword and operator tables, the byte sets and the actions are built during static
// initialisation and only read afterwards, so lexers on any threads share them. One lexer
// serves one text at a time on one thread.
//
// Example:
//   MyParser parser;                       // a GuardLexemeAcceptor
//   GuardLexer lexer(parser);
//   lexer.Start();                         // parser.Reset()
//   lexer.Receive(ConstData("Name of the Fi"));
//   lexer.Receive(ConstData("le \"a%41\" is not 3"));
//   lexer.ReceiveEnd();
//   // AcceptOrdinaryPhrase("name"), AcceptReservedPhrase(of), AcceptOrdinaryPhrase("file"),
//   // AcceptQuotedString({17,23}, "aA"), AcceptReservedPhrase(is not),
//   // AcceptNumeral({31,32}, 3), AcceptEnd(32)

#include <cassert>
#include <cstdint>
#include <string>

#include "foundation/base/bytes/byte_set.h"
#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/range.h"
#include "foundation/base/time/lexer.h"
#include "foundation/base/time/token_table.h"
#include "relevance/engine/grammar.h"

namespace orv::relevance_engine {

// ---- Parsing actions ------------------------------------------------------------------

class GuardParsingAction {
 public:
  explicit GuardParsingAction(GuardLanguage::PartOfSpeech p) : partOfSpeech(p) {}
  GuardParsingAction(const GuardParsingAction&) = delete;
  GuardParsingAction& operator=(const GuardParsingAction&) = delete;
  virtual ~GuardParsingAction();
  // What the lexeme adds to the semantics before the parser shifts it; nothing here.
  virtual void PushInto(GuardRPNSemantics& semantics) const;

  const GuardLanguage::PartOfSpeech partOfSpeech;
};

class GuardOperatorAction : public GuardParsingAction {
 public:
  GuardOperatorAction(GuardLanguage::PartOfSpeech p, ExtendedBinaryOperator op)
      : GuardParsingAction(p), op(op) {}
  // PushBinaryOperator(op).
  void PushInto(GuardRPNSemantics& semantics) const override;

  const ExtendedBinaryOperator op;
};

class GuardItAction : public GuardParsingAction {
 public:
  explicit GuardItAction(GuardLanguage::PartOfSpeech p) : GuardParsingAction(p) {}
  // PushIt().
  void PushInto(GuardRPNSemantics& semantics) const override;
};

// ---- Token table cursor ---------------------------------------------------------------

// Narrows the rows of a sorted TokenTable to those whose names begin with the bytes fed so
// far: [lo, hi) are the candidates, depth the number of bytes matched. Because the rows
// are sorted, a name that is a prefix of the other candidates comes first, at lo. A plain
// value; it refers to the table, which must outlive it.
template <class T>
struct TokenTableFirstBytes;

template <class T>
struct TokenTableCursor {
  using Row = base::TokenTableAssociation<T>;

  // firstBytes, when given, answers the first byte of a fresh cursor at once; it must be
  // made for the same table and outlive the cursor.
  explicit TokenTableCursor(const base::TokenTable<T>& t,
                            const TokenTableFirstBytes<T>* firstBytes = nullptr)
      : table(&t), firsts(firstBytes) {
    Reset();
  }

  // All rows are candidates; nothing matched.
  void Reset() {
    lo = 0;
    hi = table->Size();
    depth = 0;
  }

  bool HasCandidates() const { return lo < hi; }
  // The bytes fed are exactly the name at lo.
  bool ExactMatch() const { return lo < hi && table->begin()[lo].name[depth] == '\0'; }
  // The value of the exact match, else the table's missing value.
  const T& Value() const { return ExactMatch() ? table->begin()[lo].value : table->Missing(); }

  // Narrows by the next byte. Without candidates nothing happens.
  void LookFor(unsigned char b);
  void LookForBySearch(unsigned char b) {
    if (lo >= hi)
      return;
    const Row* rows = table->begin();
    if (rows[lo].name[depth] == '\0')
      ++lo;  // the exact match is being extended
    // Within [lo, hi) the bytes at depth ascend: find the run equal to b. Past the first
    // byte few candidates are left, and a scan finds the same run as bisection, cheaper.
    if (hi - lo <= 8) {
      std::uint32_t a = lo;
      while (a < hi && static_cast<unsigned char>(rows[a].name[depth]) < b)
        ++a;
      std::uint32_t z = a;
      while (z < hi && static_cast<unsigned char>(rows[z].name[depth]) == b)
        ++z;
      lo = a;
      hi = z;
      ++depth;
      return;
    }
    std::uint32_t a = lo, z = hi;
    while (a < z) {
      std::uint32_t mid = (a + z) / 2;
      if (static_cast<unsigned char>(rows[mid].name[depth]) < b)
        a = mid + 1;
      else
        z = mid;
    }
    std::uint32_t first = a;
    z = hi;
    while (a < z) {
      std::uint32_t mid = (a + z) / 2;
      if (static_cast<unsigned char>(rows[mid].name[depth]) <= b)
        a = mid + 1;
      else
        z = mid;
    }
    lo = first;
    hi = a;
    ++depth;
  }
  void LookFor(base::ConstData bytes) {
    // Once a byte has left no candidate the next ones change nothing: they need no look.
    for (unsigned char b : bytes) {
      if (lo >= hi && depth != 0)
        return;
      LookFor(b);
    }
  }
  // Operator scanning: consumes bytes while some name still begins with what was fed.
  // At the first byte that would leave no candidate it stops before that byte, back on
  // the row that was first for the bytes consumed, and answers true; false when the
  // buffer ran out first.
  bool LookFor(base::ConstBuffer& in) {
    while (!in.IsEmpty()) {
      std::uint32_t keep = lo;
      LookFor(in.Peek());
      if (lo < hi) {
        in.Advance(1);
        continue;
      }
      lo = keep;
      hi = keep + 1;
      --depth;
      return true;
    }
    return false;
  }

  const base::TokenTable<T>* table;
  const TokenTableFirstBytes<T>* firsts = nullptr;
  std::uint32_t lo = 0;
  std::uint32_t hi = 0;
  std::uint32_t depth = 0;
};

// What the first byte leaves of a fresh cursor over a table, for every byte: worked out
// once by the search itself, so a cursor using it narrows exactly as one without.
template <class T>
struct TokenTableFirstBytes {
  explicit TokenTableFirstBytes(const base::TokenTable<T>& t) : table(&t) {
    for (unsigned b = 0; b < 256; ++b) {
      TokenTableCursor<T> c(t);
      c.LookForBySearch(static_cast<unsigned char>(b));
      lo[b] = c.lo;
      hi[b] = c.hi;
    }
  }

  const base::TokenTable<T>* table;
  std::uint32_t lo[256];
  std::uint32_t hi[256];
};

template <class T>
void TokenTableCursor<T>::LookFor(unsigned char b) {
  if (depth == 0 && firsts != nullptr && lo == 0 && hi == table->Size()) {
    assert(firsts->table == table);
    lo = firsts->lo[b];
    hi = firsts->hi[b];
    depth = 1;
    return;
  }
  LookForBySearch(b);
}

// ---- Acceptor interfaces --------------------------------------------------------------

template <class T>
class PhraseAcceptor {
 public:
  virtual ~PhraseAcceptor() = default;
  virtual void AcceptReservedPhrase(T action) = 0;
  // The words, lower case, joined by single spaces; valid only during the call.
  virtual void AcceptOrdinaryPhrase(base::ConstData phrase) = 0;
  virtual void AcceptPhraseOverflow() = 0;
  virtual void AcceptWordOverflow(base::Range<unsigned> range) = 0;
};

template <class T>
class OperatorLexemeAcceptor {
 public:
  virtual ~OperatorLexemeAcceptor() = default;
  virtual void AcceptOperator(base::Range<unsigned> range, T action) = 0;
  virtual void AcceptBadOperator(base::Range<unsigned> range) = 0;
};

class GuardStringLexemeAcceptor {
 public:
  virtual ~GuardStringLexemeAcceptor();
  // The decoded UTF-8 text, valid only during the call.
  virtual void AcceptQuotedString(base::Range<unsigned> range, base::ConstData text) = 0;
  virtual void AcceptQuotedStringOverflow(base::Range<unsigned> range) = 0;
  virtual void AcceptUnfinishedQuotedString(base::Range<unsigned> range) = 0;
  virtual void AcceptQuotedStringEncodingError(base::Range<unsigned> range) = 0;
};

class GuardCommentLexemeAcceptor {
 public:
  virtual ~GuardCommentLexemeAcceptor();
  virtual void AcceptUnfinishedComment(base::Range<unsigned> range) = 0;
};

// All the lexer reports, in this order of bases; the parser implements it.
class GuardLexemeAcceptor : public PhraseAcceptor<const GuardParsingAction*>,
                            public OperatorLexemeAcceptor<const GuardParsingAction*>,
                            public GuardStringLexemeAcceptor,
                            public base::NumeralLexemeAcceptor,
                            public base::CharacterLexemeAcceptor,
                            public GuardCommentLexemeAcceptor,
                            public base::EndLexemeAcceptor {};

// ---- Phrases --------------------------------------------------------------------------

// Splits the words of one run into reserved and ordinary phrases. Words arrive lower
// cased through AcceptWord; each is kept in the phrase buffer followed by one space, and
// reserved phrases are looked for from the first word not yet sent. Sends keep text order.
template <class T>
class PhraseMaker : public base::WordLexemeAcceptor {
 public:
  static constexpr std::uint32_t bufferSize = 512;

  // reservedFirstBytes, when given, is made for reserved (see TokenTableCursor).
  PhraseMaker(PhraseAcceptor<T>& acceptor, const base::TokenTable<T>& reserved,
              const base::TokenTable<unsigned>& ignored,
              const TokenTableFirstBytes<T>* reservedFirstBytes = nullptr)
      : acceptor_(acceptor),
        ignored_(ignored),
        phrase_(base::Data(bytes_, bufferSize)),
        search_(reserved, reservedFirstBytes),
        best_(reserved, reservedFirstBytes),
        longestIgnored_(LongestName(ignored)) {}
  PhraseMaker(const PhraseMaker&) = delete;
  PhraseMaker& operator=(const PhraseMaker&) = delete;

  // A new run of words.
  void Start() {
    phrase_.Clear();
    search_.Reset();
    best_.Reset();
    ordinaryLength_ = 0;
  }

  // The run ended: sends what is left, a pending reserved phrase first.
  void End() {
    while (best_.depth != 0 || search_.depth != 0) {
      if (best_.depth != 0)
        FlushReservedPhrase();
      else
        IncreaseOrdinaryLength();  // the examined words only began a reserved phrase
      ExamineLeftoverWords();
    }
    SendOrdinaryPhrase();
    Start();
  }

  void AcceptWord(base::Range<unsigned> /*range*/, base::ConstData word) override {
    if (word.Length() <= longestIgnored_ && ignored_.LookFor(word) != nullptr)
      return;
    // One byte must stay free after the word and its space.
    if (phrase_.UsedLength() + word.Length() + 1 >= bufferSize) {
      acceptor_.AcceptPhraseOverflow();
      return;
    }
    phrase_ << word;
    phrase_.Put(' ');
    ExamineLeftoverWords();
  }
  void AcceptWordOverflow(base::Range<unsigned> range) override {
    acceptor_.AcceptWordOverflow(range);
  }

 private:
  std::uint32_t ExaminedLength() const { return ordinaryLength_ + search_.depth; }
  std::uint32_t Used() const { return static_cast<std::uint32_t>(phrase_.UsedLength()); }

  // The word at offset with its space.
  base::ConstData WordAt(std::uint32_t offset) const {
    const unsigned char* b = phrase_.Begin() + offset;
    const unsigned char* e = b;
    while (*e != ' ')
      ++e;
    return base::ConstData(b, e + 1);
  }

  void Examine(base::ConstData word) {
    search_.LookFor(word);
    if (search_.HasCandidates()) {
      if (!search_.ExactMatch())
        return;  // the words so far begin some reserved phrases
      if (best_.depth == 0)
        SendOrdinaryPhrase();
      best_ = search_;
      if (search_.hi - search_.lo == 1)
        FlushReservedPhrase();  // nothing longer can follow
      return;
    }
    if (best_.depth != 0)
      FlushReservedPhrase();
    else
      IncreaseOrdinaryLength();
  }

  void ExamineLeftoverWords() {
    while (ExaminedLength() < Used())
      Examine(WordAt(ExaminedLength()));
  }

  void FlushReservedPhrase() {
    acceptor_.AcceptReservedPhrase(best_.Value());
    phrase_.ShiftOut(ordinaryLength_ + best_.depth);
    search_.Reset();
    best_.Reset();
    ordinaryLength_ = 0;
  }

  void SendOrdinaryPhrase() {
    if (ordinaryLength_ != 0)
      acceptor_.AcceptOrdinaryPhrase(base::ConstData(phrase_.Begin(), ordinaryLength_ - 1));
  }

  // The first examined word becomes part of the ordinary phrase.
  void IncreaseOrdinaryLength() {
    ordinaryLength_ += static_cast<std::uint32_t>(WordAt(ordinaryLength_).Length());
    search_.Reset();
  }

  PhraseAcceptor<T>& acceptor_;
  const base::TokenTable<unsigned>& ignored_;
  unsigned char bytes_[bufferSize];
  base::BufferMaster phrase_;
  TokenTableCursor<T> search_;
  TokenTableCursor<T> best_;          // depth: length of the pending reserved phrase, 0 for none
  std::uint32_t ordinaryLength_ = 0;  // its trailing space included
  std::uint64_t longestIgnored_;      // no longer word is looked up among the ignored

  static std::uint64_t LongestName(const base::TokenTable<unsigned>& table) {
    std::uint64_t longest = 0;
    for (const auto& row : table) {
      std::uint64_t n = 0;
      while (row.name[n] != '\0')
        ++n;
      longest = n > longest ? n : longest;
    }
    return longest;
  }
};

// A run of words and white space, starting at a byte of wordStart. After white space a
// byte that starts no word (a digit, an apostrophe, an operator) ends the run.
template <class T>
class PhraseLexeme : public base::StagedLexeme {
 public:
  static constexpr std::uint32_t wordSize = 64;

  PhraseLexeme(const base::ByteSet& wordStart, const base::ByteSet& wordBody,
               const base::ByteSet& whiteSpace, base::DataFilter& lowerCase,
               PhraseAcceptor<T>& acceptor, const base::TokenTable<T>& reserved,
               const base::TokenTable<unsigned>& ignored,
               const TokenTableFirstBytes<T>* reservedFirstBytes = nullptr)
      : wordStart_(wordStart),
        whiteSpace_(whiteSpace),
        maker_(acceptor, reserved, ignored, reservedFirstBytes),
        word_(wordBody, base::Data(wordBytes_, wordSize), lowerCase, maker_),
        blanks_(whiteSpace) {}

  void Start(unsigned position) override {
    base::StagedLexeme::Start(position);
    maker_.Start();
  }
  void End(base::Range<unsigned> range) override {
    base::StagedLexeme::End(range);
    maker_.End();
  }
  base::Lexeme* NextLexeme(base::Range<unsigned> /*range*/, unsigned char b) override {
    if (wordStart_.Contains(b))
      return &word_;
    if (whiteSpace_.Contains(b))
      return &blanks_;
    maker_.End();
    return nullptr;
  }

 private:
  base::ByteSet wordStart_;
  base::ByteSet whiteSpace_;
  unsigned char wordBytes_[wordSize];
  PhraseMaker<T> maker_;  // before word_, which reports to it
  base::WordLexeme word_;
  base::IgnoredTextLexeme blanks_;
};

// ---- Operators ------------------------------------------------------------------------

// The longest operator of the table at the cursor; "!" not followed by "=" is a bad
// operator. Chosen only for a byte that begins some operator.
template <class T>
class OperatorLexeme : public base::Lexeme {
 public:
  OperatorLexeme(const base::TokenTable<T>& operators, OperatorLexemeAcceptor<T>& acceptor,
                 const TokenTableFirstBytes<T>* firstBytes = nullptr)
      : cursor_(operators, firstBytes), acceptor_(acceptor) {}

  void Start(unsigned /*position*/) override {
    cursor_.Reset();
    sent_ = false;
  }
  void Lex(base::Range<unsigned> range, base::ConstBuffer& in) override {
    const unsigned char* from = in.Position();
    bool stopped = cursor_.LookFor(in);
    assert(cursor_.depth > 0);  // the first byte is always taken
    range.second += static_cast<unsigned>(in.Position() - from);
    if (stopped)
      Send(range);
  }
  void End(base::Range<unsigned> range) override { Send(range); }

 private:
  void Send(base::Range<unsigned> range) {
    if (sent_)
      return;
    sent_ = true;
    if (cursor_.ExactMatch())
      acceptor_.AcceptOperator(range, cursor_.Value());
    else
      acceptor_.AcceptBadOperator(range);
  }

  TokenTableCursor<T> cursor_;
  OperatorLexemeAcceptor<T>& acceptor_;
  bool sent_ = false;
};

// ---- Strings --------------------------------------------------------------------------

// Decoding of a run of "%" escapes: the run's bytes, in the content text encoding, to
// UTF-8 appended to utf8. `truncated` means the run ends inside a multi-byte character
// (the string lexeme then tries once more with the following byte).
enum class PercentRunResult { decoded, truncated, invalid };
using PercentRunDecoder = PercentRunResult (*)(base::ConstData bytes, std::string& utf8);

// The decoder for content text in UTF-8: the bytes are taken over when they are
// well-formed UTF-8.
PercentRunResult DecodeUTF8PercentRun(base::ConstData bytes, std::string& utf8);
// Installs the decoder of the content text encoding for every string lexeme; the process
// does so once during start-up, before lexers run on other threads. Until then (and after
// a null argument) DecodeUTF8PercentRun is used.
void SetPercentRunDecoder(PercentRunDecoder decoder);

// A quoted string, from the opening double quote through the closing one. The decoded
// text goes to the output buffer the lexer lends (2048 bytes in GuardLexer); a text that
// does not fit is reported as an overflow, never cut. After an encoding error the rest
// of the string up to its closing quote is skipped without a result.
class GuardStringLexeme : public base::Lexeme {
 public:
  GuardStringLexeme(base::Data output, GuardStringLexemeAcceptor& acceptor)
      : output_(output), acceptor_(acceptor) {}

  void Start(unsigned position) override;
  void Lex(base::Range<unsigned> range, base::ConstBuffer& in) override;
  void End(base::Range<unsigned> range) override;

 private:
  enum class State {
    startQuotation,
    addText,
    addFirstDigit,
    addSecondDigit,
    continuePercentEncode,
    ignoreText,
    complete,
  };

  void Append(base::ConstData bytes);
  // Decodes escape_ into the output (when it decodes).
  PercentRunResult DecodeEscape();
  void EncodingError(base::Range<unsigned> range);

  State state_ = State::complete;
  base::BufferMaster output_;
  bool overflow_ = false;
  unsigned char quote_ = '"';
  std::string escape_;   // the raw escape run, "%C3%A9"
  std::string decoded_;  // scratch for its decoding
  GuardStringLexemeAcceptor& acceptor_;
};

// ---- Comments -------------------------------------------------------------------------

// "/*" up to and including the next "*/"; reports nothing unless the text ends first.
// The opener's star never begins the closer: "/*/" is not a comment.
class GuardCommentLexeme : public base::Lexeme {
 public:
  explicit GuardCommentLexeme(GuardCommentLexemeAcceptor& acceptor) : acceptor_(acceptor) {}

  void Start(unsigned position) override;
  void Lex(base::Range<unsigned> range, base::ConstBuffer& in) override;
  void End(base::Range<unsigned> range) override;

 private:
  unsigned phase_ = 0;  // 0 before "/*" is consumed, 1 inside, 2 after "*/"
  bool endsWithStar_ = false;
  bool slashConsumed_ = false;
  GuardCommentLexemeAcceptor& acceptor_;
};

// Chosen for "/": a comment when "*" follows, otherwise the division operator handed to
// the operator lexeme. A "/" that ends a piece waits for the next piece to decide.
class GuardCommentOrOperatorLexeme : public base::Lexeme {
 public:
  GuardCommentOrOperatorLexeme(GuardCommentLexemeAcceptor& acceptor, base::Lexeme& operatorLexeme)
      : comment_(acceptor), operator_(operatorLexeme) {}

  void Start(unsigned position) override;
  void Lex(base::Range<unsigned> range, base::ConstBuffer& in) override;
  void End(base::Range<unsigned> range) override;

 private:
  void Choose(base::Lexeme& lexeme);

  GuardCommentLexeme comment_;
  base::Lexeme& operator_;
  base::Lexeme* chosen_ = nullptr;
  unsigned start_ = 0;
  bool slashPending_ = false;
};

// ---- The lexer ------------------------------------------------------------------------

// Lexes every token that ends inside the piece it began in with one hand-written pass over
// the bytes; a token that reaches the end of its piece (it may go on in the next one), and a
// run of words that could overflow a buffer, goes to the lexemes above from its first byte,
// which carry it across pieces. Both give the same calls: a text lexed byte by byte takes
// the lexemes alone, and the tests compare the two.
class GuardLexer : public base::DataReceiver {
 public:
  using DataReceiver::Receive;
  static constexpr std::uint32_t stringSize = 2048;

  // The acceptor is borrowed and must outlive the lexer.
  explicit GuardLexer(GuardLexemeAcceptor& acceptor);
  GuardLexer(const GuardLexer&) = delete;
  GuardLexer& operator=(const GuardLexer&) = delete;
  ~GuardLexer() override;

  // Forgets any open token, sets the position to 0 and resets the acceptor.
  void Start() override;
  // Lexes one piece; an empty piece does nothing. Throws RequiredValueWouldOverflow,
  // before lexing, for a piece of 4 GiB or more.
  void Receive(base::ConstData piece) override;
  // Ends the open token, if any, then calls AcceptEnd.
  void ReceiveEnd() override;

  // Shared tables, each built on its first call (InitializeStaticData runs them all
  // during static initialisation).
  static const base::ByteSet& OperatorStarters();  // ! & ( ) * + , - / ; < = > |
  static const base::ByteSet& WordBody();          // A-Z a-z 0-9 _ '
  // Keys are the words each followed by one space ("is not ").
  static const base::TokenTable<const GuardParsingAction*>& ReservedPhrases();
  static const base::TokenTable<const GuardParsingAction*>& Operators();
  static const base::TokenTable<unsigned>& IgnoredWords();  // a, an, the
  static void InitializeStaticData();

 private:
  struct ByteKinds;  // the byte classes and tables of the pass over the bytes
  static const ByteKinds& Kinds();

  // White space, word, string, numeral, "/", operator, else a single character.
  base::Lexeme& ChooseLexeme(unsigned char b);
  // The token at from, by its lexeme, from the piece that begins at piece; where the
  // lexeme stopped (the piece's end when the token may go on).
  const unsigned char* LexByLexeme(const unsigned char* piece, const unsigned char* from,
                                   const unsigned char* end);
  // Every token of [from, end) that ends before end; where the first that does not begins
  // (end when none), that token still unreported.
  const unsigned char* LexWholeTokens(const unsigned char* piece, const unsigned char* from,
                                      const unsigned char* end);
  // The run of words at from, when it ends before end and fits the buffers; null
  // otherwise (nothing reported).
  const unsigned char* LexPhrase(const ByteKinds& kinds, const unsigned char* from,
                                 const unsigned char* end);

  GuardLexemeAcceptor& acceptor_;
  unsigned char text_[stringSize];
  PhraseLexeme<const GuardParsingAction*> phrase_;
  OperatorLexeme<const GuardParsingAction*> operator_;
  GuardStringLexeme string_;
  GuardCommentOrOperatorLexeme commentOrOperator_;
  base::NumeralLexeme numeral_;
  base::IgnoredTextLexeme blanks_;
  base::CharacterLexeme character_;
  base::Lexeme* open_ = nullptr;  // the lexeme whose token may go on in the next piece
  unsigned tokenStart_ = 0;
  unsigned position_ = 0;  // of the piece being lexed
};

// True when name is acceptable as a property name: lower case, and lexed as nothing but
// ordinary phrases ("size", "modification time"; also the empty name). Upper case, a
// reserved phrase, an operator, a numeral, a string or any other lexeme make it invalid.
bool ValidPropertyName(base::ConstData name);

}  // namespace orv::relevance_engine
