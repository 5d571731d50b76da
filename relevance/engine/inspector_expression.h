#pragma once
// The engine's relevance expressions: one expression from text to values, and the engine
// object that the evaluation interface (evaluation_interface.h) creates them through.
//
//   GuardInspectorExpression  implements InspectorExpression: owns the lexer, parser and
//                             automaton that build its tree, the tree, and the arena in
//                             which the tree and every value of an evaluation live
//   GuardExpressionEngine     the InspectorExpressionEngine that makes them
//   InstallGuardExpressionEngine()  start-up: installs the engine for the plain functions
//                             and the engine's yield lookup
//                             (foundation/base/threads/engine_yield_hook.h)
//
// Phases of one expression:
//   text      AddText (any number of pieces; parse errors come out here), then EndText
//             (the tree is bound here: binding errors come out here)
//   ended     optionally Coerce or CoerceTuple; then evaluations: FirstValue, then
//             NextValue until it returns null (plural) or once (singular); ClearValue or
//             the next FirstValue ends an evaluation
//   Reset     back to the text phase, same context
// After an exception out of AddText or EndText the expression is broken: every operation
// but Reset and the type queries then throws ParsingFailure (the parse state is half way
// and must not be walked), and the type queries answer false or the empty name. A failed
// coercion leaves the expression as it was before the call.
//
// Contexts. AddText and every value operation run with the expression's InspectorContext
// current (inspector_context.h), the value operations also with its arena as the
// thread's allocator; EndText and the coercions run in the caller's context, binding with
// the arena as allocator. The context's interrupter is looked up once, at the first value
// operation, and installed with the context by every one after it.
//
// Values. A value pointer points into the arena and stays valid until the next value is
// asked for, ClearValue, Reset or destruction. Each evaluation's memory is released when
// it ends, so the arena returns to where it stood after the text (or the last coercion).
// A singular expression without a value throws ArgumentDoesNotExist from FirstValue, one
// with a second value ArgumentNotUnique from NextValue (expression_tree.h).
//
// Strings may hold NUL bytes: a literal "%00" yields one. Every inspector that turns a
// string into a path, a C string or another NUL-terminated form must refuse a string with
// an embedded NUL (report no value, NoSuchObject) rather than cut it there.
//
// Fingerprints (evaluation_fingerprint.h). FirstValueWithFingerprint takes the empty
// fingerprint (or the not-fingerprintable marker {0, 1, 1, 1} of an earlier run) and
// records what the value depended on; NextValueWithFingerprint extends it, so that the
// fingerprint of a plural result covers every value requested. A root that cannot be
// fingerprinted, or a path of more than 31 decisions, gives the marker, and the values
// are still returned. SeemsUnchanged re-fingerprints along the recorded path without
// computing the result: true for the empty fingerprint, false for the marker, for a
// changed global or week, for a re-evaluated part that took another branch, or for other
// inputs; an evaluation error met on the way is raised. The engine's SeemsUnchanged
// without an expression checks only the globals and the week, and answers false for a
// fingerprint with direct byte inputs.
//
// Stack. The bind at the end of the text, every value operation, the fingerprint check,
// the coercions and the stop of an evaluation walk the tree recursively, one frame set per
// level of nesting (Depth()). Each runs through RunWithEvaluationStack (evaluation_stack.h):
// on the calling thread when its stack has room for the depth, else on a helper thread
// with a stack of that size, with the expression's context, the caller's engine context and
// the arena installed there; the caller waits, and exceptions come back to it unchanged.
//
// Threads: an expression is used by one thread at a time; the engine object is shared.
//
// Example:
//   InstallGuardExpressionEngine();                        // once, at start-up
//   InspectorExpression* e = Create_New_Inspector_Expression(&context);
//   Add_Text_To_Inspector_Expression(e, U8("length of \"ab"));
//   Add_Text_To_Inspector_Expression(e, U8("c\""));
//   End_Text_Of_Inspector_Expression(e);
//   const void* v = First_Value_Of_Inspector_Expression(e);   // the integer 3
//   Delete_Inspector_Expression(e);

