#include "relevance/engine/logical_expressions.h"

#include <cassert>
#include <cstdint>
#include <typeinfo>

#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/engine_context.h"
#include "relevance/engine/engine_errors.h"
#include "relevance/engine/inspector_interruption.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

// A boolean value is one byte, 1 for true and 0 for false.
bool BooleanAt(const void* value) {
  return *static_cast<const unsigned char*>(value) != 0;
}

// One singular boolean child's value: first value, then the check for a second one. The
// child holds no value afterwards.
Expression::Error ReadBoolean(Expression& child, bool& out, Fingerprinter* fp,
                              EvaluationPathWriter* path) {
  TentativeValue guard(child, true);
  if (Expression::Error e = guard.GetFirst(fp, path))
    return e;
  out = BooleanAt(child.value.object);
  return guard.Stop(fp, path);
}

const GuardType& BooleanType() {
  const GuardType* boolean = GetEngineContext().GetTypeRegistry().Boolean();
  return RequiredCoreType(boolean, ConstData("boolean"));
}

}  // namespace

const GuardType& CommonTypeOf(const Expression& first, const Expression& second) {
  // Every Bind sets its node's type.
  assert(first.Type() != nullptr && second.Type() != nullptr);
  const GuardType* common = CommonAncestor(first.Type(), second.Type());
  if (common == nullptr)
    throw IncompatibleTypes(*first.Type(), *second.Type());
  return *common;
}

// ---------------------------------------------------------------------------------------
// "and", "or"

void BinaryLogicalExpression::Bind(const Expression* referent, StackAllocatorBase& arena) {
  ClimbChain(
      *this, [&](BinaryLogicalExpression& n) { n.left->Bind(referent, arena); },
      [&](BinaryLogicalExpression& n) { n.BindAboveLeft(referent, arena); });
}

void BinaryLogicalExpression::BindAboveLeft(const Expression* referent, StackAllocatorBase& arena) {
  left->RequireSingularBoolean();
  right->Bind(referent, arena);
  right->RequireSingularBoolean();
  type = &BooleanType();
  plural = false;
  fingerprintable = left->Fingerprintable() && right->Fingerprintable();
  endsByDropping = typeid(*this) == typeid(AndExpression) ||
                   typeid(*this) == typeid(OrExpression) ||
                   typeid(*this) == typeid(BinaryLogicalExpression);
}

Expression::Error BinaryLogicalExpression::First(Fingerprinter* fp, EvaluationPathWriter* path) {
  // The bottom's left operand is read first; on the way up each node decides with the
  // value of the one below, which the node above reads and stops as it would a child.
  chainRun = fp != nullptr ? ChainRun::fingerprinted : ChainRun::plain;
  BinaryLogicalExpression* n = LinkRunningChain(*this, [fp](BinaryLogicalExpression& node) {
    if (node.chainRun == ChainRun::byValues)
      fp->globals |= Fingerprinter::directInputBit;
  });
  bool operand = false;
  if (Error e = ReadBoolean(*n->left, operand, OwnFingerprinter(n->chainRun, fp),
                            OwnPath(n->chainRun, path)))
    return e;
  ChainSteps steps;
  for (;; n = n->chainParent) {
    steps.Count();  // the operands below are stopped: nothing holds a value
    if (Error e = n->Decide(operand, fp, path))
      return e;  // every node above passes it on
    if (n->chainRun == ChainRun::byValues)
      n->FingerprintValue(*fp);
    if (n == this)
      return NoError;
    operand = n->result;
    n->value.object = nullptr;
  }
}

Expression::Error BinaryLogicalExpression::Decide(bool leftValue, Fingerprinter* fp,
                                                  EvaluationPathWriter* path) {
  Fingerprinter* own = OwnFingerprinter(chainRun, fp);
  EvaluationPathWriter* ownPath = OwnPath(chainRun, path);
  const bool rightNeeded = leftValue != decisiveValue;
  if (own != nullptr)
    *ownPath << rightNeeded;
  bool outcome = leftValue;
  if (rightNeeded) {
    if (own != nullptr)
      own->AccumulateConstant(separator);
    if (Error e = ReadBoolean(*right, outcome, own, ownPath))
      return e;
  }
  result = outcome;
  value.object = &result;
  return NoError;
}

