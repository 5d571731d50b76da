#pragma once

// The service configuration wrapper (namespace SolSCF): owners of the library's objects,
// one process-wide library handle bound while anything needs it, fetches by name and by
// parent, and the library's texts as std::string. Every library call goes through the
// binding (smf_api.h) at the moment of the call; every failure raises the class named
// after the call (smf_errors.h) through SolSCF::Raise, so the library's out-of-memory code
// leaves as std::bad_alloc. SCF_APIOpenError and SCF_APISymError of the binding pass
// unchanged.
//
//   Handle        one user of the process-wide handle (s_handle, counted by s_refcount):
//                 the first creates and binds it, the last unbinds and destroys it.
//   LocalScope    the "localhost" scope on that handle; holds one Handle while set.
//   ObjWrapper<T> one library object of kind T (ServiceTraits ... ValueTraits) made on
//                 s_handle; holds the scope it was made for, so the object goes before the
//                 scope and the scope before the handle. Empty until a fetch fills it.
//
// Every holder is a SharingPtr; a relevance value that outlives its evaluation keeps the
// chain, and the bound handle, alive. The fetches answer true when the wanted entity does
// not exist (the library's "absent" code for that call) and false when the target was
// filled; the target stays a valid object either way.
//
// Texts are read into a zero-filled buffer of the kind's limit plus one byte; the four
// limits are asked of the library once per process (a failed ask raises LimitError and is
// asked again next time).
//
// Example:
//   SharingPtr<SolSCF::LocalScope> scope = SolSCF::LocalScope::create(true);
//   auto service = SolSCF::ObjWrapper<SolSCF::ServiceTraits>::create(scope, true);
//   if (!SolSCF::getNamedService(*scope, "system/cron", *service))
//     Show(SolSCF::getFMRI(*service));
//
// Threads: no lock; one thread at a time (the evaluating thread).

#include <cstdint>
#include <string>

#include "foundation/base/threads/sharing.h"
#include "inspectors/system/smf_api.h"
#include "inspectors/system/smf_errors.h"
#include "inspectors/system/smf_repository.h"

namespace orv::system {

namespace SolSCF {

using SmfRepository::scf_handle_t;
using SmfRepository::scf_instance_t;
using SmfRepository::scf_iter_t;
using SmfRepository::scf_property_t;
using SmfRepository::scf_propertygroup_t;
using SmfRepository::scf_scope_t;
using SmfRepository::scf_service_t;
using SmfRepository::scf_snaplevel_t;
using SmfRepository::scf_snapshot_t;
using SmfRepository::scf_type_t;
using SmfRepository::scf_value_t;

class Handle {
 public:
  static base::SharingPtr<Handle> create();
  ~Handle();
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  static scf_handle_t* s_handle;
  static std::int64_t s_refcount;

 private:
  Handle();
  static void doCreate();
  static void doDestroy();
};

class LocalScope {
 public:
  static base::SharingPtr<LocalScope> create(bool initNow);
  ~LocalScope();
  LocalScope(const LocalScope&) = delete;
  LocalScope& operator=(const LocalScope&) = delete;

  void init();
  void uninit();
  scf_scope_t* get() const { return scope_; }

 private:
  LocalScope() = default;
  void doInit();

  scf_scope_t* scope_ = nullptr;
  base::SharingPtr<Handle> handle_;
};

// The kinds: the library object, its create and destroy calls and its creation error.
struct ServiceTraits {
  using Object = scf_service_t;
  using CreateError = ServiceCreateError;
  static constexpr SCF_API::SymIndex kCreate = SCF_API::scf_service_create;
  static constexpr SCF_API::SymIndex kDestroy = SCF_API::scf_service_destroy;
};
struct InstanceTraits {
  using Object = scf_instance_t;
  using CreateError = InstanceCreateError;
  static constexpr SCF_API::SymIndex kCreate = SCF_API::scf_instance_create;
  static constexpr SCF_API::SymIndex kDestroy = SCF_API::scf_instance_destroy;
};
struct SnapshotTraits {
  using Object = scf_snapshot_t;
  using CreateError = SnapshotCreateError;
  static constexpr SCF_API::SymIndex kCreate = SCF_API::scf_snapshot_create;
  static constexpr SCF_API::SymIndex kDestroy = SCF_API::scf_snapshot_destroy;
};
struct SnaplevelTraits {
  using Object = scf_snaplevel_t;
  using CreateError = SnaplevelCreateError;
  static constexpr SCF_API::SymIndex kCreate = SCF_API::scf_snaplevel_create;
  static constexpr SCF_API::SymIndex kDestroy = SCF_API::scf_snaplevel_destroy;
};
struct PropertyGroupTraits {
  using Object = scf_propertygroup_t;
  using CreateError = PropertyGroupCreateError;
  static constexpr SCF_API::SymIndex kCreate = SCF_API::scf_pg_create;
  static constexpr SCF_API::SymIndex kDestroy = SCF_API::scf_pg_destroy;
};
struct PropertyTraits {
  using Object = scf_property_t;
  using CreateError = PropertyCreateError;
  static constexpr SCF_API::SymIndex kCreate = SCF_API::scf_property_create;
  static constexpr SCF_API::SymIndex kDestroy = SCF_API::scf_property_destroy;
};
struct ValueTraits {
  using Object = scf_value_t;
  using CreateError = ValueCreateError;
  static constexpr SCF_API::SymIndex kCreate = SCF_API::scf_value_create;
  static constexpr SCF_API::SymIndex kDestroy = SCF_API::scf_value_destroy;
};

template <class Traits>
class ObjWrapper {
 public:
  using Object = typename Traits::Object;

