#include "content/evaluation/expression_message_maker.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "files/binary8bit.h"
#include "relevance/engine/engine_errors.h"
#include "relevance/engine/expression_tree.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_interruption.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/engine/relevance_type.h"
#include "relevance/engine/parser.h"
#include "relevance/engine/tuple_expressions.h"
#include "relevance/types/binary_string.h"
#include "relevance/types/inspector_defined_error.h"
#include "sites/icu_result.h"

namespace {

std::string AsString(ConstData d) {
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}

}  // namespace

std::string ExpressionMessageMaker::Message(const std::exception& e) {
  // The lexical and syntax errors have their sentences beside the parser.
  ConstData parse = ParseErrorMessage(e);
  if (!parse.IsEmpty())
    return AsString(parse);
  if (dynamic_cast<const ArgumentDoesNotExist*>(&e))
    return ArgumentDoesNotExist::Text();
  if (dynamic_cast<const ArgumentNotUnique*>(&e))
    return ArgumentNotUnique::Text();
  if (dynamic_cast<const ValueNotConverted*>(&e))
    return ValueNotConverted::Text();
  if (dynamic_cast<const IncompatibleTypes*>(&e))
    return "Incompatible types.";
  if (dynamic_cast<const SingularExpressionRequired*>(&e))
    return "A singular expression is required.";
  if (dynamic_cast<const BooleanExpressionRequired*>(&e))
    return "A boolean expression is required.";
  if (dynamic_cast<const ItUsedWithoutWhose*>(&e))
    return "\"It\" used outside of \"whose\" clause.";
  if (auto* o = dynamic_cast<const OperationNotDefined*>(&e))
    return "The operator \"" + AsString(o->Name()) + "\" is not defined.";
  if (auto* b = dynamic_cast<const InspectorBlacklisted*>(&e))
    return "The inspector '" + std::string(b->Name()) + "' is blacklisted.";
  if (dynamic_cast<const TupleIndexNotAnIntegerLiteral*>(&e))
    return TupleIndexNotAnIntegerLiteral::Text();
  if (auto* t = dynamic_cast<const TupleIndexOutOfRange*>(&e))
    return t->Text();
  if (auto* c = dynamic_cast<const ConversionHasWrongType*>(&e))
    return "The conversion \"as " + AsString(c->CastName()) + "\" does not produce the required type.";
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
  if (dynamic_cast<const UnrepresentableBinaryString*>(&e))
    return "Unrepresentable binary data in binary_string.";
  if (dynamic_cast<const NotValidHEX*>(&e))
    return "Input is not valid hexadecimal.";
  if (auto* r = dynamic_cast<const CharacterSetResult*>(&e))
    return r->what();
  return e.what();
}

// ---- The buffer form -------------------------------------------------------------------

UStringRef<UTF8> RemoveTrailingNulls(UStringRef<UTF8> text) {
  const std::uint8_t* begin = text.begin();
  const std::uint8_t* end = text.end();
  while (end != begin && end[-1] == 0)
    --end;
  return UStringRef<UTF8>(begin, end);
}

ExpressionMessageMaker::ExpressionMessageMaker(unsigned char* start, unsigned char* end)
    : cursor_(start), end_(end), start_(start) {}

ExpressionMessageMaker::~ExpressionMessageMaker() = default;

void ExpressionMessageMaker::Reset() {
  cursor_ = start_;
}

void ExpressionMessageMaker::Write(ConstData d) {
  std::uint64_t room = static_cast<std::uint64_t>(end_ - cursor_);
  std::uint64_t n = d.Length() < room ? d.Length() : room;
  if (n != 0)
    std::memcpy(cursor_, d.Start(), n);
  cursor_ += n;
}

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
  try {
    throw;
  } catch (const DebuggableException& e) {
    Write(std::string(lead));
    Write(Bytes(RemoveTrailingNulls(e.uwhat())));
  } catch (...) {
    Write(std::string(unknown));
  }
}