#include <cstdint>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/ustring.h"
#include "relevance/engine/automaton.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/expression_holder.h"
#include "relevance/engine/expression_tree.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/parser.h"
#include "relevance/engine/relevance_lexer.h"

namespace orv::relevance_engine {

class GuardInspectorExpression : public InspectorExpression, public ExpressionHolder {
 public:
  // context is borrowed (may be null) and must outlive every operation on the
  // expression. Starts the lexer.
  explicit GuardInspectorExpression(const InspectorContext* context);
  GuardInspectorExpression(const GuardInspectorExpression&) = delete;
  GuardInspectorExpression& operator=(const GuardInspectorExpression&) = delete;
  // ClearValue, errors dropped; then the tree and everything else go.
  ~GuardInspectorExpression() override;

  void AddText(const base::UStringRef<base::UTF8>& text) override;
  void EndText() override;
  bool Singular() const override;
  bool Plural() const override;
  bool Inherits(const GuardType& type) const override;
  // A null type (a name no type has) throws OperationNotDefined carrying the cast name.
  void Coerce(const GuardType* type, base::ConstData castName) override;
  void CoerceTuple(const std::vector<const GuardType*>& types, const GuardType* type,
                   base::ConstData castName) override;
  // The type of the root as it stood when the text ended.
  base::ConstData PrecoercionTypeName() const override;
  base::ConstData TypeName() const override;
  const void* FirstValue() override;
  const void* NextValue() override;
  const void* FirstValueWithFingerprint(InspectionFingerprint& fingerprint) override;
  const void* NextValueWithFingerprint(InspectionFingerprint& fingerprint) override;
  bool SeemsUnchanged(const InspectionFingerprint& fingerprint) override;
  // ClearValue (errors dropped, the object is made new whatever happened), then the
  // text phase again.
  void Reset() override;

  // Ends the current evaluation: stops the root if it holds a value (raising the stop's
  // error) and releases the evaluation's memory.
  void ClearValue();
  // Visits the root (nothing before the text has ended).
  void Accept(InspectorExpressionVisitor& visitor) const;

  const InspectorContext* Context() const { return context_; }
  // The depth of the tree in levels of nesting (evaluation_stack.h), coercions included;
  // 0 before the text has ended.
  std::uint32_t Depth() const { return depth_; }

 private:
  enum class Phase { text, ended, broken };

  // The root, bound; ParsingFailure unless the text has ended without error.
  Expression& BoundRoot() const;
  // InterrupterOf(context_), looked up the first time.
  const InspectorInterrupter& Interrupter();
  // evaluate() with the expression's context and arena current, where the stack for the
  // tree's depth is (evaluation_stack.h).
  template <class F>
  const void* Evaluating(F evaluate);
  const void* Evaluated(Expression::Error error, bool first);
  const void* FirstFingerprinted(InspectionFingerprint& fingerprint);
  const void* NextFingerprinted(InspectionFingerprint& fingerprint);
  bool Refingerprinted(const InspectionFingerprint& fingerprint);

  GuardAutomaton automaton_;
  GuardParser parser_;
  GuardLexer lexer_;
  const InspectorContext* context_;
  const InspectorInterrupter* interrupter_ = nullptr;
  Expression* parsedRoot_ = nullptr;
  std::uint32_t depth_ = 0;  // of the tree, coercions included
  void* baseMark_ = nullptr;
  Phase phase_ = Phase::text;
};

class GuardExpressionEngine : public InspectorExpressionEngine {
 public:
  InspectorExpression* Create(const InspectorContext* context) override;
  // Without an expression: see Fingerprints above.
  bool SeemsUnchanged(const InspectionFingerprint& fingerprint,
                      const InspectorContext* context) override;
};

// The process's engine object; lives until the process ends.
GuardExpressionEngine& TheGuardExpressionEngine();

// Installs TheGuardExpressionEngine() with SetInspectorExpressionEngine and the engine's
// lookup of the thread's yield context with SetInspectorYieldLookup. Called once during
// start-up, before other threads evaluate; calling it again does no harm.
void InstallGuardExpressionEngine();

}  // namespace orv::relevance_engine
