#include "relevance/engine/type_registry.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "relevance/engine/engine_context.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

ConstData Text(const char* s) {
  return ConstData(s, std::strlen(s));
}

// Pointers are ordered with std::less: the tables are sorted and searched by identity.
template <class T>
int CompareAddress(const T* a, const T* b) {
  if (std::less<const T*>()(a, b))
    return -1;
  return a == b ? 0 : 1;
}

// By unsigned bytes, a proper prefix first: the order of Compare and of the token tables.
int CompareNames(const char* a, const char* b) {
  return std::strcmp(a, b);
}

const TokenTableAssociation<GuardType*> noTypeRows[] = {{nullptr, nullptr}};

// The first eight bytes of a name as one number, later bytes lower, the bytes after its end
// zero: numbers compare as the names' first eight bytes do.
std::uint64_t NamePrefix(const char* name) {
  std::uint64_t prefix = 0;
  bool ended = false;
  for (int i = 0; i < 8; ++i) {
    const unsigned char byte = ended ? 0 : static_cast<unsigned char>(name[i]);
    ended = byte == 0;
    prefix = prefix << 8 | byte;
  }
  return prefix;
}

// Rows in the order of CompareNames; rows of equal names in no particular order. The names'
// prefixes decide most comparisons without a call.
void SortByName(TokenTableAssociation<GuardType*>* rows, std::uint32_t count) {
  struct Keyed {
    std::uint64_t prefix;
    TokenTableAssociation<GuardType*> row;
  };
  std::vector<Keyed> keyed(count);
  for (std::uint32_t i = 0; i < count; ++i)
    keyed[i] = {NamePrefix(rows[i].name), rows[i]};
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.prefix != b.prefix)
      return a.prefix < b.prefix;
    // Equal prefixes whose last byte is zero are equal names, shorter than eight bytes.
    return (a.prefix & 0xFF) != 0 && CompareNames(a.row.name + 8, b.row.name + 8) < 0;
  });
  for (std::uint32_t i = 0; i < count; ++i)
    rows[i] = keyed[i].row;
}

// A GuardType reachable only as const from the tables; the registry owns every type.
GuardType* Owned(const GuardType* t) {
  return const_cast<GuardType*>(t);
}

}  // namespace

TypeRegistry::TypeRegistry() : typeTable_(noTypeRows) {}

TypeRegistry::~TypeRegistry() {
  Reset();
  types.RemoveAll();
  casts.RemoveAll();
  unaryOperators.RemoveAll();
  binaryOperators.RemoveAll();
  properties.RemoveAll();
  validated_ = false;
  GetEngineContext().GetUnvalidatedTypeRegistry().Invalidate();
}

namespace {

// The registry the calling thread is linking tables of, if any.
thread_local const TypeRegistry* linkingOnThread = nullptr;

}  // namespace

class TypeRegistry::LinkingHere {
 public:
  explicit LinkingHere(const TypeRegistry* registry) : previous_(linkingOnThread) {
    linkingOnThread = registry;
  }
  LinkingHere(const LinkingHere&) = delete;
  LinkingHere& operator=(const LinkingHere&) = delete;
  ~LinkingHere() { linkingOnThread = previous_; }

 private:
  const TypeRegistry* previous_;
};

bool TypeRegistry::LinkingOnThisThread() const {
  return linkingOnThread == this;
}

void TypeRegistry::Reset() {
  {
    AutoMutexAquisition hold(taggedLock_);
    taggedDefinitions_.ReleaseAll();
    taggedMap_.clear();
  }
  {
    AutoMutexAquisition hold(tupleLock_);
    tupleDefinitions_.ReleaseAll();
    tupleMap_.clear();
  }
  typeTable_ = TokenTable<GuardType*>(noTypeRows);
  typeRows_.reset();
  {
    AutoMutexAquisition hold(linkLock_);
    propertiesLinked_.store(false, std::memory_order_release);
    operatorsLinked_.store(false, std::memory_order_release);
    resolved_ = {};
    propertyAssociations_.reset();
    castRows_.reset();
    castAccessors_.reset();
    unaryAccessors_.reset();
    binaryTable_.reset();
    binaryAccessors_.reset();
  }
  boolean_ = world_ = integer_ = string_ = undefined_ = nullptr;
  madeTypes_.reset();
}

