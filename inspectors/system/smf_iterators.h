#pragma once

// Walks over the children of a service configuration entity, the typed contents of a
// value and the names of the library's types (namespace SolSCF; the owners and fetches
// are smf_wrapper.h).
//
// IteratorWrapper<Traits> walks one kind of child of one parent (the traits below name
// the parent, the child, the start and next calls and their errors). It keeps its scope
// (and so the bound handle) and its parent alive while it lives. States: not initialised
// -> init -> ready -> start -> started; a failed start or next call makes it failed.
// next() in a state not initialised or failed raises InspectorInternalError; next() after
// the end asks the library again (no state of its own). Children come in the library's
// order, each into the caller's fresh wrapper, so values taken earlier stay valid.
//
// Example:
//   SolSCF::IteratorWrapper<SolSCF::ServiceIteratorTraits> walk;
//   walk.init(scope, scope, true);
//   for (;;) {
//     auto service = SolSCF::Service::create(scope, true);
//     if (!walk.next(*service)) break;
//     Show(SolSCF::getName(*service));
//   }
//
// Threads: as the wrapper, one thread at a time.

#include <cstdint>
#include <string>

#include "foundation/base/threads/sharing.h"
#include "inspectors/system/smf_wrapper.h"
#include "inspectors/values/inspector_errors.h"

namespace orv::system {

namespace SolSCF {

class IteratorHelper {
 public:
  enum State : std::uint32_t { kNotInitialised = 0, kFailed = 1, kReady = 2, kStarted = 3 };

  IteratorHelper() = default;
  ~IteratorHelper();
  IteratorHelper(const IteratorHelper&) = delete;
  IteratorHelper& operator=(const IteratorHelper&) = delete;

  // A fresh library iterator on the shared handle. IterCreateError leaves it not
  // initialised.
  void init(const base::SharingPtr<LocalScope>& scope);
  void uninit();
  void checkStateBeforeStart();
  void updateStateAfterStart(int result);
  bool startNeededBeforeNext() const;
  void updateStateAfterNext(int result);

  State state() const { return state_; }
  scf_iter_t* iterator() const { return iter_; }

 private:
  base::SharingPtr<LocalScope> scope_;
  scf_iter_t* iter_ = nullptr;
  State state_ = kNotInitialised;
};

// The walks. Parent is the shared owner of the parent; Child the wrapper of a child.
struct ServiceIteratorTraits {
  using Parent = LocalScope;
  using Child = Service;
  using StartError = IterScopeServicesError;
  using NextError = IterNextServiceError;
  static int start(scf_iter_t* iter, const LocalScope& parent);
  static int next(scf_iter_t* iter, Service& child);
};
struct InstanceOfServiceIteratorTraits {
  using Parent = Service;
  using Child = Instance;
  using StartError = IterServiceInstancesError;
  using NextError = IterNextInstanceError;
  static int start(scf_iter_t* iter, const Service& parent);
  static int next(scf_iter_t* iter, Instance& child);
};
struct PropertyGroupOfServiceIteratorTraits {
  using Parent = Service;
  using Child = PropertyGroup;
  using StartError = IterServicePGsError;
  using NextError = IterNextPGError;
  static int start(scf_iter_t* iter, const Service& parent);
  static int next(scf_iter_t* iter, PropertyGroup& child);
};
struct PropertyGroupOfInstanceIteratorTraits {
  using Parent = Instance;
  using Child = PropertyGroup;
  using StartError = IterInstancePGsError;
  using NextError = IterNextPGError;
  static int start(scf_iter_t* iter, const Instance& parent);
  static int next(scf_iter_t* iter, PropertyGroup& child);
};
struct SnapshotOfInstanceIteratorTraits {
  using Parent = Instance;
  using Child = Snapshot;
  using StartError = IterInstanceSnapshotsError;
  using NextError = IterNextSnapshotError;
  static int start(scf_iter_t* iter, const Instance& parent);
  static int next(scf_iter_t* iter, Snapshot& child);
};
struct PropertyGroupOfSnaplevelIteratorTraits {
  using Parent = Snaplevel;
  using Child = PropertyGroup;
  using StartError = IterSnaplevelPGsError;
  using NextError = IterNextPGError;
  static int start(scf_iter_t* iter, const Snaplevel& parent);
  static int next(scf_iter_t* iter, PropertyGroup& child);
};
struct PropertyOfPropertyGroupIteratorTraits {
  using Parent = PropertyGroup;
  using Child = Property;
  using StartError = IterPGPropertiesError;
  using NextError = IterNextPropertyError;
  static int start(scf_iter_t* iter, const PropertyGroup& parent);
  static int next(scf_iter_t* iter, Property& child);
};
struct ValueOfPropertyIteratorTraits {
  using Parent = Property;
  using Child = Value;
  using StartError = IterPropertyValuesError;
  using NextError = IterNextValueError;
  static int start(scf_iter_t* iter, const Property& parent);
  static int next(scf_iter_t* iter, Value& child);
};

template <class Traits>
class IteratorWrapper : public IteratorHelper {
 public:
  using Parent = typename Traits::Parent;
  using Child = typename Traits::Child;

  IteratorWrapper() = default;
  ~IteratorWrapper() { parent_ = base::SharingPtr<Parent>(); }

  void init(const base::SharingPtr<LocalScope>& scope, const base::SharingPtr<Parent>& parent,
            bool startNow) {
    IteratorHelper::init(scope);
    parent_ = parent;
    if (startNow) {
      checkStateBeforeStart();
      doStart();
    }
  }

  void doStart() {
    const int result = Traits::start(iterator(), *parent_);
    updateStateAfterStart(result);
    if (result != 0)
      Raise(typename Traits::StartError());
  }

  // True when a child was fetched into child, false at the end.
  bool next(Child& child) {
    if (startNeededBeforeNext())
      doStart();
    const int result = Traits::next(iterator(), child);
    updateStateAfterNext(result);
    if (result == -1)
      Raise(typename Traits::NextError());
    return result == 1;
  }

 private:
  base::SharingPtr<Parent> parent_;
};

// ---- Values and types.
bool getBoolean(const Value& value);
std::uint64_t getCount(const Value& value);
std::int64_t getInteger(const Value& value);
void getTime(const Value& value, std::int64_t& seconds, std::int32_t& nanoseconds);
std::string getAString(const Value& value);
std::string getUString(const Value& value);
scf_type_t getType(const Value& value);
scf_type_t getType(const Property& property);
scf_type_t getBaseType(scf_type_t type);
// "SCF_TYPE_BOOLEAN" ... ; "UNKNOWN" for a code the library does not define.
const char* typeAsString(scf_type_t type);

}  // namespace SolSCF

}  // namespace orv::system
