#pragma once
// TypeRegistry: the registrations linked into the tables that parsing and evaluation use.
//
// The registry holds the five registration lists (registration.h) in registration order
// and, once validated, one GuardType per registered type name with its parent, and on
// each type its sorted property table, cast table, unary operator slot and binary
// operator tables (relevance_type.h). Validate rebuilds all of it from the lists (the
// tables other than the types' at their first use, see Lifecycle):
//   - types: a name registered more than once names no type at all; a parent whose value
//     size is larger than the derived type's is dropped, and so is a parent that would
//     close a cycle of parents;
//   - properties, casts, operators: a registration is left out, without a report, when one
//     of its type names names no type (or its operator identifier is not valid);
//   - the blacklist: named properties and casts stay in the tables, marked, and each name
//     is reported to the InspectorBlacklistLog given (if any);
//   - duplicates (same property name, object and index type; same cast name and source
//     type; same binary operator and types) all stay, ordered earliest registration first,
//     and look-ups find the earliest. For a unary operator the last registered replaces
//     the earlier ones;
//   - the core types "boolean", "" (world), "integer", "string" and "undefined" are looked
//     up by name ("undefined" gets its undefined flag).
// Structured names, such as "( integer, string )" or "tag( integer )", name tuple and
// tagged types made on demand (structured_types.h).
//
// Lifecycle: the process has one registry, inside the global engine context
// (engine_context.h), which validates it on first use after any change. A validation makes
// only the type table, with parents and the core types; the property tables are linked at
// the first property look-up after it (LinkPropertiesOnFirstUse), the cast tables and the
// unary and binary operator tables together at the first look-up of any of them
// (LinkOperatorsOnFirstUse), and a validation with a log links both at once. Every GuardType
// and accessor pointer handed out is invalid after the next Validate or Reset.
//
// What the linking drops or leaves unreachable is told by CheckRegistrations
// (registration_check.h): a program's registrations are fixed when it is linked, and a test
// checks each program's set, so a start checks nothing.
//
// Threads: Validate, Reset and SetBlacklist take no lock against other uses and must not
// overlap any of them. Between validations the tables are read-only; the lazily linked
// tables are linked by the first thread that needs them, under linkLock_, while the others
// wait; tuple and tagged types may be made on demand from several threads (each map has its
// own lock, taken after linkLock_ where both are held).
//
// Example:
//   TypeRegistry& registry = GetEngineContext().GetTypeRegistry();
//   GuardType* pair = registry.MutableLookup(ConstData("( integer, string )"));
//   pair->HeadType() == registry.Integer();   // true

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/extensible_array.h"
#include "foundation/base/threads/mutex.h"
#include "foundation/base/threads/thread_safety.h"
#include "foundation/base/time/token_table.h"
#include "relevance/engine/inspector_blacklist.h"
#include "relevance/engine/registration.h"
#include "relevance/engine/relevance_type.h"
#include "relevance/engine/structured_types.h"

namespace orv::relevance_engine {

class TypeRegistry {
 public:
  TypeRegistry();
  TypeRegistry(const TypeRegistry&) = delete;
  TypeRegistry& operator=(const TypeRegistry&) = delete;
  // Resets, then empties the five lists (the registrations stay in their blocks, unlinked).
  ~TypeRegistry();

  // Rebuilds everything from the lists; log may be null.
  void Validate(InspectorBlacklistLog* log);
  // Keeps the text as the new blacklist and validates at once with log.
  void SetBlacklist(base::ConstData text, InspectorBlacklistLog* log);
  // Drops every table and made type; every type pointer handed out becomes invalid.
  void Reset();

  bool IsValidated() const { return validated_; }
  // The property tables are linked at the first property look-up after a validation (by
  // GuardType::Property), or by the validation itself when it has a log to tell of the
  // blacklisted properties: a question that names no property, as many a one-shot
  // question does, never pays for them. Any thread may call it; one links, the others wait.
  void LinkPropertiesOnFirstUse() {
    if (!propertiesLinked_.load(std::memory_order_acquire))
      LinkPropertiesNow(nullptr);
  }
  // The same for the cast tables and the unary and binary operator slots, asked by every
  // cast and operator look-up (GuardType) and before a tuple type is made.
  void LinkOperatorsOnFirstUse() {
    if (!operatorsLinked_.load(std::memory_order_acquire))
      LinkOperatorsNow(nullptr);
  }
  bool OperatorsLinked() const { return operatorsLinked_.load(std::memory_order_acquire); }
  void Invalidate() { validated_ = false; }

  // The type of a registered or structured name, or null. A malformed structured name
  // throws BadStructuredTypeName (or BadTypeList).
  GuardType* MutableLookup(base::ConstData name);
  GuardType* LookupStructuredType(base::ConstData name);
  GuardType* MutableTupleType(const GuardType& head, const GuardType& tail);
  GuardType* MutableTaggedType(const GuardType& type, base::ConstData tag);
  // The type itself for an empty tag.
  const GuardType* TaggedType(const GuardType& type, base::ConstData tag);
  GuardType* MutableStructureType(const GuardType& head, const GuardType& tail,
                                  base::ConstData tag);

