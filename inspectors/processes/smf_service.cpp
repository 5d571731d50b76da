// Services: names and FMRIs, their instances and property groups by name (the lists are
// smf_instance_of_service_iterator and smf_property_group_of_service_iterator), and the
// service an instance or a group belongs to.
#include "inspectors/processes/smf.h"

using namespace orv::system;
using namespace orv::relevance_engine;

namespace orv::processes {

inspector_string name_of_smf_service(const smf_service& service) {
  return SMFNameOf(service);
}

inspector_string smf_service_as_string(const smf_service& service) {
  return SMFNameOf(service);
}

smf_instance named_instance_of_smf_service(const inspector_string& name,
                                           const smf_service& service) {
  return SMFNamedValue<smf_instance>(name, service, &SolSCF::getNamedInstance);
}

smf_property_group named_property_group_of_smf_service(const inspector_string& name,
                                                       const smf_service& service) {
  return SMFNamedValue<smf_property_group>(name, service, &SolSCF::getNamedPG);
}

smf_fmri fmri_of_smf_service(const smf_service& service) {
  return SMFFmriOf(service);
}

smf_service parent_service_of_smf_instance(const smf_instance& instance) {
  // Every instance has its service: no "absent" answer here.
  auto parent = SolSCF::Service::create(instance.Scope(), true);
  SolSCF::getParent(instance.Object(), *parent);
  return smf_service(parent);
}

smf_service parent_service_of_smf_property_group(const smf_property_group& group) {
  // An instance's or a snapshot's group has no service: the library's "not that kind".
  return SMFParentValue<smf_service>(group, &SolSCF::getParentService);
}

}  // namespace orv::processes
