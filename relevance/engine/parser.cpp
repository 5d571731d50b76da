/*
 * Translates lexer reports into steps of the grammar machine and pushes onto the semantics, and
 * turns parse errors into sentences for people. Machine and semantics are driven in step: an
 * accepted lexeme goes through Append, push and Shift in that order, and the end of the text
 * through one Flush. Reports of bad input throw before touching either object.
 */
#include "relevance/engine/parser.h"

#include <cstring>

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

ConstData Text(const char* s) {
  return ConstData(s, std::strlen(s));
}

}  // namespace

// The casts are on pointers, so a class that does not match gives null and the next test runs,
// instead of std::bad_cast being thrown. An exception that matches none ends at the empty
// ConstData.
ConstData ParseErrorMessage(const std::exception& e) {
  // Most derived classes first: ParsingFailure has subclasses elsewhere.
  if (dynamic_cast<const WordTooLong*>(&e))
    return Text("This expression has a very long word.");
  if (dynamic_cast<const PhraseTooLong*>(&e))
    return Text("This expression has a very long phrase.");
  if (dynamic_cast<const StringConstantTooLong*>(&e))
    return Text("This expression has a very long string.");
  if (dynamic_cast<const UnfinishedStringConstant*>(&e))
    return Text("A string constant had no ending quotation mark.");
  if (dynamic_cast<const StringEncodingError*>(&e))
    return Text("A string constant had an improper %-sequence.");
  if (dynamic_cast<const IntegerConstantTooLarge*>(&e))
    return Text("An integer constant was too large.");
  if (dynamic_cast<const InvalidOperator*>(&e))
    return Text("This expression has strange punctuation.");
  if (dynamic_cast<const UnexpectedCharacter*>(&e))
    return Text("This expression contained a character which is not allowed.");
  if (dynamic_cast<const UnfinishedCommentError*>(&e))
    return Text("A comment was not terminated.");
  // Matches subclasses too, so a subclass with a sentence of its own has to be tested above this
  // line.
  if (dynamic_cast<const ParsingFailure*>(&e))
    return Text("This expression could not be parsed.");
  return ConstData();
}

GuardParser::GuardParser(GuardRPNSemantics& semantics)
    : semantics_(semantics), parser_(GuardLanguage::TheGrammar(), semantics) {}

GuardParser::~GuardParser() = default;

// Append comes before the push because its reductions consume operands already on the semantics'
// stacks. In "1 * 2 + 3", Append for + runs the multiplication first; pushing + earlier would put
// it above the operator that this reduction needs.
void GuardParser::Take(GuardLanguage::PartOfSpeech p, const GuardParsingAction* action) {
  parser_.Append(p);
  if (action != nullptr)
    action->PushInto(semantics_);
  parser_.Shift();
}

void GuardParser::AcceptReservedPhrase(const GuardParsingAction* action) {
  Take(action->partOfSpeech, action);
}

void GuardParser::AcceptOrdinaryPhrase(ConstData text) {
  parser_.Append(GuardLanguage::Phrase);
  semantics_.PushPhrase(text);
  parser_.Shift();
}

void GuardParser::AcceptPhraseOverflow() {
  throw PhraseTooLong();
}

void GuardParser::AcceptWordOverflow(Range<unsigned>) {
  throw WordTooLong();
}

void GuardParser::Reset() {
  parser_.Reset();
  semantics_.Reset();
}

void GuardParser::AcceptOperator(Range<unsigned>, const GuardParsingAction* action) {
  Take(action->partOfSpeech, action);
}

void GuardParser::AcceptBadOperator(Range<unsigned>) {
  throw InvalidOperator();
}

void GuardParser::AcceptQuotedString(Range<unsigned>, ConstData text) {
  parser_.Append(GuardLanguage::Primary);
  semantics_.PushString(text);
  parser_.Shift();
}

void GuardParser::AcceptQuotedStringOverflow(Range<unsigned>) {
  throw StringConstantTooLong();
}

void GuardParser::AcceptUnfinishedQuotedString(Range<unsigned>) {
  throw UnfinishedStringConstant();
}

void GuardParser::AcceptQuotedStringEncodingError(Range<unsigned>) {
  throw StringEncodingError();
}

void GuardParser::AcceptNumeral(Range<unsigned>, unsigned long long value) {
  parser_.Append(GuardLanguage::Primary);
  semantics_.PushInteger(value);
  parser_.Shift();
}

void GuardParser::AcceptNumeralOverflow(Range<unsigned>) {
  throw IntegerConstantTooLarge();
}

void GuardParser::AcceptCharacter(Range<unsigned>, unsigned char c) {
  throw UnexpectedCharacter(c);
}

void GuardParser::AcceptUnfinishedComment(Range<unsigned>) {
  throw UnfinishedCommentError();
}

// No further symbol comes to force the last reductions, so Flush does it. This is also where "1 +"
// or an empty text fails with ParsingFailure.
void GuardParser::AcceptEnd(unsigned) {
  parser_.Flush();
}

}  // namespace orv::relevance_engine
