#include "inspectors/system/smf_iterators.h"

using namespace orv::values;
using namespace orv::base;

namespace orv::system {

namespace SolSCF {

using namespace SmfRepository;

// ---------------------------------------------------------------- IteratorHelper

// The source text that a misuse names (the layer's own short name, fixed).
constexpr const char* kLayerFile = "c/SolSCF";

IteratorHelper::~IteratorHelper() {
  uninit();
}

void IteratorHelper::init(const SharingPtr<LocalScope>& scope) {
  uninit();
  scf_iter_t* made = scfCall<SCF_API::scf_iter_create>()(Handle::s_handle);
  if (made == nullptr)
    Raise(IterCreateError());
  iter_ = made;
  scope_ = scope;
  state_ = kReady;
}

void IteratorHelper::uninit() {
  if (iter_ != nullptr) {
    scfRelease<SCF_API::scf_iter_destroy>(iter_);
    iter_ = nullptr;
    scope_ = SharingPtr<LocalScope>();
    state_ = kNotInitialised;
  }
}

void IteratorHelper::checkStateBeforeStart() {
  switch (state_) {
    case kNotInitialised:
      throw InspectorInternalError(kLayerFile, 279);
    case kFailed:
      throw InspectorInternalError(kLayerFile, 282);
    case kStarted:
      scfCall<SCF_API::scf_iter_reset>()(iter_);
      break;
    case kReady:
      break;
  }
}

void IteratorHelper::updateStateAfterStart(int result) {
  state_ = result == 0 ? kStarted : kFailed;
}

bool IteratorHelper::startNeededBeforeNext() const {
  switch (state_) {
    case kNotInitialised:
      throw InspectorInternalError(kLayerFile, 304);
    case kFailed:
      throw InspectorInternalError(kLayerFile, 307);
    case kReady:
      return true;
    case kStarted:
      return false;
  }
  return false;
}

void IteratorHelper::updateStateAfterNext(int result) {
  if (result == -1)
    state_ = kFailed;
}

// ---------------------------------------------------------------- the walks

#define ORV_SCF_WALK(Traits, ParentT, startCall, ChildT, nextCall) \
  int Traits::start(scf_iter_t* iter, const ParentT& parent) {     \
    return scfCall<SCF_API::startCall>()(iter, parent.get());      \
  }                                                                \
  int Traits::next(scf_iter_t* iter, ChildT& child) {              \
    return scfCall<SCF_API::nextCall>()(iter, child.get());        \
  }
ORV_SCF_WALK(ServiceIteratorTraits, LocalScope, scf_iter_scope_services, Service,
             scf_iter_next_service)
ORV_SCF_WALK(InstanceOfServiceIteratorTraits, Service, scf_iter_service_instances, Instance,
             scf_iter_next_instance)
ORV_SCF_WALK(PropertyGroupOfServiceIteratorTraits, Service, scf_iter_service_pgs, PropertyGroup,
             scf_iter_next_pg)
ORV_SCF_WALK(PropertyGroupOfInstanceIteratorTraits, Instance, scf_iter_instance_pgs, PropertyGroup,
             scf_iter_next_pg)
ORV_SCF_WALK(SnapshotOfInstanceIteratorTraits, Instance, scf_iter_instance_snapshots, Snapshot,
             scf_iter_next_snapshot)
ORV_SCF_WALK(PropertyGroupOfSnaplevelIteratorTraits, Snaplevel, scf_iter_snaplevel_pgs,
             PropertyGroup, scf_iter_next_pg)
ORV_SCF_WALK(PropertyOfPropertyGroupIteratorTraits, PropertyGroup, scf_iter_pg_properties, Property,
             scf_iter_next_property)
ORV_SCF_WALK(ValueOfPropertyIteratorTraits, Property, scf_iter_property_values, Value,
             scf_iter_next_value)
#undef ORV_SCF_WALK

// ---------------------------------------------------------------- values and types

bool getBoolean(const Value& value) {
  std::uint8_t byte = 0;
  if (scfCall<SCF_API::scf_value_get_boolean>()(value.get(), &byte) != 0)
    Raise(ValueGetBooleanError());
  return byte != 0;
}

std::uint64_t getCount(const Value& value) {
  std::uint64_t count = 0;
  if (scfCall<SCF_API::scf_value_get_count>()(value.get(), &count) != 0)
    Raise(ValueGetCountError());
  return count;
}

std::int64_t getInteger(const Value& value) {
  std::int64_t integer = 0;
  if (scfCall<SCF_API::scf_value_get_integer>()(value.get(), &integer) != 0)
    Raise(ValueGetIntegerError());
  return integer;
}

void getTime(const Value& value, std::int64_t& seconds, std::int32_t& nanoseconds) {
  if (scfCall<SCF_API::scf_value_get_time>()(value.get(), &seconds, &nanoseconds) != 0)
    Raise(ValueGetTimeError());
}

namespace {

template <class Error, SCF_API::SymIndex Call>
std::string ValueText(const Value& value) {
  std::vector<char> buffer(TmpStringBuf::typeToBufSize(TmpStringBuf::kValue), '\0');
  const ssize_t length = scfCall<Call>()(value.get(), buffer.data(), buffer.size());
  if (length < 0)
    Raise(Error());
  return std::string(buffer.data(), std::min(static_cast<std::size_t>(length), buffer.size() - 1));
}

}  // namespace

std::string getAString(const Value& value) {
  return ValueText<ValueGetAStringError, SCF_API::scf_value_get_astring>(value);
}

std::string getUString(const Value& value) {
  return ValueText<ValueGetUStringError, SCF_API::scf_value_get_ustring>(value);
}

scf_type_t getType(const Value& value) {
  const scf_type_t type = scfCall<SCF_API::scf_value_type>()(value.get());
  if (type == SCF_TYPE_INVALID)
    Raise(ValueTypeError());
  return type;
}

scf_type_t getType(const Property& property) {
  scf_type_t type = SCF_TYPE_INVALID;
  if (scfCall<SCF_API::scf_property_type>()(property.get(), &type) != 0)
    Raise(PropertyTypeError());
  return type;
}

scf_type_t getBaseType(scf_type_t type) {
  scf_type_t base = SCF_TYPE_INVALID;
  if (scfCall<SCF_API::scf_type_base_type>()(type, &base) != 0)
    Raise(TypeBaseTypeError());
  return base;
}

const char* typeAsString(scf_type_t type) {
  switch (static_cast<int>(type)) {
    case SCF_TYPE_INVALID:
      return "SCF_TYPE_INVALID";
    case SCF_TYPE_BOOLEAN:
      return "SCF_TYPE_BOOLEAN";
    case SCF_TYPE_COUNT:
      return "SCF_TYPE_COUNT";
    case SCF_TYPE_INTEGER:
      return "SCF_TYPE_INTEGER";
    case SCF_TYPE_TIME:
      return "SCF_TYPE_TIME";
    case SCF_TYPE_ASTRING:
      return "SCF_TYPE_ASTRING";
    case SCF_TYPE_OPAQUE:
      return "SCF_TYPE_OPAQUE";
    case SCF_TYPE_USTRING:
      return "SCF_TYPE_USTRING";
    case SCF_TYPE_URI:
      return "SCF_TYPE_URI";
    case SCF_TYPE_FMRI:
      return "SCF_TYPE_FMRI";
    case SCF_TYPE_HOST:
      return "SCF_TYPE_HOST";
    case SCF_TYPE_HOSTNAME:
      return "SCF_TYPE_HOSTNAME";
    case SCF_TYPE_NET_ADDR_V4:
      return "SCF_TYPE_NET_ADDR_V4";
    case SCF_TYPE_NET_ADDR_V6:
      return "SCF_TYPE_NET_ADDR_V6";
  }
  return "UNKNOWN";
}

}  // namespace SolSCF

}  // namespace orv::system
