#pragma once
// Registration templates: the static objects with which an inspector module registers its
// vocabulary, one object per line of the module's registration file.
//
// clang-format off
//   Type<T, choice>                  the value type T (T::TypeName(), sizeof(T)); with
//                                    FingerprintingChoice::ByBytes its values are
//                                    fingerprinted through operator<<(Fingerprinter&, T)
//   DerivedType<T, Base, choice>     the same with Base's name as parent type name
//   GlobalProperty<R>                "phrase" of the world:                  R f()
//   NamedGlobalProperty<R, I>        "phrase <I>" of the world:              R f(const I&)
//   NumberedGlobalProperty<R>        "phrase <integer>" of the world:        R f(unsigned long long)
//   Property<T, R>                   "phrase of <T>":                        R f(const T&)
//   NamedProperty<T, R, I>           "phrase <I> of <T>":                    R f(const I&, const T&)
//   NumberedProperty<T, R>           "phrase <integer> of <T>":              R f(unsigned long long, const T&)
//                                    each also in a never-raising form, the result place first:
//                                    bool f(InspectorResult<R>, ...the same arguments)
//   Cast<F, R>                       "<F> as name":                          R f(const F&)
//   UnaryOperatorMinus<T, R>         "- <T>":                                R f(const T&)
//   Operator2<id, L, Rt, R> and its named forms OperatorPlus ... RelationContains
//                                    "<L> op <Rt>":              R f(const L&, const Rt&)
//   SimpleAggregator<A>              an aggregate property over all values of A::Value
//   SimpleAggregatorByIndex<A, I>    the same with an index: A::Aggregate(const I&, value)
//   InspectorResult<R>               where a never-raising getter puts its value
//   InspectorTypeInfo<T>             T's relevance name, destroy and fingerprint functions
// clang-format on
//
// Names. The object, index and result type names are those of the C++ classes
// (T::TypeName()); a numbered index is an "integer". The phrases and names passed in are
// borrowed: they must be literals or otherwise outlive the registration.
//
// Calling conventions. Every getter follows the property form of operators.h: (result,
// object, index, iterator state, data); the data is the registration object itself. A
// null result place asks only whether a value exists: the thunks then report a value
// without calling the module's function (a never-raising function is called with the place
// absent and answers whether there is a value). A module's function reports a missing value
// by throwing NoSuchObject, or in the never-raising form by returning false without setting
// the place; the numbered forms answer "no value" for a negative index without calling it.
// The never-raising form suits a getter whose value is often missing: a throw costs
// microseconds, and an evaluation that ends normally should throw nothing. The values a thunk
// constructs in the result place are destroyed by the engine with the result type's destroy
// function.
//
// Strings from expressions may hold NUL bytes (a literal with "%00", "character 0"): a
// function that turns a string into a path, a name for the system or a C string must
// refuse one (NoSuchObject), never cut the text at it.
//
// Lifecycle: each object registers in its constructor (static initialisation, source
// order) and unregisters in its destructor (process exit, reverse order). The objects are
// neither copied nor moved: the registry keeps their addresses.
//
// Example (a registration file):
//   Type<integer, FingerprintingChoice::ByBytes> integer_type;
//   GlobalProperty<integer> greatest("greatest integer", "greatest integers",
//                                    &greatest_integer_of, DependsOnlyOnParameters);
//   OperatorPlus<integer, integer, integer> add(&operator+, DependsOnlyOnParameters);

#include <concepts>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "relevance/engine/evaluation_fingerprint.h"
#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/operators.h"
#include "relevance/engine/registration.h"

namespace orv::relevance_engine {

// ---------------------------------------------------------------------------------------
// Type information.

template <class T>
struct InspectorTypeInfo {
  static const char* Name() { return T::TypeName(); }
  static void Destroy(const void* value) {
    if constexpr (!std::is_trivially_destructible_v<T>)
      static_cast<const T*>(value)->~T();
  }
  static void Fingerprint(Fingerprinter& fingerprinter, const void* value) {
    fingerprinter << *static_cast<const T*>(value);
  }
};

// The relevance name of a numbered index.
inline constexpr const char* kNumberedIndexTypeName = "integer";

// The place a getter writes its result to; absent (null) when only existence is asked.
template <class R>
class InspectorResult {
 public:
  explicit InspectorResult(void* place) : place_(place) {}
  bool Wanted() const { return place_ != nullptr; }
  // Constructs the result from args when it is wanted.
  template <class... A>
  void Set(A&&... args) const {
    if (place_ != nullptr)
      new (place_) R(std::forward<A>(args)...);
  }

