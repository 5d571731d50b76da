#pragma once
// ExpressionMessageMaker: the sentence shown to users, and written to logs, for the
// exception that ended a relevance evaluation.
//
// Every error of the relevance language has one fixed sentence ("Singular expression
// refers to nonexistent object.", "The operator "frobnicate" is not defined.", ...); errors
// that carry data put it into theirs (the operator's name, the tuple index, the kept text
// of a user-defined error). An exception the language does not know is described by its
// own what() text, so nothing is ever lost from the log.
//
// Two faces:
// - Message(error): the sentence of a caught std::exception, for logs.
// - The buffer form, for the question front end and the other evaluators that word every
//   failure of a parse, an evaluation or a coercion: built over the caller's buffer, one
//   of the three dispatchers is called inside a catch block (catch (...)); it throws the
//   exception in flight again, catches it by class in the order of its phase and writes
//   that class's sentence, cut at the buffer's end without error. An exception the phase
//   does not know is described by the phase's fallback ("The expression could not be
//   understood: " / "evaluated: " / "converted: " and its own text, or "... for an unknown
//   reason." when it is not one of the system's exceptions). The dispatchers never throw;
//   HandleParsingSpecificExceptions (the parse errors only) lets the others through.
//
// Threads: Message is a pure function of the exception (any thread); a maker is used by
// one thread at a time and borrows its buffer.
//
// Example:
//   try { First_Value_Of_Inspector_Expression(e); }
//   catch (const std::exception& error) { Log(ExpressionMessageMaker::Message(error)); }
//
//   unsigned char buffer[256];
//   ExpressionMessageMaker maker(buffer, buffer + sizeof buffer);
//   try { guard.CloseExpression(); } catch (...) { maker.HandleParsingException(); }
//   Show(maker.Text());     // "This expression could not be parsed."

#include <exception>
#include <new>
#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/ustring.h"

namespace orv::relevance_engine {
class ArgumentDoesNotExist;
class ArgumentNotUnique;
}  // namespace orv::relevance_engine
namespace orv::files {
class BinaryManipulationNotSupported;
}  // namespace orv::files
namespace orv::relevance_engine {
class BooleanExpressionRequired;
}  // namespace orv::relevance_engine
namespace orv::base {
class CharacterSetResult;
}  // namespace orv::base
namespace orv::relevance_engine {
class ConversionHasWrongType;
class IncompatibleTypes;
class InspectorBlacklisted;
}  // namespace orv::relevance_engine
namespace orv::types {
class InspectorDefinedError;
}  // namespace orv::types
namespace orv::relevance_engine {
class InspectorInterruption;
class IntegerConstantTooLarge;
class InvalidOperator;
class ItUsedWithoutWhose;
class NoInspectorContext;
}  // namespace orv::relevance_engine
namespace orv::files {
class NotValidHEX;
}  // namespace orv::files
namespace orv::relevance_engine {
class OperationNotDefined;
}  // namespace orv::relevance_engine
namespace orv::base {
class ParsingFailure;
}  // namespace orv::base
namespace orv::relevance_engine {
class PhraseTooLong;
class SingularExpressionRequired;
class StringConstantTooLong;
class StringEncodingError;
class TupleIndexNotAnIntegerLiteral;
class TupleIndexOutOfRange;
class UnexpectedCharacter;
class UnfinishedCommentError;
class UnfinishedStringConstant;
}  // namespace orv::relevance_engine
namespace orv::files {
class UnrepresentableBinaryString;
}  // namespace orv::files
namespace orv::types {
class UnrepresentableBinaryStringEncoding;
}  // namespace orv::types
namespace orv::files {
class UnrepresentableBinaryStringU16;
class UnrepresentableBinaryStringU8;
}  // namespace orv::files
namespace orv::relevance_engine {
class UserDefinedInspectionError;
class ValueNotConverted;
class WordTooLong;
}  // namespace orv::relevance_engine

namespace orv::evaluation {

class ExpressionMessageMaker {
 public:
  static std::string Message(const std::exception& error);

