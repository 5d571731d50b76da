#include "relevance/engine/logical_expressions.h"

#include <cassert>

#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/engine_context.h"
#include "relevance/engine/engine_errors.h"
#include "relevance/engine/inspector_interruption.h"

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
  left->Bind(referent, arena);
  left->RequireSingularBoolean();
  right->Bind(referent, arena);
  right->RequireSingularBoolean();
  type = &BooleanType();
  plural = false;
  fingerprintable = left->Fingerprintable() && right->Fingerprintable();
}

Expression::Error BinaryLogicalExpression::First(Fingerprinter* fp, EvaluationPathWriter* path) {
  bool leftValue = false;
  if (Error e = ReadBoolean(*left, leftValue, fp, path))
    return e;
  const bool rightNeeded = leftValue != decisiveValue;
  if (fp != nullptr)
    *path << rightNeeded;
  bool outcome = leftValue;
  if (rightNeeded) {
    if (fp != nullptr)
      fp->AccumulateConstant(separator);
    if (Error e = ReadBoolean(*right, outcome, fp, path))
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
  if (Error e = left->Fingerprint(fp, reader))
    return e;
  bool rightEvaluated = false;
  reader >> rightEvaluated;
  if (!rightEvaluated)
    return NoError;
  fp.AccumulateConstant(separator);
  return right->Fingerprint(fp, reader);
}

bool BinaryLogicalExpression::Fingerprintable() const {
  return fingerprintable || Expression::Fingerprintable();
}

bool BinaryLogicalExpression::DependencyOnItKnown() const {
  return left->DependencyOnItKnown() && right->DependencyOnItKnown();
}

void BinaryLogicalExpression::AddDependencyOnIt(Fingerprinter& fp) const {
  left->AddDependencyOnIt(fp);
  right->AddDependencyOnIt(fp);
}

bool BinaryLogicalExpression::StateIsValid() const {
  return left->StateIsValid() && right->StateIsValid() && !left->HoldsValue() &&
         !right->HoldsValue();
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
  left->Bind(referent, arena);
  if (left->plural)
    throw SingularExpressionRequired();
  right->Bind(referent, arena);
  if (right->plural)
    throw SingularExpressionRequired();
  type = &CommonTypeOf(*left, *right);
  plural = false;
}

Expression::Error BarExpression::GetFirst() {
  try {
    TentativeValue leftValue(*left, true);
    if (leftValue.GetFirst() == NoError && left->HoldsValue()) {
      value.object = left->value.object;
      leftValue.Disarm();
      return NoError;
    }
  } catch (...) {
    // A stop or a time-out must end the evaluation, not select the fallback.
    if (IsInspectorInterruption())
      throw;
  }
  TentativeValue rightValue(*right, true);
  if (Error e = rightValue.GetFirst())
    return e;
  value.object = right->value.object;
  rightValue.Disarm();
  return NoError;
}

Expression::Error BarExpression::Stop() {
  value.object = nullptr;
  Expression* holder = left->HoldsValue() ? left : right->HoldsValue() ? right : nullptr;
  if (holder == nullptr)
    return NoError;
  TentativeValue held(*holder, true);
  return held.Stop();
}

bool BarExpression::DependencyOnItKnown() const {
  return left->DependencyOnItKnown() && right->DependencyOnItKnown();
}

void BarExpression::AddDependencyOnIt(Fingerprinter& fp) const {
  left->AddDependencyOnIt(fp);
  right->AddDependencyOnIt(fp);
}

bool BarExpression::StateIsValid() const {
  return left->StateIsValid() && right->StateIsValid() &&
         !(left->HoldsValue() && right->HoldsValue()) &&
         HoldsValue() == (left->HoldsValue() || right->HoldsValue());
}

void BarExpression::Accept(InspectorExpressionVisitor& visitor) const {
  visitor.Visit(*left);
  visitor.Visit(*right);
}

// ---------------------------------------------------------------------------------------
// ";"

void CollectionExpression::Bind(const Expression* referent, StackAllocatorBase& arena) {
  left->Bind(referent, arena);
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

Expression::Error CollectionExpression::First(Fingerprinter* fp, EvaluationPathWriter* path) {
  TentativeValue leftValue(*left, !left->plural);
  if (Error e = leftValue.GetFirst(fp, path))
    return e;
  if (left->HoldsValue()) {
    Take(*left, leftValue);
    return NoError;
  }
  return RightFirst(fp, path);
}

Expression::Error CollectionExpression::Next(Fingerprinter* fp, EvaluationPathWriter* path) {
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

Expression::Error CollectionExpression::Halt(Fingerprinter* fp, EvaluationPathWriter* path) {
  value.object = nullptr;
  Expression* holder = left->HoldsValue() ? left : right->HoldsValue() ? right : nullptr;
  if (holder == nullptr)
    return NoError;
  TentativeValue held(*holder, !holder->plural);
  return held.Stop(fp, path);
}

Expression::Error CollectionExpression::Fingerprint(Fingerprinter& fp,
                                                    EvaluationPathReader& reader) {
  if (!fingerprintable)
    return Expression::Fingerprint(fp, reader);
  if (Error e = left->Fingerprint(fp, reader))
    return e;
  fp.AccumulateConstant(separator);
  return right->Fingerprint(fp, reader);
}

bool CollectionExpression::Fingerprintable() const {
  return fingerprintable || Expression::Fingerprintable();
}

bool CollectionExpression::DependencyOnItKnown() const {
  return left->DependencyOnItKnown() && right->DependencyOnItKnown();
}

void CollectionExpression::AddDependencyOnIt(Fingerprinter& fp) const {
  left->AddDependencyOnIt(fp);
  right->AddDependencyOnIt(fp);
}

bool CollectionExpression::StateIsValid() const {
  return left->StateIsValid() && right->StateIsValid() &&
         !(left->HoldsValue() && right->HoldsValue()) &&
         HoldsValue() == (left->HoldsValue() || right->HoldsValue());
}

void CollectionExpression::Accept(InspectorExpressionVisitor& visitor) const {
  visitor.Visit(*left);
  visitor.Visit(*right);
}