 private:
  void* place_;
};

namespace registration_internal {

// The stored form of an integer index: a signed 64-bit value (the layout of "integer").
inline bool NumberedIndex(const void* index, unsigned long long& n) {
  std::int64_t value = *static_cast<const std::int64_t*>(index);
  if (value < 0)
    return false;
  n = static_cast<unsigned long long>(value);
  return true;
}

template <class R, class F>
bool Store(void* result, F&& compute) {
  if (result != nullptr)
    new (result) R(compute());
  return true;
}

}  // namespace registration_internal

// ---------------------------------------------------------------------------------------
// Types.

// Whether a registered type has a value-fingerprint function.
enum class FingerprintingChoice : int {
  None = 0,     // no value-fingerprint function is registered
  ByBytes = 1,  // values are fingerprinted through the type's operator<< onto a Fingerprinter
};

template <class T, FingerprintingChoice choice>
class Type {
 public:
  Type() { Register(nullptr); }
  ~Type() { Unregister_Type(&block_); }
  Type(const Type&) = delete;
  Type& operator=(const Type&) = delete;

 protected:
  explicit Type(const char* parentName) { Register(parentName); }

 private:
  void Register(const char* parentName) {
    ValueFingerprintFunction fingerprint = nullptr;
    if constexpr (choice == FingerprintingChoice::ByBytes)
      fingerprint = &InspectorTypeInfo<T>::Fingerprint;
    ValueDestroyFunction destroy = &InspectorTypeInfo<T>::Destroy;
    if constexpr (std::is_trivially_destructible_v<T>)
      destroy = &NoValueDestroy;
    Register_Type(&block_, sizeof block_, InspectorTypeInfo<T>::Name(), sizeof(T), destroy,
                  parentName, fingerprint);
  }
  TypeRegistrationBlock block_;
};

template <class T, class Base, FingerprintingChoice choice>
class DerivedType : public Type<T, choice> {
 public:
  DerivedType() : Type<T, choice>(InspectorTypeInfo<Base>::Name()) {}
};

// ---------------------------------------------------------------------------------------
// Properties. PropertyRegistrationBase holds the block and unregisters.

class PropertyRegistrationBase {
 public:
  PropertyRegistrationBase() = default;
  PropertyRegistrationBase(const PropertyRegistrationBase&) = delete;
  PropertyRegistrationBase& operator=(const PropertyRegistrationBase&) = delete;
  ~PropertyRegistrationBase() { Unregister_Property(&block_); }

 protected:
  void Register(const char* singular, const char* plural, const char* indexType,
                const char* objectType, const char* resultType, PropertyFunction get,
                FingerprintFunction dependency) {
    Register_Property(&block_, sizeof block_, singular, plural, indexType, objectType, resultType,
                      get, this, dependency);
  }
  PropertyRegistrationBlock block_;
};

template <class R>
class GlobalProperty : public PropertyRegistrationBase {
 public:
  using Function = R (*)();
  using TestingFunction = bool (*)(InspectorResult<R>);
  GlobalProperty(const char* singular, const char* plural, Function f,
                 FingerprintFunction dependency)
      : f_(f) {
    Register(singular, plural, "", "", InspectorTypeInfo<R>::Name(), &Get, dependency);
  }
  GlobalProperty(const char* singular, const char* plural, TestingFunction f,
                 FingerprintFunction dependency)
      : test_(f) {
    Register(singular, plural, "", "", InspectorTypeInfo<R>::Name(), &Test, dependency);
  }