void TypeRegistry::Validate(InspectorBlacklistLog* log) {
  Reset();
  {
    AutoMutexAquisition hold(linkLock_);
    LinkingHere here(this);
    resolved_.clear();
    resolved_.reserve(1024);
    LinkTypes();

    boolean_ = MutableLookup(ConstData("boolean"));
    world_ = MutableLookup(ConstData(""));
    integer_ = MutableLookup(ConstData("integer"));
    string_ = MutableLookup(ConstData("string"));
    GuardType* undefined = typeTable_[ConstData("undefined")];
    if (undefined != nullptr)
      undefined->SetUndefined(true);
    undefined_ = undefined;
  }
  validated_ = true;
  // A log is told of the blacklisted properties and casts now, while the caller holds it,
  // properties first as ever.
  if (log != nullptr) {
    LinkPropertiesNow(log);
    LinkOperatorsNow(log);
  }
}

void TypeRegistry::LinkPropertiesNow(InspectorBlacklistLog* log) {
  if (LinkingOnThisThread())
    return;
  AutoMutexAquisition hold(linkLock_);
  if (propertiesLinked_.load(std::memory_order_acquire))
    return;
  LinkingHere here(this);
  LinkProperties(log);
  propertiesLinked_.store(true, std::memory_order_release);
  ForgetResolvedNamesWhenLinked();
}

void TypeRegistry::LinkOperatorsNow(InspectorBlacklistLog* log) {
  if (LinkingOnThisThread())
    return;
  AutoMutexAquisition hold(linkLock_);
  if (operatorsLinked_.load(std::memory_order_acquire))
    return;
  {
    LinkingHere here(this);
    LinkCasts(log);
    LinkUnaryOperators();
    LinkBinaryOperators();
    // The tuple types made before (while the types or properties were linked, or by this
    // linking) found no member casts or relations. Still before the tables are told linked:
    // a thread that finds them linked reads those tuple types without a lock.
    LinkTupleTypes();
  }
  operatorsLinked_.store(true, std::memory_order_release);
  ForgetResolvedNamesWhenLinked();
}

void TypeRegistry::ForgetResolvedNamesWhenLinked() {
  if (propertiesLinked_.load(std::memory_order_acquire) &&
      operatorsLinked_.load(std::memory_order_acquire))
    resolved_ = {};
}

void TypeRegistry::LinkTupleTypes() {
  AutoMutexAquisition hold(tupleLock_);
  for (std::uint32_t i = 0; i < tupleDefinitions_.Count(); ++i)
    tupleDefinitions_[i].LinkToNewFunctions(string_, boolean_);
}

void TypeRegistry::SetBlacklist(ConstData text, InspectorBlacklistLog* log) {
  blacklist_ = MakeString(text);
  Validate(log);
}

GuardType* TypeRegistry::Resolve(const char* name) {
  if (name == nullptr)
    return nullptr;
  auto [known, added] = resolved_.try_emplace(name, nullptr);
  if (!added)
    return known->second;
  // A malformed structured name in one registration must not stop the whole vocabulary
  // from linking: it names no type, like any unknown name.
  try {
    known->second = MutableLookup(Text(name));
  } catch (const BadStructuredTypeName&) {
  } catch (const BadTypeList&) {
  }
  return known->second;
}

// ---------------------------------------------------------------------------------------
// Types.

