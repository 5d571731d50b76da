/*
 * Carries out the shared parts of evaluating a tree: binding a node's result storage, feeding its
 * inputs into a fingerprint, applying the singular rule to a child, and running a one-operand
 * operation. Values come up on demand: a parent pulls through a TentativeValue, which calls the
 * child and turns a missing or second value into a code. UnaryExpression computes its value from
 * the operand's and leaves the operand holding until its own run halts. Bind must come before any
 * run, since it finds the accessor and the storage the runs use.
 */
#include "relevance/engine/expression_tree.h"

#include "relevance/engine/engine_context.h"
#include "relevance/engine/engine_errors.h"

namespace orv::relevance_engine {

using namespace orv::base;

InspectorExpressionVisitor::~InspectorExpressionVisitor() = default;

// ---------------------------------------------------------------------------------------
// Expression

Expression::~Expression() {
  if (value.destroy != nullptr && value.object != nullptr)
    value.Destroy();
}

// Reached from ThrowError only for a non-zero code; a code outside 1 to 3 returns normally, so the
// caller goes on as if there were no error.
void Expression::ThrowErrorCode(Error error) {
  switch (error) {
    case NonexistentError:
      throw ArgumentDoesNotExist();
    case NotUniqueError:
      throw ArgumentNotUnique();
    case NotConvertedError:
      throw ValueNotConverted();
    default:
      return;
  }
}

void Expression::BindResult(const GuardType& t, bool isPlural, StackAllocatorBase& arena) {
  type = &t;
  plural = isPlural;
  // Allocated before the old value is touched: if this throws, value still pairs its object with
  // the destroy function that fits it.
  void* storage = arena.Allocate(t.ValueSize());
  // The old value must go through the old destroy function, so this comes before destroy is
  // replaced below.
  if (value.object != nullptr) {
    if (value.destroy != nullptr)
      value.Destroy();
    else
      value.object = nullptr;
  }
  value.destroy = t.DestroyFunction();
  value.memory = storage;
}

void Expression::RequireSingularBoolean() const {
  const GuardType* boolean = GetEngineContext().GetTypeRegistry().Boolean();
  // An unbound node (null type) or a registry without a boolean type counts as not boolean.
  if (type == nullptr || boolean == nullptr || !type->InheritsFrom(*boolean))
    throw BooleanExpressionRequired();
  if (plural)
    throw SingularExpressionRequired();
}

void Expression::FingerprintValue(Fingerprinter& fp) const {
  // Without a fingerprint function or a held value nothing is fed and no error is raised.
  ValueFingerprintFunction f = type != nullptr ? type->FingerprintFunction() : nullptr;
  if (f != nullptr && value.object != nullptr)
    f(fp, value.object);
}

bool Expression::ValueTypeFingerprintable() const {
  return type != nullptr && type->FingerprintFunction() != nullptr;
}

bool Expression::Fingerprintable() const {
  return ValueTypeFingerprintable();
}

Expression::Error Expression::GetFirstWithFingerprint(Fingerprinter& fp, EvaluationPathWriter&) {
  // Set before the pull, so the bit stands even when the run fails or yields no value.
  fp.globals |= Fingerprinter::directInputBit;
  if (Error e = GetFirst())
    return e;
  if (HoldsValue())
    FingerprintValue(fp);
  return NoError;
}

Expression::Error Expression::GetNextWithFingerprint(Fingerprinter& fp, EvaluationPathWriter&) {
  if (Error e = GetNext())
    return e;
  if (HoldsValue())
    FingerprintValue(fp);
  return NoError;
}

Expression::Error Expression::StopWithFingerprint(Fingerprinter&, EvaluationPathWriter&) {
  return Stop();
}

// The path is not read because the default fingerprinted forms write no decisions to it. A plural
// node with three values feeds three times, and the fourth pull ends the loop.
Expression::Error Expression::Fingerprint(Fingerprinter& fp, EvaluationPathReader&) {
  fp.globals |= Fingerprinter::directInputBit;
  TentativeValue self(*this, !plural);
  Error e = self.GetFirst();
  while (e == NoError && HoldsValue()) {
    FingerprintValue(fp);
    e = self.GetNext();
  }
  return e;  // a value still held (a second one of a singular node) goes with the guard
}

// ---------------------------------------------------------------------------------------
// TentativeValue

TentativeValue::Error TentativeValue::GetFirst(Fingerprinter& fp, EvaluationPathWriter& path) {
  return WriterFirst(*child_, singular_, fp, path);
}

TentativeValue::Error TentativeValue::GetNext(Fingerprinter& fp, EvaluationPathWriter& path) {
  return WriterNext(*child_, singular_, fp, path);
}

TentativeValue::Error TentativeValue::Stop(Fingerprinter& fp, EvaluationPathWriter& path) {
  return WriterStop(*child_, singular_, fp, path);
}

TentativeValue::Error TentativeValue::WriterFirst(Expression& child, bool singular,
                                                  Fingerprinter& fp, EvaluationPathWriter& path) {
  if (Error e = child.GetFirstWithFingerprint(fp, path))
    return e;
  return singular && !child.HoldsValue() ? Expression::NonexistentError : Expression::NoError;
}

TentativeValue::Error TentativeValue::WriterNext(Expression& child, bool singular,
                                                 Fingerprinter& fp, EvaluationPathWriter& path) {
  // GetNext may be called only on a node that holds a value, so a finished child is answered for
  // here.
  if (!child.HoldsValue())
    return Expression::NoError;
  if (Error e = child.GetNextWithFingerprint(fp, path))
    return e;
  return singular && child.HoldsValue() ? Expression::NotUniqueError : Expression::NoError;
}

TentativeValue::Error TentativeValue::WriterStop(Expression& child, bool singular,
                                                 Fingerprinter& fp, EvaluationPathWriter& path) {
  if (!child.HoldsValue())
    return Expression::NoError;
  // Stopping a singular child pulls once more, so a second value still gives code 2. The child
  // then holds that second value until a guard drops it.
  if (singular)
    return WriterNext(child, singular, fp, path);
  return child.StopWithFingerprint(fp, path);
}

// The reader forms evaluate for real over a fresh path, then check it against the record.
namespace {

template <class Pull>
Expression::Error Replay(EvaluationPathReader& reader, Pull pull) {
  std::uint32_t fresh = 0;
  EvaluationPathWriter writer(fresh);
  // The marker keeps the bit count at one or more; MatchPath skips this first bit, so without it
  // the first real decision would go unchecked.
  writer << true;
  // A failed pull returns its code before any recorded decision is read from reader.
  if (Expression::Error e = pull(writer))
    return e;
  TentativeValue::MatchPath(writer, reader);
  return Expression::NoError;
}

}  // namespace

TentativeValue::Error TentativeValue::GetFirst(Fingerprinter& fp, EvaluationPathReader& reader) {
  // The writer argument selects the writer overload, so this does not call itself.
  return Replay(reader, [&](EvaluationPathWriter& writer) { return GetFirst(fp, writer); });
}

TentativeValue::Error TentativeValue::GetNext(Fingerprinter& fp, EvaluationPathReader& reader) {
  return Replay(reader, [&](EvaluationPathWriter& writer) { return GetNext(fp, writer); });
}

TentativeValue::Error TentativeValue::Stop(Fingerprinter& fp, EvaluationPathReader& reader) {
  return Replay(reader, [&](EvaluationPathWriter& writer) { return Stop(fp, writer); });
}

void TentativeValue::MatchPath(const EvaluationPathWriter& fresh, EvaluationPathReader& reader) {
  std::uint32_t count = fresh.Count();
  // The count includes the marker, which leaves room for 31 decisions in one pull.
  if (count > 32)
    throw EvaluationPathsDontMatch();
  std::uint32_t path = fresh.Path();
  // Bits after the marker, oldest (highest) first.
  for (std::uint32_t i = count - 1; i-- > 0;) {
    bool recorded = false;
    reader >> recorded;
    if (((path >> i) & 1u) != (recorded ? 1u : 0u))
      throw EvaluationPathsDontMatch();
  }
}

// DestroyValue calls this from the guard's destructor, where an escaping exception would end the
// program. The code Stop returns is dropped too.
void TentativeValue::StopDroppingErrors(Expression& child) {
  try {
    child.Stop();
  } catch (...) {
    // Called while another error ends the evaluation; that error is the one reported.
  }
}

// ---------------------------------------------------------------------------------------
// ConstantExpression

Expression::Error ConstantExpression::GetNext() {
  // Only the pointer is cleared and no destroy function runs; a later GetFirst sets it again.
  value.object = nullptr;
  return NoError;
}

Expression::Error ConstantExpression::Stop() {
  value.object = nullptr;
  return NoError;
}

// Bypasses Expression's default, which would set directInputBit and feed the value's bytes.
Expression::Error ConstantExpression::GetFirstWithFingerprint(Fingerprinter&,
                                                              EvaluationPathWriter&) {
  return GetFirst();
}

Expression::Error ConstantExpression::GetNextWithFingerprint(Fingerprinter&,
                                                             EvaluationPathWriter&) {
  return GetNext();
}

Expression::Error ConstantExpression::StopWithFingerprint(Fingerprinter&, EvaluationPathWriter&) {
  return Stop();
}

const GuardType& RequiredCoreType(const GuardType* type, ConstData name) {
  if (type == nullptr)
    throw OperationNotDefined(name);
  return *type;
}

// ---------------------------------------------------------------------------------------
// UnaryExpression

void UnaryExpression::Bind(const Expression* referent, StackAllocatorBase& arena) {
  // The operand goes first: its plural flag is checked next, and the accessor is looked up by its
  // bound type.
  operand->Bind(referent, arena);
  if (operand->plural)
    throw SingularExpressionRequired();
  accessor = &LookupAccessor();
  BindResult(*accessor->resultType, false, arena);
  atMostOne = operand->YieldsAtMostOne();
  // Both halves are needed: First calls accessor->fingerprint without a null check and passes the
  // fingerprinted run on to the operand.
  fingerprintable = accessor->fingerprint != nullptr && operand->Fingerprintable();
}

void UnaryExpression::Apply() {
  GetUnaryValue(*accessor, value, operand->value);
}

Expression::Error UnaryExpression::First(Fingerprinter* fp, EvaluationPathWriter* path) {
  // A non-null fp arrives only when fingerprintable is set. Fingerprint below feeds in the same
  // order, accessor before operand, so both give the same result.
  if (fp != nullptr)
    accessor->fingerprint(*fp);
  TentativeValue operandValue(*operand, true);
  if (Error e = operandValue.GetFirst(fp, path))
    return e;
  Apply();
  // With no result the guard stays armed and stops the operand, so neither holds a value. The
  // answer is still NoError unless a parent's singular guard turns it into code 1.
  if (HoldsValue())
    operandValue.Disarm();
  return NoError;
}

Expression::Error UnaryExpression::Halt(Fingerprinter* fp, EvaluationPathWriter* path) {
  // The result goes before the operand moves on, because it was computed from the value the
  // operand still holds.
  value.Destroy();
  TentativeValue operandValue(*operand, true);
  return operandValue.Stop(fp, path);
}

Expression::Error UnaryExpression::Fingerprint(Fingerprinter& fp, EvaluationPathReader& reader) {
  // A run without the flag fed the result's bytes, so the recomputation has to take the same
  // route.
  if (!fingerprintable)
    return Expression::Fingerprint(fp, reader);
  accessor->fingerprint(fp);
  return operand->Fingerprint(fp, reader);
}

bool UnaryExpression::Fingerprintable() const {
  return fingerprintable || Expression::Fingerprintable();
}

// The accessor is null until Bind. A true answer is the precondition of AddDependencyOnIt, which
// checks neither pointer.
bool UnaryExpression::DependencyOnItKnown() const {
  return accessor != nullptr && accessor->fingerprint != nullptr && operand->DependencyOnItKnown();
}

void UnaryExpression::AddDependencyOnIt(Fingerprinter& fp) const {
  accessor->fingerprint(fp);
  operand->AddDependencyOnIt(fp);
}

bool UnaryExpression::StateIsValid() const {
  // Node and operand hold values together or not at all; First and Halt both leave them so.
  return operand->StateIsValid() && HoldsValue() == operand->HoldsValue();
}

void UnaryExpression::Accept(InspectorExpressionVisitor& visitor) const {
  visitor.Visit(*operand);
}

ExpressionLeaves UnaryExpression::GetLeaf() const {
  return {operand};
}

// The header's extern declaration suppresses implicit instantiation, so these member functions are
// generated here, after the run functions they inline.
template class ForwardingExpression<UnaryExpression>;

}  // namespace orv::relevance_engine
