#pragma once
// Operator identifiers and the accessors through which evaluation calls registered
// functions.
//
//   BinaryOperatorID, UnaryOperatorID  the operators inspector modules can register, each
//                                      with a name ("less than") and a symbol ("<")
//   ObjectHolder, ConstObjectHolder    one value of a relevance type in storage the holder
//                                      does not own: destroy function, storage, current value
//   PropertyAccessor                   a registered property: up to six functions, the
//                                      iterator state they share, data and resolved types
//   UnaryAccessor                      a registered cast or unary operator
//   BinaryAccessor                     a registered binary operator
//
// The registration functions (registration.h) fill the function, data and fingerprint
// fields; the type registry (type_registry.h) copies each accessor, fills its type fields
// and owns the copy until it is rebuilt. An accessor is never changed after that, so any
// number of threads may evaluate through one accessor at once, each with its own holders,
// iterator states and arena.
//
// The accessors check nothing and catch nothing: whatever a registered function throws
// (NoSuchObject included) reaches the evaluating expression, which decides what it means.
// A property function that returns false is not an error: there is no (further) value.
//
// Function forms, as registered:
//   property  bool (void* result, const void* object, const void* index,
//                   void* iteratorState, const void* data)
//   cast or unary operator   void (void* result, const void* operand, const void* data)
//   binary operator          void (void* result, const void* left, const void* right,
//                                  const void* data)
//
// Example (a binary operator called on two holders):
//   ConstObjectHolder result{nullptr, resultStorage, nullptr};
//   accessor.Get(result, left, right);   // result.object == resultStorage afterwards
//
// No heap allocation on the evaluation path: results go to the caller's storage, iterator
// states come from the caller's arena.

#include <cstdint>

#include "foundation/base/bytes/data.h"

namespace orv::relevance_engine {

class Fingerprinter;
class GuardType;

// ---------------------------------------------------------------------------------------
// Operator identifiers.

class BinaryOperatorID {
 public:
  // ORDER BINARY OPERATORS: values are stored in registrations and index tables.
  enum Value : std::uint32_t {
    Plus = 0,
    Minus = 1,
    Times = 2,
    Divide = 3,
    Mod = 4,
    Concatenate = 5,
    Equal = 6,
    LessThan = 7,
    LessThanOrEqual = 8,
    StartsWith = 9,
    EndsWith = 10,
    Contains = 11,
  };
  static constexpr std::uint32_t count = 12;

  constexpr BinaryOperatorID(Value value) : value_(value) {}
  constexpr explicit BinaryOperatorID(std::uint32_t value) : value_(value) {}

  constexpr std::uint32_t Number() const { return value_; }
  constexpr bool IsValid() const { return value_ < count; }
  // The texts of the identifier, without NUL; empty for an identifier that is not valid.
  base::ConstData Name() const;
  base::ConstData Symbol() const;

  friend constexpr bool operator==(BinaryOperatorID, BinaryOperatorID) = default;

 private:
  std::uint32_t value_;
};

class UnaryOperatorID {
 public:
  enum Value : std::uint32_t {
    Minus = 0,
  };
  static constexpr std::uint32_t count = 1;

  constexpr UnaryOperatorID(Value value) : value_(value) {}
  constexpr explicit UnaryOperatorID(std::uint32_t value) : value_(value) {}

  constexpr std::uint32_t Number() const { return value_; }
  constexpr bool IsValid() const { return value_ < count; }
  base::ConstData Name() const;
  base::ConstData Symbol() const;

  friend constexpr bool operator==(UnaryOperatorID, UnaryOperatorID) = default;

 private:
  std::uint32_t value_;
};

// ---------------------------------------------------------------------------------------
// Function forms.

using ValueDestroyFunction = void (*)(const void* value);
using ValueFingerprintFunction = void (*)(Fingerprinter& fingerprinter, const void* value);
using FingerprintFunction = void (*)(Fingerprinter& fingerprinter);
using PropertyFunction = bool (*)(void* result, const void* object, const void* index,
                                  void* iteratorState, const void* data);
using UnaryFunction = void (*)(void* result, const void* operand, const void* data);
using BinaryFunction = void (*)(void* result, const void* left, const void* right,
                                const void* data);
using IteratorConstructor = void (*)(void* iteratorState);
using IteratorDestructor = void (*)(const void* iteratorState);

// The destroy function registered for types whose values need no destroying: the holders
// do not call it.
inline void NoValueDestroy(const void*) {}

// ---------------------------------------------------------------------------------------
// Object holders. `object` equals `memory` while the holder holds a value it built, and
// is null when it holds nothing.

// Both kinds: Destroy() forgets the value first and then runs the destroy function,
// dropping whatever it throws, so a failing destructor never stops an evaluation from
// ending; Unbind() also forgets the storage and the destroy function; the destructor
// destroys a held value. Holders are not copied (a copy would destroy the value twice).

struct ObjectHolder {
  ValueDestroyFunction destroy = nullptr;
  void* memory = nullptr;
  void* object = nullptr;

  ObjectHolder() = default;
  ObjectHolder(ValueDestroyFunction d, void* m, void* o) : destroy(d), memory(m), object(o) {}
  ObjectHolder(const ObjectHolder&) = delete;
  ObjectHolder& operator=(const ObjectHolder&) = delete;
  ~ObjectHolder() {
    if (destroy != nullptr && object != nullptr)
      Destroy();
  }