Expression::Error BinaryLogicalExpression::Fingerprint(Fingerprinter& fp,
                                                       EvaluationPathReader& reader) {
  if (!fingerprintable)
    return Expression::Fingerprint(fp, reader);
  return FingerprintChain(
      *this, fp, reader, [](BinaryLogicalExpression&) {},
      [&](BinaryLogicalExpression& n) {
        bool rightEvaluated = false;
        reader >> rightEvaluated;
        if (!rightEvaluated)
          return NoError;
        fp.AccumulateConstant(n.separator);
        return n.right->Fingerprint(fp, reader);
      });
}

bool BinaryLogicalExpression::Fingerprintable() const {
  return fingerprintable || Expression::Fingerprintable();
}

bool BinaryLogicalExpression::DependencyOnItKnown() const {
  return EveryDownChain(
      *this, [](const BinaryLogicalExpression& n) { return n.right->DependencyOnItKnown(); },
      [](const BinaryLogicalExpression& n) { return n.left->DependencyOnItKnown(); });
}

void BinaryLogicalExpression::AddDependencyOnIt(Fingerprinter& fp) const {
  AddOperandDependencies(*this, fp);
}

bool BinaryLogicalExpression::StateIsValid() const {
  return EveryDownChain(
      *this,
      [](const BinaryLogicalExpression& n) {
        return n.right->StateIsValid() && !n.left->HoldsValue() && !n.right->HoldsValue();
      },
      [](const BinaryLogicalExpression& n) { return n.left->StateIsValid(); });
}

void BinaryLogicalExpression::Accept(InspectorExpressionVisitor& visitor) const {
  visitor.Visit(*left);
  visitor.Visit(*right);
}

// ---------------------------------------------------------------------------------------
// "not"

void Negate(void* result, const void* operand, const void*) {
  if (result != nullptr)
    *static_cast<unsigned char*>(result) = BooleanAt(operand) ? 0 : 1;
}

LogicalNotExpression::LogicalNotExpression(Expression* operandExpression)
    : UnaryExpression(operandExpression) {
  notAccessor.fingerprint = &DependsOnlyOnParameters;
  notAccessor.function = &Negate;
}

const UnaryAccessor& LogicalNotExpression::LookupAccessor() {
  // The result type is taken at bind time: the registry may have been linked again since
  // the node was made.
  const GuardType* boolean = GetEngineContext().GetTypeRegistry().Boolean();
  if (boolean == nullptr || operand->Type() == nullptr || !operand->Type()->InheritsFrom(*boolean))
    throw BooleanExpressionRequired();
  notAccessor.resultType = boolean;
  notAccessor.operandType = boolean;
  return notAccessor;
}

// ---------------------------------------------------------------------------------------
// "if"

IfExpression::~IfExpression() {
  bindError.Reset();
}

void IfExpression::FinishBinding(const GuardType* resultType, bool isPlural,
                                 bool branchesFingerprintable) {
  type = resultType;
  plural = isPlural;
  fingerprintable = condition->Fingerprintable() && branchesFingerprintable;
}