 private:
  static bool Get(void* result, const void*, const void*, void*, const void* data) {
    auto self = static_cast<const GlobalProperty*>(data);
    return registration_internal::Store<R>(result, [&] { return self->f_(); });
  }
  static bool Test(void* result, const void*, const void*, void*, const void* data) {
    auto self = static_cast<const GlobalProperty*>(data);
    return self->test_(InspectorResult<R>(result));
  }
  Function f_ = nullptr;
  TestingFunction test_ = nullptr;
};

template <class R, class I>
class NamedGlobalProperty : public PropertyRegistrationBase {
 public:
  using Function = R (*)(const I&);
  using TestingFunction = bool (*)(InspectorResult<R>, const I&);
  NamedGlobalProperty(const char* singular, const char* plural, Function f,
                      FingerprintFunction dependency)
      : f_(f) {
    Register(singular, plural, InspectorTypeInfo<I>::Name(), "", InspectorTypeInfo<R>::Name(), &Get,
             dependency);
  }
  NamedGlobalProperty(const char* singular, const char* plural, TestingFunction f,
                      FingerprintFunction dependency)
      : test_(f) {
    Register(singular, plural, InspectorTypeInfo<I>::Name(), "", InspectorTypeInfo<R>::Name(),
             &Test, dependency);
  }

 private:
  static bool Get(void* result, const void*, const void* index, void*, const void* data) {
    auto self = static_cast<const NamedGlobalProperty*>(data);
    return registration_internal::Store<R>(result,
                                           [&] { return self->f_(*static_cast<const I*>(index)); });
  }
  static bool Test(void* result, const void*, const void* index, void*, const void* data) {
    auto self = static_cast<const NamedGlobalProperty*>(data);
    return self->test_(InspectorResult<R>(result), *static_cast<const I*>(index));
  }
  Function f_ = nullptr;
  TestingFunction test_ = nullptr;
};

template <class R>
class NumberedGlobalProperty : public PropertyRegistrationBase {
 public:
  using Function = R (*)(unsigned long long);
  using TestingFunction = bool (*)(InspectorResult<R>, unsigned long long);
  NumberedGlobalProperty(const char* singular, const char* plural, Function f,
                         FingerprintFunction dependency)
      : f_(f) {
    Register(singular, plural, kNumberedIndexTypeName, "", InspectorTypeInfo<R>::Name(), &Get,
             dependency);
  }
  NumberedGlobalProperty(const char* singular, const char* plural, TestingFunction f,
                         FingerprintFunction dependency)
      : test_(f) {
    Register(singular, plural, kNumberedIndexTypeName, "", InspectorTypeInfo<R>::Name(), &Test,
             dependency);
  }

 private:
  static bool Get(void* result, const void*, const void* index, void*, const void* data) {
    unsigned long long n;
    if (!registration_internal::NumberedIndex(index, n))
      return false;
    auto self = static_cast<const NumberedGlobalProperty*>(data);
    return registration_internal::Store<R>(result, [&] { return self->f_(n); });
  }
  static bool Test(void* result, const void*, const void* index, void*, const void* data) {
    unsigned long long n;
    if (!registration_internal::NumberedIndex(index, n))
      return false;
    auto self = static_cast<const NumberedGlobalProperty*>(data);
    return self->test_(InspectorResult<R>(result), n);
  }
  Function f_ = nullptr;
  TestingFunction test_ = nullptr;
};

template <class T, class R>
class Property : public PropertyRegistrationBase {
 public:
  using Function = R (*)(const T&);
  using TestingFunction = bool (*)(InspectorResult<R>, const T&);
  Property(const char* singular, const char* plural, Function f, FingerprintFunction dependency)
      : f_(f) {
    Register(singular, plural, "", InspectorTypeInfo<T>::Name(), InspectorTypeInfo<R>::Name(), &Get,
             dependency);
  }
  Property(const char* singular, const char* plural, TestingFunction f,
           FingerprintFunction dependency)
      : test_(f) {
    Register(singular, plural, "", InspectorTypeInfo<T>::Name(), InspectorTypeInfo<R>::Name(),
             &Test, dependency);
  }

