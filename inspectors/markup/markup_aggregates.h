#pragma once
// IndexedAggregator<A>: an aggregate property with an index, "phrase <I> of <values>", as
// SimpleAggregator (relevance/engine/registration_templates.h) is one without. The markup
// aggregates take their separator or their attribute text as the index. A is a state
// class, default-constructible, with
//   using Value = ...; using Index = ...; using Result = ...;
//   void Initialise();                                 at the start of every evaluation
//   void Aggregate(const Index& i, const Value& v);    once for each value, with the index
//   bool First(InspectorResult<Result>);  bool Next(InspectorResult<Result>);
//                                                      false when there is none (more)
// The engine keeps one A per expression node in its arena; the object registers in its
// constructor and unregisters in its destructor, like every registration object.
//
// Example:
//   IndexedAggregator<joined_with_separator> c("concatenation", "concatenations",
//                                              &DependsOnlyOnParameters);

#include <new>

#include "relevance/engine/registration_templates.h"

namespace orv::markup {

template <class A>
class IndexedAggregator : public relevance_engine::PropertyRegistrationBase {
 public:
  using Value = typename A::Value;
  using Index = typename A::Index;
  using Result = typename A::Result;
  IndexedAggregator(const char* singular, const char* plural,
                    relevance_engine::FingerprintFunction dependency) {
    Register_Aggregate_Property(&block_, sizeof block_, singular, plural,
                                relevance_engine::InspectorTypeInfo<Index>::Name(),
                                relevance_engine::InspectorTypeInfo<Value>::Name(),
                                relevance_engine::InspectorTypeInfo<Result>::Name(), sizeof(A),
                                &Construct, &Destroy, &Initialise, &Nothing, &Aggregate, &Nothing,
                                &First, &Next, this, dependency);
  }

 private:
  static A& State(void* state) { return *static_cast<A*>(state); }
  static void Construct(void* state) { new (state) A(); }
  static void Destroy(const void* state) { static_cast<const A*>(state)->~A(); }
  static bool Nothing(void*, const void*, const void*, void*, const void*) { return false; }
  static bool Initialise(void*, const void*, const void*, void* state, const void*) {
    State(state).Initialise();
    return false;
  }
  static bool Aggregate(void*, const void* object, const void* index, void* state, const void*) {
    State(state).Aggregate(*static_cast<const Index*>(index), *static_cast<const Value*>(object));
    return false;
  }
  static bool First(void* result, const void*, const void*, void* state, const void*) {
    return State(state).First(relevance_engine::InspectorResult<Result>(result));
  }
  static bool Next(void* result, const void*, const void*, void* state, const void*) {
    return State(state).Next(relevance_engine::InspectorResult<Result>(result));
  }
};

}  // namespace orv::markup