void IfExpression::Bind(const Expression* referent, StackAllocatorBase& arena) {
  condition->Bind(referent, arena);
  condition->RequireSingularBoolean();
  unboundBranch = nullptr;
  bindError.Reset();
  chosen = nullptr;

  try {
    thenBranch->Bind(referent, arena);
  } catch (...) {
    bindError = CopyCurrentException();
    unboundBranch = thenBranch;
  }
  if (unboundBranch != nullptr) {
    elseBranch->Bind(referent, arena);
    FinishBinding(elseBranch->Type(), elseBranch->plural, elseBranch->Fingerprintable());
    return;
  }

  try {
    elseBranch->Bind(referent, arena);
  } catch (...) {
    bindError = CopyCurrentException();
    unboundBranch = elseBranch;
  }
  if (unboundBranch != nullptr) {
    FinishBinding(thenBranch->Type(), thenBranch->plural, thenBranch->Fingerprintable());
    return;
  }

  const GuardType& common = CommonTypeOf(*thenBranch, *elseBranch);
  FinishBinding(&common, thenBranch->plural || elseBranch->plural,
                thenBranch->Fingerprintable() && elseBranch->Fingerprintable());
}

Expression::Error IfExpression::Test(bool& conditionValue, Fingerprinter* fp,
                                     EvaluationPathWriter* path) {
  return ReadBoolean(*condition, conditionValue, fp, path);
}

Expression::Error IfExpression::TestCondition(bool& conditionValue) {
  return Test(conditionValue, nullptr, nullptr);
}

Expression::Error IfExpression::TestCondition(bool& conditionValue, Fingerprinter& fp,
                                              EvaluationPathWriter& path) {
  return Test(conditionValue, &fp, &path);
}

void IfExpression::Choose(bool conditionValue) {
  chosen = conditionValue ? thenBranch : elseBranch;
  if (chosen == unboundBranch) {
    chosen = nullptr;
    bindError->ThrowACopy();
  }
}

Expression::Error IfExpression::First(Fingerprinter* fp, EvaluationPathWriter* path) {
  bool conditionValue = false;
  if (Error e = Test(conditionValue, fp, path))
    return e;
  if (fp != nullptr)
    *path << conditionValue;
  Choose(conditionValue);
  if (fp != nullptr)
    fp->AccumulateConstant(separator);
  TentativeValue branch(*chosen, !chosen->plural);
  if (Error e = branch.GetFirst(fp, path)) {
    chosen = nullptr;
    return e;
  }
  if (chosen->HoldsValue()) {
    value.object = chosen->value.object;
    branch.Disarm();
  }
  return NoError;
}

Expression::Error IfExpression::Next(Fingerprinter* fp, EvaluationPathWriter* path) {
  value.object = nullptr;
  if (chosen == nullptr)
    return NoError;
  TentativeValue branch(*chosen, !chosen->plural);
  if (Error e = branch.GetNext(fp, path))
    return e;
  if (chosen->HoldsValue()) {
    value.object = chosen->value.object;
    branch.Disarm();
  }
  return NoError;
}

Expression::Error IfExpression::Halt(Fingerprinter* fp, EvaluationPathWriter* path) {
  value.object = nullptr;
  if (chosen == nullptr)
    return NoError;
  TentativeValue branch(*chosen, !chosen->plural);
  Error e = branch.Stop(fp, path);
  if (e == NoError)
    chosen = nullptr;
  return e;
}

Expression::Error IfExpression::Fingerprint(Fingerprinter& fp, EvaluationPathReader& reader) {
  if (!fingerprintable)
    return Expression::Fingerprint(fp, reader);
  if (Error e = condition->Fingerprint(fp, reader))
    return e;
  bool conditionValue = false;
  reader >> conditionValue;
  Choose(conditionValue);
  fp.AccumulateConstant(separator);
  return chosen->Fingerprint(fp, reader);
}

bool IfExpression::Fingerprintable() const {
  return fingerprintable || Expression::Fingerprintable();
}

bool IfExpression::DependencyOnItKnown() const {
  return condition->DependencyOnItKnown() &&
         (thenBranch == unboundBranch || thenBranch->DependencyOnItKnown()) &&
         (elseBranch == unboundBranch || elseBranch->DependencyOnItKnown());
}

