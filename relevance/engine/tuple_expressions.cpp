#include "relevance/engine/tuple_expressions.h"

#include <limits>

#include "foundation/base/errors/caught_exception.h"
#include "relevance/engine/engine_context.h"
#include "relevance/engine/engine_errors.h"
#include "relevance/engine/literal_expressions.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

const bool copiersAtStart = [] {
  RegisterExceptionCopier<TupleIndexNotAnIntegerLiteral>();
  RegisterExceptionCopier<TupleIndexOutOfRange>();
  return true;
}();

TypeRegistry& Registry() {
  return GetEngineContext().GetTypeRegistry();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TupleExpression

void TupleExpression::Bind(const Expression* referent, StackAllocatorBase& arena) {
  head->Bind(referent, arena);
  tail->Bind(referent, arena);
  type = Registry().MutableTupleType(*head->type, *tail->type);
  plural = head->plural || tail->plural;
  // The value is `node`; nothing to allocate or destroy.
  value.Unbind();
}

Expression::Error TupleExpression::Hold(TentativeValue& headValue, TentativeValue& tailValue) {
  node = TupleNode(head->value.object, tail->value.object);
  value.object = &node;
  headValue.Disarm();
  tailValue.Disarm();
  return NoError;
}

Expression::Error TupleExpression::Pair(TentativeValue& headValue, TentativeValue& tailValue,
                                        Fingerprinter* fp, EvaluationPathWriter* path) {
  while (head->HoldsValue()) {
    if (Error e = tailValue.GetFirst(fp, path))
      return e;
    if (tail->HoldsValue())
      return Hold(headValue, tailValue);
    if (Error e = headValue.GetNext(fp, path))
      return e;
  }
  return NoError;
}

Expression::Error TupleExpression::First(Fingerprinter* fp, EvaluationPathWriter* path) {
  value.object = nullptr;
  TentativeValue headValue(*head, !head->plural);
  if (Error e = headValue.GetFirst(fp, path))
    return e;
  TentativeValue tailValue(*tail, !tail->plural);
  return Pair(headValue, tailValue, fp, path);
}

Expression::Error TupleExpression::Next(Fingerprinter* fp, EvaluationPathWriter* path) {
  value.object = nullptr;
  TentativeValue headValue(*head, !head->plural);
  TentativeValue tailValue(*tail, !tail->plural);
  if (Error e = tailValue.GetNext(fp, path))
    return e;
  if (tail->HoldsValue())
    return Hold(headValue, tailValue);
  if (Error e = headValue.GetNext(fp, path))
    return e;
  return Pair(headValue, tailValue, fp, path);
}

Expression::Error TupleExpression::Halt(Fingerprinter* fp, EvaluationPathWriter* path) {
  value.object = nullptr;
  TentativeValue headValue(*head, !head->plural);
  TentativeValue tailValue(*tail, !tail->plural);
  Error tailError = tailValue.Stop(fp, path);
  Error headError = headValue.Stop(fp, path);
  return tailError != NoError ? tailError : headError;
}

Expression::Error TupleExpression::Fingerprint(Fingerprinter& fp, EvaluationPathReader& reader) {
  if (Error e = head->Fingerprint(fp, reader))
    return e;
  return tail->Fingerprint(fp, reader);
}

bool TupleExpression::Fingerprintable() const {
  return head->Fingerprintable() && tail->Fingerprintable();
}

bool TupleExpression::DependencyOnItKnown() const {
  return head->DependencyOnItKnown() && tail->DependencyOnItKnown();
}

void TupleExpression::AddDependencyOnIt(Fingerprinter& fp) const {
  head->AddDependencyOnIt(fp);
  tail->AddDependencyOnIt(fp);
}

bool TupleExpression::StateIsValid() const {
  return head->StateIsValid() && tail->StateIsValid() && head->HoldsValue() == tail->HoldsValue() &&
         HoldsValue() == head->HoldsValue();
}

void TupleExpression::Accept(InspectorExpressionVisitor& visitor) const {
  visitor.Visit(*head);
  visitor.Visit(*tail);
}

// ---------------------------------------------------------------------------------------
// ItemOfExpression

std::uint32_t ItemOfExpression::GetIndex(const Expression& expression) {
  const auto* literal = dynamic_cast<const IntegerExpression*>(&expression);
  // Only a prefix minus makes a negative literal (the least integer): the index was not
  // written as a literal.
  if (literal == nullptr || literal->literal < 0)
    throw TupleIndexNotAnIntegerLiteral();
  if (literal->literal > std::int64_t{std::numeric_limits<std::uint32_t>::max()})
    throw TupleIndexOutOfRange(literal->literal);
  return static_cast<std::uint32_t>(literal->literal);
}

const GuardType* ItemOfExpression::TupleMemberType(std::uint32_t i, const GuardType& t) {
  const GuardType* rest = &t;
  for (std::uint32_t n = 0; n < i && rest != nullptr; ++n)
    rest = rest->TailType();
  const GuardType* member = rest != nullptr ? rest->HeadType() : nullptr;
  if (member == nullptr)
    throw TupleIndexOutOfRange(i);
  return member;
}

void ItemOfExpression::Bind(const Expression* referent, StackAllocatorBase& arena) {
  indexExpression->Bind(referent, arena);
  tupleExpression->Bind(referent, arena);
  index = GetIndex(*indexExpression);
  type = TupleMemberType(index, *tupleExpression->type);
  plural = pluralPhrase;
  fingerprintable = tupleExpression->Fingerprintable();
  // The value is a member of the tuple's value; nothing to allocate or destroy.
  value.Unbind();
}

Expression::Error ItemOfExpression::Take(TentativeValue& tupleValue) {
  if (tupleExpression->HoldsValue()) {
    value.object = TupleItem(index, static_cast<const TupleNode*>(tupleExpression->value.object));
    tupleValue.Disarm();
  }
  return NoError;
}

Expression::Error ItemOfExpression::First(Fingerprinter* fp, EvaluationPathWriter* path) {
  value.object = nullptr;
  TentativeValue tupleValue(*tupleExpression, !tupleExpression->plural);
  if (Error e = tupleValue.GetFirst(fp, path))
    return e;
  return Take(tupleValue);
}

Expression::Error ItemOfExpression::Next(Fingerprinter* fp, EvaluationPathWriter* path) {
  value.object = nullptr;
  TentativeValue tupleValue(*tupleExpression, !tupleExpression->plural);
  if (Error e = tupleValue.GetNext(fp, path))
    return e;
  return Take(tupleValue);
}

Expression::Error ItemOfExpression::Halt(Fingerprinter* fp, EvaluationPathWriter* path) {
  value.object = nullptr;
  TentativeValue tupleValue(*tupleExpression, !tupleExpression->plural);
  return tupleValue.Stop(fp, path);
}

Expression::Error ItemOfExpression::Fingerprint(Fingerprinter& fp, EvaluationPathReader& reader) {
  if (!fingerprintable)
    return Expression::Fingerprint(fp, reader);
  return tupleExpression->Fingerprint(fp, reader);
}

bool ItemOfExpression::Fingerprintable() const {
  return fingerprintable || ValueTypeFingerprintable();
}

bool ItemOfExpression::StateIsValid() const {
  return tupleExpression->StateIsValid() && HoldsValue() == tupleExpression->HoldsValue();
}

void ItemOfExpression::Accept(InspectorExpressionVisitor& visitor) const {
  visitor.Visit(*indexExpression);
  visitor.Visit(*tupleExpression);
}

// ---------------------------------------------------------------------------------------
// ImplicitTupleConversion

bool ImplicitTupleConversion::IsSupportedType(const GuardType* t) const {
  for (const GuardType* supported : supportedTypes)
    if (supported != nullptr && t->InheritsFrom(*supported))
      return true;
  return false;
}

const GuardType* ImplicitTupleConversion::ConvertType(const GuardType* t,
                                                      StackAllocatorBase& arena) {
  if (t->HeadType() != nullptr) {
    const GuardType* head = ConvertType(t->HeadType(), arena);
    const GuardType* tail = ConvertType(t->TailType(), arena);
    if (head == t->HeadType() && tail == t->TailType())
      return t;
    nodes.emplace_back();
    return Registry().MutableTupleType(*head, *tail);
  }
  if (IsSupportedType(t))
    return t;
  const UnaryAccessor& cast = t->Cast(castName);
  const GuardType* result = cast.resultType;
  if (!result->InheritsFrom(*targetType))
    throw ConversionHasWrongType(*targetType, castName);
  // The cast's own result type sizes the storage: it may be derived from the target and
  // hold more.
  void* memory = arena.Allocate(result->ValueSize());
  MemberCast& slot = casts.emplace_back();
  slot.cast = &cast;
  slot.converted.destroy = result->DestroyFunction();
  slot.converted.memory = memory;
  return result;
}

void ImplicitTupleConversion::Bind(const Expression* referent, StackAllocatorBase& arena) {
  operand->Bind(referent, arena);
  BindLate(arena);
}

void ImplicitTupleConversion::BindLate(StackAllocatorBase& arena) {
  casts.clear();
  nodes.clear();
  type = ConvertType(operand->type, arena);
  plural = operand->plural;
  value.Unbind();
}

const void* ImplicitTupleConversion::ConvertSubValue(const void* v, const GuardType* t) {
  if (t->HeadType() != nullptr) {
    const auto* pair = static_cast<const TupleNode*>(v);
    const void* head = ConvertSubValue(pair->head, t->HeadType());
    const void* tail = ConvertSubValue(pair->tail, t->TailType());
    if (head == pair->head && tail == pair->tail)
      return v;
    TupleNode& slot = nodes[nodeCursor++];
    slot = TupleNode(head, tail);
    return &slot;
  }
  if (IsSupportedType(t))
    return v;
  MemberCast& slot = casts[castCursor++];
  try {
    slot.cast->CallGetter(slot.converted.memory, v);
  } catch (const NoSuchObject&) {
    throw ValueNotConverted();
  }
  slot.converted.object = slot.converted.memory;
  return slot.converted.memory;
}

const void* ImplicitTupleConversion::ConvertValue(const ConstObjectHolder& operandValue) {
  nodeCursor = 0;
  castCursor = 0;
  try {
    return ConvertSubValue(operandValue.object, operand->type);
  } catch (...) {
    ClearValue();
    throw;
  }
}

void ImplicitTupleConversion::ClearValue() {
  value.object = nullptr;
  for (MemberCast& slot : casts)
    if (slot.converted.HoldsValue())
      slot.converted.Destroy();
}

Expression::Error ImplicitTupleConversion::Converted(TentativeValue& operandValue) {
  if (operand->HoldsValue()) {
    value.object = ConvertValue(operand->value);
    operandValue.Disarm();
  }
  return NoError;
}

Expression::Error ImplicitTupleConversion::GetFirst() {
  ClearValue();
  TentativeValue operandValue(*operand, !operand->plural);
  if (Error e = operandValue.GetFirst())
    return e;
  return Converted(operandValue);
}

Expression::Error ImplicitTupleConversion::GetNext() {
  ClearValue();
  TentativeValue operandValue(*operand, !operand->plural);
  if (Error e = operandValue.GetNext())
    return e;
  return Converted(operandValue);
}

Expression::Error ImplicitTupleConversion::Stop() {
  ClearValue();
  TentativeValue operandValue(*operand, !operand->plural);
  return operandValue.Stop();
}

bool ImplicitTupleConversion::AllCastsMatch(bool holding) const {
  for (const MemberCast& slot : casts)
    if (slot.converted.HoldsValue() != holding)
      return false;
  return true;
}

bool ImplicitTupleConversion::StateIsValid() const {
  return operand->StateIsValid() && HoldsValue() == operand->HoldsValue() &&
         AllCastsMatch(HoldsValue());
}

template class ForwardingExpression<TupleExpression>;
template class ForwardingExpression<ItemOfExpression>;

}  // namespace orv::relevance_engine
