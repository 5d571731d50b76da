#pragma once
// The relevance parser: turns the lexemes of one expression into calls on the semantics
// that builds its tree.
//
//   Parser<Language, Semantics>  the table-driven shift/reduce machine over a grammar of
//                                grammar.h; it knows no syntax of its own
//   GuardParser                  the lexer's acceptor (GuardLexemeAcceptor): maps each
//                                lexeme to a part of speech and a semantics call, and
//                                every lexical problem to its exception
//   ParsingFailure ... UnfinishedCommentError   the parse errors
//   ParseErrorMessage            the sentence shown to people for a parse error
//
// Driving, for each lexeme: Append(its part of speech) performs every reduction that the
// new symbol forces; then the lexeme's own value is pushed into the semantics; then
// Shift() commits the symbol and reduces what it completes. So when a production's
// operation runs, exactly its own operands lie on top of the semantics' stacks. At the
// end of the text Flush() reduces up to the start production, whose operation
// (FinishExpression) binds the tree. Alternates of a state are tried in the grammar's
// attachment order, and a complete state wins over every alternate after it.
//
// The machine does not recurse: open productions live on a state stack that keeps 100
// entries inline and grows on the heap beyond that, so its memory is linear in the text
// and nesting costs no machine stack here. (The tree built from the text is deep where
// the text nests; the automaton bounds that depth, see automaton.h.)
//
// Failures are exceptions, none of which carries a position; the lexer's ranges are not
// kept. An exception leaves parser and semantics half way: Reset() (which the lexer's
// Start() calls) makes both ready for a new text. Exceptions from the semantics (binding
// errors out of FinishExpression above all) pass through unchanged.
//
//   ParsingFailure            no production takes the symbol, text after a complete
//                             expression, the text ends inside an expression, empty text
//   WordTooLong, PhraseTooLong, StringConstantTooLong, UnfinishedStringConstant,
//   StringEncodingError, IntegerConstantTooLarge, InvalidOperator, UnexpectedCharacter
//   (carries the byte), UnfinishedCommentError: the lexer's reports, one class each
//
// Threads: the grammar is shared and read-only; a parser serves one text at a time on one
// thread. Allocation: none per lexeme, except when the state stack outgrows 100 entries.
//
// Example:
//   GuardAutomaton automaton(holder);        // a GuardRPNSemantics
//   GuardParser parser(automaton);
//   GuardLexer lexer(parser);
//   lexer.Start();                           // parser.Reset(), automaton.Reset()
//   lexer.Receive(ConstData("1 + 2 * 3"));   // PushInteger(1) ... PushBinaryOperator(times)
//   lexer.ReceiveEnd();                      // ... ExecuteBinaryOperator() twice,
//                                            // FinishExpression()

#include <cassert>
#include <cstdint>
#include <exception>

#include "base/bytes/data.h"
#include "base/bytes/range.h"
#include "base/errors/debuggable_exception.h"
#include "base/errors/stacks.h"
#include "base/time/parsing_failure.h"
#include "relevance/engine/grammar.h"
#include "relevance/engine/relevance_lexer.h"

// ---- Parse errors -----------------------------------------------------------------------
// ParsingFailure (base/time/parsing_failure.h) is the syntax error shared with the
// system's other small languages.

class WordTooLong : public DebuggableException {};
class PhraseTooLong : public DebuggableException {};
class StringConstantTooLong : public DebuggableException {};
class UnfinishedStringConstant : public DebuggableException {};
class StringEncodingError : public DebuggableException {};
class IntegerConstantTooLarge : public DebuggableException {};
class InvalidOperator : public DebuggableException {};
class UnfinishedCommentError : public DebuggableException {};

class UnexpectedCharacter : public DebuggableException {
 public:
  explicit UnexpectedCharacter(unsigned char c) : character_(c) {}
  unsigned char Character() const { return character_; }

 private:
  unsigned char character_;
};

// "This expression could not be parsed." and the other sentences of the parse errors
// above (ParsingFailure's also for classes derived from it); empty for any other
// exception. The text lives as long as the program.
ConstData ParseErrorMessage(const std::exception& e);

// ---- The machine ------------------------------------------------------------------------

template <class Language, class Semantics>
class Parser {
 public:
  using PartOfSpeech = typename Language::PartOfSpeech;
  using State = GrammaticState<Language, Semantics, PartOfSpeech>;
  using GrammarType = Grammar<Language, Semantics>;

  // Both are borrowed and must outlive the parser.
  Parser(const GrammarType& grammar, Semantics& semantics)
      : grammar_(grammar), semantics_(semantics) {}
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Pops every state; forgets the pending symbol and the finished expression.
  void Reset() {
    states_.PopAll();
    pending_ = nullptr;
    finished_ = false;
  }