void ExpressionMessageMaker::HandleParsingSpecificExceptions() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    Write(std::string("There's not enough memory."));
  } catch (const SingularExpressionRequired&) {
    Write(std::string("A singular expression is required."));
  } catch (const BooleanExpressionRequired&) {
    Write(std::string("A boolean expression is required."));
  } catch (const IncompatibleTypes&) {
    Write(std::string("Incompatible types."));
  } catch (const ItUsedWithoutWhose&) {
    Write(std::string("\"It\" used outside of \"whose\" clause."));
  } catch (const OperationNotDefined& o) {
    Write("The operator \"" + AsString(o.Name()) + "\" is not defined.");
  } catch (const TupleIndexOutOfRange& t) {
    Write(t.Text());
  } catch (const TupleIndexNotAnIntegerLiteral&) {
    Write(TupleIndexNotAnIntegerLiteral::Text());
  } catch (const InspectorBlacklisted& b) {
    Write("The inspector '" + b.Name() + "' is blacklisted.");
  } catch (const std::exception& e) {
    // The lexical and syntax errors have their sentences beside the parser.
    ConstData parse = ParseErrorMessage(e);
    if (parse.IsEmpty())
      throw;
    Write(parse);
  }
}

void ExpressionMessageMaker::HandleParsingException() {
  Reset();
  try {
    HandleParsingSpecificExceptions();
  } catch (...) {
    OtherException("The expression could not be understood: ",
                   "The expression could not be understood for an unknown reason.");
  }
}

void ExpressionMessageMaker::HandleEvaluationException() {
  Reset();
  const char* lead = "The expression could not be evaluated: ";
  const char* unknown = "The expression could not be evaluated for an unknown reason.";
  try {
    throw;
  } catch (const InspectorInterruption&) {
    Write(std::string("Inspector interrupted."));
  } catch (const std::bad_alloc&) {
    Write(std::string("There's not enough memory."));
  } catch (const ArgumentDoesNotExist&) {
    Write(ArgumentDoesNotExist::Text());
  } catch (const ArgumentNotUnique&) {
    Write(ArgumentNotUnique::Text());
  } catch (const ValueNotConverted&) {
    Write(ValueNotConverted::Text());
  } catch (const NoInspectorContext&) {
    Write(std::string("No inspector context."));
  } catch (const UserDefinedInspectionError& u) {
    Write("User-defined error: " + AsString(u.Message()));
  } catch (const InspectorDefinedError& d) {
    Write(d.Message());
  } catch (const OperationNotDefined& o) {
    Write("The operator \"" + AsString(o.Name()) + "\" is not defined.");
  } catch (const CharacterSetResult& r) {
    Write(Bytes(RemoveTrailingNulls(r.uwhat())));
    Write(std::string("."));
  } catch (const UnrepresentableBinaryStringEncoding&) {
    Write(std::string("Unrepresentable binary data in binary_string. Encoding not valid."));
  } catch (const UnrepresentableBinaryStringU16&) {
    Write(std::string("Unrepresentable binary data in binary_string. Not UTF-16."));
  } catch (const UnrepresentableBinaryStringU8&) {
    Write(std::string("Unrepresentable binary data in binary_string. Not UTF-8."));
  } catch (const UnrepresentableBinaryString&) {
    Write(std::string("Unrepresentable binary data in binary_string."));
  } catch (const NotValidHEX&) {
    Write(std::string("Input is not valid hexadecimal."));
  } catch (const NoSuchObject&) {
    OtherException(lead, unknown);
  } catch (...) {
    try {
      HandleParsingSpecificExceptions();
    } catch (...) {
      OtherException(lead, unknown);
    }
  }
}

void ExpressionMessageMaker::HandleCoercionException() {
  Reset();
  try {
    throw;
  } catch (const std::bad_alloc&) {
    Write(std::string("There's not enough memory."));
  } catch (const ConversionHasWrongType& c) {
    Write("The conversion \"as " + AsString(c.CastName()) + "\" does not produce the required type.");
  } catch (const OperationNotDefined& o) {
    Write("The operator \"" + AsString(o.Name()) + "\" is not defined.");
  } catch (...) {
    OtherException("The expression could not be converted: ",
                   "The expression could not be converted for an unknown reason.");
  }
}