  static base::SharingPtr<ObjWrapper> create(const base::SharingPtr<LocalScope>& scope,
                                             bool initNow) {
    base::SharingPtr<ObjWrapper> made(new ObjWrapper(scope));
    if (initNow)
      made->doInit();
    return made;
  }
  ~ObjWrapper() { uninit(); }
  ObjWrapper(const ObjWrapper&) = delete;
  ObjWrapper& operator=(const ObjWrapper&) = delete;

  void doInit() {
    Object* made = scfCall<Traits::kCreate>()(Handle::s_handle);
    if (made == nullptr)
      Raise(typename Traits::CreateError());
    object_ = made;
  }
  void uninit() {
    if (object_ != nullptr) {
      Object* gone = object_;
      object_ = nullptr;
      scfRelease<Traits::kDestroy>(gone);
      scope_ = base::SharingPtr<LocalScope>();
    }
  }

  Object* get() const { return object_; }
  const base::SharingPtr<LocalScope>& scope() const { return scope_; }

 private:
  explicit ObjWrapper(const base::SharingPtr<LocalScope>& scope) : scope_(scope) {}

  Object* object_ = nullptr;
  base::SharingPtr<LocalScope> scope_;
};

using Service = ObjWrapper<ServiceTraits>;
using Instance = ObjWrapper<InstanceTraits>;
using Snapshot = ObjWrapper<SnapshotTraits>;
using Snaplevel = ObjWrapper<SnaplevelTraits>;
using PropertyGroup = ObjWrapper<PropertyGroupTraits>;
using Property = ObjWrapper<PropertyTraits>;
using Value = ObjWrapper<ValueTraits>;

// ---- Fetches: true when absent, false when target was filled.
bool getNamedService(const LocalScope& scope, const char* name, Service& target);
bool getNamedInstance(const Service& service, const char* name, Instance& target);
bool getNamedPG(const Service& service, const char* name, PropertyGroup& target);
bool getNamedPG(const Instance& instance, const char* name, PropertyGroup& target);
bool getNamedPG(const Snaplevel& level, const char* name, PropertyGroup& target);
bool getNamedSnapshot(const Instance& instance, const char* name, Snapshot& target);
bool getNamedProperty(const PropertyGroup& pg, const char* name, Property& target);
bool getBaseSnaplevel(const Snapshot& snapshot, Snaplevel& target);
bool getNextSnaplevel(Snaplevel& level, Snaplevel& target);
bool getParentService(const PropertyGroup& pg, Service& target);
bool getParentInstance(const PropertyGroup& pg, Instance& target);
bool getParentSnaplevel(const PropertyGroup& pg, Snaplevel& target);

// Fetches without an absent case.
void getParent(const Instance& instance, Service& target);
void getParent(const Snapshot& snapshot, Instance& target);
void getValue(const Property& property, Value& target);

// Whether the group's parent is of that kind.
bool hasParentService(const PropertyGroup& pg);
bool hasParentInstance(const PropertyGroup& pg);
bool hasParentSnaplevel(const PropertyGroup& pg);

// ---- Texts.
std::string getName(const Service& service);
std::string getName(const Instance& instance);
std::string getName(const Snapshot& snapshot);
std::string getName(const PropertyGroup& pg);
std::string getName(const Property& property);
std::string getType(const PropertyGroup& pg);
std::string getFMRI(const Service& service);
std::string getFMRI(const Instance& instance);
std::string getFMRI(const PropertyGroup& pg);
std::string getFMRI(const Property& property);
std::uint32_t getFlags(const PropertyGroup& pg);

// The buffer sizes of the four kinds of text (the library's limits, asked once).
class TmpStringBuf {
 public:
  enum Kind { kName, kValue, kPGType, kFMRI };
  static std::int64_t maxNameLen();
  static std::int64_t maxValueLen();
  static std::int64_t maxPGTypeLen();
  static std::int64_t maxFMRILen();
  static std::size_t typeToBufSize(Kind kind);
  // Test seam: forget the cached limits.
  static void forgetLimits();
};

}  // namespace SolSCF

}  // namespace orv::system