  // An empty message over [start, end), borrowed.
  ExpressionMessageMaker(unsigned char* start, unsigned char* end);
  ExpressionMessageMaker(const ExpressionMessageMaker&) = delete;
  ExpressionMessageMaker& operator=(const ExpressionMessageMaker&) = delete;
  virtual ~ExpressionMessageMaker();

  // Empties the message.
  virtual void Reset();
  // Only inside a catch block: empty the message and word the exception in flight.
  virtual void HandleParsingException();
  virtual void HandleEvaluationException();
  // The parse errors only (no reset); rethrows any other exception.
  virtual void HandleParsingSpecificExceptions();
  virtual void HandleCoercionException();

  // Each appends its class's sentence to the message (the dispatchers empty it first); a
  // derived maker may word one class its own way.
  virtual void Handle(const std::bad_alloc&);
  virtual void Handle(const relevance_engine::OperationNotDefined& e);
  virtual void Handle(const base::CharacterSetResult& e);
  virtual void Handle(const relevance_engine::SingularExpressionRequired&);
  virtual void Handle(const relevance_engine::BooleanExpressionRequired&);
  virtual void Handle(const relevance_engine::ItUsedWithoutWhose&);
  virtual void Handle(const base::ParsingFailure&);
  virtual void Handle(const relevance_engine::WordTooLong&);
  virtual void Handle(const relevance_engine::PhraseTooLong&);
  virtual void Handle(const relevance_engine::StringConstantTooLong&);
  virtual void Handle(const relevance_engine::UnfinishedStringConstant&);
  virtual void Handle(const relevance_engine::StringEncodingError&);
  virtual void Handle(const relevance_engine::IntegerConstantTooLarge&);
  virtual void Handle(const relevance_engine::InvalidOperator&);
  virtual void Handle(const relevance_engine::UnexpectedCharacter&);
  virtual void Handle(const relevance_engine::IncompatibleTypes&);
  virtual void Handle(const relevance_engine::TupleIndexOutOfRange& e);
  virtual void Handle(const relevance_engine::TupleIndexNotAnIntegerLiteral&);
  virtual void Handle(const relevance_engine::UnfinishedCommentError&);
  virtual void Handle(const relevance_engine::InspectorBlacklisted& e);
  // Inside a catch block: the fallbacks of the three phases. The forms taking the
  // std::exception ignore it.
  virtual void HandleOtherParsingException(const std::exception&);
  virtual void HandleOtherParsingException();
  virtual void Handle(const relevance_engine::InspectorInterruption&);
  virtual void Handle(const relevance_engine::ArgumentDoesNotExist&);
  virtual void Handle(const relevance_engine::ArgumentNotUnique&);
  virtual void Handle(const relevance_engine::ValueNotConverted&);
  virtual void Handle(const relevance_engine::NoInspectorContext&);
  virtual void Handle(const relevance_engine::UserDefinedInspectionError& e);
  virtual void Handle(const types::InspectorDefinedError& e);
  virtual void Handle(const files::UnrepresentableBinaryString&);
  virtual void Handle(const files::UnrepresentableBinaryStringU8&);
  virtual void Handle(const files::UnrepresentableBinaryStringU16&);
  virtual void Handle(const types::UnrepresentableBinaryStringEncoding&);
  virtual void Handle(const files::BinaryManipulationNotSupported&);
  virtual void Handle(const files::NotValidHEX&);
  virtual void HandleOtherEvaluationException(const std::exception&);
  virtual void HandleOtherEvaluationException();
  virtual void Handle(const relevance_engine::ConversionHasWrongType& e);
  virtual void HandleOtherCoercionException(const std::exception&);
  virtual void HandleOtherCoercionException();

  // The message so far: buffer start to write cursor.
  base::ConstData Text() const { return base::ConstData(start_, cursor_); }

 protected:
  // Appends as much of d as fits.
  void Write(base::ConstData d);
  void Write(const std::string& s);
  void Write(const char* s) { Write(std::string(s)); }

 private:
  void OtherException(const char* lead, const char* unknown);

  unsigned char* cursor_;
  unsigned char* end_;
  unsigned char* start_;
};

// text without its trailing NUL bytes.
base::UStringRef<base::UTF8> RemoveTrailingNulls(base::UStringRef<base::UTF8> text);

}  // namespace orv::evaluation
