#include "relevance/engine/operator_expressions.h"

#include "relevance/engine/engine_errors.h"

// ---------------------------------------------------------------------------------------
// BinaryOperatorExpression

void BinaryOperatorExpression::Bind(const Expression* referent, StackAllocatorBase& arena) {
  left->Bind(referent, arena);
  if (left->plural)
    throw SingularExpressionRequired();
  right->Bind(referent, arena);
  if (right->plural)
    throw SingularExpressionRequired();
  accessor = &left->type->BinaryOperator(operatorId, *right->type);
  BindResult(*accessor->resultType, false, arena);
  fingerprintable =
      accessor->fingerprint != nullptr && left->Fingerprintable() && right->Fingerprintable();
}

Expression::Error BinaryOperatorExpression::First(Fingerprinter* fp, EvaluationPathWriter* path) {
  if (fp != nullptr)
    accessor->fingerprint(*fp);
  TentativeValue leftValue(*left, true);
  if (Error e = leftValue.GetFirst(fp, path))
    return e;  // the right operand is not evaluated
  if (fp != nullptr)
    fp->AccumulateConstant(separator);
  TentativeValue rightValue(*right, true);
  if (Error e = rightValue.GetFirst(fp, path))
    return e;
  GetBinaryValue(*accessor, value, left->value, right->value);
  if (HoldsValue()) {
    leftValue.Disarm();
    rightValue.Disarm();
  }
  return NoError;
}

Expression::Error BinaryOperatorExpression::Halt(Fingerprinter* fp, EvaluationPathWriter* path) {
  value.Destroy();
  TentativeValue leftValue(*left, true);
  TentativeValue rightValue(*right, true);
  if (Error e = rightValue.Stop(fp, path))
    return e;  // the left guard stops the left operand on the way out
  return leftValue.Stop(fp, path);
}

Expression::Error BinaryOperatorExpression::Fingerprint(Fingerprinter& fp,
                                                        EvaluationPathReader& reader) {
  if (!fingerprintable)
    return Expression::Fingerprint(fp, reader);
  accessor->fingerprint(fp);
  if (Error e = left->Fingerprint(fp, reader))
    return e;
  fp.AccumulateConstant(separator);
  return right->Fingerprint(fp, reader);
}

bool BinaryOperatorExpression::Fingerprintable() const {
  return fingerprintable || ValueTypeFingerprintable();
}

bool BinaryOperatorExpression::DependencyOnItKnown() const {
  return accessor != nullptr && accessor->fingerprint != nullptr && left->DependencyOnItKnown() &&
         right->DependencyOnItKnown();
}

void BinaryOperatorExpression::AddDependencyOnIt(Fingerprinter& fp) const {
  accessor->fingerprint(fp);
  left->AddDependencyOnIt(fp);
  right->AddDependencyOnIt(fp);
}

bool BinaryOperatorExpression::StateIsValid() const {
  return left->StateIsValid() && right->StateIsValid() && HoldsValue() == left->HoldsValue() &&
         HoldsValue() == right->HoldsValue();
}

void BinaryOperatorExpression::Accept(InspectorExpressionVisitor& visitor) const {
  visitor.Visit(*left);
  visitor.Visit(*right);
}

// ---------------------------------------------------------------------------------------
// CastExpression

void CastExpression::Bind(const Expression* referent, StackAllocatorBase& arena) {
  operand->Bind(referent, arena);
  BindOperation(arena);
}

void CastExpression::BindOperation(StackAllocatorBase& arena) {
  accessor = &operand->type->Cast(name);
  BindResult(*accessor->resultType, operand->plural, arena);
  fingerprintable = accessor->fingerprint != nullptr && operand->Fingerprintable();
}

Expression::Error CastExpression::Convert(TentativeValue& operandValue, Fingerprinter* fp,
                                          EvaluationPathWriter* path) {
  while (operand->HoldsValue()) {
    GetUnaryValue(*accessor, value, operand->value);
    if (HoldsValue()) {
      operandValue.Disarm();
      return NoError;
    }
    if (strict)
      return NotConvertedError;  // the guard stops the operand
    if (Error e = operandValue.GetNext(fp, path))
      return e;
  }
  return NoError;
}

Expression::Error CastExpression::First(Fingerprinter* fp, EvaluationPathWriter* path) {
  if (fp != nullptr)
    accessor->fingerprint(*fp);
  TentativeValue operandValue(*operand, !operand->plural);
  if (Error e = operandValue.GetFirst(fp, path))
    return e;
  return Convert(operandValue, fp, path);
}

Expression::Error CastExpression::Next(Fingerprinter* fp, EvaluationPathWriter* path) {
  value.Destroy();
  TentativeValue operandValue(*operand, !operand->plural);
  if (Error e = operandValue.GetNext(fp, path))
    return e;
  return Convert(operandValue, fp, path);
}

Expression::Error CastExpression::Halt(Fingerprinter* fp, EvaluationPathWriter* path) {
  value.Destroy();
  TentativeValue operandValue(*operand, !operand->plural);
  return operandValue.Stop(fp, path);
}

Expression::Error CastExpression::Fingerprint(Fingerprinter& fp, EvaluationPathReader& reader) {
  if (!fingerprintable)
    return Expression::Fingerprint(fp, reader);
  accessor->fingerprint(fp);
  return operand->Fingerprint(fp, reader);
}

bool CastExpression::Fingerprintable() const {
  return fingerprintable || ValueTypeFingerprintable();
}

bool CastExpression::DependencyOnItKnown() const {
  return accessor != nullptr && accessor->fingerprint != nullptr && operand->DependencyOnItKnown();
}

void CastExpression::AddDependencyOnIt(Fingerprinter& fp) const {
  accessor->fingerprint(fp);
  operand->AddDependencyOnIt(fp);
}

bool CastExpression::StateIsValid() const {
  return operand->StateIsValid() && HoldsValue() == operand->HoldsValue();
}

// ---------------------------------------------------------------------------------------
// ImplicitConversion

void ImplicitConversion::BindLate(StackAllocatorBase& arena) {
  BindOperation(arena);
}
