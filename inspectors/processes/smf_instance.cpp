// Instances: names and FMRIs, their own property groups by name (the list is
// smf_property_group_of_instance_iterator), and the instance a group belongs to.
#include "inspectors/processes/smf.h"

using namespace orv::system;
using namespace orv::relevance_engine;

namespace orv::processes {

inspector_string name_of_smf_instance(const smf_instance& instance) {
  return SMFNameOf(instance);
}

inspector_string smf_instance_as_string(const smf_instance& instance) {
  return SMFNameOf(instance);
}

smf_property_group named_property_group_of_smf_instance(const inspector_string& name,
                                                        const smf_instance& instance) {
  return SMFNamedValue<smf_property_group>(name, instance, &SolSCF::getNamedPG);
}

smf_fmri fmri_of_smf_instance(const smf_instance& instance) {
  return SMFFmriOf(instance);
}

smf_instance parent_instance_of_smf_property_group(const smf_property_group& group) {
  // A service's or a snapshot's group has no instance: the library's "not that kind".
  return SMFParentValue<smf_instance>(group, &SolSCF::getParentInstance);
}

}  // namespace orv::processes
