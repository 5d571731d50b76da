#pragma once
// The registration interface: how inspector modules make their vocabulary known.
//
// Each module calls these C-style functions while static objects are constructed, before
// main runs: one function per kind of thing (type, property in three forms, cast, unary
// operator, binary operator) and one Unregister_ function per kind, called while static
// objects are destroyed at exit. A call resolves nothing: it builds a record in the
// caller's block (copying the function pointers into an accessor, operators.h, and keeping
// the names as borrowed text), appends it to the matching list of the current engine
// context's type registry and marks that registry not validated. The registry links the
// lists into its tables the next time it is asked for (type_registry.h); unknown type
// names, duplicates and blacklisted names are dealt with there, not here.
//
// Contracts:
//   - The block is the caller's storage, passed with its size; the record is built at its
//     start and lives as long as the block. A block must be unregistered before its
//     storage is released, and must not be released while registered.
//   - Every name is borrowed NUL-terminated UTF-8 text that must outlive the registration.
//     "" as an index type means no index; "" as an object type means a property of world.
//   - The data pointer is handed back unchanged on every call of the registered functions.
//   - A null block, or one smaller than its record, throws the kind's *TooSmall exception
//     and links nothing. A block exactly as large as the record is accepted.
//   - No lock: registration runs on the thread that constructs static objects, before
//     other threads exist (cache registrations, cache_registration.h, are locked).
//
// Example (a property of world without index):
//   static bool GetAnswer(void* result, const void*, const void*, void*, const void*) {
//     new (result) std::int64_t(42);
//     return true;
//   }
//   struct AnswerRegistration {
//     PropertyRegistrationBlock block;
//     AnswerRegistration() {
//       Register_Property(&block, sizeof block, "answer", "answers", "", "", "integer",
//                         &GetAnswer, nullptr, nullptr);
//     }
//     ~AnswerRegistration() { Unregister_Property(&block); }
//   } answerRegistration;

#include <cstddef>
#include <cstdint>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/threads/list.h"
#include "relevance/engine/operators.h"

namespace orv::relevance_engine {

class GuardType;
class TypeRegistry;

// ---------------------------------------------------------------------------------------
// Blocks: storage reserved by the registration templates. Opaque to callers.

struct TypeRegistrationBlock {
  alignas(std::max_align_t) unsigned char bytes[1024];
};
struct PropertyRegistrationBlock {
  alignas(std::max_align_t) unsigned char bytes[256];
};
struct CastRegistrationBlock {
  alignas(std::max_align_t) unsigned char bytes[256];
};
struct UnaryOperatorRegistrationBlock {
  alignas(std::max_align_t) unsigned char bytes[256];
};
struct BinaryOperatorRegistrationBlock {
  alignas(std::max_align_t) unsigned char bytes[256];
};

class TypeRegistrationBlockTooSmall : public base::DebuggableException {};
class PropertyRegistrationBlockTooSmall : public base::DebuggableException {};
class CastRegistrationBlockTooSmall : public base::DebuggableException {};
class UnaryOperatorRegistrationBlockTooSmall : public base::DebuggableException {};
class BinaryOperatorRegistrationBlockTooSmall : public base::DebuggableException {};

// ---------------------------------------------------------------------------------------
// Lists. A list keeps registration order (each link is appended) and knows the registry
// that holds it, so that removing a registration invalidates the tables built from it.

template <class R>
class RegistrationLink : public base::ListLink<R> {
 public:
  explicit RegistrationLink(R* registration) : base::ListLink<R>(registration) {}
};

template <class R>
class RegistrationList : public base::ListOf<R> {
 public:
  explicit RegistrationList(TypeRegistry* owner) : registry(owner) {}

  template <class F>
  void ForEach(F&& f) const {
    for (base::ListNode* node = this->First(); node != nullptr; node = node->Next())
      f(*base::ListOf<R>::DownCast(node)->item);
  }

  TypeRegistry* const registry;
};

// ---------------------------------------------------------------------------------------
// Records, built in the callers' blocks.

struct TypeRegistration {
  const char* name;
  std::uint32_t valueSize;
  ValueDestroyFunction destroy;
  ValueFingerprintFunction fingerprint;  // null: values are not fingerprinted
  const char* parentName;                // null: no parent
  RegistrationLink<TypeRegistration> link{this};

