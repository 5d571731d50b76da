// Services: names and FMRIs, their instances and property groups by name (the lists are
// smf_instance_of_service_iterator and smf_property_group_of_service_iterator), and the
// service an instance or a group belongs to.
#include "inspectors/processes/smf.h"

inspector_string name_of_smf_service(const smf_service& service) {
  return SMFText(SolSCF::getName(service.Object()));
}

inspector_string smf_service_as_string(const smf_service& service) {
  return name_of_smf_service(service);
}

smf_instance named_instance_of_smf_service(const inspector_string& name,
                                           const smf_service& service) {
  const std::string text = SMFName(name);
  auto instance = SMFNamedChild<SolSCF::InstanceTraits>(
      service.Scope(), [&](SolSCF::Instance& target) {
        return SolSCF::getNamedInstance(service.Object(), text.c_str(), target);
      });
  return smf_instance(instance);
}

smf_property_group named_property_group_of_smf_service(const inspector_string& name,
                                                       const smf_service& service) {
  const std::string text = SMFName(name);
  auto group = SMFNamedChild<SolSCF::PropertyGroupTraits>(
      service.Scope(), [&](SolSCF::PropertyGroup& target) {
        return SolSCF::getNamedPG(service.Object(), text.c_str(), target);
      });
  return smf_property_group(group);
}

smf_fmri fmri_of_smf_service(const smf_service& service) {
  std::string text = SolSCF::getFMRI(service.Object());
  return smf_fmri(text);
}

smf_service parent_service_of_smf_instance(const smf_instance& instance) {
  auto parent = SolSCF::Service::create(instance.Scope(), true);
  SolSCF::getParent(instance.Object(), *parent);
  return smf_service(parent);
}

smf_service parent_service_of_smf_property_group(const smf_property_group& group) {
  // An instance's or a snapshot's group has no service: the library's "not that kind".
  auto parent = SMFNamedChild<SolSCF::ServiceTraits>(
      group.Scope(), [&](SolSCF::Service& target) {
        return SolSCF::getParentService(group.Object(), target);
      });
  return smf_service(parent);
}
