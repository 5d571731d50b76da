#pragma once

// The pieces the time and interval readers share (time_text.cpp, interval_text.cpp); not
// for other callers. Both languages are lexed alike, white space skipped, letters looked up
// as reserved words, numerals by a language's own lexeme and any other byte taken as one
// character, and both parse the same way: each token appended to a Parser, its value (if
// any) pushed on a reverse-Polish semantics object in between.
//
//   TextTokenLexer<T, N, area>   the lexer: reserved words of table T collected in an area
//                                of `area` bytes (so at most area - 1 letters), numerals
//                                by the lexeme N wherever a byte of the numeral set begins
//   TextTokenParser<L, S, A>     the acceptor side A of language L over semantics S: the
//                                characters "+", ",", "-", ":" are L::Plus, L::Comma,
//                                L::Minus and L::Colon, every other token failure that
//                                both languages share throws ParsingFailure
//   PushValue(stack, value)      a push that treats a full value stack as a syntax error
//
// Contracts: a lexer and parser serve one text on the caller's thread and allocate
// nothing; the grammar, table and semantics are borrowed and must outlive them.
//
// Example (as TextToInterval uses them):
//   IntervalAutomaton automaton;
//   IntervalParser parser(automaton);   // a TextTokenParser
//   IntervalLexer lexer(parser);        // a TextTokenLexer
//   lexer.Start();
//   lexer.Receive(text);
//   lexer.ReceiveEnd();                 // the sentence's value is on automaton's stack

#include <cstddef>

#include "foundation/base/bytes/byte_set.h"
#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/stacks.h"
#include "foundation/base/numbers/ascii.h"
#include "foundation/base/time/grammar_parser.h"
#include "foundation/base/time/lexer.h"
#include "foundation/base/time/parsing_failure.h"
#include "foundation/base/time/token_table.h"

namespace orv::base {

namespace text_tokens_internal {

template <typename T, class NumeralLexemeType, std::size_t areaSize>
class TextTokenLexer : public Lexer {
 public:
  // acceptor takes reserved words of T, the numerals of NumeralLexemeType, characters and
  // the end; numeralStart holds the bytes a numeral may begin with.
  template <class Acceptor>
  TextTokenLexer(Acceptor& acceptor, const TokenTable<T>& reservedWords,
                 const ByteSet& numeralStart)
      : Lexer(acceptor),
        words_(Ascii::Alphabetic(), Data(wordArea_, areaSize), Ascii::LowerCase(), acceptor,
               reservedWords),
        numerals_(acceptor),
        blanks_(Ascii::WhiteSpace()),
        characters_(acceptor),
        numeralStart_(numeralStart) {}

  Lexeme& ChooseLexeme(unsigned char b) override {
    if (Ascii::WhiteSpace().Contains(b))
      return blanks_;
    if (Ascii::Alphabetic().Contains(b))
      return words_;
    if (numeralStart_.Contains(b))
      return numerals_;
    return characters_;
  }

 private:
  unsigned char wordArea_[areaSize] = {};
  ReservedWordLexeme<T> words_;
  NumeralLexemeType numerals_;
  IgnoredTextLexeme blanks_;
  CharacterLexeme characters_;
  ByteSet numeralStart_;
};

template <class L, class S, class Acceptor>
class TextTokenParser : public Acceptor {
 public:
  using PartOfSpeech = typename L::PartOfSpeech;

  TextTokenParser(S& semantics, const Grammar<L, S>& grammar)
      : semantics_(semantics), parser_(grammar, semantics) {}

  void AcceptOrdinaryWord(Range<unsigned> /*range*/, ConstData /*word*/) override {
    throw ParsingFailure();
  }
  void AcceptWordOverflow(Range<unsigned> /*range*/) override { throw ParsingFailure(); }

  void AcceptCharacter(Range<unsigned> /*range*/, unsigned char c) override {
    switch (c) {
      case '+':
        return Take(L::Plus);
      case ',':
        return Take(L::Comma);
      case '-':
        return Take(L::Minus);
      case ':':
        return Take(L::Colon);
      default:
        throw ParsingFailure();
    }
  }

  void AcceptEnd(unsigned /*position*/) override { parser_.Flush(); }
  void Reset() override {
    parser_.Reset();
    semantics_.Reset();
  }

 protected:
  // A token without a value.
  void Take(PartOfSpeech p) {
    parser_.Append(p);
    parser_.Shift();
  }
  // The value is pushed after the reductions the token's arrival causes.
  template <typename V>
  void Take(PartOfSpeech p, V value) {
    parser_.Append(p);
    semantics_.PushNumber(value);
    parser_.Shift();
  }

 private:
  S& semantics_;
  Parser<L, S> parser_;
};

// Only a malformed text piles up more numbers than a production holds before the grammar
// fails: that is a syntax error like any other, not a fault of the reader.
template <typename T, unsigned N>
void PushValue(FiniteStack<T, N>& stack, const T& value) {
  if (stack.Count() == stack.Capacity())
    throw ParsingFailure();
  stack.Push(value);
}

}  // namespace text_tokens_internal

}  // namespace orv::base
