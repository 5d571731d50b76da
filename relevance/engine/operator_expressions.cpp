#include "relevance/engine/operator_expressions.h"

#include <cstring>
#include <new>

#include "foundation/base/text/shared_ustring.h"
#include "relevance/engine/engine_context.h"
#include "relevance/engine/engine_errors.h"
#include "relevance/engine/inspector_string.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

const inspector_string& StringValue(const Expression& e) {
  return *static_cast<const inspector_string*>(e.value.object);
}

// The characters of text[at, end) as the text's own count steps them (text_ops.h: a lead
// byte gives the units of its character); at is left where the next character starts,
// which may be past end when the last one runs over it.
std::uint64_t StepCharacters(const std::uint8_t* text, std::uint64_t& at, std::uint64_t end) {
  std::uint64_t count = 0;
  while (at < end) {
    if (end - at >= 8) {
      std::uint64_t word;
      std::memcpy(&word, text + at, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        at += 8;
        count += 8;
        continue;
      }
    }
    const std::uint8_t lead = text[at];
    at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    ++count;
  }
  return count;
}

}  // namespace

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
  const GuardType* text = GetEngineContext().GetTypeRegistry().String();
  joinsStrings = operatorId == BinaryOperatorID::Concatenate && text != nullptr &&
                 accessor->leftType == text && accessor->rightType == text &&
                 accessor->resultType == text;
  atMostOne = left->YieldsAtMostOne() && right->YieldsAtMostOne();
  // A boolean is a copy of nothing its operands hold; with no second value for them to
  // report, they can go as soon as it is computed.
  releasesOperands =
      atMostOne && accessor->resultType == GetEngineContext().GetTypeRegistry().Boolean();
  endsByDropping = releasesOperands;
  fingerprintable =
      accessor->fingerprint != nullptr && left->Fingerprintable() && right->Fingerprintable();
}

Expression::Error BinaryOperatorExpression::First(Fingerprinter* fp, EvaluationPathWriter* path) {
  if (fp == nullptr && left->chainKind != chainKind && !joinsStrings) {
    // A node alone, in a plain run: the work of Combine with nothing to walk, count or feed.
    chainRun = ChainRun::plain;
    TentativeValue leftValue(*left, true);
    if (Error e = leftValue.GetFirst())
      return e;
    TentativeValue rightValue(*right, true);
    if (Error e = rightValue.GetFirst())
      return e;
    GetBinaryValue(*accessor, value, left->value, right->value);
    if (!HoldsValue())
      return NoError;
    if (releasesOperands) {
      if (Error e = rightValue.Stop())
        return e;
      return leftValue.Stop();
    }
    leftValue.Disarm();
    rightValue.Disarm();
    return NoError;
  }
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
  ChainSteps steps;
  for (;; n = n->chainParent) {
    if (e == NoError) {
      e = n->joinsStrings && n->chainRun != ChainRun::byValues ? JoinGroup(n, fp, path, steps)
                                                               : n->Combine(fp, path, steps);
    }
    if (e == NoError && n->chainRun == ChainRun::byValues && n->HoldsValue())
      n->FingerprintValue(*fp);
    if (n == this)
      return e;
    if (e == NoError && !n->HoldsValue())
      e = NonexistentError;  // the singular rule, as the node above applies it
  }
}

Expression::Error BinaryOperatorExpression::Combine(Fingerprinter* fp, EvaluationPathWriter* path,
                                                    ChainSteps& steps) {
  Fingerprinter* own = OwnFingerprinter(chainRun, fp);
  EvaluationPathWriter* ownPath = OwnPath(chainRun, path);
  TentativeValue leftValue(*left, true);  // holds a value; stopped unless this node keeps it
  steps.Count();
  if (own != nullptr)
    own->AccumulateConstant(separator);
  TentativeValue rightValue(*right, true);
  if (Error e = rightValue.GetFirst(own, ownPath))
    return e;
  GetBinaryValue(*accessor, value, left->value, right->value);
  if (!HoldsValue())
    return NoError;
  if (releasesOperands) {
    // Stopped in the order the node's stop would (a stop of either reports nothing).
    if (Error e = rightValue.Stop(own, ownPath))
      return e;
    return leftValue.Stop(own, ownPath);
  }
  leftValue.Disarm();
  rightValue.Disarm();
  return NoError;
}

