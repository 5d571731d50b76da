#pragma once
// Getters of the agent-state family in the engine's result-slot form, so that a question
// of existence ("exists client", "exists data folder of client") runs the getter and tells
// the truth instead of assuming a value: the ordinary getter's NoSuchObject becomes "no
// value"; every other exception (NoInspectorContext, an area's error) passes.
//
//   Tested<R, f>                       R f()
//   TestedOf<R, T, f>                  R f(const T&)
//   TestedNamed<R, I, f>               R f(const I&)
//   TestedNamedOf<R, I, T, f>          R f(const I&, const T&)
//
// Example:
//   GlobalProperty<client> c("client", "clients", &Tested<client, &ClientOfWorld>, nullptr);

#include <utility>

#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/registration_templates.h"

namespace orv::agent_state {

namespace agent_state_internal {

template <class R, class F>
bool Into(relevance_engine::InspectorResult<R> result, F&& compute) {
  try {
    R value = compute();
    result.Set(std::move(value));
    return true;
  } catch (const base::NoSuchObject&) {
    return false;
  }
}

}  // namespace agent_state_internal

template <class R, R (*f)()>
bool Tested(relevance_engine::InspectorResult<R> result) {
  return agent_state_internal::Into(result, [] { return f(); });
}

template <class R, class T, R (*f)(const T&)>
bool TestedOf(relevance_engine::InspectorResult<R> result, const T& object) {
  return agent_state_internal::Into(result, [&] { return f(object); });
}

template <class R, class I, R (*f)(const I&)>
bool TestedNamed(relevance_engine::InspectorResult<R> result, const I& index) {
  return agent_state_internal::Into(result, [&] { return f(index); });
}

template <class R, class I, class T, R (*f)(const I&, const T&)>
bool TestedNamedOf(relevance_engine::InspectorResult<R> result, const I& index, const T& object) {
  return agent_state_internal::Into(result, [&] { return f(index, object); });
}

}  // namespace orv::agent_state