void IfExpression::AddDependencyOnIt(Fingerprinter& fp) const {
  condition->AddDependencyOnIt(fp);
  if (thenBranch != unboundBranch)
    thenBranch->AddDependencyOnIt(fp);
  if (elseBranch != unboundBranch)
    elseBranch->AddDependencyOnIt(fp);
}

bool IfExpression::StateIsValid() const {
  if (!condition->StateIsValid() || condition->HoldsValue())
    return false;
  if (thenBranch != unboundBranch && !thenBranch->StateIsValid())
    return false;
  if (elseBranch != unboundBranch && !elseBranch->StateIsValid())
    return false;
  if (thenBranch->HoldsValue() && elseBranch->HoldsValue())
    return false;
  if (HoldsValue() != (thenBranch->HoldsValue() || elseBranch->HoldsValue()))
    return false;
  if (chosen != nullptr && chosen != thenBranch && chosen != elseBranch)
    return false;
  if ((thenBranch != chosen && thenBranch->HoldsValue()) ||
      (elseBranch != chosen && elseBranch->HoldsValue()))
    return false;
  if (chosen == nullptr && HoldsValue())
    return false;
  if (unboundBranch != nullptr && unboundBranch != thenBranch && unboundBranch != elseBranch)
    return false;
  if ((unboundBranch == nullptr) != bindError.IsNull())
    return false;
  if (unboundBranch != nullptr && unboundBranch == chosen && HoldsValue())
    return false;
  return true;
}

void IfExpression::Accept(InspectorExpressionVisitor& visitor) const {
  visitor.Visit(*condition);
  if (thenBranch != unboundBranch)
    visitor.Visit(*thenBranch);
  if (elseBranch != unboundBranch)
    visitor.Visit(*elseBranch);
}

ExpressionLeaves IfExpression::GetLeaf() const {
  ExpressionLeaves leaves{condition};
  if (thenBranch != unboundBranch)
    leaves.push_back(thenBranch);
  if (elseBranch != unboundBranch)
    leaves.push_back(elseBranch);
  return leaves;
}

// ---------------------------------------------------------------------------------------
// "|"

void BarExpression::Bind(const Expression* referent, StackAllocatorBase& arena) {
  ClimbChain(
      *this, [&](BarExpression& n) { n.left->Bind(referent, arena); },
      [&](BarExpression& n) { n.BindAboveLeft(referent, arena); });
}

void BarExpression::BindAboveLeft(const Expression* referent, StackAllocatorBase& arena) {
  if (left->plural)
    throw SingularExpressionRequired();
  right->Bind(referent, arena);
  if (right->plural)
    throw SingularExpressionRequired();
  type = &CommonTypeOf(*left, *right);
  plural = false;
}

bool BarExpression::TakeLeft() {
  try {
    TentativeValue leftValue(*left, true);
    if (leftValue.GetFirst() == NoError && left->HoldsValue()) {
      value.object = left->value.object;
      leftValue.Disarm();
      return true;
    }
  } catch (...) {
    // A stop or a time-out must end the evaluation, not select the fallback.
    if (IsInspectorInterruption())
      throw;
  }
  return false;
}

Expression::Error BarExpression::TakeRight() {
  TentativeValue rightValue(*right, true);
  if (Error e = rightValue.GetFirst())
    return e;
  value.object = right->value.object;
  rightValue.Disarm();
  return NoError;
}

Expression::Error BarExpression::GetFirst() {
  // The bottom tries its left operand; on the way up a node whose left operand (the node
  // below) has a value passes it on, and one whose has not falls back on its right
  // operand, the failure of which is in its turn the failure of a left operand above.
  BarExpression* n = LinkChain(*this);
  bool held = n->TakeLeft();
  ChainSteps steps;
  for (;;) {
    if (!held) {
      steps.Count();  // no operand below holds a value
      if (n == this)
        return n->TakeRight();
      try {
        held = n->TakeRight() == NoError && n->HoldsValue();
      } catch (...) {
        if (IsInspectorInterruption())
          throw;
        held = false;
      }
    }
    if (n == this)
      return NoError;
    BarExpression* above = n->chainParent;
    if (held)
      above->value.object = n->value.object;  // the value of its left operand
    n = above;
  }
}

