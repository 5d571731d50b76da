#include "relevance/engine/property_expressions.h"

#include <typeinfo>

#include "foundation/base/errors/stacks.h"
#include "relevance/engine/engine_context.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/boolean.h"

namespace orv::relevance_engine {

using namespace orv::base;

const void* TheWorldObject() {
  static const world theWorld;
  return &theWorld;
}

namespace {

// Made before main, so that no evaluating thread races to construct it.
[[maybe_unused]] const void* const worldAtStartUp = TheWorldObject();

const GuardType& WorldType() {
  return RequiredCoreType(GetEngineContext().GetTypeRegistry().World(), ConstData(""));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// PropertyExpression: binding

PropertyExpression::~PropertyExpression() {
  iterator.Destroy();
}

void PropertyExpression::Bind(const Expression* referent, StackAllocatorBase& arena) {
  allocator = &arena;
  // With both children the driving child is the combining node, which binds the object.
  Expression* driving = index != nullptr ? index : object;
  driving->Bind(referent, arena);
  const GuardType& world = WorldType();
  const GuardType* objectType = object != nullptr ? object->type : &world;
  const GuardType* indexType = index != nullptr ? index->type : &world;
  PropertyDefinition found = objectType->Property(name, *indexType);
  accessor = found.accessor;
  BindResult(*accessor->resultType, found.plural, arena);
  accessor->BindAndConstructIterator(iterator, arena);
  fingerprintable = accessor->fingerprint != nullptr && driving->Fingerprintable();
  if (index == nullptr)
    index = object;
  if (object == nullptr)
    object = index;
  const bool oneGetter =
      !accessor->plural && accessor->initialFirst == nullptr && accessor->finalFirst == nullptr;
  oneGetterOverLeaf = oneGetter && index->leafRun != LeafRun::none;
  atMostOne = oneGetter && index->YieldsAtMostOne();
}

bool PropertyExpression::ParentIsWorld() const {
  return accessor != nullptr &&
         accessor->objectType == GetEngineContext().GetTypeRegistry().World();
}

// ---------------------------------------------------------------------------------------
// PropertyExpression: the phases

PropertyExpression::Step PropertyExpression::FirstStep() const {
  return accessor->initialFirst != nullptr ? &PropertyExpression::TryFirstInitial
                                           : &PropertyExpression::TryFirstMiddle;
}

PropertyExpression::Step PropertyExpression::AfterMiddle() const {
  return accessor->finalFirst != nullptr ? &PropertyExpression::TryFirstFinal : nullptr;
}

void PropertyExpression::RestartIterator() {
  // Every evaluation starts from a fresh state, whatever the previous one left. A plain
  // property's state has nothing to build or destroy.
  if (accessor->constructIterator == &PropertyAccessor::NoConstructor &&
      accessor->destroyIterator == &PropertyAccessor::NoDestructor && iterator.HoldsValue())
    return;
  iterator.Destroy();
  accessor->ConstructIterator(iterator);
}

void PropertyExpression::CallGetter(bool& found, PropertyFunction getter, const void* objectValue,
                                    const void* indexValue) {
  try {
    PropertyAccessor::Get(value, objectValue, indexValue, iterator, getter, accessor->data);
  } catch (const NoSuchObject&) {
    value.object = nullptr;
  }
  found = value.object != nullptr;
}

void PropertyExpression::CheckInterruption() {
  try {
    Check_For_Inspector_Interruption();
  } catch (...) {
    value.Destroy();
    throw;
  }
}

Expression::Error PropertyExpression::GetFirstSubvalue(TentativeValue& child) {
  return child.GetFirst(fingerprinter, pathWriter);
}

Expression::Error PropertyExpression::GetNextSubvalue(TentativeValue& child) {
  return child.GetNext(fingerprinter, pathWriter);
}

void PropertyExpression::TryRelativeFirst(bool& found) {
  valueMark = const_cast<void*>(allocator->Cursor());
  CallGetter(found, accessor->first, object->value.object, index->value.object);
}

void PropertyExpression::TryRelativeNext(bool& found) {
  CallGetter(found, accessor->next, object->value.object, index->value.object);
  if (found)
    CheckInterruption();
}

Expression::Error PropertyExpression::TryFirstInitial(bool& found, TentativeValue&) {
  valueMark = const_cast<void*>(allocator->Cursor());
  CallGetter(found, accessor->initialFirst, nullptr, nullptr);
  step = found ? &PropertyExpression::TryNextInitial : &PropertyExpression::TryFirstMiddle;
  return NoError;
}

Expression::Error PropertyExpression::TryNextInitial(bool& found, TentativeValue&) {
  CallGetter(found, accessor->initialNext, nullptr, nullptr);
  if (found)
    CheckInterruption();
  else
    step = &PropertyExpression::TryFirstMiddle;
  return NoError;
}

Expression::Error PropertyExpression::TryFirstMiddle(bool& found, TentativeValue& child) {
  found = false;
  if (Error e = GetFirstSubvalue(child))
    return e;
  while (index->HoldsValue()) {
    TryRelativeFirst(found);
    if (found) {
      step = &PropertyExpression::TryNextMiddle;
      return NoError;
    }
    if (Error e = GetNextSubvalue(child))
      return e;
  }
  step = AfterMiddle();
  return NoError;
}

Expression::Error PropertyExpression::TryNextMiddle(bool& found, TentativeValue& child) {
  found = false;
  if (accessor->plural) {
    TryRelativeNext(found);
    if (found)
      return NoError;
  }
  if (Error e = GetNextSubvalue(child))
    return e;
  while (index->HoldsValue()) {
    TryRelativeFirst(found);
    if (found)
      return NoError;
    if (Error e = GetNextSubvalue(child))
      return e;
  }
  step = AfterMiddle();
  return NoError;
}

Expression::Error PropertyExpression::FixedFirstMiddle(bool& found) {
  fixedAt = 0;
  return FixedMiddleFrom(found);
}

Expression::Error PropertyExpression::FixedMiddleFrom(bool& found) {
  for (;;) {
    index->value.object = index->fixedValues[fixedAt];
    TryRelativeFirst(found);
    if (found) {
      step = &PropertyExpression::TryNextMiddle;
      return NoError;
    }
    // Where the list's GetNext would ask; a throw leaves the list holding its value, for
    // the guard to stop.
    Check_For_Inspector_Interruption();
    if (++fixedAt == index->fixedCount)
      break;
  }
  index->DropValue();
  step = AfterMiddle();
  return NoError;
}

Expression::Error PropertyExpression::FixedNextMiddle(bool& found) {
  found = false;
  if (accessor->plural) {
    TryRelativeNext(found);
    if (found)
      return NoError;
  }
  Check_For_Inspector_Interruption();
  if (++fixedAt == index->fixedCount) {
    index->DropValue();
    step = AfterMiddle();
    return NoError;
  }
  return FixedMiddleFrom(found);
}

Expression::Error PropertyExpression::TryFirstFinal(bool& found, TentativeValue&) {
  valueMark = const_cast<void*>(allocator->Cursor());
  CallGetter(found, accessor->finalFirst, nullptr, nullptr);
  step = found ? &PropertyExpression::TryNextFinal : nullptr;
  return NoError;
}

Expression::Error PropertyExpression::TryNextFinal(bool& found, TentativeValue&) {
  CallGetter(found, accessor->finalNext, nullptr, nullptr);
  if (found)
    CheckInterruption();
  else
    step = nullptr;
  return NoError;
}

Expression::Error PropertyExpression::Run() {
  TentativeValue child(*index, !index->plural);
  // A list of literals is stepped here in a plain run; nothing else asks it for values.
  const bool fixed = fingerprinter == nullptr && index->fixedValues != nullptr;
  while (step != nullptr) {
    bool found = false;
    // The phases are called directly, so that they are inlined here: an aggregate goes
    // through all of them in every evaluation.
    Error e = step == &PropertyExpression::TryFirstMiddle
                  ? (fixed ? FixedFirstMiddle(found) : TryFirstMiddle(found, child))
              : step == &PropertyExpression::TryNextMiddle
                  ? (fixed ? FixedNextMiddle(found) : TryNextMiddle(found, child))
              : step == &PropertyExpression::TryFirstInitial ? TryFirstInitial(found, child)
              : step == &PropertyExpression::TryFirstFinal   ? TryFirstFinal(found, child)
              : step == &PropertyExpression::TryNextFinal    ? TryNextFinal(found, child)
                                                             : (this->*step)(found, child);
    if (e != NoError) {
      step = nullptr;
      return e;
    }
    if (found) {
      child.Disarm();  // the child keeps the value the getters were given
      return NoError;
    }
  }
  return NoError;
}

// ---------------------------------------------------------------------------------------
// PropertyExpression: the protocol

Expression::Error PropertyExpression::RunFeeding(Fingerprinter* fp, EvaluationPathWriter* path) {
  fingerprinter = fp;
  pathWriter = path;
  Error e = Run();
  fingerprinter = nullptr;
  pathWriter = nullptr;
  return e;
}

Expression::Error PropertyExpression::First(Fingerprinter* fp, EvaluationPathWriter* path) {
  if (fp != nullptr)
    accessor->fingerprint(*fp);
  value.Destroy();
  RestartIterator();
  if (fp == nullptr && oneGetterOverLeaf) {
    // The walk through the phases in short: the leaf's one value, the one getter, and the
    // end of the run when it gives nothing.
    index->TakeLeafValue();
    if (!index->HoldsValue()) {
      step = nullptr;
      return index->plural ? NoError : NonexistentError;
    }
    bool found = false;
    TryRelativeFirst(found);
    if (found) {
      step = &PropertyExpression::TryNextMiddle;
      return NoError;
    }
    index->DropValue();
    step = nullptr;
    return NoError;
  }
  step = FirstStep();
  return RunFeeding(fp, path);
}

Expression::Error PropertyExpression::Next(Fingerprinter* fp, EvaluationPathWriter* path) {
  value.Destroy();
  if (valueMark != nullptr)
    allocator->ReleaseTo(valueMark);
  // A property with one getter value (and so no initial or final phase), over a child whose
  // next value is only the drop of its one value (a literal, "it", the world): the plain run
  // ends here, as the walk through the phases would end it, without that walk. A singular
  // property over "it" takes this step for every value its consumer tests.
  if (fp == nullptr && step == &PropertyExpression::TryNextMiddle && !accessor->plural &&
      index->EndsByDropping()) {
    index->DropValue();
    step = nullptr;
    return NoError;
  }
  // The same over a child without a second value: its next is the end of the run, as the
  // walk would find it.
  if (fp == nullptr && step == &PropertyExpression::TryNextMiddle && atMostOne) {
    step = nullptr;
    TentativeValue child(*index, !index->plural);
    return child.GetNext();
  }
  return RunFeeding(fp, path);
}

Expression::Error PropertyExpression::StopChild(TentativeValue& child) {
  step = nullptr;
  value.Destroy();
  if (!index->HoldsValue())
    return NoError;
  return child.Stop(fingerprinter, pathWriter);
}

Expression::Error PropertyExpression::Halt(Fingerprinter* fp, EvaluationPathWriter* path) {
  fingerprinter = fp;
  pathWriter = path;
  TentativeValue child(*index, !index->plural);
  Error e = StopChild(child);
  fingerprinter = nullptr;
  pathWriter = nullptr;
  return e;
}

Expression::Error PropertyExpression::Fingerprint(Fingerprinter& fp, EvaluationPathReader& reader) {
  if (!fingerprintable)
    return Expression::Fingerprint(fp, reader);
  accessor->fingerprint(fp);
  return index->Fingerprint(fp, reader);
}

bool PropertyExpression::Fingerprintable() const {
  return fingerprintable || ValueTypeFingerprintable();
}

bool PropertyExpression::DependencyOnItKnown() const {
  return accessor != nullptr && accessor->fingerprint != nullptr && index->DependencyOnItKnown();
}

void PropertyExpression::AddDependencyOnIt(Fingerprinter& fp) const {
  accessor->fingerprint(fp);
  index->AddDependencyOnIt(fp);
}

bool PropertyExpression::StateIsValid() const {
  return index->StateIsValid() && object->HoldsValue() == index->HoldsValue();
}

void PropertyExpression::Accept(InspectorExpressionVisitor& visitor) const {
  const Expression* driving = index != nullptr ? index : object;
  visitor.Visit(*driving);
  if (object != nullptr && object != driving)
    visitor.Visit(*object);
}

ExpressionLeaves PropertyExpression::GetLeaf() const {
  const Expression* driving = index != nullptr ? index : object;
  if (object != nullptr && object != driving)
    return {driving, object};
  return {driving};
}

// ---------------------------------------------------------------------------------------
// World, string and unary operator

void WorldExpression::Bind(const Expression* referentExpression, StackAllocatorBase&) {
  referent = referentExpression;
  type = &WorldType();
  plural = false;
  if (typeid(*this) == typeid(WorldExpression)) {
    leafRun = LeafRun::literal;
    leafValue = TheWorldObject();
  }
}

Expression::Error WorldExpression::GetFirst() {
  value.object = TheWorldObject();
  return NoError;
}

void StringExpression::Bind(const Expression*, StackAllocatorBase&) {
  type = &RequiredCoreType(GetEngineContext().GetTypeRegistry().String(), ConstData("string"));
  plural = false;
  if (typeid(*this) == typeid(StringExpression)) {
    leafRun = LeafRun::literal;
    leafValue = &literal;
  }
}

Expression::Error StringExpression::GetFirst() {
  value.object = &literal;
  return NoError;
}

const UnaryAccessor& UnaryOperatorExpression::LookupAccessor() {
  return operand->type->UnaryOperator(operatorId);
}

template class ForwardingExpression<PropertyExpression>;

}  // namespace orv::relevance_engine