 private:
  static bool Get(void* result, const void* object, const void*, void*, const void* data) {
    auto self = static_cast<const Property*>(data);
    return registration_internal::Store<R>(
        result, [&] { return self->f_(*static_cast<const T*>(object)); });
  }
  static bool Test(void* result, const void* object, const void*, void*, const void* data) {
    auto self = static_cast<const Property*>(data);
    return self->test_(InspectorResult<R>(result), *static_cast<const T*>(object));
  }
  Function f_ = nullptr;
  TestingFunction test_ = nullptr;
};

template <class T, class R, class I>
class NamedProperty : public PropertyRegistrationBase {
 public:
  using Function = R (*)(const I&, const T&);
  using TestingFunction = bool (*)(InspectorResult<R>, const I&, const T&);
  NamedProperty(const char* singular, const char* plural, Function f,
                FingerprintFunction dependency)
      : f_(f) {
    Register(singular, plural, InspectorTypeInfo<I>::Name(), InspectorTypeInfo<T>::Name(),
             InspectorTypeInfo<R>::Name(), &Get, dependency);
  }
  NamedProperty(const char* singular, const char* plural, TestingFunction f,
                FingerprintFunction dependency)
      : test_(f) {
    Register(singular, plural, InspectorTypeInfo<I>::Name(), InspectorTypeInfo<T>::Name(),
             InspectorTypeInfo<R>::Name(), &Test, dependency);
  }

 private:
  static bool Get(void* result, const void* object, const void* index, void*, const void* data) {
    auto self = static_cast<const NamedProperty*>(data);
    return registration_internal::Store<R>(result, [&] {
      return self->f_(*static_cast<const I*>(index), *static_cast<const T*>(object));
    });
  }
  static bool Test(void* result, const void* object, const void* index, void*, const void* data) {
    auto self = static_cast<const NamedProperty*>(data);
    return self->test_(InspectorResult<R>(result), *static_cast<const I*>(index),
                       *static_cast<const T*>(object));
  }
  Function f_ = nullptr;
  TestingFunction test_ = nullptr;
};

template <class T, class R>
class NumberedProperty : public PropertyRegistrationBase {
 public:
  using Function = R (*)(unsigned long long, const T&);
  using TestingFunction = bool (*)(InspectorResult<R>, unsigned long long, const T&);
  NumberedProperty(const char* singular, const char* plural, Function f,
                   FingerprintFunction dependency)
      : f_(f) {
    Register(singular, plural, kNumberedIndexTypeName, InspectorTypeInfo<T>::Name(),
             InspectorTypeInfo<R>::Name(), &Get, dependency);
  }
  NumberedProperty(const char* singular, const char* plural, TestingFunction f,
                   FingerprintFunction dependency)
      : test_(f) {
    Register(singular, plural, kNumberedIndexTypeName, InspectorTypeInfo<T>::Name(),
             InspectorTypeInfo<R>::Name(), &Test, dependency);
  }

 private:
  static bool Get(void* result, const void* object, const void* index, void*, const void* data) {
    unsigned long long n;
    if (!registration_internal::NumberedIndex(index, n))
      return false;
    auto self = static_cast<const NumberedProperty*>(data);
    return registration_internal::Store<R>(
        result, [&] { return self->f_(n, *static_cast<const T*>(object)); });
  }
  static bool Test(void* result, const void* object, const void* index, void*, const void* data) {
    unsigned long long n;
    if (!registration_internal::NumberedIndex(index, n))
      return false;
    auto self = static_cast<const NumberedProperty*>(data);
    return self->test_(InspectorResult<R>(result), n, *static_cast<const T*>(object));
  }
  Function f_ = nullptr;
  TestingFunction test_ = nullptr;
};

// ---------------------------------------------------------------------------------------
// Aggregates. A is a state class, default-constructible, with
//   using Value = ...; using Result = ...;
//   void Initialise();                 at the start of every evaluation
//   void Aggregate(const Value& v);    once for each value of the operand
//   Result First();  Result Next();    the results; NoSuchObject when there is none (more)
//   or, never raising,
//   bool First(InspectorResult<Result>);  bool Next(InspectorResult<Result>);
//                                      false when there is none (more); with no place
//                                      wanted, only whether there is one
// The engine keeps one A per expression node in its arena. An aggregate is evaluated in
// every evaluation that uses it, so its end is best told without a throw.

namespace registration_internal {

template <class A>
concept NeverRaisingAggregate = requires(A& a, InspectorResult<typename A::Result> r) {
  { a.First(r) } -> std::same_as<bool>;
  { a.Next(r) } -> std::same_as<bool>;
};

}  // namespace registration_internal

template <class A>
class SimpleAggregator : public PropertyRegistrationBase {
 public:
  using Value = typename A::Value;
  using Result = typename A::Result;
  SimpleAggregator(const char* singular, const char* plural, FingerprintFunction dependency) {
    Register_Aggregate_Property(&block_, sizeof block_, singular, plural, "",
                                InspectorTypeInfo<Value>::Name(), InspectorTypeInfo<Result>::Name(),
                                sizeof(A), &Construct, &Destroy, &Initialise, &GenericNullGetter,
                                &Aggregate, &GenericNullGetter, &First, &Next, this, dependency);
  }

