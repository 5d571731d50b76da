/*
 * Walks the registry's lists of types, properties, casts and operators and collects one line of
 * text for each registration that would be dropped or never found. A type name is resolved through
 * the registry's own lookup, and entries are compared by the type found, not by the spelling of
 * its name. A registration with an unresolved type is told once per faulty role and then left out
 * of the duplicate checks, so a null type never becomes part of a key. The lines come out in the
 * order of the checks, types first and binary operators last.
 */
#include "relevance/engine/registration_check.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "relevance/engine/structured_types.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

// A null pointer gives (none) without quotes, which keeps it apart from a name that is really
// spelled that way, and from the empty name, which gives a bare pair of quotes.
std::string Quoted(const char* text) {
  return text == nullptr ? std::string("(none)") : "\"" + std::string(text) + "\"";
}

// "<file>", and "<world>" for the world's type "".
std::string Angled(const char* name) {
  if (name == nullptr)
    return "<(none)>";
  return *name == '\0' ? std::string("<world>") : "<" + std::string(name) + ">";
}

// An operator without a symbol is told by its number, so an id such as 7 that names no unary
// operator can still be recognised in the line.
std::string OperatorName(ConstData name, std::uint32_t id) {
  if (name.IsEmpty())
    return std::to_string(id);
  return "\"" + MakeString(name) + "\"";
}

// Serves for one run: Run moves the collected lines out, and the registry is held by reference, so
// it must outlive the object.
class Checker {
 public:
  explicit Checker(TypeRegistry& registry) : registry_(registry) {}

  std::vector<std::string> Run() {
    CheckTypes();
    CheckCoreTypes();
    CheckProperties();
    CheckCasts();
    CheckUnaryOperators();
    CheckBinaryOperators();
    // A member is not moved implicitly on return; without the move the whole list would be copied.
    return std::move(problems_);
  }

 private:
  // The type the registry finds for a registration's type name, or null.
  const GuardType* Find(const char* name) {
    // strlen below needs a real string, so a null name is answered here as one that names no type.
    if (name == nullptr)
      return nullptr;
    // A malformed structured name makes the lookup throw. Both exceptions end in the null return,
    // so one bad name costs a line and does not stop the whole check.
    try {
      return registry_.MutableLookup(ConstData(name, std::strlen(name)));
    } catch (const BadStructuredTypeName&) {
    } catch (const BadTypeList&) {
    }
    return nullptr;
  }

  // Adds "<what>: <role> type "<name>" names no type" when it does not; true when it does.
  bool Known(const std::string& what, const char* role, const char* name) {
    if (Find(name) != nullptr)
      return true;
    problems_.push_back(what + ": " + role + " type " + Quoted(name) + " names no type");
    return false;
  }

  void CheckTypes() {
    // Counting takes a pass of its own, because the second pass must know at the first "file" that
    // another one follows. Keys are strings, so equal names at different addresses count together.
    std::map<std::string, int> count;
    registry_.types.ForEach([&](const TypeRegistration& r) {
      if (r.name == nullptr)
        problems_.push_back("type registration without a name");
      else
        ++count[r.name];
    });
    // A null value marks a name registered more than once: it has no single registration whose
    // parent could be followed.
    std::map<std::string, const TypeRegistration*> unique;
    registry_.types.ForEach([&](const TypeRegistration& r) {
      if (r.name == nullptr)
        return;
      int n = count[r.name];
      if (n > 1) {
        // The emplace succeeds only at the first of the n registrations, so a name registered
        // three times still gives one line.
        if (unique.emplace(r.name, nullptr).second)
          problems_.push_back("type " + Quoted(r.name) + ": registered " + std::to_string(n) +
                              " times, so the name names no type");
        return;
      }
      // The address is kept beyond this walk, so it must be that of the registration itself and
      // not of a temporary.
      unique[r.name] = &r;
    });
    for (const auto& [name, r] : unique) {
      if (r == nullptr || r->parentName == nullptr)
        continue;
      const std::string what = "type " + Quoted(r->name);
      const GuardType* parent = Find(r->parentName);
      if (parent == nullptr) {
        problems_.push_back(what + ": parent " + Quoted(r->parentName) + " names no type");
        continue;
      }
      // Equal sizes pass. With a type of 8 bytes under a parent of 32, 8 < 32 holds and the line
      // is added.
      if (r->valueSize < parent->ValueSize())
        problems_.push_back(what + ": parent " + Quoted(r->parentName) + " has larger values (" +
                            std::to_string(parent->ValueSize()) + " bytes, the type's " +
                            std::to_string(r->valueSize) + ")");
      // The chain of registered parent names, as registered (the linked table has any
      // cycle broken already).
      const char* at = r->parentName;
      // The bound matters for a type that leads into a cycle without being in it: with a under b,
      // and b and c under each other, the walk from a never meets a again. Three names allow at
      // most four steps, and only b and c are told.
      for (std::size_t steps = 0; at != nullptr && steps <= unique.size(); ++steps) {
        if (std::strcmp(at, r->name) == 0) {
          problems_.push_back(what + ": its parents make a cycle");
          break;
        }
        // The walk also ends at a parent name that is not registered or is registered more than
        // once.
        auto next = unique.find(at);
        at = next == unique.end() || next->second == nullptr ? nullptr : next->second->parentName;
      }
    }
  }

