#include "relevance/engine/registration.h"

#include <new>

#include "relevance/engine/engine_context.h"
#include "relevance/engine/relevance_type.h"

namespace orv::relevance_engine {

using namespace orv::base;

GuardType TypeRegistration::CreateType() const {
  return GuardType(name, parentName, valueSize, destroy, fingerprint);
}

namespace {

template <class TooSmall, class Record, class Block>
void* CheckBlock(Block* block, unsigned blockSize) {
  if (block == nullptr || blockSize < sizeof(Record))
    throw TooSmall();
  return block;
}

template <class R>
void Link(RegistrationList<R> TypeRegistry::*list, R& record) {
  TypeRegistry& registry = GetEngineContext().GetUnvalidatedTypeRegistry();
  (registry.*list).Add(record.link, AfterEnd());
  registry.Invalidate();
}

// Unlinks from whichever registry holds the record: its tables may refer to the record's
// data, so that registry must rebuild too, not only the current context's.
template <class R, class Block>
void Unlink(Block* block) {
  R* record = std::launder(reinterpret_cast<R*>(block));
  GetEngineContext().GetUnvalidatedTypeRegistry().Invalidate();
  if (List* owner = record->link.Owner()) {
    static_cast<RegistrationList<R>*>(owner)->registry->Invalidate();
    owner->Remove(record->link);
  }
  record->~R();
}

PropertyAccessor MakeAccessor(unsigned iteratorStateSize, IteratorConstructor construct,
                              IteratorDestructor destroy, const void* data,
                              FingerprintFunction fingerprint, bool plural) {
  PropertyAccessor accessor;
  accessor.fingerprint = fingerprint;
  accessor.iteratorStateSize = iteratorStateSize;
  accessor.constructIterator = construct != nullptr ? construct : &PropertyAccessor::NoConstructor;
  accessor.destroyIterator = destroy != nullptr ? destroy : &PropertyAccessor::NoDestructor;
  accessor.data = data;
  accessor.plural = plural;
  return accessor;
}

void LinkProperty(PropertyRegistrationBlock* block, const PropertyAccessor& accessor,
                  const char* singularName, const char* pluralName, const char* indexTypeName,
                  const char* objectTypeName, const char* resultTypeName) {
  auto* record = new (block) PropertyRegistration{accessor,      singularName,   pluralName,
                                                  indexTypeName, objectTypeName, resultTypeName};
  Link(&TypeRegistry::properties, *record);
}

}  // namespace

void Register_Type(TypeRegistrationBlock* block, unsigned blockSize, const char* name,
                   unsigned valueSize, ValueDestroyFunction destroy, const char* parentName,
                   ValueFingerprintFunction fingerprint) {
  void* place = CheckBlock<TypeRegistrationBlockTooSmall, TypeRegistration>(block, blockSize);
  auto* record = new (place) TypeRegistration{name, valueSize, destroy, fingerprint, parentName};
  Link(&TypeRegistry::types, *record);
}

void Register_Property(PropertyRegistrationBlock* block, unsigned blockSize,
                       const char* singularName, const char* pluralName, const char* indexTypeName,
                       const char* objectTypeName, const char* resultTypeName, PropertyFunction get,
                       const void* data, FingerprintFunction fingerprint) {
  CheckBlock<PropertyRegistrationBlockTooSmall, PropertyRegistration>(block, blockSize);
  PropertyAccessor accessor = MakeAccessor(1, nullptr, nullptr, data, fingerprint, false);
  accessor.first = get;
  LinkProperty(block, accessor, singularName, pluralName, indexTypeName, objectTypeName,
               resultTypeName);
}

void Register_Iterated_Property(PropertyRegistrationBlock* block, unsigned blockSize,
                                const char* singularName, const char* pluralName,
                                const char* indexTypeName, const char* objectTypeName,
                                const char* resultTypeName, unsigned iteratorStateSize,
                                IteratorConstructor construct, IteratorDestructor destroy,
                                PropertyFunction first, PropertyFunction next, const void* data,
                                FingerprintFunction fingerprint) {
  CheckBlock<PropertyRegistrationBlockTooSmall, PropertyRegistration>(block, blockSize);
  PropertyAccessor accessor =
      MakeAccessor(iteratorStateSize, construct, destroy, data, fingerprint, true);
  accessor.first = first;
  accessor.next = next;
  LinkProperty(block, accessor, singularName, pluralName, indexTypeName, objectTypeName,
               resultTypeName);
}

void Register_Aggregate_Property(PropertyRegistrationBlock* block, unsigned blockSize,
                                 const char* singularName, const char* pluralName,
                                 const char* indexTypeName, const char* objectTypeName,
                                 const char* resultTypeName, unsigned iteratorStateSize,
                                 IteratorConstructor construct, IteratorDestructor destroy,
                                 PropertyFunction initialFirst, PropertyFunction initialNext,
                                 PropertyFunction first, PropertyFunction next,
                                 PropertyFunction finalFirst, PropertyFunction finalNext,
                                 const void* data, FingerprintFunction fingerprint) {
  CheckBlock<PropertyRegistrationBlockTooSmall, PropertyRegistration>(block, blockSize);
  PropertyAccessor accessor =
      MakeAccessor(iteratorStateSize, construct, destroy, data, fingerprint, true);
  accessor.initialFirst = initialFirst;
  accessor.initialNext = initialNext;
  accessor.first = first;
  accessor.next = next;
  accessor.finalFirst = finalFirst;
  accessor.finalNext = finalNext;
  LinkProperty(block, accessor, singularName, pluralName, indexTypeName, objectTypeName,
               resultTypeName);
}

void Register_Cast(CastRegistrationBlock* block, unsigned blockSize, const char* castName,
                   const char* sourceTypeName, const char* resultTypeName, UnaryFunction convert,
                   const void* data, FingerprintFunction fingerprint) {
  void* place = CheckBlock<CastRegistrationBlockTooSmall, CastRegistration>(block, blockSize);
  UnaryAccessor accessor;
  accessor.fingerprint = fingerprint;
  accessor.function = convert;
  accessor.data = data;
  auto* record = new (place) CastRegistration{accessor, castName, sourceTypeName, resultTypeName};
  Link(&TypeRegistry::casts, *record);
}

void Register_Unary_Operator(UnaryOperatorRegistrationBlock* block, unsigned blockSize,
                             unsigned operatorId, const char* operandTypeName,
                             const char* resultTypeName, UnaryFunction operate, const void* data,
                             FingerprintFunction fingerprint) {
  void* place = CheckBlock<UnaryOperatorRegistrationBlockTooSmall, UnaryOperatorRegistration>(
      block, blockSize);
  UnaryAccessor accessor;
  accessor.fingerprint = fingerprint;
  accessor.function = operate;
  accessor.data = data;
  auto* record =
      new (place) UnaryOperatorRegistration{accessor, operatorId, operandTypeName, resultTypeName};
  Link(&TypeRegistry::unaryOperators, *record);
}

void Register_Binary_Operator(BinaryOperatorRegistrationBlock* block, unsigned blockSize,
                              unsigned operatorId, const char* leftTypeName,
                              const char* rightTypeName, const char* resultTypeName,
                              BinaryFunction operate, const void* data,
                              FingerprintFunction fingerprint) {
  void* place = CheckBlock<BinaryOperatorRegistrationBlockTooSmall, BinaryOperatorRegistration>(
      block, blockSize);
  BinaryAccessor accessor;
  accessor.fingerprint = fingerprint;
  accessor.function = operate;
  accessor.data = data;
  accessor.id = BinaryOperatorID(operatorId);
  auto* record = new (place)
      BinaryOperatorRegistration{accessor, operatorId, leftTypeName, rightTypeName, resultTypeName};
  Link(&TypeRegistry::binaryOperators, *record);
}

void Unregister_Type(TypeRegistrationBlock* block) {
  Unlink<TypeRegistration>(block);
}

void Unregister_Property(PropertyRegistrationBlock* block) {
  Unlink<PropertyRegistration>(block);
}

void Unregister_Cast(CastRegistrationBlock* block) {
  Unlink<CastRegistration>(block);
}

void Unregister_Unary_Operator(UnaryOperatorRegistrationBlock* block) {
  Unlink<UnaryOperatorRegistration>(block);
}

void Unregister_Binary_Operator(BinaryOperatorRegistrationBlock* block) {
  Unlink<BinaryOperatorRegistration>(block);
}

}  // namespace orv::relevance_engine
