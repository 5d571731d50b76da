#include "inspectors/system/smf_wrapper.h"

#include <vector>

namespace orv::system {

using namespace orv::base;

namespace SolSCF {

using namespace SmfRepository;

// ---------------------------------------------------------------- Handle

scf_handle_t* Handle::s_handle = nullptr;
std::int64_t Handle::s_refcount = 0;

Handle::Handle() {
  if (s_handle == nullptr)
    doCreate();
  ++s_refcount;
}

Handle::~Handle() {
  if (--s_refcount == 0)
    doDestroy();
}

SharingPtr<Handle> Handle::create() {
  return SharingPtr<Handle>(new Handle());
}

void Handle::doCreate() {
  s_handle = scfCall<SCF_API::scf_handle_create>()(SCF_VERSION);
  if (s_handle == nullptr)
    Raise(HandleCreateError());
  if (scfCall<SCF_API::scf_handle_bind>()(s_handle) != 0) {
    // The error is read before the handle goes, while the bind's code is current.
    HandleBindError error;
    scfRelease<SCF_API::scf_handle_destroy>(s_handle);
    s_handle = nullptr;
    Raise(error);
  }
}

void Handle::doDestroy() {
  scf_handle_t* gone = s_handle;
  s_handle = nullptr;
  if (gone != nullptr) {
    scfRelease<SCF_API::scf_handle_unbind>(gone);
    scfRelease<SCF_API::scf_handle_destroy>(gone);
  }
}

// ---------------------------------------------------------------- LocalScope

SharingPtr<LocalScope> LocalScope::create(bool initNow) {
  SharingPtr<LocalScope> made(new LocalScope());
  if (initNow)
    made->doInit();
  return made;
}

LocalScope::~LocalScope() {
  uninit();
}

void LocalScope::doInit() {
  SharingPtr<Handle> handle = Handle::create();
  scf_scope_t* scope = scfCall<SCF_API::scf_scope_create>()(Handle::s_handle);
  if (scope == nullptr)
    Raise(ScopeCreateError());
  if (scfCall<SCF_API::scf_handle_get_scope>()(Handle::s_handle, SCF_SCOPE_LOCAL, scope) != 0) {
    HandleGetScopeError error;
    scfRelease<SCF_API::scf_scope_destroy>(scope);
    scope_ = nullptr;
    Raise(error);
  }
  scope_ = scope;
  handle_ = std::move(handle);
}

void LocalScope::init() {
  if (scope_ == nullptr)
    doInit();
}

void LocalScope::uninit() {
  if (scope_ != nullptr) {
    scfRelease<SCF_API::scf_scope_destroy>(scope_);
    scope_ = nullptr;
    handle_ = SharingPtr<Handle>();
  }
}

// ---------------------------------------------------------------- limits and texts

namespace {

std::int64_t s_maxNameLen = 0;
std::int64_t s_maxValueLen = 0;
std::int64_t s_maxPGTypeLen = 0;
std::int64_t s_maxFMRILen = 0;

std::int64_t Limit(std::int64_t& cache, std::uint32_t code) {
  if (cache == 0) {
    const ssize_t limit = scfCall<SCF_API::scf_limit>()(code);
    if (limit == -1)
      Raise(LimitError());
    cache = limit;
  }
  return cache;
}

// One text through a getter of the library: a zero-filled buffer of the kind's size.
template <class Error, class Get>
std::string ReadText(TmpStringBuf::Kind kind, Get get) {
  std::vector<char> buffer(TmpStringBuf::typeToBufSize(kind), '\0');
  const ssize_t length = get(buffer.data(), buffer.size());
  if (length < 0)
    Raise(Error());
  const std::size_t n = std::min(static_cast<std::size_t>(length), buffer.size() - 1);
  return std::string(buffer.data(), n);
}

}  // namespace

std::int64_t TmpStringBuf::maxNameLen() {
  return Limit(s_maxNameLen, SCF_LIMIT_MAX_NAME_LENGTH);
}
std::int64_t TmpStringBuf::maxValueLen() {
  return Limit(s_maxValueLen, SCF_LIMIT_MAX_VALUE_LENGTH);
}
std::int64_t TmpStringBuf::maxPGTypeLen() {
  return Limit(s_maxPGTypeLen, SCF_LIMIT_MAX_PG_TYPE_LENGTH);
}
std::int64_t TmpStringBuf::maxFMRILen() {
  return Limit(s_maxFMRILen, SCF_LIMIT_MAX_FMRI_LENGTH);
}

std::size_t TmpStringBuf::typeToBufSize(Kind kind) {
  switch (kind) {
    case kName:
      return static_cast<std::size_t>(maxNameLen()) + 1;
    case kValue:
      return static_cast<std::size_t>(maxValueLen()) + 1;
    case kPGType:
      return static_cast<std::size_t>(maxPGTypeLen()) + 1;
    case kFMRI:
      return static_cast<std::size_t>(maxFMRILen()) + 1;
  }
  return 1;
}

void TmpStringBuf::forgetLimits() {
  s_maxNameLen = s_maxValueLen = s_maxPGTypeLen = s_maxFMRILen = 0;
}

#define ORV_SCF_TEXT(function, Wrapper, call, kind, Error)                        \
  std::string function(const Wrapper& w) {                                        \
    return ReadText<Error>(TmpStringBuf::kind, [&](char* buf, std::size_t size) { \
      return scfCall<SCF_API::call>()(w.get(), buf, size);                        \
    });                                                                           \
  }
ORV_SCF_TEXT(getName, Service, scf_service_get_name, kName, ServiceGetNameError)
ORV_SCF_TEXT(getName, Instance, scf_instance_get_name, kName, InstanceGetNameError)
ORV_SCF_TEXT(getName, Snapshot, scf_snapshot_get_name, kName, SnapshotGetNameError)
ORV_SCF_TEXT(getName, PropertyGroup, scf_pg_get_name, kName, PGGetNameError)
ORV_SCF_TEXT(getName, Property, scf_property_get_name, kName, PropertyGetNameError)
ORV_SCF_TEXT(getType, PropertyGroup, scf_pg_get_type, kPGType, PGGetTypeError)
ORV_SCF_TEXT(getFMRI, Service, scf_service_to_fmri, kFMRI, ServiceToFMRIError)
ORV_SCF_TEXT(getFMRI, Instance, scf_instance_to_fmri, kFMRI, InstanceToFMRIError)
ORV_SCF_TEXT(getFMRI, PropertyGroup, scf_pg_to_fmri, kFMRI, PGToFMRIError)
ORV_SCF_TEXT(getFMRI, Property, scf_property_to_fmri, kFMRI, PropertyToFMRIError)
#undef ORV_SCF_TEXT

std::uint32_t getFlags(const PropertyGroup& pg) {
  std::uint32_t flags = 0;
  if (scfCall<SCF_API::scf_pg_get_flags>()(pg.get(), &flags) != 0)
    Raise(PGGetFlagsError());
  return flags;
}

// ---------------------------------------------------------------- fetches

namespace {

// A fetch whose library code `absent` means the entity does not exist.
template <class Error>
bool Fetched(int result, scf_error_t absent) {
  if (result == 0)
    return false;
  if (scfCall<SCF_API::scf_error>()() == absent)
    return true;
  Raise(Error());
}

}  // namespace

bool getNamedService(const LocalScope& scope, const char* name, Service& target) {
  return Fetched<ScopeGetServiceError>(
      scfCall<SCF_API::scf_scope_get_service>()(scope.get(), name, target.get()),
      SCF_ERROR_NOT_FOUND);
}
bool getNamedInstance(const Service& service, const char* name, Instance& target) {
  return Fetched<ServiceGetInstanceError>(
      scfCall<SCF_API::scf_service_get_instance>()(service.get(), name, target.get()),
      SCF_ERROR_NOT_FOUND);
}
bool getNamedPG(const Service& service, const char* name, PropertyGroup& target) {
  return Fetched<ServiceGetPGError>(
      scfCall<SCF_API::scf_service_get_pg>()(service.get(), name, target.get()),
      SCF_ERROR_NOT_FOUND);
}
bool getNamedPG(const Instance& instance, const char* name, PropertyGroup& target) {
  return Fetched<InstanceGetPGError>(
      scfCall<SCF_API::scf_instance_get_pg>()(instance.get(), name, target.get()),
      SCF_ERROR_NOT_FOUND);
}
bool getNamedPG(const Snaplevel& level, const char* name, PropertyGroup& target) {
  return Fetched<SnaplevelGetPGError>(
      scfCall<SCF_API::scf_snaplevel_get_pg>()(level.get(), name, target.get()),
      SCF_ERROR_NOT_FOUND);
}
bool getNamedSnapshot(const Instance& instance, const char* name, Snapshot& target) {
  return Fetched<InstanceGetSnapshotError>(
      scfCall<SCF_API::scf_instance_get_snapshot>()(instance.get(), name, target.get()),
      SCF_ERROR_NOT_FOUND);
}
bool getNamedProperty(const PropertyGroup& pg, const char* name, Property& target) {
  return Fetched<PGGetPropertyError>(
      scfCall<SCF_API::scf_pg_get_property>()(pg.get(), name, target.get()), SCF_ERROR_NOT_FOUND);
}
bool getBaseSnaplevel(const Snapshot& snapshot, Snaplevel& target) {
  return Fetched<SnapshotGetBaseSnaplevelError>(
      scfCall<SCF_API::scf_snapshot_get_base_snaplevel>()(snapshot.get(), target.get()),
      SCF_ERROR_NOT_FOUND);
}
bool getNextSnaplevel(Snaplevel& level, Snaplevel& target) {
  return Fetched<SnaplevelGetNextSnaplevelError>(
      scfCall<SCF_API::scf_snaplevel_get_next_snaplevel>()(level.get(), target.get()),
      SCF_ERROR_NOT_FOUND);
}
bool getParentService(const PropertyGroup& pg, Service& target) {
  return Fetched<PGGetParentServiceError>(
      scfCall<SCF_API::scf_pg_get_parent_service>()(pg.get(), target.get()),
      SCF_ERROR_CONSTRAINT_VIOLATED);
}
bool getParentInstance(const PropertyGroup& pg, Instance& target) {
  return Fetched<PGGetParentInstanceError>(
      scfCall<SCF_API::scf_pg_get_parent_instance>()(pg.get(), target.get()),
      SCF_ERROR_CONSTRAINT_VIOLATED);
}
bool getParentSnaplevel(const PropertyGroup& pg, Snaplevel& target) {
  return Fetched<PGGetParentSnaplevelError>(
      scfCall<SCF_API::scf_pg_get_parent_snaplevel>()(pg.get(), target.get()),
      SCF_ERROR_CONSTRAINT_VIOLATED);
}

void getParent(const Instance& instance, Service& target) {
  if (scfCall<SCF_API::scf_instance_get_parent>()(instance.get(), target.get()) != 0)
    Raise(InstanceGetParentError());
}
void getParent(const Snapshot& snapshot, Instance& target) {
  if (scfCall<SCF_API::scf_snapshot_get_parent>()(snapshot.get(), target.get()) != 0)
    Raise(SnapshotGetParentError());
}
void getValue(const Property& property, Value& target) {
  if (scfCall<SCF_API::scf_property_get_value>()(property.get(), target.get()) != 0)
    Raise(PropertyGetValueError());
}

bool hasParentService(const PropertyGroup& pg) {
  SharingPtr<Service> parent = Service::create(pg.scope(), true);
  return !getParentService(pg, *parent);
}
bool hasParentInstance(const PropertyGroup& pg) {
  SharingPtr<Instance> parent = Instance::create(pg.scope(), true);
  return !getParentInstance(pg, *parent);
}
bool hasParentSnaplevel(const PropertyGroup& pg) {
  SharingPtr<Snaplevel> parent = Snaplevel::create(pg.scope(), true);
  return !getParentSnaplevel(pg, *parent);
}

}  // namespace SolSCF

}  // namespace orv::system