  void CheckCoreTypes() {
    // A core name registered twice is told here as well as in CheckTypes, since such a name finds
    // no type either.
    for (const char* core : {"boolean", "", "integer", "string", "undefined"}) {
      if (registry_.MutableLookup(ConstData(core, std::strlen(core))) == nullptr)
        problems_.push_back("core type " + Quoted(core) + " is not registered");
    }
  }

  void CheckProperties() {
    // (name, index, object) of each entry kept, with the registration that holds it.
    std::map<std::tuple<std::string, const GuardType*, const GuardType*>, std::string> entries;
    registry_.properties.ForEach([&](const PropertyRegistration& r) {
      std::string what = "property " + Quoted(r.singularName);
      if (r.pluralName == nullptr || r.singularName == nullptr ||
          std::strcmp(r.pluralName, r.singularName) != 0)
        what += " (" + Quoted(r.pluralName) + ")";
      what += " of " + Angled(r.objectTypeName);
      if (r.indexTypeName != nullptr && *r.indexTypeName != '\0')
        what += " with " + Angled(r.indexTypeName);
      if (r.singularName == nullptr || r.pluralName == nullptr) {
        problems_.push_back(what + ": a name is missing");
        return;
      }
      bool known = Known(what, "result", r.resultTypeName);
      // Known stands left of && so that it is called even after an earlier role failed; the other
      // way round, only the first unknown type would be told.
      known = Known(what, "index", r.indexTypeName) && known;
      known = Known(what, "object", r.objectTypeName) && known;
      if (!known)
        return;
      const GuardType* index = Find(r.indexTypeName);
      const GuardType* object = Find(r.objectTypeName);
      std::set<std::string> own;
      for (const char* name : {r.singularName, r.pluralName}) {
        if (!own.insert(name).second)
          continue;  // singular and plural alike: one entry is found, as meant
        // The first registration keeps the entry and at->second describes it. Singular and plural
        // share one map, so a singular "lines" collides with the plural of "line" for the same
        // index and object.
        auto [at, added] =
            entries.try_emplace(std::make_tuple(std::string(name), index, object), what);
        if (!added)
          problems_.push_back("property " + Quoted(name) + " of " + Angled(r.objectTypeName) +
                              (r.indexTypeName != nullptr && *r.indexTypeName != '\0'
                                   ? " with " + Angled(r.indexTypeName)
                                   : std::string()) +
                              ": the name is registered already by " + at->second);
      }
    });
  }

  void CheckCasts() {
    std::set<std::pair<std::string, const GuardType*>> kept;
    registry_.casts.ForEach([&](const CastRegistration& r) {
      const std::string what = "cast " + Angled(r.sourceTypeName) + " as " + Quoted(r.castName);
      if (r.castName == nullptr) {
        problems_.push_back(what + ": the name is missing");
        return;
      }
      bool known = Known(what, "source", r.sourceTypeName);
      known = Known(what, "result", r.resultTypeName) && known;
      if (!known)
        return;
      // The result type is not part of the key: two casts of one name on one source type collide
      // even when their results differ.
      if (!kept.emplace(r.castName, Find(r.sourceTypeName)).second)
        problems_.push_back(what + ": registered already for " + Angled(r.sourceTypeName));
    });
  }

  void CheckUnaryOperators() {
    std::set<std::pair<std::uint32_t, const GuardType*>> kept;
    registry_.unaryOperators.ForEach([&](const UnaryOperatorRegistration& r) {
      UnaryOperatorID id(r.operatorId);
      // The text is built before the id is tested, because the line about an invalid id needs it
      // too.
      const std::string what = "unary operator " + OperatorName(id.Symbol(), r.operatorId) +
                               " of " + Angled(r.operandTypeName);
      if (!id.IsValid()) {
        problems_.push_back(what + ": not a unary operator");
        return;
      }
      bool known = Known(what, "operand", r.operandTypeName);
      known = Known(what, "result", r.resultTypeName) && known;
      // The emplace is reached only when both types are known, so a registration with an unknown
      // type does not make a later sound one look like a repeat.
      if (known && !kept.emplace(r.operatorId, Find(r.operandTypeName)).second)
        problems_.push_back(what + ": registered already (the later one replaces it)");
    });
  }

  void CheckBinaryOperators() {
    std::set<std::tuple<std::uint32_t, const GuardType*, const GuardType*>> kept;
    registry_.binaryOperators.ForEach([&](const BinaryOperatorRegistration& r) {
      BinaryOperatorID id(r.operatorId);
      const std::string what = "binary operator " + OperatorName(id.Symbol(), r.operatorId) +
                               " of " + Angled(r.leftTypeName) + " and " + Angled(r.rightTypeName);
      if (!id.IsValid()) {
        problems_.push_back(what + ": not a binary operator");
        return;
      }
      bool known = Known(what, "left", r.leftTypeName);
      known = Known(what, "right", r.rightTypeName) && known;
      known = Known(what, "result", r.resultTypeName) && known;
      // The operands are keyed in order, so "+" of <string> and <integer> does not collide with
      // "+" of <integer> and <string>.
      if (known && !kept.emplace(r.operatorId, Find(r.leftTypeName), Find(r.rightTypeName)).second)
        problems_.push_back(what + ": registered already");
    });
  }

  TypeRegistry& registry_;
  std::vector<std::string> problems_;
};

}  // namespace

// Validates only a registry that is not validated yet; one that is gets checked with its type
// table as it stands.
std::vector<std::string> CheckRegistrations(TypeRegistry& registry) {
  if (!registry.IsValidated())
    registry.Validate(nullptr);
  return Checker(registry).Run();
}

}  // namespace orv::relevance_engine
