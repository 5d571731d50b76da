#pragma once
// The relevance parser: turns the lexemes of one expression into calls on the semantics
// that builds its tree.
//
//   Parser<GuardLanguage, GuardRPNSemantics>
//                                the table-driven shift/reduce machine
//                                (foundation/base/time/grammar_parser.h) over the grammar of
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
// the text nests, and walking it recurses; the automaton measures and bounds that depth,
// and the walks run where the stack for it is: automaton.h, evaluation_stack.h.)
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

#include <exception>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/range.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/time/grammar_parser.h"
#include "foundation/base/time/parsing_failure.h"
#include "relevance/engine/grammar.h"
#include "relevance/engine/relevance_lexer.h"

namespace orv::relevance_engine {

// ---- Parse errors -----------------------------------------------------------------------
// ParsingFailure (foundation/base/time/parsing_failure.h) is the syntax error shared with the
// system's other small languages.

class WordTooLong : public base::DebuggableException {};
class PhraseTooLong : public base::DebuggableException {};
class StringConstantTooLong : public base::DebuggableException {};
class UnfinishedStringConstant : public base::DebuggableException {};
class StringEncodingError : public base::DebuggableException {};
class IntegerConstantTooLarge : public base::DebuggableException {};
class InvalidOperator : public base::DebuggableException {};
class UnfinishedCommentError : public base::DebuggableException {};

class UnexpectedCharacter : public base::DebuggableException {
 public:
  explicit UnexpectedCharacter(unsigned char c) : character_(c) {}
  unsigned char Character() const { return character_; }

 private:
  unsigned char character_;
};

// "This expression could not be parsed." and the other sentences of the parse errors
// above (ParsingFailure's also for classes derived from it); empty for any other
// exception. The text lives as long as the program.
base::ConstData ParseErrorMessage(const std::exception& e);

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
  void AcceptOrdinaryPhrase(base::ConstData text) override;
  void AcceptPhraseOverflow() override;                           // PhraseTooLong
  void AcceptWordOverflow(base::Range<unsigned> range) override;  // WordTooLong
  // The machine, then the semantics, return to the empty state.
  void Reset() override;
  // Operators.
  void AcceptOperator(base::Range<unsigned> range, const GuardParsingAction* action) override;
  void AcceptBadOperator(base::Range<unsigned> range) override;  // InvalidOperator
  // Strings.
  void AcceptQuotedString(base::Range<unsigned> range, base::ConstData text) override;
  void AcceptQuotedStringOverflow(base::Range<unsigned> range) override;  // StringConstantTooLong
  void AcceptUnfinishedQuotedString(
      base::Range<unsigned> range) override;  // UnfinishedStringConstant
  void AcceptQuotedStringEncodingError(
      base::Range<unsigned> range) override;  // StringEncodingError
  // Numerals.
  void AcceptNumeral(base::Range<unsigned> range, unsigned long long value) override;
  void AcceptNumeralOverflow(base::Range<unsigned> range) override;  // IntegerConstantTooLarge
  // Any other byte: UnexpectedCharacter.
  void AcceptCharacter(base::Range<unsigned> range, unsigned char c) override;
  void AcceptUnfinishedComment(base::Range<unsigned> range) override;  // UnfinishedCommentError
  // The end of the text: Flush.
  void AcceptEnd(unsigned position) override;

  bool Finished() const { return parser_.Finished(); }

 private:
  // Append, push the lexeme's value, Shift.
  void Take(GuardLanguage::PartOfSpeech p, const GuardParsingAction* action);

  GuardRPNSemantics& semantics_;
  base::Parser<GuardLanguage, GuardRPNSemantics> parser_;
};

}  // namespace orv::relevance_engine
