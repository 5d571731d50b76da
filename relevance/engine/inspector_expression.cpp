#include "relevance/engine/inspector_expression.h"

#include <cstring>

#include "foundation/base/threads/engine_yield_hook.h"
#include "foundation/base/time/parsing_failure.h"
#include "relevance/engine/engine_errors.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/evaluation_stack.h"
#include "relevance/engine/relevance_type.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

// What a value operation runs under.
struct EvaluationScope {
  EvaluationScope(const InspectorContext* context, const InspectorInterrupter& interrupter,
                  StackAllocatorBase& arena)
      : contextScope(context, interrupter), allocatorScope(arena) {}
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

// Path 0 with another word set: the not-fingerprintable marker (or what a caller made of
// it); such a fingerprint never matches and its evaluations run plainly.
bool MarksNotFingerprintable(const InspectionFingerprint& f) {
  return f.path == 0 && (f.sum != 0 || f.globals != 0 || f.check != 0);
}

// The fingerprinter of one value request. It continues from what the fingerprint holds
// rather than starting at 0 and being added on: the fold is order-sensitive, and a replay
// feeds every value of a plural result into one fingerprinter, one after the other.
Fingerprinter ContinuedFrom(const InspectionFingerprint& f) {
  Fingerprinter fingerprinter;
  fingerprinter.sum = f.sum;
  fingerprinter.globals = f.globals;
  return fingerprinter;
}

// After a fingerprinted request (the context current: the globals' functions may read it).
void RecordFingerprint(InspectionFingerprint& f, const EvaluationPathWriter& path,
                       const Fingerprinter& fingerprinter) {
  if (path.Count() > 32) {
    f = notFingerprintable;
    return;
  }
  f = {path.Path(), fingerprinter.sum, fingerprinter.globals,
       FingerprintGlobalBits(fingerprinter.globals, fingerprinter.sum)};
}

// Ends whatever a replay left behind; nothing of it may reach the caller.
struct ClearedAfterwards {
  explicit ClearedAfterwards(GuardInspectorExpression& e) : expression(e) {}
  ~ClearedAfterwards() {
    try {
      expression.ClearValue();
    } catch (...) {
      // Destructors must not throw; the value is cleared again before the next replay.
    }
  }
  GuardInspectorExpression& expression;
};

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
    // Destructors must not throw; the inspector's value goes with the expression.
  }
}

const InspectorInterrupter& GuardInspectorExpression::Interrupter() {
  // Found at the first evaluation rather than at construction: an expression may be made
  // while its context is still being built, when the cross-cast would see only part of it.
  if (interrupter_ == nullptr)
    interrupter_ = &InspectorContextMaintainer::InterrupterOf(context_);
  return *interrupter_;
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
  depth_ = automaton_.Depth();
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
  Expression* before = Root();
  RunWithEvaluationStack(depth_, [&] { ExpressionHolder::Coerce(*type, castName); });
  if (Root() != before)
    ++depth_;  // the conversion over the root
  baseMark_ = MarkOf(Arena());
}

