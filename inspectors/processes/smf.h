#pragma once

// The service repository as relevance values: the root "smf", its services ("smf
// service"), their instances ("smf instance"), the property groups of both ("smf property
// group") and their properties ("smf property"), whose values are "smf value"
// (smf_value.h); names, string casts and FMRIs ("smf fmri", smf_fmri_time.h) of each,
// and the ways back ("parent service", "parent instance").
//
// The repository is the layer of inspectors/system/smf_wrapper.h, read through the
// library calls of smf_api.h. Each evaluation of the root's "services" (all, or one by
// name) opens its own "localhost" scope; every object reached from a value is made in
// that value's scope, and every value holds its object, and through it the scope and the
// bound handle, for as long as any copy lives. Nothing is cached: every property asks the
// repository again. Plural properties list children in the repository's order.
//
// A machine without the repository (the binding does not open, SCF_APIOpenError) has
// services no more than it has "smf" values of them: the root's "services" give nothing
// and a named service has no value. Every other failure of the library ends the
// evaluation with the error of the call that failed (smf_errors.h); the library's
// out-of-memory code becomes std::bad_alloc. An absent child by name, the end of a list,
// and a parent of the other kind are NoSuchObject; so is a name holding a NUL byte.
//
// Example:
//   smf_service web = named_service_of_smf(AsInspectorString(U8("site/web")), smf());
//   name_of_smf_service(web);                         // "site/web"
//
// Threads: the evaluating thread.

#include "inspectors/processes/smf_fmri_time.h"
#include "inspectors/processes/smf_object.h"
#include "inspectors/processes/smf_value.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"

namespace orv::processes {

class smf {
 public:
  static const char* TypeName() { return "smf"; }
};

class smf_service : public smf_object<system::SolSCF::ServiceTraits> {
 public:
  using smf_object::smf_object;
  static const char* TypeName() { return "smf service"; }
};

class smf_instance : public smf_object<system::SolSCF::InstanceTraits> {
 public:
  using smf_object::smf_object;
  static const char* TypeName() { return "smf instance"; }
};

class smf_property_group : public smf_object<system::SolSCF::PropertyGroupTraits> {
 public:
  using SnapshotPointer =
      base::SharingPtr<system::SolSCF::ObjWrapper<system::SolSCF::SnapshotTraits>>;

  // Reached from a service or an instance: no snapshot.
  explicit smf_property_group(base::SharingPtr<Wrapper>& group) : smf_object(group) {}
  // Reached through a part of a snapshot, which it shares.
  smf_property_group(base::SharingPtr<Wrapper>& group, const SnapshotPointer& snapshot)
      : smf_object(group), snapshot_(snapshot) {}

  static const char* TypeName() { return "smf property group"; }

  // Empty unless the group was read from a snapshot.
  const SnapshotPointer& Snapshot() const { return snapshot_; }

 private:
  SnapshotPointer snapshot_;
};

class smf_property : public smf_object<system::SolSCF::PropertyTraits> {
 public:
  using smf_object::smf_object;
  static const char* TypeName() { return "smf property"; }
};

// ---- The root.
smf smf_of_world();
smf_service named_service_of_smf(const relevance_engine::inspector_string& name, const smf& root);

class smf_service_iterator {
 public:
  smf_service First(const smf& root);
  smf_service Next(const smf& root);

 private:
  base::SharingPtr<system::SolSCF::LocalScope> scope_;
  system::SolSCF::IteratorWrapper<system::SolSCF::ServiceIteratorTraits> walk_;
};

// ---- Services.
relevance_engine::inspector_string name_of_smf_service(const smf_service& service);
relevance_engine::inspector_string smf_service_as_string(const smf_service& service);
smf_instance named_instance_of_smf_service(const relevance_engine::inspector_string& name,
                                           const smf_service& service);
smf_property_group named_property_group_of_smf_service(
    const relevance_engine::inspector_string& name, const smf_service& service);
smf_fmri fmri_of_smf_service(const smf_service& service);
smf_service parent_service_of_smf_instance(const smf_instance& instance);
smf_service parent_service_of_smf_property_group(const smf_property_group& group);

using smf_instance_of_service_iterator =
    smf_walk<system::SolSCF::InstanceOfServiceIteratorTraits, smf_service, smf_instance>;
using smf_property_group_of_service_iterator =
    smf_walk<system::SolSCF::PropertyGroupOfServiceIteratorTraits, smf_service, smf_property_group>;

// ---- Instances.
relevance_engine::inspector_string name_of_smf_instance(const smf_instance& instance);
relevance_engine::inspector_string smf_instance_as_string(const smf_instance& instance);
smf_property_group named_property_group_of_smf_instance(
    const relevance_engine::inspector_string& name, const smf_instance& instance);
smf_fmri fmri_of_smf_instance(const smf_instance& instance);
smf_instance parent_instance_of_smf_property_group(const smf_property_group& group);

using smf_property_group_of_instance_iterator =
    smf_walk<system::SolSCF::PropertyGroupOfInstanceIteratorTraits, smf_instance,
             smf_property_group>;

// ---- Property groups.
relevance_engine::inspector_string name_of_smf_property_group(const smf_property_group& group);
relevance_engine::inspector_string smf_property_group_as_string(const smf_property_group& group);
smf_property named_property_of_smf_property_group(const relevance_engine::inspector_string& name,
                                                  const smf_property_group& group);
relevance_engine::boolean nonpersistent_flag_of_smf_property_group(const smf_property_group& group);
relevance_engine::inspector_string type_of_smf_property_group(const smf_property_group& group);
smf_fmri fmri_of_smf_property_group(const smf_property_group& group);

using smf_property_of_property_group_iterator =
    smf_walk<system::SolSCF::PropertyOfPropertyGroupIteratorTraits, smf_property_group,
             smf_property>;

// ---- Properties.
relevance_engine::inspector_string name_of_smf_property(const smf_property& property);
relevance_engine::inspector_string smf_property_as_string(const smf_property& property);
relevance_engine::inspector_string type_of_smf_property(const smf_property& property);
smf_fmri fmri_of_smf_property(const smf_property& property);

using smf_value_of_property_iterator =
    smf_walk<system::SolSCF::ValueOfPropertyIteratorTraits, smf_property, smf_value>;

}  // namespace orv::processes
