#pragma once
// What the introspection types ("type", "property", "cast", "binary operator", "unary
// operator") share: the registration templates of iterated properties, the walk over one
// of the registry's registration lists, and the arena-built signature texts.
//
//   IteratedPropertyOfWorld<It, R>            "phrase" of the world:        R (It::*)()
//   IteratedPropertyByIndexOfWorld<It, R, I>  "phrase <I>" of the world:    R (It::*)(const I&)
//   IteratedPropertyOf<It, T, R>              "phrase of <T>":              R (It::*)(const T&)
//   IteratedPropertyByIndexOf<It, T, R, I>    "phrase <I> of <T>":
//                                                           R (It::*)(const I&, const T&)
//       Each registers a first and a next member function of the iterator class It, which
//       the engine constructs (default constructor) in its own state block of sizeof(It)
//       bytes for every evaluation and destroys after it. The members return the next value
//       or throw NoSuchObject at the end, which ends the enumeration. In the never-raising
//       form the members are bool (It::*)(InspectorResult<R>, ...the same arguments): they
//       set the next value and return true, or return false at the end; they move on also
//       when the place is absent (only existence asked). An enumeration ends in every
//       evaluation that reaches its end, so the never-raising form keeps that free of throws.
//   RegistrationCursor<R>                     the position in one registration list of the
//       current engine context's registry, in registration order (16 bytes: the current
//       link and whether the parent registry was entered)
//   NameText(text)                            a registration's NUL-terminated name as bytes
//   JoinInArena({pieces})                     the pieces written into one buffer of exactly
//       their total length taken from the evaluation's arena, made into a string value
//       (needs an arena: NoInspectorAllocator outside an evaluation)
//
// Registrations are made at static initialisation and withdrawn at exit, never while an
// evaluation runs, so a cursor reads its list without a lock.
//
// Example:
//   IteratedPropertyOfWorld<inspector_cast_iterator, inspector_cast> casts(
//       "cast", "casts", &inspector_cast_iterator::First, &inspector_cast_iterator::Next,
//       DependsOnlyOnParameters);

#include <initializer_list>
#include <new>
#include <tuple>
#include <type_traits>

#include "foundation/base/bytes/data.h"
#include "foundation/base/threads/list.h"
#include "relevance/engine/engine_context.h"
#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/engine/type_registry.h"
#include "relevance/engine/inspector_string.h"

namespace orv::types {

// ---------------------------------------------------------------------------------------
// Iterated properties.

namespace reflection_internal {

template <class It>
void ConstructIterator(void* state) {
  new (state) It();
}

template <class It>
void DestroyIterator(const void* state) {
  static_cast<const It*>(state)->~It();
}

// The value is computed even when only its existence is asked (null result): computing it
// is what moves the iterator on.
template <class R, class F>
bool StoreIterated(void* result, F&& compute) {
  if (result != nullptr)
    new (result) R(compute());
  else
    (void)compute();
  return true;
}

}  // namespace reflection_internal

namespace reflection_internal {

// The member function types of an iterator It giving R, with an index I and an object T;
// void for what the property does not have.
template <class It, class R, class I, class T>
struct IteratedSignature {
  using Function = R (It::*)(const I&, const T&);
  using TestingFunction = bool (It::*)(relevance_engine::InspectorResult<R>, const I&, const T&);
};
template <class It, class R>
struct IteratedSignature<It, R, void, void> {
  using Function = R (It::*)();
  using TestingFunction = bool (It::*)(relevance_engine::InspectorResult<R>);
};
template <class It, class R, class I>
struct IteratedSignature<It, R, I, void> {
  using Function = R (It::*)(const I&);
  using TestingFunction = bool (It::*)(relevance_engine::InspectorResult<R>, const I&);
};
template <class It, class R, class T>
struct IteratedSignature<It, R, void, T> {
  using Function = R (It::*)(const T&);
  using TestingFunction = bool (It::*)(relevance_engine::InspectorResult<R>, const T&);
};

// The registered name of a type, "" for none.
template <class X>
const char* IteratedTypeName() {
  if constexpr (std::is_void_v<X>)
    return "";
  else
    return relevance_engine::InspectorTypeInfo<X>::Name();
}

// The four kinds of iterated property: the index I and the object T are void where the
// phrase has none.
template <class It, class R, class I, class T>
class IteratedProperty : public relevance_engine::PropertyRegistrationBase {
 public:
  using Function = typename IteratedSignature<It, R, I, T>::Function;
  using TestingFunction = typename IteratedSignature<It, R, I, T>::TestingFunction;
  IteratedProperty(const char* singular, const char* plural, Function first, Function next,
                   relevance_engine::FingerprintFunction dependency)
      : first_(first), next_(next) {
    RegisterIterated(singular, plural, dependency);
  }
  IteratedProperty(const char* singular, const char* plural, TestingFunction first,
                   TestingFunction next, relevance_engine::FingerprintFunction dependency)
      : testFirst_(first), testNext_(next) {
    RegisterIterated(singular, plural, dependency);
  }

