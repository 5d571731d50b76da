#include "inspectors/agent/pragle_context.h"

InspectorPragleContext::~InspectorPragleContext() = default;