Expression::Error BarExpression::Stop() {
  for (BarExpression* n = this;;) {
    n->value.object = nullptr;
    Expression* holder = n->left->HoldsValue()    ? n->left
                         : n->right->HoldsValue() ? n->right
                                                  : nullptr;
    if (holder == nullptr)
      return NoError;
    BarExpression* below = holder == n->left ? ChainBelow(*n) : nullptr;
    if (below == nullptr) {
      TentativeValue held(*holder, true);
      return held.Stop();
    }
    // Its stop (a singular "next", which for this kind ends the run) continues here.
    n = below;
  }
}

bool BarExpression::DependencyOnItKnown() const {
  return EveryDownChain(
      *this, [](const BarExpression& n) { return n.right->DependencyOnItKnown(); },
      [](const BarExpression& n) { return n.left->DependencyOnItKnown(); });
}

void BarExpression::AddDependencyOnIt(Fingerprinter& fp) const {
  AddOperandDependencies(*this, fp);
}

bool BarExpression::StateIsValid() const {
  return EveryDownChain(
      *this,
      [](const BarExpression& n) {
        return n.right->StateIsValid() && !(n.left->HoldsValue() && n.right->HoldsValue()) &&
               n.HoldsValue() == (n.left->HoldsValue() || n.right->HoldsValue());
      },
      [](const BarExpression& n) { return n.left->StateIsValid(); });
}

void BarExpression::Accept(InspectorExpressionVisitor& visitor) const {
  visitor.Visit(*left);
  visitor.Visit(*right);
}

// ---------------------------------------------------------------------------------------
// ";"

void CollectionExpression::Bind(const Expression* referent, StackAllocatorBase& arena) {
  ClimbChain(
      *this, [&](CollectionExpression& n) { n.left->Bind(referent, arena); },
      [&](CollectionExpression& n) { n.BindAboveLeft(referent, arena); });
  FixValues(arena);
}

void CollectionExpression::FixValues(StackAllocatorBase& arena) {
  // Literal operands only: a list as an operand asks the interrupter for its own values,
  // which a single list of them would not.
  fixedValues = nullptr;
  fixedCount = 0;
  std::uint64_t count = 1;
  bool fixed = true;
  ClimbChain(
      *this, [&](CollectionExpression& n) { fixed = n.left->leafRun == LeafRun::literal; },
      [&](CollectionExpression& n) {
        fixed = fixed && n.right->leafRun == LeafRun::literal;
        ++count;
      });
  if (!fixed || count > UINT32_MAX)
    return;
  auto* values = static_cast<const void**>(arena.Allocate(count * sizeof(const void*)));
  const void** out = values;
  ClimbChain(
      *this, [&](CollectionExpression& n) { *out++ = n.left->leafValue; },
      [&](CollectionExpression& n) { *out++ = n.right->leafValue; });
  fixedValues = values;
  fixedCount = static_cast<std::uint32_t>(count);
}

void CollectionExpression::BindAboveLeft(const Expression* referent, StackAllocatorBase& arena) {
  right->Bind(referent, arena);
  type = &CommonTypeOf(*left, *right);
  plural = true;
  fingerprintable = left->Fingerprintable() && right->Fingerprintable();
}

void CollectionExpression::Take(Expression& child, TentativeValue& guard) {
  if (child.HoldsValue()) {
    value.object = child.value.object;
    guard.Disarm();
  }
}

Expression::Error CollectionExpression::RightFirst(Fingerprinter* fp, EvaluationPathWriter* path) {
  if (fp != nullptr)
    fp->AccumulateConstant(separator);
  TentativeValue rightValue(*right, !right->plural);
  if (Error e = rightValue.GetFirst(fp, path))
    return e;
  Take(*right, rightValue);
  return NoError;
}

