// Property groups: names, types, flags and FMRIs, and their properties by name (the list
// is smf_property_of_property_group_iterator).
#include "inspectors/processes/smf.h"

#include <cstdint>

inspector_string name_of_smf_property_group(const smf_property_group& group) {
  return SMFText(SolSCF::getName(group.Object()));
}

inspector_string smf_property_group_as_string(const smf_property_group& group) {
  return name_of_smf_property_group(group);
}

smf_property named_property_of_smf_property_group(const inspector_string& name,
                                                  const smf_property_group& group) {
  const std::string text = SMFName(name);
  auto property = SMFNamedChild<SolSCF::PropertyTraits>(
      group.Scope(), [&](SolSCF::Property& target) {
        return SolSCF::getNamedProperty(group.Object(), text.c_str(), target);
      });
  return smf_property(property);
}

boolean nonpersistent_flag_of_smf_property_group(const smf_property_group& group) {
  // Bit 0 alone: the other bits mean other things to the repository.
  return boolean((SolSCF::getFlags(group.Object()) & std::uint32_t{1}) != 0);
}

inspector_string type_of_smf_property_group(const smf_property_group& group) {
  return SMFText(SolSCF::getType(group.Object()));
}

smf_fmri fmri_of_smf_property_group(const smf_property_group& group) {
  std::string text = SolSCF::getFMRI(group.Object());
  return smf_fmri(text);
}
