#include "relevance/engine/whose_expressions.h"

#include "relevance/engine/engine_context.h"
#include "relevance/engine/engine_errors.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/expression_holder.h"
#include "relevance/engine/inspector_interruption.h"

namespace orv::relevance_engine {

using namespace orv::base;

void WhoseExpression::Bind(const Expression* referent, StackAllocatorBase& arena) {
  allocator = &arena;
  subject->Bind(referent, arena);
  condition->Bind(subject->ReferentForIt(), arena);
  const GuardType* boolean = GetEngineContext().GetTypeRegistry().Boolean();
  if (boolean == nullptr || condition->Type() == nullptr ||
      !condition->Type()->InheritsFrom(*boolean))
    throw BooleanExpressionRequired();
  plural = subject->plural;
  subject->plural = true;
  type = subject->Type();
  fingerprintable = condition->DependencyOnItKnown() && subject->Fingerprintable();
}

bool WhoseExpression::Test() {
  try {
    ExpressionResultLoopBase loop(*condition, *allocator);
    unsigned count = 0;
    while (loop.HasValue()) {
      if (*static_cast<const unsigned char*>(condition->value.object) == 0) {
        loop.Stop();
        return false;
      }
      if (++count == checkInterval) {
        count = 0;
        Check_For_Inspector_Interruption();
      }
      ++loop;
    }
    return loop.Error() == NoError;
  } catch (...) {
    if (IsInspectorInterruption())
      throw;
    return false;
  }
}

Expression::Error WhoseExpression::Seek(TentativeValue& subjectValue, Fingerprinter* fp,
                                        EvaluationPathWriter* path) {
  unsigned rejected = 0;
  while (subject->HoldsValue()) {
    if (Test()) {
      value.object = subject->value.object;
      subjectValue.Disarm();
      return NoError;
    }
    if (Error e = subjectValue.GetNext(fp, path))
      return e;
    if (++rejected == checkInterval) {
      rejected = 0;
      Check_For_Inspector_Interruption();
    }
  }
  return NoError;
}

Expression::Error WhoseExpression::SeekFixed() {
  TentativeValue subjectValue(*subject, false);  // stops the list when a throw passes
  unsigned rejected = 0;
  while (fixedAt < subject->fixedCount) {
    subject->value.object = subject->fixedValues[fixedAt];
    if (Test()) {
      value.object = subject->value.object;
      subjectValue.Disarm();
      return NoError;
    }
    // Where the list's GetNext would ask.
    Check_For_Inspector_Interruption();
    ++fixedAt;
    if (++rejected == checkInterval) {
      rejected = 0;
      Check_For_Inspector_Interruption();
    }
  }
  subject->DropValue();
  fixedRun = false;
  return NoError;
}

// The condition runs plainly inside Test: what it reads of "it" enters the fingerprint
// once, through its dependency, not once per subject value.
Expression::Error WhoseExpression::First(Fingerprinter* fp, EvaluationPathWriter* path) {
  if (fp != nullptr)
    condition->AddDependencyOnIt(*fp);
  fixedRun = fp == nullptr && subject->fixedValues != nullptr;
  if (fixedRun) {
    fixedAt = 0;
    return SeekFixed();
  }
  TentativeValue subjectValue(*subject, false);
  if (Error e = subjectValue.GetFirst(fp, path))
    return e;
  return Seek(subjectValue, fp, path);
}

Expression::Error WhoseExpression::Next(Fingerprinter* fp, EvaluationPathWriter* path) {
  value.object = nullptr;
  if (fixedRun) {
    {
      TentativeValue subjectValue(*subject, false);
      Check_For_Inspector_Interruption();  // where the list's GetNext would ask
      subjectValue.Disarm();
    }
    ++fixedAt;
    return SeekFixed();
  }
  TentativeValue subjectValue(*subject, false);
  if (Error e = subjectValue.GetNext(fp, path))
    return e;
  return Seek(subjectValue, fp, path);
}

Expression::Error WhoseExpression::Halt(Fingerprinter* fp, EvaluationPathWriter* path) {
  fixedRun = false;
  value.object = nullptr;
  TentativeValue subjectValue(*subject, false);
  return subjectValue.Stop(fp, path);
}

Expression::Error WhoseExpression::Fingerprint(Fingerprinter& fp, EvaluationPathReader& reader) {
  if (!fingerprintable)
    return Expression::Fingerprint(fp, reader);
  condition->AddDependencyOnIt(fp);
  return subject->Fingerprint(fp, reader);
}

bool WhoseExpression::Fingerprintable() const {
  return fingerprintable || Expression::Fingerprintable();
}

bool WhoseExpression::DependencyOnItKnown() const {
  return subject->DependencyOnItKnown() && condition->DependencyOnItKnown();
}

void WhoseExpression::AddDependencyOnIt(Fingerprinter& fp) const {
  subject->AddDependencyOnIt(fp);
  condition->AddDependencyOnIt(fp);
}

bool WhoseExpression::StateIsValid() const {
  return subject->StateIsValid() && condition->StateIsValid() && !condition->HoldsValue() &&
         HoldsValue() == subject->HoldsValue();
}

void WhoseExpression::Accept(InspectorExpressionVisitor& visitor) const {
  visitor.Visit(*subject);
  visitor.Visit(*condition);
}

template class ForwardingExpression<WhoseExpression>;

}  // namespace orv::relevance_engine
