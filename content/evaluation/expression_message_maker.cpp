/*
 * Turns the exceptions of a relevance expression into sentences, in two ways. Message tests a
 * caught std::exception against one class after another and returns the first match as a string.
 * The buffer form takes no exception from its caller: a dispatcher rethrows the one in flight, its
 * catch clauses pick a Handle overload by class, and that overload appends to the caller's buffer
 * through Write. Evaluation tries its own classes first, then the parse list, then its fallback.
 * The dispatchers and fallbacks use a bare throw, so they must run while an exception is being
 * handled; otherwise the program terminates.
 */
#include "content/evaluation/expression_message_maker.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "foundation/files/binary8bit.h"
#include "inspectors/agent/pragle_context.h"
#include "relevance/engine/engine_errors.h"
#include "relevance/engine/expression_tree.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_interruption.h"
#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/relevance_type.h"
#include "relevance/engine/parser.h"
#include "relevance/engine/tuple_expressions.h"
#include "relevance/types/binary_string.h"
#include "relevance/types/inspector_defined_error.h"
#include "foundation/base/text/icu_result.h"

using namespace orv::agent_inspectors;
using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;
using namespace orv::files;

namespace orv::evaluation {

namespace {

// Copies by explicit length, so the bytes need no terminator and a NUL inside them is kept.
std::string AsString(ConstData d) {
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}

}  // namespace

// The first matching test wins, so the order counts wherever one class derives from another. The
// result is a string of its own and stays valid after e is gone.
std::string ExpressionMessageMaker::Message(const std::exception& e) {
  // The lexical and syntax errors have their sentences beside the parser.
  ConstData parse = ParseErrorMessage(e);
  // An empty result means that e is not one of the lexical or syntax errors, and the search goes
  // on below.
  if (!parse.IsEmpty())
    return AsString(parse);
  // The pointer form of dynamic_cast yields null on a mismatch instead of throwing, so each test
  // simply falls through to the next.
  if (dynamic_cast<const ArgumentDoesNotExist*>(&e))
    return ArgumentDoesNotExist::Text();
  if (dynamic_cast<const ArgumentNotUnique*>(&e))
    return ArgumentNotUnique::Text();
  if (dynamic_cast<const ValueNotConverted*>(&e))
    return ValueNotConverted::Text();
  if (dynamic_cast<const NoInspectorContext*>(&e))
    return "No inspector context.";
  if (dynamic_cast<const IncompatibleTypes*>(&e))
    return "Incompatible types.";
  if (dynamic_cast<const SingularExpressionRequired*>(&e))
    return "A singular expression is required.";
  if (dynamic_cast<const BooleanExpressionRequired*>(&e))
    return "A boolean expression is required.";
  if (dynamic_cast<const ItUsedWithoutWhose*>(&e))
    return "\"It\" used outside of \"whose\" clause.";
  // The pointer is kept here because the sentence needs data from the object: the name frobnicate
  // gives: The operator "frobnicate" is not defined.
  if (auto* o = dynamic_cast<const OperationNotDefined*>(&e))
    return "The operator \"" + AsString(o->Name()) + "\" is not defined.";
  if (auto* b = dynamic_cast<const InspectorBlacklisted*>(&e))
    return "The inspector '" + std::string(b->Name()) + "' is blacklisted.";
  if (dynamic_cast<const TupleIndexNotAnIntegerLiteral*>(&e))
    return TupleIndexNotAnIntegerLiteral::Text();
  // Text is called on the object, not on the class, because the sentence holds the index: -3 gives
  // "The tuple index -3 is out of range."
  if (auto* t = dynamic_cast<const TupleIndexOutOfRange*>(&e))
    return t->Text();
  if (auto* c = dynamic_cast<const ConversionHasWrongType*>(&e))
    return "The conversion \"as " + AsString(c->CastName()) +
           "\" does not produce the required type.";
  if (auto* u = dynamic_cast<const UserDefinedInspectionError*>(&e))
    return "User-defined error: " + AsString(u->Message());
  // Inspectors word their own failures; the text stands alone.
  if (auto* d = dynamic_cast<const InspectorDefinedError*>(&e))
    return AsString(d->Message());
  // The most derived binary-string errors first: they share a base.
  if (dynamic_cast<const UnrepresentableBinaryStringU8*>(&e))
    return "Unrepresentable binary data in binary_string. Not UTF-8.";
  if (dynamic_cast<const UnrepresentableBinaryStringU16*>(&e))
    return "Unrepresentable binary data in binary_string. Not UTF-16.";
  if (dynamic_cast<const UnrepresentableBinaryStringEncoding*>(&e))
    return "Unrepresentable binary data in binary_string. Encoding not valid.";
  // The shared base comes last of this group; placed higher, it would match the UTF-8 and UTF-16
  // errors too and hide their longer sentences.
  if (dynamic_cast<const UnrepresentableBinaryString*>(&e))
    return "Unrepresentable binary data in binary_string.";
  if (dynamic_cast<const NotValidHEX*>(&e))
    return "Input is not valid hexadecimal.";
  if (dynamic_cast<const CannotEvaluateNow*>(&e))
    return "Cannot evaluate expression now or in this context.";
  // The text is returned as it stands, while the buffer form adds a full stop to the text of this
  // class.
  if (auto* r = dynamic_cast<const CharacterSetResult*>(&e))
    return r->what();
  // Any other exception speaks for itself, with no lead: std::runtime_error("disk gone") gives
  // "disk gone".
  return e.what();
}

// ---- The buffer form -------------------------------------------------------------------

UStringRef<UTF8> RemoveTrailingNulls(UStringRef<UTF8> text) {
  const std::uint8_t* begin = text.begin();
  const std::uint8_t* end = text.end();
  // The emptiness test must come first, since end[-1] would otherwise read before the text. "ab"
  // followed by two NULs loses both; "a", NUL, "b" stays whole because the scan stops at the "b";
  // a text of NULs alone becomes empty.
  while (end != begin && end[-1] == 0)
    --end;
  // The result points into the same bytes as the argument, so it lives no longer than they do.
  return UStringRef<UTF8>(begin, end);
}

// Cursor and start begin equal, which makes the message empty. end is one past the last writable
// byte, and the buffer must outlive the maker and the views that Text returns.
ExpressionMessageMaker::ExpressionMessageMaker(unsigned char* start, unsigned char* end)
    : cursor_(start), end_(end), start_(start) {}

ExpressionMessageMaker::~ExpressionMessageMaker() = default;

// Moves the cursor back but leaves the old bytes in place; Text stops at the cursor and so does
// not show them. A view taken from Text earlier will see its bytes overwritten by the next
// message.
void ExpressionMessageMaker::Reset() {
  cursor_ = start_;
}

void ExpressionMessageMaker::Write(ConstData d) {
  // Relies on cursor_ never passing end_: a negative difference would become a huge unsigned room.
  std::uint64_t room = static_cast<std::uint64_t>(end_ - cursor_);
  // The smaller of length and room is copied. With 4 bytes of room, the 36 bytes of "This
  // expression could not be parsed." leave "This". The cut counts bytes, not characters.
  std::uint64_t n = d.Length() < room ? d.Length() : room;
  // memcpy requires valid pointers even for a size of zero, so an empty source or a full buffer
  // skips the call.
  if (n != 0)
    std::memcpy(cursor_, d.Start(), n);
  // Since n is at most the room, the cursor can reach end_ but not pass it; once there, further
  // writes add nothing.
  cursor_ += n;
}

// Passes the size along, so a NUL inside s is written like any other byte.
void ExpressionMessageMaker::Write(const std::string& s) {
  Write(ConstData(reinterpret_cast<const unsigned char*>(s.data()), s.size()));
}

namespace {

ConstData Bytes(UStringRef<UTF8> text) {
  return ConstData(text.begin(), text.SizeInUnits());
}

}  // namespace

// The fallback of a phase, inside a catch block.
void ExpressionMessageMaker::OtherException(const char* lead, const char* unknown) {
  // The exception is thrown again to learn whether it can describe itself; the std::exception that
  // a caller may have caught does not offer uwhat.
  try {
    throw;
  } catch (const DebuggableException& e) {
    // Lead and description are two appends, so in a small buffer the lead takes its room first and
    // the description loses its tail.
    Write(std::string(lead));
    Write(Bytes(RemoveTrailingNulls(e.uwhat())));
  } catch (...) {
    // A std::exception outside the system's own family also lands here, so its what() text is not
    // shown: std::runtime_error("x") gives just the sentence for an unknown reason.
    Write(std::string(unknown));
  }
}

// ---- One sentence per class -------------------------------------------------------------

void ExpressionMessageMaker::Handle(const std::bad_alloc&) {
  Write("There's not enough memory.");
}
void ExpressionMessageMaker::Handle(const OperationNotDefined& o) {
  Write("The operator \"" + AsString(o.Name()) + "\" is not defined.");
}
void ExpressionMessageMaker::Handle(const CharacterSetResult& r) {
  // Trailing NULs go first; otherwise the full stop would be written behind them.
  Write(Bytes(RemoveTrailingNulls(r.uwhat())));
  Write(".");
}
// The same literal stands in Message. Change both together, or logs and the buffer form will word
// this error differently.
void ExpressionMessageMaker::Handle(const SingularExpressionRequired&) {
  Write("A singular expression is required.");
}
void ExpressionMessageMaker::Handle(const BooleanExpressionRequired&) {
  Write("A boolean expression is required.");
}
void ExpressionMessageMaker::Handle(const ItUsedWithoutWhose&) {
  Write("\"It\" used outside of \"whose\" clause.");
}
// The lexical and syntax errors have their sentences beside the parser.
void ExpressionMessageMaker::Handle(const ParsingFailure& e) {
  // Takes the sentence from the function that Message also asks, so both forms agree. The
  // overloads for the other lexical errors have the same body but stay separate, so that a derived
  // maker can reword one class alone.
  Write(ParseErrorMessage(e));
}
void ExpressionMessageMaker::Handle(const WordTooLong& e) {
  Write(ParseErrorMessage(e));
}
void ExpressionMessageMaker::Handle(const PhraseTooLong& e) {
  Write(ParseErrorMessage(e));
}
void ExpressionMessageMaker::Handle(const StringConstantTooLong& e) {
  Write(ParseErrorMessage(e));
}
void ExpressionMessageMaker::Handle(const UnfinishedStringConstant& e) {
  Write(ParseErrorMessage(e));
}
void ExpressionMessageMaker::Handle(const StringEncodingError& e) {
  Write(ParseErrorMessage(e));
}
void ExpressionMessageMaker::Handle(const IntegerConstantTooLarge& e) {
  Write(ParseErrorMessage(e));
}
void ExpressionMessageMaker::Handle(const InvalidOperator& e) {
  Write(ParseErrorMessage(e));
}
void ExpressionMessageMaker::Handle(const UnexpectedCharacter& e) {
  Write(ParseErrorMessage(e));
}
void ExpressionMessageMaker::Handle(const IncompatibleTypes&) {
  Write("Incompatible types.");
}
void ExpressionMessageMaker::Handle(const TupleIndexOutOfRange& t) {
  Write(t.Text());
}
void ExpressionMessageMaker::Handle(const TupleIndexNotAnIntegerLiteral&) {
  Write(TupleIndexNotAnIntegerLiteral::Text());
}
void ExpressionMessageMaker::Handle(const UnfinishedCommentError& e) {
  Write(ParseErrorMessage(e));
}
void ExpressionMessageMaker::Handle(const InspectorBlacklisted& b) {
  Write("The inspector '" + b.Name() + "' is blacklisted.");
}
// The argument serves only to select this overload. The form without arguments reaches the
// exception by rethrowing it, so overriding that form changes both paths.
void ExpressionMessageMaker::HandleOtherParsingException(const std::exception&) {
  HandleOtherParsingException();
}
void ExpressionMessageMaker::HandleOtherParsingException() {
  OtherException("The expression could not be understood: ",
                 "The expression could not be understood for an unknown reason.");
}
void ExpressionMessageMaker::Handle(const InspectorInterruption&) {
  Write("Inspector interrupted.");
}
void ExpressionMessageMaker::Handle(const ArgumentDoesNotExist&) {
  Write(ArgumentDoesNotExist::Text());
}
void ExpressionMessageMaker::Handle(const ArgumentNotUnique&) {
  Write(ArgumentNotUnique::Text());
}
void ExpressionMessageMaker::Handle(const ValueNotConverted&) {
  Write(ValueNotConverted::Text());
}
void ExpressionMessageMaker::Handle(const NoInspectorContext&) {
  Write("No inspector context.");
}
// The prefix is 20 bytes long, so a buffer of 24 would keep four bytes of the user's text.
void ExpressionMessageMaker::Handle(const UserDefinedInspectionError& u) {
  Write("User-defined error: " + AsString(u.Message()));
}
void ExpressionMessageMaker::Handle(const InspectorDefinedError& d) {
  Write(d.Message());
}
void ExpressionMessageMaker::Handle(const UnrepresentableBinaryString&) {
  Write("Unrepresentable binary data in binary_string.");
}
void ExpressionMessageMaker::Handle(const UnrepresentableBinaryStringU8&) {
  Write("Unrepresentable binary data in binary_string. Not UTF-8.");
}
void ExpressionMessageMaker::Handle(const UnrepresentableBinaryStringU16&) {
  Write("Unrepresentable binary data in binary_string. Not UTF-16.");
}
void ExpressionMessageMaker::Handle(const UnrepresentableBinaryStringEncoding&) {
  Write("Unrepresentable binary data in binary_string. Encoding not valid.");
}
void ExpressionMessageMaker::Handle(const BinaryManipulationNotSupported&) {
  Write("Unsupported manipulation against binary_string.");
}
void ExpressionMessageMaker::Handle(const NotValidHEX&) {
  Write("Input is not valid hexadecimal.");
}
void ExpressionMessageMaker::HandleOtherEvaluationException(const std::exception&) {
  HandleOtherEvaluationException();
}
void ExpressionMessageMaker::HandleOtherEvaluationException() {
  OtherException("The expression could not be evaluated: ",
                 "The expression could not be evaluated for an unknown reason.");
}
void ExpressionMessageMaker::Handle(const ConversionHasWrongType& c) {
  Write("The conversion \"as " + AsString(c.CastName()) + "\" does not produce the required type.");
}
void ExpressionMessageMaker::HandleOtherCoercionException(const std::exception&) {
  HandleOtherCoercionException();
}
void ExpressionMessageMaker::HandleOtherCoercionException() {
  OtherException("The expression could not be converted: ",
                 "The expression could not be converted for an unknown reason.");
}

// ---- Dispatch ------------------------------------------------------------------------------

void ExpressionMessageMaker::HandleParsingSpecificExceptions() {
  try {
    throw;
  } catch (const std::bad_alloc& e) {
    // The catch clause fixes which overload is meant, and the virtual call then lets a derived
    // maker supply its own wording.
    Handle(e);
  } catch (const SingularExpressionRequired& e) {
    Handle(e);
  } catch (const BooleanExpressionRequired& e) {
    Handle(e);
  } catch (const IncompatibleTypes& e) {
    Handle(e);
  } catch (const ItUsedWithoutWhose& e) {
    Handle(e);
  } catch (const OperationNotDefined& e) {
    Handle(e);
  } catch (const ParsingFailure& e) {
    Handle(e);
  } catch (const WordTooLong& e) {
    Handle(e);
  } catch (const PhraseTooLong& e) {
    Handle(e);
  } catch (const StringConstantTooLong& e) {
    Handle(e);
  } catch (const UnfinishedStringConstant& e) {
    Handle(e);
  } catch (const StringEncodingError& e) {
    Handle(e);
  } catch (const IntegerConstantTooLarge& e) {
    Handle(e);
  } catch (const InvalidOperator& e) {
    Handle(e);
  } catch (const UnexpectedCharacter& e) {
    Handle(e);
  } catch (const TupleIndexOutOfRange& e) {
    Handle(e);
  } catch (const TupleIndexNotAnIntegerLiteral& e) {
    Handle(e);
  } catch (const UnfinishedCommentError& e) {
    Handle(e);
  } catch (const InspectorBlacklisted& e) {
    // No general clause follows, so an exception of another class leaves this method unchanged and
    // the caller can pick the fallback.
    Handle(e);
  }
}

void ExpressionMessageMaker::HandleParsingException() {
  Reset();
  try {
    HandleParsingSpecificExceptions();
  } catch (const std::exception& e) {
    // The exception that left the parse list is being handled again here, which the fallback needs
    // for its own rethrow.
    HandleOtherParsingException(e);
  } catch (...) {
    // Reached by thrown values that are not a std::exception, such as an int.
    HandleOtherParsingException();
  }
}

void ExpressionMessageMaker::HandleEvaluationException() {
  Reset();
  try {
    throw;
  } catch (const InspectorInterruption& e) {
    Handle(e);
  } catch (const std::bad_alloc& e) {
    Handle(e);
  } catch (const ArgumentDoesNotExist& e) {
    Handle(e);
  } catch (const ArgumentNotUnique& e) {
    Handle(e);
  } catch (const ValueNotConverted& e) {
    Handle(e);
  } catch (const NoInspectorContext& e) {
    Handle(e);
  } catch (const UserDefinedInspectionError& e) {
    Handle(e);
  } catch (const InspectorDefinedError& e) {
    Handle(e);
  } catch (const OperationNotDefined& e) {
    Handle(e);
  } catch (const CharacterSetResult& e) {
    Handle(e);
  } catch (const UnrepresentableBinaryStringEncoding& e) {
    // Clauses are tried from top to bottom, so the specific binary_string errors stand above their
    // shared base; below it they would get its shorter sentence.
    Handle(e);
  } catch (const UnrepresentableBinaryStringU16& e) {
    Handle(e);
  } catch (const UnrepresentableBinaryStringU8& e) {
    Handle(e);
  } catch (const UnrepresentableBinaryString& e) {
    Handle(e);
  } catch (const NotValidHEX& e) {
    Handle(e);
  } catch (const NoSuchObject& e) {
    // Goes straight to the fallback without trying the parse list, giving "The expression could
    // not be evaluated: NoSuchObject".
    HandleOtherEvaluationException(e);
  } catch (...) {
    try {
      // Errors of the parse list can also end an evaluation: a tuple index of 7 that is out of
      // range gets its own sentence here, not the fallback. Nothing has been written yet at this
      // point, so no second reset is needed.
      HandleParsingSpecificExceptions();
    } catch (const std::exception& e) {
      HandleOtherEvaluationException(e);
    } catch (...) {
      HandleOtherEvaluationException();
    }
  }
}

// Does not consult the parse list, so a class not named here is worded under the conversion lead
// even if parsing has a sentence for it.
void ExpressionMessageMaker::HandleCoercionException() {
  Reset();
  try {
    throw;
  } catch (const std::bad_alloc& e) {
    Handle(e);
  } catch (const ConversionHasWrongType& e) {
    Handle(e);
  } catch (const OperationNotDefined& e) {
    Handle(e);
  } catch (const std::exception& e) {
    // Being a std::exception is not enough for a description: the fallback looks for the system's
    // own family and otherwise gives the unknown reason.
    HandleOtherCoercionException(e);
  } catch (...) {
    HandleOtherCoercionException();
  }
}

}  // namespace orv::evaluation
