#include "relevance/engine/operator_expressions.h"

#include "relevance/engine/engine_errors.h"

namespace orv::relevance_engine {

using namespace orv::base;

// ---------------------------------------------------------------------------------------
// BinaryOperatorExpression

void BinaryOperatorExpression::Bind(const Expression* referent, StackAllocatorBase& arena) {
  ClimbChain(
      *this, [&](BinaryOperatorExpression& n) { n.left->Bind(referent, arena); },
      [&](BinaryOperatorExpression& n) { n.BindAboveLeft(referent, arena); });
}

void BinaryOperatorExpression::BindAboveLeft(const Expression* referent,
                                             StackAllocatorBase& arena) {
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
  // Down the chain each node feeds its operation's inputs (or, run by its values, marks the
  // direct input), then the bottom's left operand is taken, and on the way up each node
  // takes its right operand and computes its value.
  chainRun = fp != nullptr ? ChainRun::fingerprinted : ChainRun::plain;
  BinaryOperatorExpression* n = LinkRunningChain(*this, [fp](BinaryOperatorExpression& node) {
    if (node.chainRun == ChainRun::fingerprinted)
      node.accessor->fingerprint(*fp);
    else if (node.chainRun == ChainRun::byValues)
      fp->globals |= Fingerprinter::directInputBit;
  });
  Error e = NoError;
  {
    TentativeValue leftValue(*n->left, true);
    e = leftValue.GetFirst(OwnFingerprinter(n->chainRun, fp), OwnPath(n->chainRun, path));
    if (e == NoError)
      leftValue.Disarm();  // Combine guards it from here on
  }
  for (;; n = n->chainParent) {
    if (e == NoError)
      e = n->Combine(fp, path);
    if (e == NoError && n->chainRun == ChainRun::byValues && n->HoldsValue())
      n->FingerprintValue(*fp);
    if (n == this)
      return e;
    if (e == NoError && !n->HoldsValue())
      e = NonexistentError;  // the singular rule, as the node above applies it
  }
}

Expression::Error BinaryOperatorExpression::Combine(Fingerprinter* fp, EvaluationPathWriter* path) {
  Fingerprinter* own = OwnFingerprinter(chainRun, fp);
  EvaluationPathWriter* ownPath = OwnPath(chainRun, path);
  TentativeValue leftValue(*left, true);  // holds a value; stopped unless this node keeps it
  if (own != nullptr)
    own->AccumulateConstant(separator);
  TentativeValue rightValue(*right, true);
  if (Error e = rightValue.GetFirst(own, ownPath))
    return e;
  GetBinaryValue(*accessor, value, left->value, right->value);
  if (HoldsValue()) {
    leftValue.Disarm();
    rightValue.Disarm();
  }
  return NoError;
}

Expression::Error BinaryOperatorExpression::Halt(Fingerprinter* fp, EvaluationPathWriter* path) {
  // Each node drops its value and stops its right operand; a left operand that continues
  // the chain is stopped by the next turn (its stop, a singular "next", ends its run).
  chainRun = fp != nullptr ? ChainRun::fingerprinted : ChainRun::plain;
  for (BinaryOperatorExpression* n = this;;) {
    Fingerprinter* own = OwnFingerprinter(n->chainRun, fp);
    EvaluationPathWriter* ownPath = OwnPath(n->chainRun, path);
    n->value.Destroy();
    BinaryOperatorExpression* below = ChainBelow(*n);
    {
      TentativeValue leftValue(*n->left, true);
      TentativeValue rightValue(*n->right, true);
      if (Error e = rightValue.Stop(own, ownPath))
        return e;  // the left guard stops the left operand on the way out
      if (below == nullptr)
        return leftValue.Stop(own, ownPath);
      if (!below->HoldsValue())
        return NoError;
      leftValue.Disarm();
    }
    below->chainRun = ChainRunBelow(n->chainRun, below->fingerprintable);
    n = below;
  }
}

Expression::Error BinaryOperatorExpression::Fingerprint(Fingerprinter& fp,
                                                        EvaluationPathReader& reader) {
  if (!fingerprintable)
    return Expression::Fingerprint(fp, reader);
  // Down while the nodes fingerprint by structure; a node below that does not is asked as
  // a child, and evaluates (plainly, as a chain of its own).
  return FingerprintChain(
      *this, fp, reader, [&](BinaryOperatorExpression& n) { n.accessor->fingerprint(fp); },
      [&](BinaryOperatorExpression& n) {
        fp.AccumulateConstant(n.separator);
        return n.right->Fingerprint(fp, reader);
      });
}

bool BinaryOperatorExpression::Fingerprintable() const {
  return fingerprintable || ValueTypeFingerprintable();
}

bool BinaryOperatorExpression::DependencyOnItKnown() const {
  return EveryDownChain(
      *this,
      [](const BinaryOperatorExpression& n) {
        return n.accessor != nullptr && n.accessor->fingerprint != nullptr &&
               n.right->DependencyOnItKnown();
      },
      [](const BinaryOperatorExpression& n) { return n.left->DependencyOnItKnown(); });
}

void BinaryOperatorExpression::AddDependencyOnIt(Fingerprinter& fp) const {
  // In the recursive order: each operation's inputs top down, then the operands bottom up.
  for (const BinaryOperatorExpression* m = this; m != nullptr; m = ChainBelow(*m))
    m->accessor->fingerprint(fp);
  AddOperandDependencies(*this, fp);
}

bool BinaryOperatorExpression::StateIsValid() const {
  return EveryDownChain(
      *this,
      [](const BinaryOperatorExpression& n) {
        return n.right->StateIsValid() && n.HoldsValue() == n.left->HoldsValue() &&
               n.HoldsValue() == n.right->HoldsValue();
      },
      [](const BinaryOperatorExpression& n) { return n.left->StateIsValid(); });
}

void BinaryOperatorExpression::Accept(InspectorExpressionVisitor& visitor) const {
  visitor.Visit(*left);
  visitor.Visit(*right);
}

template class ForwardingExpression<BinaryOperatorExpression>;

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

template class ForwardingExpression<CastExpression>;

}  // namespace orv::relevance_engine