  // The type this registration describes, without parent and tables yet.
  GuardType CreateType() const;
};

struct PropertyRegistration {
  PropertyAccessor accessor;
  const char* singularName;
  const char* pluralName;
  const char* indexTypeName;   // "": no index
  const char* objectTypeName;  // "": a property of world
  const char* resultTypeName;
  RegistrationLink<PropertyRegistration> link{this};
};

struct CastRegistration {
  UnaryAccessor accessor;
  const char* castName;
  const char* sourceTypeName;
  const char* resultTypeName;
  RegistrationLink<CastRegistration> link{this};
};

struct UnaryOperatorRegistration {
  UnaryAccessor accessor;
  std::uint32_t operatorId;  // a UnaryOperatorID
  const char* operandTypeName;
  const char* resultTypeName;
  RegistrationLink<UnaryOperatorRegistration> link{this};
};

struct BinaryOperatorRegistration {
  BinaryAccessor accessor;
  std::uint32_t operatorId;  // a BinaryOperatorID; also in accessor.id
  const char* leftTypeName;
  const char* rightTypeName;
  const char* resultTypeName;
  RegistrationLink<BinaryOperatorRegistration> link{this};
};

static_assert(sizeof(TypeRegistration) <= sizeof(TypeRegistrationBlock));
static_assert(sizeof(PropertyRegistration) <= sizeof(PropertyRegistrationBlock));
static_assert(sizeof(CastRegistration) <= sizeof(CastRegistrationBlock));
static_assert(sizeof(UnaryOperatorRegistration) <= sizeof(UnaryOperatorRegistrationBlock));
static_assert(sizeof(BinaryOperatorRegistration) <= sizeof(BinaryOperatorRegistrationBlock));

// ---------------------------------------------------------------------------------------
// The functions.

void Register_Type(TypeRegistrationBlock* block, unsigned blockSize, const char* name,
                   unsigned valueSize, ValueDestroyFunction destroy, const char* parentName,
                   ValueFingerprintFunction fingerprint);

// A plain property: `get` yields at most one value.
void Register_Property(PropertyRegistrationBlock* block, unsigned blockSize,
                       const char* singularName, const char* pluralName, const char* indexTypeName,
                       const char* objectTypeName, const char* resultTypeName, PropertyFunction get,
                       const void* data, FingerprintFunction fingerprint);

// A property whose `first` and `next` yield a sequence, keeping their position in an
// iterator state of iteratorStateSize bytes (null construct/destroy: nothing to do).
void Register_Iterated_Property(PropertyRegistrationBlock* block, unsigned blockSize,
                                const char* singularName, const char* pluralName,
                                const char* indexTypeName, const char* objectTypeName,
                                const char* resultTypeName, unsigned iteratorStateSize,
                                IteratorConstructor construct, IteratorDestructor destroy,
                                PropertyFunction first, PropertyFunction next, const void* data,
                                FingerprintFunction fingerprint);

// A property aggregated over its operand's values in three passes.
void Register_Aggregate_Property(PropertyRegistrationBlock* block, unsigned blockSize,
                                 const char* singularName, const char* pluralName,
                                 const char* indexTypeName, const char* objectTypeName,
                                 const char* resultTypeName, unsigned iteratorStateSize,
                                 IteratorConstructor construct, IteratorDestructor destroy,
                                 PropertyFunction initialFirst, PropertyFunction initialNext,
                                 PropertyFunction first, PropertyFunction next,
                                 PropertyFunction finalFirst, PropertyFunction finalNext,
                                 const void* data, FingerprintFunction fingerprint);

void Register_Cast(CastRegistrationBlock* block, unsigned blockSize, const char* castName,
                   const char* sourceTypeName, const char* resultTypeName, UnaryFunction convert,
                   const void* data, FingerprintFunction fingerprint);

void Register_Unary_Operator(UnaryOperatorRegistrationBlock* block, unsigned blockSize,
                             unsigned operatorId, const char* operandTypeName,
                             const char* resultTypeName, UnaryFunction operate, const void* data,
                             FingerprintFunction fingerprint);

void Register_Binary_Operator(BinaryOperatorRegistrationBlock* block, unsigned blockSize,
                              unsigned operatorId, const char* leftTypeName,
                              const char* rightTypeName, const char* resultTypeName,
                              BinaryFunction operate, const void* data,
                              FingerprintFunction fingerprint);

// Each unlinks the registration built in the block (whichever registry holds it) and
// marks that registry and the current context's registry not validated.
void Unregister_Type(TypeRegistrationBlock* block);
void Unregister_Property(PropertyRegistrationBlock* block);  // all three property forms
void Unregister_Cast(CastRegistrationBlock* block);
void Unregister_Unary_Operator(UnaryOperatorRegistrationBlock* block);
void Unregister_Binary_Operator(BinaryOperatorRegistrationBlock* block);

}  // namespace orv::relevance_engine