  // Prepares the symbol p: performs the reductions its arrival forces and chooses the
  // state it leads to. Throws ParsingFailure when nothing takes p.
  void Append(PartOfSpeech p) {
    TryToExpect(p);
    while (!states_.IsEmpty() && states_.Top()->Complete()) {
      Reduce();
      TryToExpect(p);
    }
    if (finished_)
      throw ParsingFailure();  // text after a complete expression
    pending_ = Towards(p);
  }

  // Commits the symbol prepared by Append and reduces what it completes.
  void Shift() {
    assert(pending_ != nullptr);
    states_.Push(pending_);
    pending_ = nullptr;
    while (!states_.IsEmpty() && states_.Top()->Complete())
      Reduce();
  }

  // The text has ended: reduces up to the start production. Throws ParsingFailure when
  // the text ends inside an expression or holds none.
  void Flush() {
    if (finished_)
      return;
    TryToExpect(Language::Finished);
    while (!finished_) {
      if (states_.IsEmpty() || !states_.Top()->Complete())
        throw ParsingFailure();
      Reduce();
      TryToExpect(Language::Finished);
    }
  }

  bool Finished() const { return finished_; }
  // Open states, for tests.
  std::int32_t Depth() const { return states_.Count(); }

 private:
  void TryToExpect(PartOfSpeech p) {
    if (states_.IsEmpty())
      return;
    if (const State* s = states_.Top()->AlternateExpecting(p))
      states_.Top() = s;
  }

  // On in the production on top when it expects p; else the start of a new production
  // whose first symbol is p (how a left-recursive production is entered).
  const State* Towards(PartOfSpeech p) const {
    const State* s;
    if (!states_.IsEmpty() && !states_.Top()->Complete() && states_.Top()->expected == p)
      s = states_.Top()->next;
    else
      s = grammar_.Root(p);
    if (s == nullptr)
      throw ParsingFailure();
    return s;
  }

  void Reduce() {
    const auto& production = *states_.Top()->production;
    assert(production.length <= states_.Count());
    states_.Pop(production.length);
    if (production.operation != nullptr)
      (semantics_.*production.operation)();
    if (production.result == Language::Finished) {
      if (!states_.IsEmpty())
        throw ParsingFailure();  // a whole expression inside an open production
      finished_ = true;
      return;
    }
    TryToExpect(production.result);
    states_.Push(Towards(production.result));
  }

  const GrammarType& grammar_;
  Semantics& semantics_;
  const State* pending_ = nullptr;
  bool finished_ = false;
  Stack<const State*, 100> states_;
};

// ---- The acceptor -----------------------------------------------------------------------

// Feeds the lexer's reports into a Parser over GuardLanguage::TheGrammar() and the given
// semantics (borrowed; it must outlive the parser). The ranges the lexer passes are not
// kept. Every lexical error throws at once, so a lexeme never goes on after one.
class GuardParser : public GuardLexemeAcceptor {
 public:
  explicit GuardParser(GuardRPNSemantics& semantics);
  GuardParser(const GuardParser&) = delete;
  GuardParser& operator=(const GuardParser&) = delete;
  ~GuardParser() override;

  // Phrases.
  void AcceptReservedPhrase(const GuardParsingAction* action) override;
  void AcceptOrdinaryPhrase(ConstData text) override;
  void AcceptPhraseOverflow() override;                     // PhraseTooLong
  void AcceptWordOverflow(Range<unsigned> range) override;  // WordTooLong
  // The machine, then the semantics, return to the empty state.
  void Reset() override;
  // Operators.
  void AcceptOperator(Range<unsigned> range, const GuardParsingAction* action) override;
  void AcceptBadOperator(Range<unsigned> range) override;  // InvalidOperator
  // Strings.
  void AcceptQuotedString(Range<unsigned> range, ConstData text) override;
  void AcceptQuotedStringOverflow(Range<unsigned> range) override;       // StringConstantTooLong
  void AcceptUnfinishedQuotedString(Range<unsigned> range) override;     // UnfinishedStringConstant
  void AcceptQuotedStringEncodingError(Range<unsigned> range) override;  // StringEncodingError
  // Numerals.
  void AcceptNumeral(Range<unsigned> range, unsigned long long value) override;
  void AcceptNumeralOverflow(Range<unsigned> range) override;  // IntegerConstantTooLarge
  // Any other byte: UnexpectedCharacter.
  void AcceptCharacter(Range<unsigned> range, unsigned char c) override;
  void AcceptUnfinishedComment(Range<unsigned> range) override;  // UnfinishedCommentError
  // The end of the text: Flush.
  void AcceptEnd(unsigned position) override;

  bool Finished() const { return parser_.Finished(); }

 private:
  // Append, push the lexeme's value, Shift.
  void Take(GuardLanguage::PartOfSpeech p, const GuardParsingAction* action);

  GuardRPNSemantics& semantics_;
  Parser<GuardLanguage, GuardRPNSemantics> parser_;
};
