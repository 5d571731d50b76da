// Properties: their names, types and FMRIs; their values are listed by
// smf_value_of_property_iterator.
#include "inspectors/processes/smf.h"

using namespace orv::system;
using namespace orv::relevance_engine;

namespace orv::processes {

inspector_string name_of_smf_property(const smf_property& property) {
  return SMFNameOf(property);
}

inspector_string smf_property_as_string(const smf_property& property) {
  return SMFNameOf(property);
}

inspector_string type_of_smf_property(const smf_property& property) {
  return SMFText(SolSCF::typeAsString(SolSCF::getType(property.Object())));
}

smf_fmri fmri_of_smf_property(const smf_property& property) {
  return SMFFmriOf(property);
}

}  // namespace orv::processes
