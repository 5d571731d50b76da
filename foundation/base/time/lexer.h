#pragma once

// The streaming lexer shared by the system's small languages (time texts,
// interval texts, multi-part versions, relevance expressions).
//
// A Lexer is a DataReceiver: text is pushed into it piece by piece and it cuts
// the bytes into tokens without ever needing the whole text at once. Each kind
// of token is recognised by a Lexeme, a small state machine that consumes bytes
// as long as they belong to its token and then reports the token to an
// acceptor interface. A concrete lexer owns its lexemes as members and only
// decides, from the first byte of each token, which lexeme takes it
// (ChooseLexeme). The parser of each language implements the acceptors it needs.
//
// A token never has to lie in one piece: a lexeme keeps its state between
// calls, and every position it reports is a byte offset from the start of the
// whole text. However the text is cut, the acceptors see the same tokens with
// the same positions (a TextLexeme passes its run on piece by piece, then
// reports its end once).
//
// Positions are unsigned 32-bit. A Range<unsigned> (first, second) spans a
// token: first is where it began, second the current position, the token's end
// once it is complete.
//
// Calling order seen by the acceptors of one text: the end acceptor's Reset()
// (from Start), the tokens in text order, each reported once when it is
// complete, then AcceptEnd (from ReceiveEnd).
//
// The Lex contract: a lexeme consumes, by advancing the cursor, exactly the
// bytes of its token. When it stops before the cursor's end, its token is
// complete and already reported; when it consumes everything, the token may
// continue in the next piece. A lexeme must consume at least the first byte of
// a token it was chosen for, so ChooseLexeme must only pick a lexeme that takes
// the byte it is given.
//
// Failures: a piece of 4 GiB or more throws RequiredValueWouldOverflow before
// any of it is lexed. Lexemes report problems (a word too long for its area, a
// numeral too large) to their acceptors instead of failing; whether a token is
// acceptable is the acceptor's decision, and an exception from an acceptor
// leaves the token open: Start() prepares the lexer for a new text.
//
// Threads and memory: a lexer and its lexemes serve one text at a time on the
// caller's thread; lexing allocates nothing (words are collected in an area the
// owner gives, and a word that ends within its piece is reported straight from
// the input). Byte sets are copied into the lexemes; keyword tables are
// read-only statics.
//
// Example:
//   class SumLexer : public Lexer {            // "12 + 7"
//    public:
//     SumLexer(Acceptor& a)                    // a: numeral, character and end acceptor
//         : Lexer(a), blanks_(Ascii::WhiteSpace()), digits_(a), signs_(a) {}
//     Lexeme& ChooseLexeme(unsigned char b) override {
//       if (Ascii::WhiteSpace().Contains(b)) return blanks_;
//       if (Ascii::Numeric().Contains(b)) return digits_;
//       return signs_;
//     }
//    private:
//     IgnoredTextLexeme blanks_;
//     NumeralLexeme digits_;
//     CharacterLexeme signs_;
//   };
//   SumLexer lexer(acceptor);
//   lexer.Start();
//   lexer.Receive(ConstData("12 +"));
//   lexer.Receive(ConstData(" 7"));
//   lexer.ReceiveEnd();  // AcceptNumeral({0,2},12), AcceptCharacter({3,4},'+'),
//                        // AcceptNumeral({5,6},7), AcceptEnd(6)

#include <cstdint>

#include "foundation/base/bytes/byte_set.h"
#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/range.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/required_value_would_overflow.h"
#include "foundation/base/time/token_table.h"

namespace orv::base {

// ---- Acceptor interfaces ------------------------------------------------------

class EndLexemeAcceptor {
 public:
  virtual ~EndLexemeAcceptor();
  // A new text begins.
  virtual void Reset() {}
  // The text ended at position.
  virtual void AcceptEnd(unsigned position) = 0;
};

class CharacterLexemeAcceptor {
 public:
  virtual ~CharacterLexemeAcceptor();
  virtual void AcceptCharacter(Range<unsigned> range, unsigned char c) = 0;
};

class WordLexemeAcceptor {
 public:
  virtual ~WordLexemeAcceptor();
  // word is valid only during the call.
  virtual void AcceptWord(Range<unsigned> range, ConstData word) = 0;
  // The word did not fit the word area.
  virtual void AcceptWordOverflow(Range<unsigned> range) = 0;
};

class NumeralLexemeAcceptor {
 public:
  virtual ~NumeralLexemeAcceptor();
  virtual void AcceptNumeral(Range<unsigned> range, unsigned long long value) = 0;
  // The numeral is above 2^64 - 1.
  virtual void AcceptNumeralOverflow(Range<unsigned> range) = 0;
};

class FloatingPointNumeralLexemeAcceptor {
 public:
  virtual ~FloatingPointNumeralLexemeAcceptor();
  virtual void AcceptNumeral(double value) = 0;
};

class TextLexemeAcceptor {
 public:
  virtual ~TextLexemeAcceptor();
  // Part of the run: range is the run so far (before text), text the next
  // bytes of it (possibly none); text is valid only during the call.
  virtual void AcceptText(Range<unsigned> range, ConstData text) = 0;
  // The run ended; range is the whole run.
  virtual void AcceptEndOfText(Range<unsigned> /*range*/) {}
};

template <typename T>
class ReservedWordAcceptor {
 public:
  virtual ~ReservedWordAcceptor() = default;
  // The word is in the keyword table with value.
  virtual void AcceptReservedWord(Range<unsigned> range, T value) = 0;
  // The word is not in the table; word is valid only during the call.
  virtual void AcceptOrdinaryWord(Range<unsigned> range, ConstData word) = 0;
  virtual void AcceptWordOverflow(Range<unsigned> range) = 0;
};

// ---- Lexeme and Lexer ------------------------------------------------------------

class Lexeme {
 public:
  virtual ~Lexeme();
  // A token begins at position. The base does nothing.
  virtual void Start(unsigned position);
  // Consumes the bytes of the token from cursor (see the Lex contract above);
  // range is (token start, position of the cursor).
  virtual void Lex(Range<unsigned> range, ConstBuffer& cursor) = 0;
  // The text ended while the token was open; range is the whole token.
  virtual void End(Range<unsigned> range) = 0;