  // A getter that never yields a value.
  static bool GenericNullGetter(void*, const void*, const void*, void*, const void*) {
    return false;
  }

 private:
  static A& State(void* state) { return *static_cast<A*>(state); }
  static void Construct(void* state) { new (state) A(); }
  static void Destroy(const void* state) { static_cast<const A*>(state)->~A(); }
  static bool Initialise(void*, const void*, const void*, void* state, const void*) {
    State(state).Initialise();
    return false;
  }
  static bool Aggregate(void*, const void* object, const void*, void* state, const void*) {
    State(state).Aggregate(*static_cast<const Value*>(object));
    return false;
  }
  static bool First(void* result, const void*, const void*, void* state, const void*) {
    if constexpr (registration_internal::NeverRaisingAggregate<A>)
      return State(state).First(InspectorResult<Result>(result));
    else
      return registration_internal::Store<Result>(result, [&] { return State(state).First(); });
  }
  static bool Next(void* result, const void*, const void*, void* state, const void*) {
    if constexpr (registration_internal::NeverRaisingAggregate<A>)
      return State(state).Next(InspectorResult<Result>(result));
    else
      return registration_internal::Store<Result>(result, [&] { return State(state).Next(); });
  }
};

// The same with an index ("phrase <I> of <values>"): A::Aggregate(const I&, const Value&).
template <class A, class I>
class SimpleAggregatorByIndex : public PropertyRegistrationBase {
 public:
  using Value = typename A::Value;
  using Result = typename A::Result;
  SimpleAggregatorByIndex(const char* singular, const char* plural,
                          FingerprintFunction dependency) {
    Register_Aggregate_Property(
        &block_, sizeof block_, singular, plural, InspectorTypeInfo<I>::Name(),
        InspectorTypeInfo<Value>::Name(), InspectorTypeInfo<Result>::Name(), sizeof(A), &Construct,
        &Destroy, &Initialise, &SimpleAggregator<A>::GenericNullGetter, &Aggregate,
        &SimpleAggregator<A>::GenericNullGetter, &First, &Next, this, dependency);
  }

 private:
  static A& State(void* state) { return *static_cast<A*>(state); }
  static void Construct(void* state) { new (state) A(); }
  static void Destroy(const void* state) { static_cast<const A*>(state)->~A(); }
  static bool Initialise(void*, const void*, const void*, void* state, const void*) {
    State(state).Initialise();
    return false;
  }
  static bool Aggregate(void*, const void* object, const void* index, void* state, const void*) {
    State(state).Aggregate(*static_cast<const I*>(index), *static_cast<const Value*>(object));
    return false;
  }
  static bool First(void* result, const void*, const void*, void* state, const void*) {
    if constexpr (registration_internal::NeverRaisingAggregate<A>)
      return State(state).First(InspectorResult<Result>(result));
    else
      return registration_internal::Store<Result>(result, [&] { return State(state).First(); });
  }
  static bool Next(void* result, const void*, const void*, void* state, const void*) {
    if constexpr (registration_internal::NeverRaisingAggregate<A>)
      return State(state).Next(InspectorResult<Result>(result));
    else
      return registration_internal::Store<Result>(result, [&] { return State(state).Next(); });
  }
};

// ---------------------------------------------------------------------------------------
// Casts and operators.

template <class F, class R>
class Cast {
 public:
  using Function = R (*)(const F&);
  Cast(const char* name, Function f, FingerprintFunction dependency) : f_(f) {
    Register_Cast(&block_, sizeof block_, name, InspectorTypeInfo<F>::Name(),
                  InspectorTypeInfo<R>::Name(), &Convert, this, dependency);
  }
  ~Cast() { Unregister_Cast(&block_); }
  Cast(const Cast&) = delete;
  Cast& operator=(const Cast&) = delete;

