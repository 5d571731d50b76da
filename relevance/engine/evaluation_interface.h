#pragma once
// The evaluation interface: the plain functions through which the rest of the system
// evaluates relevance expressions (the agent's evaluator, guard receivers, action
// substitution, real-time queries, the query tools), and the two that inspectors call.
//
// One expression, in this order:
//   InspectorExpression* e = Create_New_Inspector_Expression(&context);
//   Add_Text_To_Inspector_Expression(e, U8("number of processors"));   // once or more
//   End_Text_Of_Inspector_Expression(e);               // the parse is finished
//   Is_Inspector_Expression_Singular(e);               // type queries, any order, any
//   Coerce_Inspector_Expression(e, "string", "string");    // number; then a coercion
//   for (const void* v = First_Value_Of_Inspector_Expression(e); v != nullptr;
//        v = Next_Value_Of_Inspector_Expression(e)) { ... }   // a singular result: just
//                                                               // the first call
//   Delete_Inspector_Expression(e);
// The fingerprinted value functions are used the same way with one fingerprint for the
// whole pass; a new first-value call starts the evaluation again; Reset makes the object
// take new text as if just created.
//
// Contracts:
// - Every failure is an exception, passed on uncaught: lexing and parsing errors from
//   Add_Text and End_Text, binding and type errors (engine_errors.h), coercion and
//   evaluation errors, ArgumentDoesNotExist for a singular result without a value, and
//   the interruption. After a parse error the expression holds no usable parse until it is
//   reset.
// - Only Delete_Inspector_Expression accepts a null expression.
// - Type names are NUL-terminated UTF-8, looked up in the current engine context's type
//   registry (tuple and tagged names are made on demand); a name no type has gives false
//   for Does_Inspector_Expression_Inherit and a null entry elsewhere.
// - Value pointers and type-name ranges point into the expression and the registry: they
//   stay valid until the next value call, Reset or Delete of that expression (type names
//   until the registry is rebuilt).
// - Threads: any thread may call; one expression is used by one thread at a time. An
//   expression nested too deep for the calling thread's stack is bound and evaluated on a
//   helper thread with the stack it needs, the caller waiting (evaluation_stack.h); text
//   nested deeper than the engine builds is a parse error.
//   Set_Inspector_Blacklist rebuilds the registry and runs once during start-up.
//
// The expression object itself belongs to the parser side of the engine: an
// InspectorExpressionEngine, installed once at start-up, makes the objects and answers
// fingerprints without an expression. Until one is installed, Create_New_Inspector_Expression
// and Fingerprint_Seems_Unchanged throw NoInspectorExpressionEngine.

#include <cstdint>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "relevance/engine/inspector_context.h"

namespace orv::relevance_engine {

class EngineContext;
class GuardType;
class InspectorBlacklistLog;

// What a fingerprinted evaluation depended on, four words in this order.
struct InspectionFingerprint {
  std::uint32_t path = 0;     // branch decisions, led by a marker bit
  std::uint32_t sum = 0;      // wrapping sum of the inputs' CRC-24 values
  std::uint32_t globals = 0;  // global dependencies used; bit 31: direct byte input
  std::uint32_t check = 0;    // over the globals' state, the sum and the week

