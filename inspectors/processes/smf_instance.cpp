// Instances: names and FMRIs, their own property groups by name (the list is
// smf_property_group_of_instance_iterator), and the instance a group belongs to.
#include "inspectors/processes/smf.h"

inspector_string name_of_smf_instance(const smf_instance& instance) {
  return SMFText(SolSCF::getName(instance.Object()));
}

inspector_string smf_instance_as_string(const smf_instance& instance) {
  return name_of_smf_instance(instance);
}

smf_property_group named_property_group_of_smf_instance(const inspector_string& name,
                                                        const smf_instance& instance) {
  const std::string text = SMFName(name);
  auto group = SMFNamedChild<SolSCF::PropertyGroupTraits>(
      instance.Scope(), [&](SolSCF::PropertyGroup& target) {
        return SolSCF::getNamedPG(instance.Object(), text.c_str(), target);
      });
  return smf_property_group(group);
}

smf_fmri fmri_of_smf_instance(const smf_instance& instance) {
  std::string text = SolSCF::getFMRI(instance.Object());
  return smf_fmri(text);
}

smf_instance parent_instance_of_smf_property_group(const smf_property_group& group) {
  // A service's or a snapshot's group has no instance: the library's "not that kind".
  auto parent = SMFNamedChild<SolSCF::InstanceTraits>(
      group.Scope(), [&](SolSCF::Instance& target) {
        return SolSCF::getParentInstance(group.Object(), target);
      });
  return smf_instance(parent);
}
