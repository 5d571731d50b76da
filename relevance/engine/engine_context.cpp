#include "relevance/engine/engine_context.h"

namespace orv::relevance_engine {

namespace {

thread_local EngineContext* currentContext = nullptr;

}  // namespace

TypeRegistry& EngineContext::GetTypeRegistry() {
  if (!registry_.IsValidated())
    registry_.Validate(nullptr);
  return registry_;
}

EngineContext& TheGlobalEngineContext() {
  // Deliberately never destroyed: registrations in other files unregister while static
  // objects are destroyed, in an order no file controls.
  static EngineContext* const global = new EngineContext;
  return *global;
}

EngineContextMaintainer::EngineContextMaintainer(EngineContext* context)
    : previous_(currentContext) {
  currentContext = context;
}

EngineContextMaintainer::~EngineContextMaintainer() {
  currentContext = previous_;
}

EngineContext& EngineContextMaintainer::Current() {
  return currentContext != nullptr ? *currentContext : TheGlobalEngineContext();
}

EngineContext& GetEngineContext() {
  return EngineContextMaintainer::Current();
}

}  // namespace orv::relevance_engine