 protected:
  Lexeme() = default;
  Lexeme(const Lexeme&) = default;
  Lexeme& operator=(const Lexeme&) = default;
};

class Lexer : public DataReceiver {
 public:
  using DataReceiver::Receive;

  // endAcceptor is borrowed and must outlive the lexer.
  explicit Lexer(EndLexemeAcceptor& endAcceptor) : endAcceptor_(endAcceptor) {}
  Lexer(const Lexer&) = delete;
  Lexer& operator=(const Lexer&) = delete;
  ~Lexer() override;

  // Forgets any open token, sets the position to 0 and resets the end acceptor.
  void Start() override;
  // Lexes one piece; an empty piece does nothing. Throws
  // RequiredValueWouldOverflow, before lexing, for a piece of 4 GiB or more.
  // The position wraps after 4 GiB of text in all.
  void Receive(ConstData piece) override;
  // Ends the open token, if any, then calls the end acceptor's AcceptEnd.
  void ReceiveEnd() override;

  // The lexeme that takes a token whose first byte is b; it must consume b.
  virtual Lexeme& ChooseLexeme(unsigned char b) = 0;

  // Bytes received since Start(), up to the piece being lexed.
  unsigned Position() const { return position_; }

 private:
  Lexeme* currentLexeme_ = nullptr;
  unsigned tokenStart_ = 0;
  unsigned position_ = 0;
  EndLexemeAcceptor& endAcceptor_;
};

// ---- Lexeme kinds ------------------------------------------------------------------

// Exactly one byte.
class CharacterLexeme : public Lexeme {
 public:
  explicit CharacterLexeme(CharacterLexemeAcceptor& acceptor) : acceptor_(acceptor) {}
  void Lex(Range<unsigned> range, ConstBuffer& cursor) override;
  void End(Range<unsigned> range) override;

 private:
  CharacterLexemeAcceptor& acceptor_;
};

// A run of bytes of a set, reported to nobody (white space).
class IgnoredTextLexeme : public Lexeme {
 public:
  explicit IgnoredTextLexeme(const ByteSet& set) : set_(set) {}
  void Lex(Range<unsigned> range, ConstBuffer& cursor) override;
  void End(Range<unsigned> range) override;

 private:
  ByteSet set_;
};

// A run of bytes of a set, collected in the caller's word area (through a
// filter, such as Ascii::LowerCase(), when one is given). An area of k bytes
// holds words of at most k - 1 bytes: a longer word, also one that exactly
// fills the area, is reported with AcceptWordOverflow, however it is cut. The
// area and the filter are borrowed and must outlive the lexeme; the filter
// must not hold bytes back (it is never flushed).
class WordLexeme : public Lexeme {
 public:
  WordLexeme(const ByteSet& set, Data area, WordLexemeAcceptor& acceptor)
      : set_(set), area_(area), acceptor_(acceptor) {}
  WordLexeme(const ByteSet& set, Data area, DataFilter& filter, WordLexemeAcceptor& acceptor)
      : set_(set), area_(area), acceptor_(acceptor), filter_(&filter) {}

  void Start(unsigned position) override;
  void Lex(Range<unsigned> range, ConstBuffer& cursor) override;
  void End(Range<unsigned> range) override;

 private:
  void Append(ConstData bytes);
  void ReportFromArea(Range<unsigned> range);

  ByteSet set_;
  BufferMaster area_;
  WordLexemeAcceptor& acceptor_;
  DataFilter* filter_ = nullptr;
};

namespace lexer_internal {
// A base that exists before the WordLexeme that reports to it.
template <typename T>
class ReservedWordForwarder : public WordLexemeAcceptor {
 public:
  ReservedWordForwarder(ReservedWordAcceptor<T>& acceptor, const TokenTable<T>& table)
      : acceptor_(acceptor), table_(table) {}