Expression::Error CollectionExpression::FirstHere(Fingerprinter* fp, EvaluationPathWriter* path) {
  TentativeValue leftValue(*left, !left->plural);
  if (Error e = leftValue.GetFirst(fp, path))
    return e;
  if (left->HoldsValue()) {
    Take(*left, leftValue);
    return NoError;
  }
  return RightFirst(fp, path);
}

Expression::Error CollectionExpression::NextHere(Fingerprinter* fp, EvaluationPathWriter* path) {
  value.object = nullptr;
  if (left->HoldsValue()) {
    TentativeValue leftValue(*left, !left->plural);
    if (Error e = leftValue.GetNext(fp, path))
      return e;
    if (left->HoldsValue()) {
      Take(*left, leftValue);
      return NoError;
    }
    return RightFirst(fp, path);
  }
  if (!right->HoldsValue())
    return NoError;
  TentativeValue rightValue(*right, !right->plural);
  if (Error e = rightValue.GetNext(fp, path))
    return e;
  Take(*right, rightValue);
  return NoError;
}

Expression::Error CollectionExpression::Climb(CollectionExpression* n, Error e, Fingerprinter* fp,
                                              EvaluationPathWriter* path) {
  producer = nullptr;
  for (;;) {
    if (e != NoError) {
      for (; n != this; n = n->chainParent)
        n->chainParent->value.object = nullptr;
      return e;  // an error passes every node above unchanged
    }
    if (n->chainRun == ChainRun::byValues && n->HoldsValue())
      n->FingerprintValue(*fp);
    if (producer == nullptr && n->HoldsValue())
      producer = n;
    if (n == this)
      return NoError;
    CollectionExpression* above = n->chainParent;
    above->value.object = nullptr;
    if (n->HoldsValue())
      above->value.object = n->value.object;  // the node below keeps it
    else
      e = above->RightFirst(OwnFingerprinter(above->chainRun, fp), OwnPath(above->chainRun, path));
    n = above;
  }
}

Expression::Error CollectionExpression::First(Fingerprinter* fp, EvaluationPathWriter* path) {
  fixedRun = fp == nullptr && fixedValues != nullptr;
  if (fixedRun) {
    // Nothing to compute: the operands are not asked, and hold nothing during the run.
    producer = nullptr;
    fixedAt = 0;
    value.object = fixedValues[0];
    return NoError;
  }
  chainRun = fp != nullptr ? ChainRun::fingerprinted : ChainRun::plain;
  byValuesNode = nullptr;
  CollectionExpression* n = LinkRunningChain(*this, [this, fp](CollectionExpression& node) {
    if (node.chainRun == ChainRun::byValues) {
      fp->globals |= Fingerprinter::directInputBit;
      byValuesNode = &node;
    }
  });
  return Climb(n, n->FirstHere(OwnFingerprinter(n->chainRun, fp), OwnPath(n->chainRun, path)), fp,
               path);
}

Expression::Error CollectionExpression::Next(Fingerprinter* fp, EvaluationPathWriter* path) {
  // The next value comes from the node that gave the current one, or, once that one has
  // no more, from the right operand of a node above it. The nodes between the giver and
  // this one hold on (nothing reads their values during the run; a stop or the end of the
  // run clears them), so a value costs no walk over the chain and the whole run is linear
  // in its length.
  // A literal list calls no property, whose getters check for an interruption: each of
  // its values does, before anything changes (the caller's guard stops this node when the
  // interruption passes). A product of lists (a tuple) steps its lists, so it is covered.
  Check_For_Inspector_Interruption();
  if (fixedRun) {
    if (++fixedAt < fixedCount) {
      value.object = fixedValues[fixedAt];
      return NoError;
    }
    fixedRun = false;
    value.object = nullptr;
    return NoError;
  }
  CollectionExpression* n = producer != nullptr ? producer : this;
  Error e = n->NextHere(OwnFingerprinter(n->chainRun, fp), OwnPath(n->chainRun, path));
  while (e == NoError && !n->HoldsValue() && n != this) {
    n = n->chainParent;
    n->value.object = nullptr;
    e = n->RightFirst(OwnFingerprinter(n->chainRun, fp), OwnPath(n->chainRun, path));
  }
  if (e != NoError || !n->HoldsValue()) {
    producer = nullptr;
    for (; n != this; n = n->chainParent)
      n->chainParent->value.object = nullptr;
    return e;
  }
  producer = n;
  value.object = n->value.object;
  if (byValuesNode != nullptr && byValuesNode->HoldsValue()) {
    // The node fingerprinted by its values still passes them on: it yields this one.
    byValuesNode->value.object = n->value.object;
    byValuesNode->FingerprintValue(*fp);
  }
  return NoError;
}

