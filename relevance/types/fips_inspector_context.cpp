#include "relevance/types/fips_inspector_context.h"

InspectorFipsContext::~InspectorFipsContext() = default;
