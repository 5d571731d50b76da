/*
 * Binds, runs and fingerprints the leaf, aggregate and computed-property nodes of an expression
 * tree. Bind runs before anything else, because the run functions read the type, plurality and
 * fingerprint flags it stores. Values travel as pointers: a node publishes value.object, which
 * refers to its own field or to a value that another node still holds. Plain and fingerprinted
 * runs share one set of run functions, and a null fingerprinter selects the plain form.
 * TentativeValue guards stop a child when a step fails, and are disarmed when a computed property
 * keeps its children's values.
 */
#include "relevance/engine/literal_expressions.h"

#include <typeinfo>

#include "relevance/engine/engine_context.h"
#include "relevance/engine/engine_errors.h"
#include "relevance/engine/evaluation_interface.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

const GuardType& IntegerType() {
  return RequiredCoreType(GetEngineContext().GetTypeRegistry().Integer(), ConstData("integer"));
}

const GuardType& BooleanType() {
  return RequiredCoreType(GetEngineContext().GetTypeRegistry().Boolean(), ConstData("boolean"));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Literals

void IntegerExpression::Bind(const Expression*, StackAllocatorBase&) {
  type = &IntegerType();
  plural = false;
  // The exact type is required because a derived class may override GetFirst, and a direct read of
  // literal would bypass that override.
  if (typeid(*this) == typeid(IntegerExpression)) {
    leafRun = LeafRun::literal;
    leafValue = &literal;
  }
}

Expression::Error IntegerExpression::GetFirst() {
  value.object = &literal;
  return NoError;
}

void NoIntegerExpression::Bind(const Expression*, StackAllocatorBase&) {
  type = &IntegerType();
  plural = false;
}

// ---------------------------------------------------------------------------------------
// "it"

void ItExpression::Bind(const Expression* referentExpression, StackAllocatorBase&) {
  if (referentExpression == nullptr)
    throw ItUsedWithoutWhose();
  referent = referentExpression;
  // The type is taken here once, so the referent must already be bound; a computed property binds
  // object before inner for this reason.
  type = referent->type;
  plural = false;
  if (typeid(*this) == typeid(ItExpression)) {
    leafRun = LeafRun::it;
    // This holds the referent node rather than its value, because the node's value changes as the
    // run moves on.
    leafValue = referent;
  }
}

Expression::Error ItExpression::GetFirst() {
  // Only the pointer is taken, so this value lasts no longer than the one the referent holds.
  value.object = referent->value.object;
  return NoError;
}

bool ItExpression::StateIsValid() const {
  // The referent may hold a value while "it" holds none, but not the reverse.
  return referent->StateIsValid() && (!HoldsValue() || referent->HoldsValue());
}

void ItExpression::Accept(InspectorExpressionVisitor& visitor) const {
  visitor.Visit(*referent);
}

ExpressionLeaves ItExpression::GetLeaf() const {
  return {referent};
}

// ---------------------------------------------------------------------------------------
// Aggregates

void AggregateExpression::Bind(const Expression* referent, StackAllocatorBase& arena) {
  // The argument is bound first because its own Bind may set plural, which is then overridden
  // below.
  argument->Bind(referent, arena);
  // An aggregate takes any number of values, so its guard must not apply the singular
  // rule to a singular argument.
  argument->plural = true;
  type = &AggregateType();
  plural = false;
  fingerprintable = argument->Fingerprintable();
  // Ending these two only means clearing value.object, since First has already emptied the
  // argument. Derived classes are left out by the exact type check.
  endsByDropping =
      typeid(*this) == typeid(NumberOfExpression) || typeid(*this) == typeid(ExistsExpression);
}

// Runs the argument to its end, or until AggregateArgument returns false, and leaves it without a
// value. For "number of (1; 2; 2)" the count goes 1, 2, 3, then GetNext finds nothing and the loop
// ends.
Expression::Error AggregateExpression::First(Fingerprinter* fp, EvaluationPathWriter* path) {
  void* result = StartAggregating();
  TentativeValue argumentValue(*argument, false);
  // The shortcut needs a plain run, because its loop feeds nothing to a fingerprinter and writes
  // no path.
  if (fp == nullptr && argument->fixedValues != nullptr) {
    // A list of literals: its values in a loop, the interrupter asked after each one gone
    // on from, as the list's GetNext would. A throw leaves the argument holding its value,
    // for the guard to stop.
    for (std::uint32_t i = 0; i < argument->fixedCount; ++i) {
      argument->value.object = argument->fixedValues[i];
      if (!AggregateArgument())
        break;
      Check_For_Inspector_Interruption();
    }
    // The loop set the argument's value by hand, so it is cleared by hand as well; StateIsValid
    // expects an empty argument here.
    argument->DropValue();
    value.object = result;
    return NoError;
  }
  if (Error e = argumentValue.GetFirst(fp, path))
    return e;
  // An argument without values skips the loop, leaving what StartAggregating set: 0 or False.
  while (argument->HoldsValue()) {
    if (AggregateArgument()) {
      if (Error e = argumentValue.GetNext(fp, path))
        return e;
    } else {
      // The argument still holds a value when the aggregate needs no more, so it is stopped
      // explicitly and any error from that is reported.
      if (Error e = argumentValue.Stop(fp, path))
        return e;
      break;
    }
  }
  value.object = result;
  return NoError;
}

bool AggregateExpression::Fingerprintable() const {
  return fingerprintable || ValueTypeFingerprintable();
}

Expression::Error AggregateExpression::Fingerprint(Fingerprinter& fp,
                                                   EvaluationPathReader& reader) {
  if (!fingerprintable)
    return Expression::Fingerprint(fp, reader);
  // The result follows from the argument alone, so the argument's fingerprint stands for it and
  // the result is not fed.
  return argument->Fingerprint(fp, reader);
}

bool AggregateExpression::StateIsValid() const {
  return argument->StateIsValid() && !argument->HoldsValue();
}

const GuardType& ExistsExpression::AggregateType() const {
  return BooleanType();
}

void* ExistsExpression::StartAggregating() {
  found = false;
  return &found;
}

bool ExistsExpression::AggregateArgument() {
  found = true;
  return false;  // one value decides
}

const GuardType& NumberOfExpression::AggregateType() const {
  return IntegerType();
}

void* NumberOfExpression::StartAggregating() {
  count = 0;
  return &count;
}

bool NumberOfExpression::AggregateArgument() {
  // Incrementing past INT64_MAX would be undefined behaviour; returning false makes First stop the
  // argument and keep the count.
  if (count < INT64_MAX) {
    ++count;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// Computed properties

void ComputedPropertyExpression::Bind(const Expression* referent, StackAllocatorBase& arena) {
  // Object sees the enclosing "it", while inner's "it" is object. Inner comes second because an
  // "it" inside it copies the type of an already bound referent.
  object->Bind(referent, arena);
  inner->Bind(object->ReferentForIt(), arena);
  type = inner->type;
  plural = inner->plural || object->plural;
  // When inner can describe how it depends on "it", that description and object's fingerprint
  // cover every value, so inner need not be fingerprinted per object value.
  dependencyKnown = inner->DependencyOnItKnown() && object->Fingerprintable();
  fingerprintable =
      dependencyKnown || (inner->Fingerprintable() && (!isIndex || object->Fingerprintable()));
}

ComputedPropertyExpression::Forms ComputedPropertyExpression::FingerprintForms(
    Fingerprinter& fp, EvaluationPathWriter& path) const {
  Forms forms;
  forms.fp = &fp;
  forms.path = &path;
  if (dependencyKnown) {
    forms.object = true;  // inner's inputs were described once instead
  } else if (isIndex) {
    forms.object = true;
    forms.inner = true;
  } else {
    forms.inner = true;  // object's values enter through what inner feeds for each
  }
  return forms;
}

namespace {

// Null makes that child run plainly, even though the path is still passed along.
Fingerprinter* FpFor(bool fingerprinted, Fingerprinter* fp) {
  return fingerprinted ? fp : nullptr;
}

}  // namespace

// The caller owns objectValue and has already placed object on a value. If object gives 1, 2, 3
// and a plural inner has nothing for 1, object moves to 2 and inner starts afresh there.
Expression::Error ComputedPropertyExpression::Seek(TentativeValue& objectValue,
                                                   const Forms& forms) {
  Fingerprinter* objectFp = FpFor(forms.object, forms.fp);
  Fingerprinter* innerFp = FpFor(forms.inner, forms.fp);
  while (object->HoldsValue()) {
    TentativeValue innerValue(*inner, !inner->plural);
    if (Error e = innerValue.GetFirst(innerFp, forms.path))
      return e;
    if (inner->HoldsValue()) {
      value.object = inner->value.object;
      // Both guards are disarmed because the node now holds a value that rests on both children;
      // otherwise they would be stopped on return.
      innerValue.Disarm();
      objectValue.Disarm();
      return NoError;
    }
    if (Error e = objectValue.GetNext(objectFp, forms.path))
      return e;
  }
  return NoError;
}

Expression::Error ComputedPropertyExpression::First(const Forms& forms) {
  TentativeValue objectValue(*object, !object->plural);
  if (Error e = objectValue.GetFirst(FpFor(forms.object, forms.fp), forms.path))
    return e;
  return Seek(objectValue, forms);
}

// Inner is exhausted before object advances. For "(it; it * 10) of (1; 2)" the values are 1, 10,
// 2, 20: after 10 inner is empty, object moves to 2 and Seek restarts inner.
Expression::Error ComputedPropertyExpression::Next(const Forms& forms) {
  value.object = nullptr;
  TentativeValue objectValue(*object, !object->plural);
  {
    // This scope ends inner's guard before object moves on, since inner may still refer to
    // object's current value.
    TentativeValue innerValue(*inner, !inner->plural);
    if (Error e = innerValue.GetNext(FpFor(forms.inner, forms.fp), forms.path))
      return e;
    if (inner->HoldsValue()) {
      value.object = inner->value.object;
      innerValue.Disarm();
      objectValue.Disarm();
      return NoError;
    }
  }
  if (Error e = objectValue.GetNext(FpFor(forms.object, forms.fp), forms.path))
    return e;
  return Seek(objectValue, forms);
}

Expression::Error ComputedPropertyExpression::Halt(const Forms& forms) {
  value.object = nullptr;
  TentativeValue objectValue(*object, !object->plural);
  // Declared after object's guard and so destroyed before it: inner ends first on error paths too.
  TentativeValue innerValue(*inner, !inner->plural);
  if (Error e = innerValue.Stop(FpFor(forms.inner, forms.fp), forms.path))
    return e;  // the guard stops object on the way out
  return objectValue.Stop(FpFor(forms.object, forms.fp), forms.path);
}

Expression::Error ComputedPropertyExpression::GetFirst() {
  return First(Forms());
}

Expression::Error ComputedPropertyExpression::GetNext() {
  return Next(Forms());
}

Expression::Error ComputedPropertyExpression::Stop() {
  return Halt(Forms());
}

// The fallbacks repeat Expression's defaults on purpose: those call Expression's
// FingerprintValue, which would leave out an index's object value.
Expression::Error ComputedPropertyExpression::GetFirstWithFingerprint(Fingerprinter& fp,
                                                                      EvaluationPathWriter& path) {
  if (!fingerprintable) {
    // Set before the run, so the mark is recorded even if GetFirst fails. GetNextWithFingerprint
    // does not repeat it.
    fp.globals |= Fingerprinter::directInputBit;
    if (Error e = GetFirst())
      return e;
    if (HoldsValue())
      FingerprintValue(fp);
    return NoError;
  }
  // Described once at the start of the run; inner then runs plainly for every object value.
  if (dependencyKnown)
    inner->AddDependencyOnIt(fp);
  return First(FingerprintForms(fp, path));
}

Expression::Error ComputedPropertyExpression::GetNextWithFingerprint(Fingerprinter& fp,
                                                                     EvaluationPathWriter& path) {
  if (!fingerprintable) {
    if (Error e = GetNext())
      return e;
    if (HoldsValue())
      FingerprintValue(fp);
    return NoError;
  }
  // The forms come from flags fixed by Bind, so each step of a run fingerprints the same children
  // as the first.
  return Next(FingerprintForms(fp, path));
}

Expression::Error ComputedPropertyExpression::StopWithFingerprint(Fingerprinter& fp,
                                                                  EvaluationPathWriter& path) {
  if (!fingerprintable)
    return Stop();
  return Halt(FingerprintForms(fp, path));
}

// Walks object and fingerprints inner once for each of its values. With replayObject, object also
// reads the path and feeds fp, matching the index case of FingerprintForms; otherwise it is run
// plainly and only inner uses the reader.
Expression::Error ComputedPropertyExpression::FingerprintByValues(Fingerprinter& fp,
                                                                  EvaluationPathReader& reader,
                                                                  bool replayObject) {
  TentativeValue objectValue(*object, !object->plural);
  Error e = replayObject ? objectValue.GetFirst(fp, reader) : objectValue.GetFirst();
  while (e == NoError && object->HoldsValue()) {
    if ((e = inner->Fingerprint(fp, reader)) != NoError)
      return e;
    e = replayObject ? objectValue.GetNext(fp, reader) : objectValue.GetNext();
  }
  return e;
}

Expression::Error ComputedPropertyExpression::Fingerprint(Fingerprinter& fp,
                                                          EvaluationPathReader& reader) {
  if (!fingerprintable) {
    fp.globals |= Fingerprinter::directInputBit;
    // Guards the node itself, so an error partway through does not leave its children holding
    // values.
    TentativeValue self(*this, !plural);
    Error e = self.GetFirst();
    while (e == NoError && HoldsValue()) {
      FingerprintValue(fp);
      e = self.GetNext();
    }
    return e;
  }
  if (dependencyKnown) {
    inner->AddDependencyOnIt(fp);
    return object->Fingerprint(fp, reader);
  }
  return FingerprintByValues(fp, reader, isIndex);
}

bool ComputedPropertyExpression::ValueFingerprintable() const {
  if (!ValueTypeFingerprintable())
    return false;
  // An index also feeds object's value, so object's type needs a fingerprint function as well.
  return !isIndex || (object->type != nullptr && object->type->FingerprintFunction() != nullptr);
}

void ComputedPropertyExpression::FingerprintValue(Fingerprinter& fp) const {
  // Object still holds the value that inner's result came from, so it can be read here. Equal
  // index values reached from different object values thus feed different input.
  if (isIndex && object->type != nullptr && object->type->FingerprintFunction() != nullptr &&
      object->value.object != nullptr)
    object->type->FingerprintFunction()(fp, object->value.object);
  Expression::FingerprintValue(fp);
}

bool ComputedPropertyExpression::Fingerprintable() const {
  // Wider than the field, which covers only fingerprinting through the children; the run functions
  // test the field and otherwise feed the values.
  return fingerprintable || ValueFingerprintable();
}

bool ComputedPropertyExpression::DependencyOnItKnown() const {
  // The enclosing "it" reaches the result through object, whose values inner then reads, so both
  // must be able to describe their part.
  return inner->DependencyOnItKnown() && object->DependencyOnItKnown();
}

void ComputedPropertyExpression::AddDependencyOnIt(Fingerprinter& fp) const {
  object->AddDependencyOnIt(fp);
  inner->AddDependencyOnIt(fp);
}

bool ComputedPropertyExpression::StateIsValid() const {
  // Between calls, object, inner and the node all hold a value or none does.
  return object->StateIsValid() && inner->StateIsValid() &&
         inner->HoldsValue() == object->HoldsValue() && HoldsValue() == inner->HoldsValue();
}

void ComputedPropertyExpression::Accept(InspectorExpressionVisitor& visitor) const {
  visitor.Visit(*inner);
  visitor.Visit(*object);
}

// The header's extern template declaration suppresses implicit instantiation, so without this line
// the forwarding functions could be left undefined at link time.
template class ForwardingExpression<AggregateExpression>;

}  // namespace orv::relevance_engine
