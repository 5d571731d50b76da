#include "content/evaluation/expression_message_maker.h"

#include "files/binary8bit.h"
#include "relevance/engine/engine_errors.h"
#include "relevance/engine/expression_tree.h"
#include "relevance/engine/parser.h"
#include "relevance/engine/tuple_expressions.h"
#include "relevance/types/binary_string.h"
#include "relevance/types/inspector_defined_error.h"
#include "sites/icu_result.h"

namespace {

std::string Text(ConstData d) {
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}

}  // namespace

std::string ExpressionMessageMaker::Message(const std::exception& e) {
  // The lexical and syntax errors have their sentences beside the parser.
  ConstData parse = ParseErrorMessage(e);
  if (!parse.IsEmpty())
    return Text(parse);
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
    return "The operator \"" + Text(o->Name()) + "\" is not defined.";
  if (auto* b = dynamic_cast<const InspectorBlacklisted*>(&e))
    return "The inspector '" + std::string(b->Name()) + "' is blacklisted.";
  if (dynamic_cast<const TupleIndexNotAnIntegerLiteral*>(&e))
    return TupleIndexNotAnIntegerLiteral::Text();
  if (auto* t = dynamic_cast<const TupleIndexOutOfRange*>(&e))
    return t->Text();
  if (auto* c = dynamic_cast<const ConversionHasWrongType*>(&e))
    return "The conversion \"as " + Text(c->CastName()) + "\" does not produce the required type.";
  if (auto* u = dynamic_cast<const UserDefinedInspectionError*>(&e))
    return "User-defined error: " + Text(u->Message());
  // Inspectors word their own failures; the text stands alone.
  if (auto* d = dynamic_cast<const InspectorDefinedError*>(&e))
    return Text(d->Message());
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
