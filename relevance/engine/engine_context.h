#pragma once
// Engine contexts: which type registry registrations and expressions use.
//
// The process has one global engine context, made on first use (during the first
// registration, at static initialisation) and kept until the process ends. A thread may
// install another context for a scope with EngineContextMaintainer (tests use this to
// work on a registry of their own); GetEngineContext answers the thread's context, else
// the global one, so it always answers a context.
//
// Threads: the installed context is per thread. GetTypeRegistry validates the registry
// when it is not validated; validation must not overlap other uses of the registry, so the
// first use happens on the main thread during start-up.
//
// Example:
//   EngineContext mine;
//   {
//     EngineContextMaintainer scope(&mine);
//     Register_Type(...);                       // lands in mine's registry
//     mine.GetTypeRegistry().MutableLookup(...);
//   }

#include "relevance/engine/type_registry.h"

namespace orv::relevance_engine {

class EngineContext {
 public:
  EngineContext() = default;
  EngineContext(const EngineContext&) = delete;
  EngineContext& operator=(const EngineContext&) = delete;
  virtual ~EngineContext() = default;

  // Validates first (without a blacklist log) when the registry is not validated.
  TypeRegistry& GetTypeRegistry();
  TypeRegistry& GetUnvalidatedTypeRegistry() { return registry_; }

 private:
  TypeRegistry registry_;
};

// The process-wide context; never destroyed, so registrations removed during static
// destruction always find it.
EngineContext& TheGlobalEngineContext();

class EngineContextMaintainer {
 public:
  explicit EngineContextMaintainer(EngineContext* context);
  EngineContextMaintainer(const EngineContextMaintainer&) = delete;
  EngineContextMaintainer& operator=(const EngineContextMaintainer&) = delete;
  ~EngineContextMaintainer();

  // The thread's context if one is installed, else the global one.
  static EngineContext& Current();

 private:
  EngineContext* previous_;
};

EngineContext& GetEngineContext();

}  // namespace orv::relevance_engine