 private:
  static void Convert(void* result, const void* operand, const void* data) {
    auto self = static_cast<const Cast*>(data);
    registration_internal::Store<R>(result,
                                    [&] { return self->f_(*static_cast<const F*>(operand)); });
  }
  Function f_;
  CastRegistrationBlock block_;
};

template <class T, class R>
class UnaryOperatorMinus {
 public:
  using Function = R (*)(const T&);
  UnaryOperatorMinus(Function f, FingerprintFunction dependency) : f_(f) {
    Register_Unary_Operator(&block_, sizeof block_, UnaryOperatorID::Minus,
                            InspectorTypeInfo<T>::Name(), InspectorTypeInfo<R>::Name(), &Operate,
                            this, dependency);
  }
  ~UnaryOperatorMinus() { Unregister_Unary_Operator(&block_); }
  UnaryOperatorMinus(const UnaryOperatorMinus&) = delete;
  UnaryOperatorMinus& operator=(const UnaryOperatorMinus&) = delete;

 private:
  static void Operate(void* result, const void* operand, const void* data) {
    auto self = static_cast<const UnaryOperatorMinus*>(data);
    registration_internal::Store<R>(result,
                                    [&] { return self->f_(*static_cast<const T*>(operand)); });
  }
  Function f_;
  UnaryOperatorRegistrationBlock block_;
};

template <BinaryOperatorID::Value id, class L, class Rt, class R>
class Operator2 {
 public:
  using Function = R (*)(const L&, const Rt&);
  Operator2(Function f, FingerprintFunction dependency) : f_(f) {
    Register_Binary_Operator(&block_, sizeof block_, id, InspectorTypeInfo<L>::Name(),
                             InspectorTypeInfo<Rt>::Name(), InspectorTypeInfo<R>::Name(), &Operate,
                             this, dependency);
  }
  ~Operator2() { Unregister_Binary_Operator(&block_); }
  Operator2(const Operator2&) = delete;
  Operator2& operator=(const Operator2&) = delete;

 private:
  static void Operate(void* result, const void* left, const void* right, const void* data) {
    auto self = static_cast<const Operator2*>(data);
    registration_internal::Store<R>(result, [&] {
      return self->f_(*static_cast<const L*>(left), *static_cast<const Rt*>(right));
    });
  }
  Function f_;
  BinaryOperatorRegistrationBlock block_;
};

template <class L, class Rt, class R>
using OperatorPlus = Operator2<BinaryOperatorID::Plus, L, Rt, R>;
template <class L, class Rt, class R>
using BinaryOperatorMinus = Operator2<BinaryOperatorID::Minus, L, Rt, R>;
template <class L, class Rt, class R>
using OperatorTimes = Operator2<BinaryOperatorID::Times, L, Rt, R>;
template <class L, class Rt, class R>
using OperatorDivide = Operator2<BinaryOperatorID::Divide, L, Rt, R>;
template <class L, class Rt, class R>
using OperatorModulo = Operator2<BinaryOperatorID::Mod, L, Rt, R>;
template <class L, class Rt, class R>
using OperatorConcatenate = Operator2<BinaryOperatorID::Concatenate, L, Rt, R>;
// The relations; B is the boolean value class.
template <class L, class Rt, class B>
using RelationEqual = Operator2<BinaryOperatorID::Equal, L, Rt, B>;
template <class L, class Rt, class B>
using RelationLess = Operator2<BinaryOperatorID::LessThan, L, Rt, B>;
template <class L, class Rt, class B>
using RelationLessOrEqual = Operator2<BinaryOperatorID::LessThanOrEqual, L, Rt, B>;
template <class L, class Rt, class B>
using RelationStartsWith = Operator2<BinaryOperatorID::StartsWith, L, Rt, B>;
template <class L, class Rt, class B>
using RelationEndsWith = Operator2<BinaryOperatorID::EndsWith, L, Rt, B>;
template <class L, class Rt, class B>
using RelationContains = Operator2<BinaryOperatorID::Contains, L, Rt, B>;

}  // namespace orv::relevance_engine