Expression::Error BinaryOperatorExpression::JoinGroup(BinaryOperatorExpression*& n,
                                                      Fingerprinter* fp, EvaluationPathWriter* path,
                                                      ChainSteps& steps) {
  // The right operands in order, each under the guards Combine would hold; the nodes hold
  // no value until the group's text is built. Before a failure leaves a node, the nodes
  // below it get their values, so that its left guard stops them as in Combine.
  BinaryOperatorExpression* const low = n;
  for (BinaryOperatorExpression* m = low;; m = m->chainParent) {
    Fingerprinter* own = OwnFingerprinter(m->chainRun, fp);
    EvaluationPathWriter* ownPath = OwnPath(m->chainRun, path);
    TentativeValue leftValue(*m->left, true);
    TentativeValue rightValue(*m->right, true);
    Error e = NoError;
    try {
      steps.Count();
      if (own != nullptr)
        own->AccumulateConstant(separator);
      e = rightValue.GetFirst(own, ownPath);
    } catch (...) {
      if (m != low) {
        try {
          SettleGroup(low, ChainBelow(*m));
        } catch (...) {
          // The operands are stopped; the first exception is the one to report.
        }
      }
      throw;
    }
    n = m;
    if (e != NoError) {
      if (m != low)
        SettleGroup(low, ChainBelow(*m));
      return e;
    }
    BinaryOperatorExpression* above = m->chainParent;
    if (m == this || !above->joinsStrings || above->chainRun == ChainRun::byValues) {
      SettleGroup(low, m);
      leftValue.Disarm();
      rightValue.Disarm();
      return NoError;
    }
    leftValue.Disarm();
    rightValue.Disarm();
  }
}

void BinaryOperatorExpression::SettleGroup(BinaryOperatorExpression* low,
                                           BinaryOperatorExpression* high) {
  try {
    JoinValues(low, high);
  } catch (...) {
    // Nothing holds a value the operands' values were kept for: they are stopped, top
    // down, as a stop of the chain would.
    for (BinaryOperatorExpression* m = high;; m = ChainBelow(*m)) {
      TentativeValue rightValue(*m->right, true);
      if (m == low) {
        TentativeValue leftValue(*m->left, true);
        break;
      }
    }
    throw;
  }
}

void BinaryOperatorExpression::JoinValues(BinaryOperatorExpression* low,
                                          BinaryOperatorExpression* high) {
  // One text for the highest node; each node's value is the view of its first bytes, with
  // the characters the text's own count gives them.
  const inspector_string& first = StringValue(*low->left);
  std::uint64_t size = first.ByteLength();
  for (const BinaryOperatorExpression* m = low;; m = m->chainParent) {
    size += StringValue(*m->right).ByteLength();
    if (m == high)
      break;
  }
  AutoUString<UTF8> joined;
  joined.Body().Reset(first.Ref().Encoding(), size, size);
  std::uint8_t* out = joined.begin();
  auto append = [&out](const inspector_string& piece) {
    if (piece.ByteLength() != 0)
      std::memcpy(out, piece.Begin(), piece.ByteLength());
    out += piece.ByteLength();
  };
  append(first);
  for (const BinaryOperatorExpression* m = low;; m = m->chainParent) {
    append(StringValue(*m->right));
    if (m == high)
      break;
  }
  const SharedUString<UTF8> text(joined);
  const std::uint8_t* bytes = text.begin();
  std::uint64_t at = 0;
  std::uint64_t characters = StepCharacters(bytes, at, first.ByteLength());
  std::uint64_t end = first.ByteLength();
  BinaryOperatorExpression* m = low;
  try {
    for (;; m = m->chainParent) {
      end += StringValue(*m->right).ByteLength();
      characters += StepCharacters(bytes, at, end);
      m->value.object = new (m->value.memory) inspector_string(text, 0, characters, 0, end);
      if (m == high)
        break;
    }
  } catch (...) {
    for (BinaryOperatorExpression* k = low; k != m; k = k->chainParent)
      k->value.Destroy();
    throw;
  }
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
        if (n.releasesOperands)
          return n.right->StateIsValid() && !n.left->HoldsValue() && !n.right->HoldsValue();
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
  atMostOne = operand->YieldsAtMostOne();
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
