#include "relevance/engine/inspector_expression.h"

#include <cstring>

#include "base/threads/engine_yield_hook.h"
#include "base/time/parsing_failure.h"
#include "relevance/engine/engine_errors.h"
#include "relevance/engine/relevance_type.h"

namespace {

// What a value operation runs under.
struct EvaluationScope {
  EvaluationScope(const InspectorContext* context, StackAllocatorBase& arena)
      : contextScope(context), allocatorScope(arena) {}
  InspectorContextMaintainer contextScope;
  InspectorAllocatorProvider allocatorScope;
};

void* MarkOf(const StackAllocatorBase& arena) {
  return const_cast<void*>(arena.Cursor());
}

ConstData NameOf(const Expression* root) {
  if (root == nullptr || root->Type() == nullptr)
    return ConstData();
  const char* name = root->Type()->Name();
  return ConstData(name, std::strlen(name));
}

constexpr InspectionFingerprint notFingerprintable{0, 1, 1, 1};

InspectorYieldTarget LookUpYieldContext() {
  const InspectorContext* context = Get_Generic_Inspector_Context();
  return {context, dynamic_cast<const InspectorYieldContext*>(context)};
}

}  // namespace

GuardInspectorExpression::GuardInspectorExpression(const InspectorContext* context)
    : automaton_(*this), parser_(automaton_), lexer_(parser_), context_(context) {
  lexer_.Start();
}

GuardInspectorExpression::~GuardInspectorExpression() {
  try {
    ClearValue();
  } catch (...) {
  }
}

Expression& GuardInspectorExpression::BoundRoot() const {
  if (phase_ != Phase::ended || Root() == nullptr)
    throw ParsingFailure();
  return *Root();
}

void GuardInspectorExpression::AddText(const UStringRef<UTF8>& text) {
  if (phase_ != Phase::text)
    throw ParsingFailure();
  InspectorContextMaintainer scope(context_);
  try {
    lexer_.Receive(ConstData(text.begin(), text.end()));
  } catch (...) {
    phase_ = Phase::broken;
    throw;
  }
}

void GuardInspectorExpression::EndText() {
  if (phase_ != Phase::text)
    throw ParsingFailure();
  try {
    lexer_.ReceiveEnd();
  } catch (...) {
    phase_ = Phase::broken;
    throw;
  }
  parsedRoot_ = Root();
  baseMark_ = MarkOf(Arena());
  phase_ = Phase::ended;
}

bool GuardInspectorExpression::Singular() const {
  return phase_ == Phase::ended && !Root()->Plural();
}

bool GuardInspectorExpression::Plural() const {
  return phase_ == Phase::ended && Root()->Plural();
}

bool GuardInspectorExpression::Inherits(const GuardType& type) const {
  return phase_ == Phase::ended && Root()->Type() != nullptr && Root()->Type()->InheritsFrom(type);
}

void GuardInspectorExpression::Coerce(const GuardType* type, ConstData castName) {
  BoundRoot();
  ClearValue();
  if (type == nullptr)
    throw OperationNotDefined(castName);
  ExpressionHolder::Coerce(*type, castName);
  baseMark_ = MarkOf(Arena());
}

void GuardInspectorExpression::CoerceTuple(const std::vector<const GuardType*>& types,
                                           const GuardType* type, ConstData castName) {
  BoundRoot();
  ClearValue();
  if (type == nullptr)
    throw OperationNotDefined(castName);
  ExpressionHolder::CoerceTuple(types, *type, castName);
  baseMark_ = MarkOf(Arena());
}

ConstData GuardInspectorExpression::PrecoercionTypeName() const {
  return phase_ == Phase::ended ? NameOf(parsedRoot_) : ConstData();
}

ConstData GuardInspectorExpression::TypeName() const {
  return phase_ == Phase::ended ? NameOf(Root()) : ConstData();
}

void GuardInspectorExpression::ClearValue() {
  if (phase_ != Phase::ended)
    return;
  Expression::Error error = Expression::NoError;
  if (Root()->HoldsValue()) {
    EvaluationScope scope(context_, Arena());
    error = Root()->Stop();
  }
  Arena().ReleaseTo(baseMark_);
  Expression::ThrowError(error);
}

const void* GuardInspectorExpression::Evaluated(Expression::Error error, bool first) {
  Expression& root = *Root();
  Expression::ThrowError(error);
  if (root.Plural())
    return root.value.object;
  if (first && !root.HoldsValue())
    throw ArgumentDoesNotExist();
  if (!first && root.HoldsValue()) {
    Expression::ThrowError(root.Stop());
    throw ArgumentNotUnique();
  }
  return root.value.object;
}

const void* GuardInspectorExpression::FirstValue() {
  Expression& root = BoundRoot();
  ClearValue();
  EvaluationScope scope(context_, Arena());
  return Evaluated(root.GetFirst(), true);
}

const void* GuardInspectorExpression::NextValue() {
  Expression& root = BoundRoot();
  // After the last value the protocol allows no further GetNext.
  if (!root.HoldsValue())
    return nullptr;
  EvaluationScope scope(context_, Arena());
  return Evaluated(root.GetNext(), false);
}

const void* GuardInspectorExpression::FirstValueWithFingerprint(
    InspectionFingerprint& fingerprint) {
  const void* value = FirstValue();
  fingerprint = notFingerprintable;
  return value;
}

const void* GuardInspectorExpression::NextValueWithFingerprint(InspectionFingerprint& fingerprint) {
  const void* value = NextValue();
  fingerprint = notFingerprintable;
  return value;
}

bool GuardInspectorExpression::SeemsUnchanged(const InspectionFingerprint& fingerprint) {
  BoundRoot();
  ClearValue();
  return fingerprint == InspectionFingerprint{};
}

void GuardInspectorExpression::Reset() {
  try {
    ClearValue();
  } catch (...) {
  }
  parsedRoot_ = nullptr;
  baseMark_ = nullptr;
  phase_ = Phase::text;
  Clear();
  lexer_.Start();  // resets parser and automaton too
}

void GuardInspectorExpression::Accept(InspectorExpressionVisitor& visitor) const {
  if (phase_ == Phase::ended)
    visitor.Visit(*Root());
}

InspectorExpression* GuardExpressionEngine::Create(const InspectorContext* context) {
  return new GuardInspectorExpression(context);
}

bool GuardExpressionEngine::SeemsUnchanged(const InspectionFingerprint& fingerprint,
                                           const InspectorContext*) {
  return fingerprint == InspectionFingerprint{};
}

GuardExpressionEngine& TheGuardExpressionEngine() {
  static GuardExpressionEngine* engine = new GuardExpressionEngine;  // never destroyed
  return *engine;
}

void InstallGuardExpressionEngine() {
  SetInspectorExpressionEngine(&TheGuardExpressionEngine());
  SetInspectorYieldLookup(&LookUpYieldContext);
}
