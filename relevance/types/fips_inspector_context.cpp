/*
 * Gives the abstract area's virtual destructor its single out-of-line definition.
 */
#include "relevance/types/fips_inspector_context.h"

namespace orv::types {

InspectorFipsContext::~InspectorFipsContext() = default;

}  // namespace orv::types