  friend bool operator==(const InspectionFingerprint&, const InspectionFingerprint&) = default;
};

// One relevance expression from text to values, bound to the context it was made for. The
// parser side implements it; the operations are those the plain functions forward to.
class InspectorExpression {
 public:
  virtual ~InspectorExpression();
  virtual void AddText(const base::UStringRef<base::UTF8>& text) = 0;
  virtual void EndText() = 0;
  virtual bool Singular() const = 0;
  virtual bool Plural() const = 0;
  // The result type is type or derives from it.
  virtual bool Inherits(const GuardType& type) const = 0;
  // type is null when the name given to the plain function names no type.
  virtual void Coerce(const GuardType* type, base::ConstData castName) = 0;
  // types: the element types (null for a name no type has), closed by the world type.
  virtual void CoerceTuple(const std::vector<const GuardType*>& types, const GuardType* type,
                           base::ConstData castName) = 0;
  virtual base::ConstData PrecoercionTypeName() const = 0;
  virtual base::ConstData TypeName() const = 0;
  virtual const void* FirstValue() = 0;
  virtual const void* NextValue() = 0;
  virtual const void* FirstValueWithFingerprint(InspectionFingerprint& fingerprint) = 0;
  virtual const void* NextValueWithFingerprint(InspectionFingerprint& fingerprint) = 0;
  virtual bool SeemsUnchanged(const InspectionFingerprint& fingerprint) = 0;
  virtual void Reset() = 0;
};

class InspectorExpressionEngine {
 public:
  virtual ~InspectorExpressionEngine();
  // A new expression on the heap, bound to context; the caller deletes it.
  virtual InspectorExpression* Create(const InspectorContext* context) = 0;
  // True when a fingerprint that depends only on global inputs shows them unchanged.
  virtual bool SeemsUnchanged(const InspectionFingerprint& fingerprint,
                              const InspectorContext* context) = 0;
};

// Installs the engine (borrowed; it must live until the process ends, or until it is
// replaced); null removes it. Called during start-up, before other threads evaluate.
void SetInspectorExpressionEngine(InspectorExpressionEngine* engine);

// No InspectorExpressionEngine has been installed.
class NoInspectorExpressionEngine : public base::DebuggableException {};

// ---- Expressions ------------------------------------------------------------------------

InspectorExpression* Create_New_Inspector_Expression(const InspectorContext* context);
void Add_Text_To_Inspector_Expression(InspectorExpression* expression,
                                      const base::UStringRef<base::UTF8>& text);
void End_Text_Of_Inspector_Expression(InspectorExpression* expression);
bool Is_Inspector_Expression_Singular(const InspectorExpression* expression);
bool Is_Inspector_Expression_Plural(const InspectorExpression* expression);
bool Does_Inspector_Expression_Inherit(const InspectorExpression* expression, const char* typeName);
// Requires the result to be of the named type, converting with the named cast when not.
void Coerce_Inspector_Expression(InspectorExpression* expression, const char* typeName,
                                 const char* castName);
void Coerce_Inspector_Tuple_Expression(InspectorExpression* expression,
                                       const char** elementTypeNames, unsigned long count,
                                       const char* typeName, const char* castName);
void Precoercion_Type_Name_Of_Inspector_Expression(const InspectorExpression* expression,
                                                   base::ConstData* name);
// The topmost ancestor of the pre-coercion type (the type itself when it has no parent).
void Precoercion_Root_Type_Name_Of_Inspector_Expression(const InspectorExpression* expression,
                                                        base::ConstData* name);
void Type_Name_Of_Inspector_Expression(const InspectorExpression* expression,
                                       base::ConstData* name);
// Null when a plural result has no (further) value.
const void* First_Value_Of_Inspector_Expression(InspectorExpression* expression);
const void* Next_Value_Of_Inspector_Expression(InspectorExpression* expression);
const void* First_Value_Of_Inspector_Expression_With_Fingerprint(
    InspectorExpression* expression, InspectionFingerprint* fingerprint);
const void* Next_Value_Of_Inspector_Expression_With_Fingerprint(InspectorExpression* expression,
                                                                InspectionFingerprint* fingerprint);
bool Inspector_Expression_Seems_Unchanged(InspectorExpression* expression,
                                          const InspectionFingerprint* fingerprint);
bool Fingerprint_Seems_Unchanged(const InspectionFingerprint* fingerprint,
                                 const InspectorContext* context);
void Reset_Inspector_Expression(InspectorExpression* expression);
void Delete_Inspector_Expression(InspectorExpression* expression);

// ---- The engine as a whole --------------------------------------------------------------

// Every registered cache callback, with context current; `all` drops every cached value.
void Clear_Inspector_Caches(const InspectorContext* context, bool all);
// A new blacklist for the engine context's registry (not null), which is rebuilt at once;
// each blacklisted inspector is reported to log when there is one.
void Set_Inspector_Blacklist(const base::UStringRef<base::UTF8>& blacklist,
                             InspectorBlacklistLog* log, EngineContext* engineContext);

// ---- For inspectors ---------------------------------------------------------------------

// The calling thread's current context; null when it is not evaluating.
const InspectorContext* Get_Generic_Inspector_Context();
// Lets the thread's current interrupter end a long evaluation (it throws, or returns).
void Check_For_Inspector_Interruption();

}  // namespace orv::relevance_engine