  void AcceptWord(Range<unsigned> range, ConstData word) override {
    if (const T* value = table_.LookFor(word))
      acceptor_.AcceptReservedWord(range, *value);
    else
      acceptor_.AcceptOrdinaryWord(range, word);
  }
  void AcceptWordOverflow(Range<unsigned> range) override { acceptor_.AcceptWordOverflow(range); }

 private:
  ReservedWordAcceptor<T>& acceptor_;
  TokenTable<T> table_;
};
}  // namespace lexer_internal

// A word looked up in a keyword table: AcceptReservedWord with the row's value
// when the (filtered) word is a name of the table, AcceptOrdinaryWord otherwise.
template <typename T>
class ReservedWordLexeme : private lexer_internal::ReservedWordForwarder<T>, public WordLexeme {
 public:
  ReservedWordLexeme(const ByteSet& set, Data area, ReservedWordAcceptor<T>& acceptor,
                     const TokenTable<T>& table)
      : lexer_internal::ReservedWordForwarder<T>(acceptor, table),
        WordLexeme(set, area, static_cast<WordLexemeAcceptor&>(*this)) {}
  ReservedWordLexeme(const ByteSet& set, Data area, DataFilter& filter,
                     ReservedWordAcceptor<T>& acceptor, const TokenTable<T>& table)
      : lexer_internal::ReservedWordForwarder<T>(acceptor, table),
        WordLexeme(set, area, filter, static_cast<WordLexemeAcceptor&>(*this)) {}
};

// Decimal digits 0-9; AcceptNumeralOverflow above 2^64 - 1 (the digits after
// the overflow still belong to the numeral).
class NumeralLexeme : public Lexeme {
 public:
  explicit NumeralLexeme(NumeralLexemeAcceptor& acceptor) : acceptor_(acceptor) {}
  void Start(unsigned position) override;
  void Lex(Range<unsigned> range, ConstBuffer& cursor) override;
  void End(Range<unsigned> range) override;

 private:
  void Deliver(Range<unsigned> range);

  NumeralLexemeAcceptor& acceptor_;
  std::uint64_t value_ = 0;
  bool overflow_ = false;
};

// Hexadecimal digits of Ascii::HexDigits() in either case; otherwise as
// NumeralLexeme.
class HexNumeralLexeme : public Lexeme {
 public:
  explicit HexNumeralLexeme(NumeralLexemeAcceptor& acceptor) : acceptor_(acceptor) {}
  void Start(unsigned position) override;
  void Lex(Range<unsigned> range, ConstBuffer& cursor) override;
  void End(Range<unsigned> range) override;

 private:
  void Deliver(Range<unsigned> range);

  NumeralLexemeAcceptor& acceptor_;
  std::uint64_t value_ = 0;
  bool overflow_ = false;
};

// Digits, an optional period, digits: "12.5", ".5" (0.5), "5." (5), "." (0).
// The numeral ends at the first byte that cannot continue it (a second period
// included).
class FloatingPointNumeralLexeme : public Lexeme {
 public:
  explicit FloatingPointNumeralLexeme(FloatingPointNumeralLexemeAcceptor& acceptor)
      : acceptor_(acceptor) {}
  void Start(unsigned position) override;
  void Lex(Range<unsigned> range, ConstBuffer& cursor) override;
  void End(Range<unsigned> range) override;

 private:
  FloatingPointNumeralLexemeAcceptor& acceptor_;
  double value_ = 0;
  double scale_ = 1;
  bool fraction_ = false;
};

// A run of bytes of a set, passed on piece by piece as it arrives
// (AcceptText), then its end (AcceptEndOfText).
class TextLexeme : public Lexeme {
 public:
  TextLexeme(const ByteSet& set, TextLexemeAcceptor& acceptor) : set_(set), acceptor_(acceptor) {}
  void Lex(Range<unsigned> range, ConstBuffer& cursor) override;
  void End(Range<unsigned> range) override;

 private:
  ByteSet set_;
  TextLexemeAcceptor& acceptor_;
};

// A token made of a sequence of sub-tokens, each taken by a stage lexeme
// (a phrase of words and blanks, a version of numerals and periods). A derived
// class chooses each stage with NextLexeme; the stages are usually its members.
// A derived class that overrides Start or End calls the base's.
class StagedLexeme : public Lexeme {
 public:
  StagedLexeme() = default;
  void Start(unsigned position) override;
  void Lex(Range<unsigned> range, ConstBuffer& cursor) override;
  void End(Range<unsigned> range) override;

  // The lexeme for the next stage, given the staged token's range so far and
  // the next byte (it must consume that byte), or null when the staged token
  // ends before that byte.
  virtual Lexeme* NextLexeme(Range<unsigned> range, unsigned char b) = 0;

 private:
  Lexeme* stage_ = nullptr;
  unsigned stageStart_ = 0;
};

}  // namespace orv::base