Expression::Error CollectionExpression::Halt(Fingerprinter* fp, EvaluationPathWriter* path) {
  fixedRun = false;
  chainRun = fp != nullptr ? ChainRun::fingerprinted : ChainRun::plain;
  for (CollectionExpression* n = this;;) {
    n->value.object = nullptr;
    Expression* holder = n->left->HoldsValue()    ? n->left
                         : n->right->HoldsValue() ? n->right
                                                  : nullptr;
    if (holder == nullptr)
      return NoError;
    CollectionExpression* below = holder == n->left ? ChainBelow(*n) : nullptr;
    if (below == nullptr) {
      TentativeValue held(*holder, !holder->plural);
      return held.Stop(OwnFingerprinter(n->chainRun, fp), OwnPath(n->chainRun, path));
    }
    below->chainRun = ChainRunBelow(n->chainRun, below->fingerprintable);
    n = below;
  }
}

Expression::Error CollectionExpression::Fingerprint(Fingerprinter& fp,
                                                    EvaluationPathReader& reader) {
  if (!fingerprintable)
    return Expression::Fingerprint(fp, reader);
  return FingerprintChain(
      *this, fp, reader, [](CollectionExpression&) {},
      [&](CollectionExpression& n) {
        fp.AccumulateConstant(n.separator);
        return n.right->Fingerprint(fp, reader);
      });
}

bool CollectionExpression::Fingerprintable() const {
  return fingerprintable || Expression::Fingerprintable();
}

bool CollectionExpression::DependencyOnItKnown() const {
  return EveryDownChain(
      *this, [](const CollectionExpression& n) { return n.right->DependencyOnItKnown(); },
      [](const CollectionExpression& n) { return n.left->DependencyOnItKnown(); });
}

void CollectionExpression::AddDependencyOnIt(Fingerprinter& fp) const {
  AddOperandDependencies(*this, fp);
}

bool CollectionExpression::StateIsValid() const {
  // The runs that step through fixed values leave every operand and every node below this
  // one without a value.
  if (fixedValues != nullptr &&
      EveryDownChain(
          *this,
          [this](const CollectionExpression& n) {
            return !n.right->HoldsValue() && (&n == this || !n.HoldsValue());
          },
          [](const CollectionExpression& n) { return !n.left->HoldsValue(); }))
    return true;
  return EveryDownChain(
      *this,
      [](const CollectionExpression& n) {
        return n.right->StateIsValid() && !(n.left->HoldsValue() && n.right->HoldsValue()) &&
               n.HoldsValue() == (n.left->HoldsValue() || n.right->HoldsValue());
      },
      [](const CollectionExpression& n) { return n.left->StateIsValid(); });
}

void CollectionExpression::Accept(InspectorExpressionVisitor& visitor) const {
  visitor.Visit(*left);
  visitor.Visit(*right);
}

template class ForwardingExpression<BinaryLogicalExpression>;
template class ForwardingExpression<IfExpression>;
template class ForwardingExpression<CollectionExpression>;

}  // namespace orv::relevance_engine