 private:
  void RegisterIterated(const char* singular, const char* plural,
                        relevance_engine::FingerprintFunction dependency) {
    Register_Iterated_Property(
        &block_, sizeof block_, singular, plural, IteratedTypeName<I>(), IteratedTypeName<T>(),
        relevance_engine::InspectorTypeInfo<R>::Name(), sizeof(It), &ConstructIterator<It>,
        &DestroyIterator<It>, &First, &Next, this, dependency);
  }
  // The arguments of the member functions, in their order: the index, then the object.
  static auto Arguments(const void* object, const void* index) {
    if constexpr (std::is_void_v<I> && std::is_void_v<T>)
      return std::tuple<>();
    else if constexpr (std::is_void_v<T>)
      return std::tuple<const I&>(*static_cast<const I*>(index));
    else if constexpr (std::is_void_v<I>)
      return std::tuple<const T&>(*static_cast<const T*>(object));
    else
      return std::tuple<const I&, const T&>(*static_cast<const I*>(index),
                                            *static_cast<const T*>(object));
  }
  static bool Call(Function f, TestingFunction test, void* result, const void* object,
                   const void* index, void* state) {
    It& it = *static_cast<It*>(state);
    auto arguments = Arguments(object, index);
    if (test != nullptr)
      return std::apply(
          [&](const auto&... a) {
            return (it.*test)(relevance_engine::InspectorResult<R>(result), a...);
          },
          arguments);
    return StoreIterated<R>(result, [&] {
      return std::apply([&](const auto&... a) { return (it.*f)(a...); }, arguments);
    });
  }
  static bool First(void* result, const void* object, const void* index, void* state,
                    const void* data) {
    auto self = static_cast<const IteratedProperty*>(data);
    return Call(self->first_, self->testFirst_, result, object, index, state);
  }
  static bool Next(void* result, const void* object, const void* index, void* state,
                   const void* data) {
    auto self = static_cast<const IteratedProperty*>(data);
    return Call(self->next_, self->testNext_, result, object, index, state);
  }
  Function first_ = nullptr;
  Function next_ = nullptr;
  TestingFunction testFirst_ = nullptr;
  TestingFunction testNext_ = nullptr;
};

}  // namespace reflection_internal

template <class It, class R>
using IteratedPropertyOfWorld = reflection_internal::IteratedProperty<It, R, void, void>;
template <class It, class R, class I>
using IteratedPropertyByIndexOfWorld = reflection_internal::IteratedProperty<It, R, I, void>;
template <class It, class T, class R>
using IteratedPropertyOf = reflection_internal::IteratedProperty<It, R, void, T>;
template <class It, class T, class R, class I>
using IteratedPropertyByIndexOf = reflection_internal::IteratedProperty<It, R, I, T>;

// ---------------------------------------------------------------------------------------
// Registration lists.

template <class R>
class RegistrationCursor {
 public:
  using List = relevance_engine::RegistrationList<R> relevance_engine::TypeRegistry::*;

  // Clears the flag and stands on the first registration of the current registry's list.
  void Start(List list) {
    enteredParent_ = false;
    current_ = (relevance_engine::GetEngineContext().GetTypeRegistry().*list).First();
    if (current_ == nullptr)
      TryParentRegistry();
  }
  // Moves to the following registration.
  void SkipToNext() {
    if (current_ != nullptr)
      current_ = current_->Next();
    if (current_ == nullptr)
      TryParentRegistry();
  }
  // Advances until matches(registration) holds or the list is exhausted.
  template <class F>
  void SkipTo(F&& matches) {
    while (current_ != nullptr && !matches(Registration()))
      SkipToNext();
  }
  // The current registration; NoSuchObject when the list is exhausted.
  const R& Current() const {
    if (current_ == nullptr)
      throw base::NoSuchObject();
    return Registration();
  }

 private:
  const R& Registration() const { return *base::ListOf<R>::DownCast(current_)->item; }
  // The type registry has no parent registry, so nothing follows its own list; the flag
  // keeps the parent from being entered twice should one ever be set.
  void TryParentRegistry() { enteredParent_ = true; }

  base::ListNode* current_ = nullptr;
  bool enteredParent_ = false;
};

// ---------------------------------------------------------------------------------------
// Texts.

// The bytes of a NUL-terminated registration name (null counts as empty).
base::ConstData NameText(const char* text);

// True when the value's bytes equal the name's, byte for byte.
bool SameText(const relevance_engine::inspector_string& value, const char* name);
bool SameText(base::ConstData bytes, const char* name);

// The pieces, in order, as one string value built in the evaluation's arena.
relevance_engine::inspector_string JoinInArena(std::initializer_list<base::ConstData> pieces);

}  // namespace orv::types