  bool HoldsValue() const { return object != nullptr; }
  void Destroy() {
    void* taken = object;
    object = nullptr;
    if (taken != nullptr && destroy != nullptr) {
      try {
        destroy(taken);
      } catch (...) {
        // The value is released either way; a destroyer that throws cannot be undone.
      }
    }
  }
  void Unbind() {
    if (object != nullptr)
      Destroy();
    memory = nullptr;
    destroy = nullptr;
  }
};

struct ConstObjectHolder {
  ValueDestroyFunction destroy = nullptr;
  void* memory = nullptr;
  const void* object = nullptr;

  ConstObjectHolder() = default;
  ConstObjectHolder(ValueDestroyFunction d, void* m, const void* o)
      : destroy(d), memory(m), object(o) {}
  ConstObjectHolder(const ConstObjectHolder&) = delete;
  ConstObjectHolder& operator=(const ConstObjectHolder&) = delete;
  ~ConstObjectHolder() {
    if (destroy != nullptr && object != nullptr)
      Destroy();
  }

  bool HoldsValue() const { return object != nullptr; }
  void Destroy() {
    const void* taken = object;
    object = nullptr;
    if (taken != nullptr && destroy != nullptr && destroy != &NoValueDestroy) {
      try {
        destroy(taken);
      } catch (...) {
        // The value is released either way; a destroyer that throws cannot be undone.
      }
    }
  }
  void Unbind() {
    if (object != nullptr)
      Destroy();
    memory = nullptr;
    destroy = nullptr;
  }
};

// ---------------------------------------------------------------------------------------
// Accessors.

struct BinaryAccessor {
  const GuardType* resultType = nullptr;
  FingerprintFunction fingerprint = nullptr;
  BinaryFunction function = nullptr;
  const void* data = nullptr;
  const GuardType* leftType = nullptr;
  const GuardType* rightType = nullptr;
  BinaryOperatorID id = BinaryOperatorID::Plus;

  // Computes into result.memory from the operands' values; result then holds it.
  void Get(ConstObjectHolder& result, const ConstObjectHolder& left,
           const ConstObjectHolder& right) const {
    function(result.memory, left.object, right.object, data);
    result.object = result.memory;
  }
  // For callers that manage storage themselves (tuple conversions and operators).
  void CallGetter(void* result, const void* left, const void* right) const {
    function(result, left, right, data);
  }
};

struct UnaryAccessor {
  const GuardType* resultType = nullptr;
  FingerprintFunction fingerprint = nullptr;
  UnaryFunction function = nullptr;
  const void* data = nullptr;
  const GuardType* operandType = nullptr;

  void Get(ConstObjectHolder& result, const ConstObjectHolder& operand) const {
    function(result.memory, operand.object, data);
    result.object = result.memory;
  }
  void CallGetter(void* result, const void* operand) const { function(result, operand, data); }
};

// A plain property fills only `first` (state size 1, the no-op constructor and
// destructor); an iterated property `first` and `next`; an aggregate property all six.
// `constructIterator` and `destroyIterator` are never null.
struct PropertyAccessor {
  const GuardType* resultType = nullptr;
  FingerprintFunction fingerprint = nullptr;
  const GuardType* objectType = nullptr;  // world for a global property
  const GuardType* indexType = nullptr;   // world for a property without index
  std::uint32_t iteratorStateSize = 1;
  IteratorConstructor constructIterator = &NoConstructor;
  IteratorDestructor destroyIterator = &NoDestructor;
  PropertyFunction initialFirst = nullptr;
  PropertyFunction initialNext = nullptr;
  PropertyFunction first = nullptr;
  PropertyFunction next = nullptr;
  PropertyFunction finalFirst = nullptr;
  PropertyFunction finalNext = nullptr;
  const void* data = nullptr;
  bool plural = false;  // the functions yield a sequence (first, then next until false)

  static void NoConstructor(void*) {}
  static void NoDestructor(const void*) {}

  // Gives the holder a fresh state block of iteratorStateSize bytes from the arena
  // (anything with `void* Allocate(size)`, such as StackAllocatorBase). A value the holder
  // held is destroyed first when it has a destroy function, otherwise only forgotten. The
  // old block is not reused: blocks return to the arena when it is released. Afterwards
  // the holder holds no value and will destroy its state with destroyIterator.
  template <class Arena>
  void BindIterator(ObjectHolder& iterator, Arena& arena) const {
    void* block = arena.Allocate(iteratorStateSize);
    if (iterator.object != nullptr) {
      if (iterator.destroy != nullptr)
        iterator.Destroy();
      else
        iterator.object = nullptr;
    }
    iterator.destroy = destroyIterator;
    iterator.memory = block;
  }

  // Constructs the state in the holder's storage; the holder then holds it.
  void ConstructIterator(ObjectHolder& iterator) const {
    constructIterator(iterator.memory);
    iterator.object = iterator.memory;
  }

  template <class Arena>
  void BindAndConstructIterator(ObjectHolder& iterator, Arena& arena) const {
    BindIterator(iterator, arena);
    ConstructIterator(iterator);
  }

  // Calls `function` (one of the six, or null: then nothing happens) into result.memory;
  // result holds the value when the function returned true, and nothing otherwise.
  static void Get(ConstObjectHolder& result, const void* object, const void* index,
                  const ObjectHolder& iterator, PropertyFunction function, const void* data) {
    if (function == nullptr)
      return;
    if (function(result.memory, object, index, iterator.object, data))
      result.object = result.memory;
  }
};

}  // namespace orv::relevance_engine