void GuardInspectorExpression::CoerceTuple(const std::vector<const GuardType*>& types,
                                           const GuardType* type, ConstData castName) {
  BoundRoot();
  ClearValue();
  if (type == nullptr)
    throw OperationNotDefined(castName);
  Expression* before = Root();
  RunWithEvaluationStack(depth_, [&] { ExpressionHolder::CoerceTuple(types, *type, castName); });
  if (Root() != before)
    ++depth_;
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
    RunWithEvaluationStack(depth_, [&] {
      EvaluationScope scope(context_, Interrupter(), Arena());
      error = Root()->Stop();
    });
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

template <class F>
const void* GuardInspectorExpression::Evaluating(F evaluate) {
  const void* result = nullptr;
  RunWithEvaluationStack(depth_, [&] {
    EvaluationScope scope(context_, Interrupter(), Arena());
    result = evaluate();
  });
  return result;
}

const void* GuardInspectorExpression::FirstValue() {
  Expression& root = BoundRoot();
  // ClearValue's work and the first value in one step, on one stack and under one scope.
  return Evaluating([&] {
    const Expression::Error stopped = root.HoldsValue() ? root.Stop() : Expression::NoError;
    Arena().ReleaseTo(baseMark_);
    Expression::ThrowError(stopped);
    return Evaluated(root.GetFirst(), true);
  });
}

const void* GuardInspectorExpression::NextValue() {
  Expression& root = BoundRoot();
  // After the last value the protocol allows no further GetNext.
  if (!root.HoldsValue())
    return nullptr;
  return Evaluating([&] { return Evaluated(root.GetNext(), false); });
}

const void* GuardInspectorExpression::FirstValueWithFingerprint(
    InspectionFingerprint& fingerprint) {
  BoundRoot();
  ClearValue();
  return Evaluating([&] { return FirstFingerprinted(fingerprint); });
}

const void* GuardInspectorExpression::FirstFingerprinted(InspectionFingerprint& fingerprint) {
  Expression& root = *Root();
  if (MarksNotFingerprintable(fingerprint) || !root.Fingerprintable()) {
    fingerprint = notFingerprintable;
    return Evaluated(root.GetFirst(), true);
  }
  std::uint32_t path = fingerprint.path;
  EvaluationPathWriter writer(path);
  writer << true;
  Fingerprinter fingerprinter = ContinuedFrom(fingerprint);
  Expression::ThrowError(root.GetFirstWithFingerprint(fingerprinter, writer));
  RecordFingerprint(fingerprint, writer, fingerprinter);
  return Evaluated(Expression::NoError, true);
}

const void* GuardInspectorExpression::NextValueWithFingerprint(InspectionFingerprint& fingerprint) {
  Expression& root = BoundRoot();
  if (!root.HoldsValue())
    return nullptr;
  return Evaluating([&] { return NextFingerprinted(fingerprint); });
}

const void* GuardInspectorExpression::NextFingerprinted(InspectionFingerprint& fingerprint) {
  Expression& root = *Root();
  if (fingerprint.path == 0) {
    // The marker, or an empty fingerprint: the run was not started with a fingerprint, and
    // what the rest of it feeds alone would describe only part of the result.
    if (!MarksNotFingerprintable(fingerprint))
      fingerprint = notFingerprintable;
    return Evaluated(root.GetNext(), false);
  }
  std::uint32_t path = fingerprint.path;
  EvaluationPathWriter writer(path);
  Fingerprinter fingerprinter = ContinuedFrom(fingerprint);
  Expression::ThrowError(root.GetNextWithFingerprint(fingerprinter, writer));
  RecordFingerprint(fingerprint, writer, fingerprinter);
  return Evaluated(Expression::NoError, false);
}

bool GuardInspectorExpression::SeemsUnchanged(const InspectionFingerprint& fingerprint) {
  Expression& root = BoundRoot();
  ClearValue();
  if (fingerprint.path == 0)
    return fingerprint == InspectionFingerprint{};
  // A fingerprint this root cannot have made (another text before a Reset).
  if (!root.Fingerprintable())
    return false;
  ClearedAfterwards cleared(*this);
  bool unchanged = false;
  RunWithEvaluationStack(depth_, [&] {
    EvaluationScope scope(context_, Interrupter(), Arena());
    unchanged = Refingerprinted(fingerprint);
  });
  return unchanged;
}

bool GuardInspectorExpression::Refingerprinted(const InspectionFingerprint& fingerprint) {
  Expression& root = *Root();
  if (fingerprint.check != FingerprintGlobalBits(fingerprint.globals, fingerprint.sum))
    return false;  // a global changed, or the week turned
  std::uint32_t path = fingerprint.path;
  EvaluationPathReader reader(path);
  bool marker = false;
  reader >> marker;
  Fingerprinter fingerprinter;
  Expression::Error error = Expression::NoError;
  try {
    error = root.Fingerprint(fingerprinter, reader);
  } catch (const EvaluationPathsDontMatch&) {
    return false;  // a re-evaluated part took another branch: the result may differ
  }
  Expression::ThrowError(error);
  return fingerprinter.sum == fingerprint.sum && fingerprinter.globals == fingerprint.globals;
}

void GuardInspectorExpression::Reset() {
  try {
    ClearValue();
  } catch (...) {
    // Reset must succeed; a value left behind is cleared before the next evaluation.
  }
  parsedRoot_ = nullptr;
  depth_ = 0;
  baseMark_ = nullptr;
  phase_ = Phase::text;
  // Resets parser and automaton too; the automaton's reset clears the tree and its arena.
  lexer_.Start();
}

void GuardInspectorExpression::Accept(InspectorExpressionVisitor& visitor) const {
  if (phase_ == Phase::ended)
    visitor.Visit(*Root());
}

InspectorExpression* GuardExpressionEngine::Create(const InspectorContext* context) {
  return new GuardInspectorExpression(context);
}

bool GuardExpressionEngine::SeemsUnchanged(const InspectionFingerprint& fingerprint,
                                           const InspectorContext* context) {
  if (fingerprint.path == 0)
    return fingerprint == InspectionFingerprint{};
  // Inputs fed as bytes can only be recomputed by the expression that fed them.
  if ((fingerprint.globals & Fingerprinter::directInputBit) != 0)
    return false;
  InspectorContextMaintainer scope(context);
  return fingerprint.check == FingerprintGlobalBits(fingerprint.globals, fingerprint.sum);
}

GuardExpressionEngine& TheGuardExpressionEngine() {
  static GuardExpressionEngine* engine = new GuardExpressionEngine;  // never destroyed
  return *engine;
}

void InstallGuardExpressionEngine() {
  SetInspectorExpressionEngine(&TheGuardExpressionEngine());
  SetInspectorYieldLookup(&LookUpYieldContext);
}

}  // namespace orv::relevance_engine