  // The names in the type table.
  std::set<std::string> RegisteredTypes() const;

  // Core types; null until validation finds them.
  const GuardType* Boolean() const { return boolean_; }
  const GuardType* World() const { return world_; }
  const GuardType* Integer() const { return integer_; }
  const GuardType* String() const { return string_; }
  const GuardType* Undefined() const { return undefined_; }

  // The registration lists, in registration order (for the registration functions and
  // for enumerating the vocabulary).
  RegistrationList<TypeRegistration> types{this};
  RegistrationList<CastRegistration> casts{this};
  RegistrationList<UnaryOperatorRegistration> unaryOperators{this};
  RegistrationList<BinaryOperatorRegistration> binaryOperators{this};
  RegistrationList<PropertyRegistration> properties{this};

 private:
  // The linking scope of the calling thread: a look-up made while it links (a structured
  // name resolved into a tuple type) must not link again; the tables being linked find
  // nothing yet, and the tuple types are linked again when the tables are complete.
  class LinkingHere;
  bool LinkingOnThisThread() const;

  void LinkTypes() ORV_REQUIRES(linkLock_);
  // Link the tables unless they are linked, under linkLock_.
  void LinkPropertiesNow(InspectorBlacklistLog* log) ORV_EXCLUDES(linkLock_);
  void LinkOperatorsNow(InspectorBlacklistLog* log) ORV_EXCLUDES(linkLock_);
  void LinkProperties(InspectorBlacklistLog* log) ORV_REQUIRES(linkLock_);
  void LinkCasts(InspectorBlacklistLog* log) ORV_REQUIRES(linkLock_);
  void LinkUnaryOperators() ORV_REQUIRES(linkLock_);
  void LinkBinaryOperators() ORV_REQUIRES(linkLock_);
  // The casts and relations of every tuple type made so far, against the tables as linked.
  void LinkTupleTypes();
  // A registration's type name: null when the pointer is null or names no type.
  GuardType* Resolve(const char* name) ORV_REQUIRES(linkLock_);

  // Held while any table is linked: by Validate, and by the first use of a lazy table.
  base::Mutex linkLock_;

  // What Resolve answered for each name pointer since the validation. The registrations
  // pass their types' names as the same few hundred texts thousands of times, and a text
  // must not change while registered, so the answer for a pointer holds until the next
  // Reset; it is kept for the lazy tables and dropped once they are all linked.
  std::unordered_map<const char*, GuardType*> resolved_ ORV_GUARDED_BY(linkLock_);
  void ForgetResolvedNamesWhenLinked() ORV_REQUIRES(linkLock_);

  // Made types, one per type registration in list order, and the sorted table of the kept
  // names over typeRows_ (closed by a null row).
  std::unique_ptr<GuardType[]> madeTypes_;
  std::unique_ptr<base::TokenTableAssociation<GuardType*>[]> typeRows_;
  base::TokenTable<GuardType*> typeTable_;

  // The property tables point at the accessors in the registrations' own records, which the
  // linking completes with the resolved types: each record is in this registry's list alone
  // and lives as long as its registration, so the accessors need no copy.
  std::unique_ptr<PropertyAssociation[]> propertyAssociations_ ORV_GUARDED_BY(linkLock_);
  // Each source type's sorted casts, each run closed by a null row.
  std::unique_ptr<base::TokenTableAssociation<CastDefinition>[]> castRows_
      ORV_GUARDED_BY(linkLock_);
  std::unique_ptr<UnaryAccessor[]> castAccessors_ ORV_GUARDED_BY(linkLock_);
  std::unique_ptr<UnaryAccessor[]> unaryAccessors_ ORV_GUARDED_BY(linkLock_);
  std::unique_ptr<BinaryAccessor[]> binaryAccessors_ ORV_GUARDED_BY(linkLock_);
  std::unique_ptr<const BinaryAccessor*[]> binaryTable_ ORV_GUARDED_BY(linkLock_);

  base::Mutex tupleLock_;
  base::ExtensibleArray<TupleDefinition, 64> tupleDefinitions_;
  std::map<std::pair<const GuardType*, const GuardType*>, GuardType*> tupleMap_;
  base::Mutex taggedLock_;
  base::ExtensibleArray<TaggedTypeDefinition, 64> taggedDefinitions_;
  std::map<std::pair<const GuardType*, std::string>, GuardType*> taggedMap_;

  const GuardType* boolean_ = nullptr;
  const GuardType* world_ = nullptr;
  const GuardType* integer_ = nullptr;
  const GuardType* string_ = nullptr;
  const GuardType* undefined_ = nullptr;

  std::string blacklist_;
  bool validated_ = false;
  // Set once the property tables, or the cast and operator tables, of the current validation
  // are linked; cleared by Reset.
  std::atomic<bool> propertiesLinked_{false};
  std::atomic<bool> operatorsLinked_{false};
};

}  // namespace orv::relevance_engine
