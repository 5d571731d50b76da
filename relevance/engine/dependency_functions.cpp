#include "relevance/engine/dependency_functions.h"

namespace orv::relevance_engine {

void DependsOnlyOnParameters(Fingerprinter&) {}

}  // namespace orv::relevance_engine
