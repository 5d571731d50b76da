/*
 * Forwards each plain function to the matching method of the expression it is given, so callers
 * depend on two abstract classes and not on the parser side. The state held here is one pointer to
 * the installed engine, which only creating an expression and checking a fingerprint without one
 * go through. Type names become types here, through the registry of the current engine context, so
 * that context must be in place for the inheritance, coercion and root-name calls. Cache clearing,
 * the blacklist and the current context involve neither the expression nor the installed engine.
 */
#include "relevance/engine/evaluation_interface.h"

#include <atomic>
#include <cassert>
#include <cstring>

#include "foundation/base/text/encoding_cast.h"
#include "relevance/engine/cache_registration.h"
#include "relevance/engine/engine_context.h"
#include "relevance/engine/relevance_type.h"
#include "relevance/engine/type_registry.h"
#include "foundation/base/seams/seams.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

std::atomic<InspectorExpressionEngine*> expressionEngine{nullptr};

// Loads the pointer once into a local, so the null check and the returned reference concern the
// same engine even if another is stored in between.
InspectorExpressionEngine& Engine() {
  InspectorExpressionEngine* engine = expressionEngine.load();
  if (engine == nullptr)
    throw NoInspectorExpressionEngine();
  return *engine;
}

// The length leaves out the terminating NUL; strlen reads s, so it must not be null.
ConstData Text(const char* s) {
  return ConstData(s, std::strlen(s));
}

GuardType* Lookup(const char* name) {
  return GetEngineContext().GetTypeRegistry().MutableLookup(Text(name));
}

}  // namespace

// With all the other virtuals pure, defining the destructors here gives each interface one home
// for its virtual table.
InspectorExpression::~InspectorExpression() = default;
InspectorExpressionEngine::~InspectorExpressionEngine() = default;

void SetInspectorExpressionEngine(InspectorExpressionEngine* engine) {
  // Passing null marks the seam as not installed, in step with the pointer stored next.
  base::seams::MarkInstalled(base::seams::Seam::GuardExpressionEngine, engine != nullptr);
  expressionEngine.store(engine);
}

InspectorExpression* Create_New_Inspector_Expression(const InspectorContext* context) {
  return Engine().Create(context);
}

void Add_Text_To_Inspector_Expression(InspectorExpression* expression,
                                      const UStringRef<UTF8>& text) {
  expression->AddText(text);
}

void End_Text_Of_Inspector_Expression(InspectorExpression* expression) {
  expression->EndText();
}

bool Is_Inspector_Expression_Singular(const InspectorExpression* expression) {
  return expression->Singular();
}

bool Is_Inspector_Expression_Plural(const InspectorExpression* expression) {
  return expression->Plural();
}

bool Does_Inspector_Expression_Inherit(const InspectorExpression* expression,
                                       const char* typeName) {
  const GuardType* type = Lookup(typeName);
  // Inherits takes a reference, so an unknown name has to be answered before the dereference.
  return type != nullptr && expression->Inherits(*type);
}

void Coerce_Inspector_Expression(InspectorExpression* expression, const char* typeName,
                                 const char* castName) {
  // Unlike the inheritance query, an unknown name is not settled here: the expression gets the
  // null and decides.
  expression->Coerce(Lookup(typeName), Text(castName));
}

void Coerce_Inspector_Tuple_Expression(InspectorExpression* expression,
                                       const char** elementTypeNames, unsigned long count,
                                       const char* typeName, const char* castName) {
  std::vector<const GuardType*> types;
  types.reserve(count + 1);
  // An unknown name still takes its place as null, so entry i matches elementTypeNames[i]. With a
  // count of 0 the array is not read and may be null.
  for (unsigned long i = 0; i < count; ++i)
    types.push_back(Lookup(elementTypeNames[i]));
  // The names "integer", "nonsense" thus give three entries: integer, null, world.
  types.push_back(GetEngineContext().GetTypeRegistry().World());
  expression->CoerceTuple(types, Lookup(typeName), Text(castName));
}

void Precoercion_Type_Name_Of_Inspector_Expression(const InspectorExpression* expression,
                                                   ConstData* name) {
  *name = expression->PrecoercionTypeName();
}

void Precoercion_Root_Type_Name_Of_Inspector_Expression(const InspectorExpression* expression,
                                                        ConstData* name) {
  ConstData own = expression->PrecoercionTypeName();
  const GuardType* type = GetEngineContext().GetTypeRegistry().MutableLookup(own);
  if (type == nullptr) {
    // The expression's own type is always registered; keep its name rather than fail.
    *name = own;
    return;
  }
  // For "special folder" under "folder" under "file", this climbs two steps and gives "file".
  while (type->Parent() != nullptr)
    type = type->Parent();
  *name = type->NameData();
}

void Type_Name_Of_Inspector_Expression(const InspectorExpression* expression, ConstData* name) {
  *name = expression->TypeName();
}

const void* First_Value_Of_Inspector_Expression(InspectorExpression* expression) {
  return expression->FirstValue();
}

const void* Next_Value_Of_Inspector_Expression(InspectorExpression* expression) {
  return expression->NextValue();
}

const void* First_Value_Of_Inspector_Expression_With_Fingerprint(
    InspectorExpression* expression, InspectionFingerprint* fingerprint) {
  // The caller's own fingerprint is updated in place, so the same object has to be handed to the
  // following next-value calls.
  return expression->FirstValueWithFingerprint(*fingerprint);
}

const void* Next_Value_Of_Inspector_Expression_With_Fingerprint(
    InspectorExpression* expression, InspectionFingerprint* fingerprint) {
  return expression->NextValueWithFingerprint(*fingerprint);
}

bool Inspector_Expression_Seems_Unchanged(InspectorExpression* expression,
                                          const InspectionFingerprint* fingerprint) {
  return expression->SeemsUnchanged(*fingerprint);
}

bool Fingerprint_Seems_Unchanged(const InspectionFingerprint* fingerprint,
                                 const InspectorContext* context) {
  return Engine().SeemsUnchanged(*fingerprint, context);
}

void Reset_Inspector_Expression(InspectorExpression* expression) {
  expression->Reset();
}

void Delete_Inspector_Expression(InspectorExpression* expression) {
  // Deleting null does nothing in C++, so no check is needed; the virtual destructor lets the
  // implementing class clean up.
  delete expression;
}

void Clear_Inspector_Caches(const InspectorContext* context, bool all) {
  // Restores the previous context when the scope ends, also when a callback throws.
  InspectorContextMaintainer current(context);
  ClearInspectorCaches(all);
}

void Set_Inspector_Blacklist(const UStringRef<UTF8>& blacklist, InspectorBlacklistLog* log,
                             EngineContext* engineContext) {
  assert(engineContext != nullptr);
  // SetBlacklist validates at once; validating first would be wasted.
  engineContext->GetUnvalidatedTypeRegistry().SetBlacklist(EncodingCast<ConstData>(blacklist), log);
}

const InspectorContext* Get_Generic_Inspector_Context() {
  return InspectorContextMaintainer::Current();
}

// Check_For_Inspector_Interruption is defined in inspector_context.cpp, beside the
// thread's interrupter it reads.

}  // namespace orv::relevance_engine
