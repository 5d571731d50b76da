// Property groups: names, types, flags and FMRIs, and their properties by name (the list
// is smf_property_of_property_group_iterator).
#include "inspectors/processes/smf.h"

#include <cstdint>

using namespace orv::system;
using namespace orv::values;
using namespace orv::relevance_engine;

namespace orv::processes {

inspector_string name_of_smf_property_group(const smf_property_group& group) {
  return SMFNameOf(group);
}

inspector_string smf_property_group_as_string(const smf_property_group& group) {
  return SMFNameOf(group);
}

smf_property named_property_of_smf_property_group(const inspector_string& name,
                                                  const smf_property_group& group) {
  return SMFNamedValue<smf_property>(name, group, &SolSCF::getNamedProperty);
}

boolean nonpersistent_flag_of_smf_property_group(const smf_property_group& group) {
  // Bit 0 alone: the other bits mean other things to the repository.
  return boolean((SolSCF::getFlags(group.Object()) & std::uint32_t{1}) != 0);
}

inspector_string type_of_smf_property_group(const smf_property_group& group) {
  return SMFText(SolSCF::getType(group.Object()));
}

smf_fmri fmri_of_smf_property_group(const smf_property_group& group) {
  return SMFFmriOf(group);
}

}  // namespace orv::processes