void TypeRegistry::LinkTypes() {
  std::uint32_t n = types.Count();
  madeTypes_ = std::make_unique<GuardType[]>(n);
  typeRows_ = std::make_unique<TokenTableAssociation<GuardType*>[]>(n + std::uint64_t{1});
  std::uint32_t made = 0;
  std::uint32_t rows = 0;
  types.ForEach([&](const TypeRegistration& r) {
    madeTypes_[made] = r.CreateType();
    madeTypes_[made].SetRegistry(this);
    if (r.name != nullptr)
      typeRows_[rows++] = {r.name, &madeTypes_[made]};
    ++made;
  });

  SortByName(typeRows_.get(), rows);

  // A name registered twice names no type: keep only runs of one.
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < rows;) {
    std::uint32_t j = i + 1;
    while (j < rows && CompareNames(typeRows_[j].name, typeRows_[i].name) == 0)
      ++j;
    if (j == i + 1)
      typeRows_[kept++] = typeRows_[i];
    i = j;
  }
  typeRows_[kept] = {nullptr, nullptr};
  typeTable_ = TokenTable<GuardType*>(typeRows_.get());

  for (std::uint32_t i = 0; i < kept; ++i) {
    GuardType* type = typeRows_[i].value;
    if (type->ParentName() == nullptr)
      continue;
    GuardType* parent = Resolve(type->ParentName());
    if (parent != nullptr && type->ValueSize() < parent->ValueSize())
      parent = nullptr;
    type->SetParent(parent);
  }

  // Every look-up walks parent chains to their end, so a cycle of parents would never
  // finish: the first type (in name order) found on a cycle loses its parent.
  for (std::uint32_t i = 0; i < kept; ++i) {
    GuardType* type = typeRows_[i].value;
    std::uint32_t steps = 0;
    for (const GuardType* p = type->Parent(); p != nullptr && steps <= kept;
         p = p->Parent(), ++steps) {
      if (p == type) {
        type->SetParent(nullptr);
        break;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Properties.

void TypeRegistry::LinkProperties(InspectorBlacklistLog* log) {
  std::uint32_t n = properties.Count();
  // Every entry used is written below: no need to clear the table first.
  propertyAssociations_ =
      std::make_unique_for_overwrite<PropertyAssociation[]>(2 * std::uint64_t{n});
  InspectorBlacklist blacklist{ConstData(blacklist_.data(), blacklist_.size())};

  // The table is ordered by object type, then name, index type, registration order and
  // singular before plural. Nearly every object type is a made type, and their addresses
  // follow their places in madeTypes_: so the entries are dealt out to one run per made
  // type (with a run before and one after them for the structured types, which lie
  // elsewhere) in a first pass, and only each run is sorted, names compared within it.
  constexpr std::uint32_t kSkipped = 0xFFFFFFFF;
  constexpr std::uint32_t kBlacklisted = 0x80000000;
  const GuardType* const made = madeTypes_.get();
  const std::uint32_t madeCount = types.Count();
  const std::uint32_t runCount = madeCount + 2;   // below, one per made type, above
  std::vector<std::uint32_t> runOf(n, kSkipped);  // per registration; kBlacklisted marks
  std::vector<std::uint32_t> runStart(std::size_t{runCount} + 1, 0);
  // The registrations in list order: the list is walked once, its records lie all over the
  // program's statics.
  std::vector<PropertyRegistration*> listed(n, nullptr);

  std::uint32_t place = 0;
  // The walk runs inside this linking, under linkLock_, which the analysis cannot see in
  // the list's loop.
  properties.ForEach([&](PropertyRegistration& r) ORV_NO_THREAD_SAFETY_ANALYSIS {
    const std::uint32_t registration = place++;
    listed[registration] = &r;
    if (r.singularName == nullptr || r.pluralName == nullptr)
      return;
    GuardType* result = Resolve(r.resultTypeName);
    GuardType* index = Resolve(r.indexTypeName);
    GuardType* object = Resolve(r.objectTypeName);
    if (result == nullptr || index == nullptr || object == nullptr)
      return;
    PropertyAccessor& accessor = r.accessor;
    accessor.resultType = result;
    accessor.objectType = object;
    accessor.indexType = index;

    bool blacklisted = false;
    if (!blacklist.IsEmpty()) {
      ConstData singular = Text(r.singularName);
      ConstData plural = Text(r.pluralName);
      blacklisted = blacklist.IsBlacklisted(singular, index->NameData(), object->NameData()) ||
                    blacklist.IsBlacklisted(plural, index->NameData(), object->NameData());
      if (blacklisted && log != nullptr) {
        std::string name =
            MakeInspectorBlacklistName(singular, index->NameData(), object->NameData());
        log->LogBlacklistedInspector(ConstData(name.data(), name.size()));
        name = MakeInspectorBlacklistName(plural, index->NameData(), object->NameData());
        log->LogBlacklistedInspector(ConstData(name.data(), name.size()));
      }
    }
    const std::less<const GuardType*> before;
    std::uint32_t run = runCount - 1;
    if (before(object, made))
      run = 0;
    else if (before(object, made + madeCount))
      run = 1 + std::uint32_t(object - made);
    runStart[run] += 2;
    runOf[registration] = run | (blacklisted ? kBlacklisted : 0);
  });

  // Each run's first entry; then the entries in registration order into their runs, each
  // registration's singular entry before its plural one.
  std::uint32_t entries = 0;
  for (std::uint32_t run = 0; run < runCount; ++run) {
    const std::uint32_t size = runStart[run];
    runStart[run] = entries;
    entries += size;
  }
  runStart[runCount] = entries;
  std::vector<std::uint32_t> next(runStart);
  for (std::uint32_t registration = 0; registration < n; ++registration) {
    const std::uint32_t code = runOf[registration];
    if (code == kSkipped)
      continue;
    const PropertyRegistration& r = *listed[registration];
    const bool blacklisted = (code & kBlacklisted) != 0;
    std::uint32_t& at = next[code & ~kBlacklisted];
    const PropertyAccessor& accessor = r.accessor;
    propertyAssociations_[at++] = {
        r.singularName, accessor.indexType, accessor.objectType, &accessor,
        false,          blacklisted,        registration};
    propertyAssociations_[at++] = {r.pluralName, accessor.indexType, accessor.objectType, &accessor,
                                   true,         blacklisted,        registration};
  }

  // Ties (equal object, name and index) fall to registration order, then singular before
  // plural: the earliest registration is first. No two entries compare equal, so the order
  // is the same whichever sort makes it.
  const auto withinObject = [](const PropertyAssociation& a, const PropertyAssociation& b) {
    if (int c = CompareNames(a.name, b.name))
      return c < 0;
    if (int c = CompareAddress(a.indexType, b.indexType))
      return c < 0;
    if (a.registration != b.registration)
      return a.registration < b.registration;
    return int{a.plural} < int{b.plural};
  };
  const auto byObject = [&](const PropertyAssociation& a, const PropertyAssociation& b) {
    if (int c = CompareAddress(a.objectType, b.objectType))
      return c < 0;
    return withinObject(a, b);
  };
  PropertyAssociation* const table = propertyAssociations_.get();
  for (std::uint32_t run = 0; run < runCount; ++run) {
    PropertyAssociation* const first = table + runStart[run];
    PropertyAssociation* const last = table + runStart[run + 1];
    if (run == 0 || run == runCount - 1)
      std::sort(first, last, byObject);  // structured types: several object types
    else
      std::sort(first, last, withinObject);
  }

  for (std::uint32_t i = 0; i < entries;) {
    std::uint32_t j = i + 1;
    while (j < entries &&
           propertyAssociations_[j].objectType == propertyAssociations_[i].objectType)
      ++j;
    Owned(propertyAssociations_[i].objectType)->SetProperties(&propertyAssociations_[i], j - i);
    i = j;
  }
}

// ---------------------------------------------------------------------------------------
// Casts.

void TypeRegistry::LinkCasts(InspectorBlacklistLog* log) {
  std::uint32_t n = casts.Count();
  auto sorted = std::make_unique<TokenTableAssociation<CastDefinition>[]>(n);
  castAccessors_ = std::make_unique<UnaryAccessor[]>(n);
  InspectorBlacklist blacklist{ConstData(blacklist_.data(), blacklist_.size())};

  std::uint32_t count = 0;
  // The walk runs inside this linking, under linkLock_, which the analysis cannot see in
  // the list's loop.
  casts.ForEach([&](const CastRegistration& r) ORV_NO_THREAD_SAFETY_ANALYSIS {
    if (r.castName == nullptr)
      return;
    GuardType* result = Resolve(r.resultTypeName);
    GuardType* source = Resolve(r.sourceTypeName);
    if (result == nullptr || source == nullptr)
      return;
    UnaryAccessor& accessor = castAccessors_[count];
    accessor = r.accessor;
    accessor.resultType = result;
    accessor.operandType = source;
    bool blacklisted = false;
    if (!blacklist.IsEmpty()) {
      ConstData castName = Text(r.castName);
      blacklisted = blacklist.IsBlacklisted(source->NameData(), castName);
      if (blacklisted && log != nullptr) {
        std::string name = MakeInspectorBlacklistName(source->NameData(), castName);
        log->LogBlacklistedInspector(ConstData(name.data(), name.size()));
      }
    }
    sorted[count] = {r.castName, CastDefinition{&accessor, blacklisted}};
    ++count;
  });

  std::sort(
      sorted.get(), sorted.get() + count,
      [](const TokenTableAssociation<CastDefinition>& a,
         const TokenTableAssociation<CastDefinition>& b) {
        if (int c = CompareAddress(a.value.accessor->operandType, b.value.accessor->operandType))
          return c < 0;
        if (int c = CompareNames(a.name, b.name))
          return c < 0;
        return CompareAddress(a.value.accessor, b.value.accessor) < 0;
      });

  // One table per source type, each closed by a null row whose value is the empty
  // definition. A repeated cast name on one source type keeps only its earliest
  // registration (first after the sort), so every look-up finds that one.
  castRows_ = std::make_unique<TokenTableAssociation<CastDefinition>[]>(2 * std::uint64_t{count});
  std::uint32_t out = 0;
  for (std::uint32_t i = 0; i < count;) {
    const GuardType* source = sorted[i].value.accessor->operandType;
    std::uint32_t first = out;
    std::uint32_t j = i;
    for (; j < count && sorted[j].value.accessor->operandType == source; ++j) {
      if (out == first || CompareNames(castRows_[out - 1].name, sorted[j].name) != 0)
        castRows_[out++] = sorted[j];
    }
    castRows_[out++] = {nullptr, CastDefinition{}};
    Owned(source)->SetCasts(TokenTable<CastDefinition>(&castRows_[first]));
    i = j;
  }
}

// ---------------------------------------------------------------------------------------
// Operators.

void TypeRegistry::LinkUnaryOperators() {
  std::uint32_t n = unaryOperators.Count();
  unaryAccessors_ = std::make_unique<UnaryAccessor[]>(n);
  std::uint32_t count = 0;
  // The walk runs inside this linking, under linkLock_, which the analysis cannot see in
  // the list's loop.
  unaryOperators.ForEach([&](const UnaryOperatorRegistration& r) ORV_NO_THREAD_SAFETY_ANALYSIS {
    UnaryOperatorID id(r.operatorId);
    GuardType* operand = Resolve(r.operandTypeName);
    GuardType* result = Resolve(r.resultTypeName);
    if (!id.IsValid() || operand == nullptr || result == nullptr)
      return;
    UnaryAccessor& accessor = unaryAccessors_[count++];
    accessor = r.accessor;
    accessor.resultType = result;
    accessor.operandType = operand;
    operand->SetUnaryOperator(id, &accessor);  // a later registration replaces this one
  });
}

void TypeRegistry::LinkBinaryOperators() {
  std::uint32_t n = binaryOperators.Count();
  binaryAccessors_ = std::make_unique<BinaryAccessor[]>(n);
  binaryTable_ = std::make_unique<const BinaryAccessor*[]>(n);
  std::uint32_t count = 0;
  // The walk runs inside this linking, under linkLock_, which the analysis cannot see in
  // the list's loop.
  binaryOperators.ForEach([&](const BinaryOperatorRegistration& r) ORV_NO_THREAD_SAFETY_ANALYSIS {
    BinaryOperatorID id(r.operatorId);
    GuardType* result = Resolve(r.resultTypeName);
    GuardType* left = Resolve(r.leftTypeName);
    GuardType* right = Resolve(r.rightTypeName);
    if (!id.IsValid() || result == nullptr || left == nullptr || right == nullptr)
      return;
    BinaryAccessor& accessor = binaryAccessors_[count];
    accessor = r.accessor;
    accessor.resultType = result;
    accessor.leftType = left;
    accessor.rightType = right;
    accessor.id = id;
    binaryTable_[count] = &accessor;
    ++count;
  });

  std::sort(binaryTable_.get(), binaryTable_.get() + count,
            [](const BinaryAccessor* a, const BinaryAccessor* b) {
              if (int c = CompareAddress(a->leftType, b->leftType))
                return c < 0;
              if (a->id.Number() != b->id.Number())
                return a->id.Number() < b->id.Number();
              if (int c = CompareAddress(a->rightType, b->rightType))
                return c < 0;
              return CompareAddress(a, b) < 0;
            });

  for (std::uint32_t i = 0; i < count;) {
    const BinaryAccessor* head = binaryTable_[i];
    std::uint32_t j = i + 1;
    while (j < count && binaryTable_[j]->leftType == head->leftType &&
           binaryTable_[j]->id == head->id)
      ++j;
    Owned(head->leftType)->SetBinaryOperators(head->id, &binaryTable_[i], j - i);
    i = j;
  }
}

// ---------------------------------------------------------------------------------------
// Look-ups and structured types.

GuardType* TypeRegistry::MutableLookup(ConstData name) {
  if (IsStructuredTypeName(name))
    return LookupStructuredType(name);
  return typeTable_[name];
}

GuardType* TypeRegistry::LookupStructuredType(ConstData name) {
  StructuredTypeNameInfo info(name);
  if (info.Members().IsEmpty())
    return nullptr;
  GuardType* running = typeTable_[ConstData("")];
  if (running == nullptr)
    return nullptr;
  MemberTypeIterator member = TypeListEnd(info.Members());
  for (--member; !member.BeforeFirst(); --member) {
    GuardType* type = MutableLookup(*member);
    if (type == nullptr)
      return nullptr;
    running = MutableTupleType(*type, *running);
  }
  if (!info.Tag().IsEmpty())
    running = MutableTaggedType(*running, info.Tag());
  return running;
}

GuardType* TypeRegistry::MutableTupleType(const GuardType& head, const GuardType& tail) {
  // A new tuple type takes its members' casts and relations: the tables are linked first,
  // before the tuple lock, as a linking takes that lock after its own.
  LinkOperatorsOnFirstUse();
  AutoMutexAquisition hold(tupleLock_);
  auto key = std::make_pair(&head, &tail);
  auto found = tupleMap_.find(key);
  if (found != tupleMap_.end())
    return found->second;
  GuardType* stringType = typeTable_[ConstData("string")];
  GuardType* booleanType = typeTable_[ConstData("boolean")];
  TupleDefinition* definition = tupleDefinitions_.Allocate(head, tail, stringType, booleanType);
  // Its cast and relations; while the tables are still being linked this finds nothing
  // and the linking links them again at its end.
  definition->LinkToNewFunctions(stringType, booleanType);
  GuardType* type = &definition->Type();
  type->SetRegistry(this);
  tupleMap_.emplace(key, type);
  return type;
}

GuardType* TypeRegistry::MutableTaggedType(const GuardType& type, ConstData tag) {
  AutoMutexAquisition hold(taggedLock_);
  auto key = std::make_pair(&type, MakeString(tag));
  auto found = taggedMap_.find(key);
  if (found != taggedMap_.end())
    return found->second;
  TaggedTypeDefinition* definition = taggedDefinitions_.Allocate(type, tag);
  GuardType* tagged = &definition->Type();
  tagged->SetRegistry(this);
  taggedMap_.emplace(std::move(key), tagged);
  return tagged;
}

const GuardType* TypeRegistry::TaggedType(const GuardType& type, ConstData tag) {
  if (tag.IsEmpty())
    return &type;
  return MutableTaggedType(type, tag);
}

GuardType* TypeRegistry::MutableStructureType(const GuardType& head, const GuardType& tail,
                                              ConstData tag) {
  GuardType* tuple = MutableTupleType(head, tail);
  return tag.IsEmpty() ? tuple : MutableTaggedType(*tuple, tag);
}

std::set<std::string> TypeRegistry::RegisteredTypes() const {
  std::set<std::string> names;
  for (const auto& row : typeTable_)
    names.insert(row.name);
  return names;
}

}  // namespace orv::relevance_engine
