#include "relevance/engine/dependency_functions.h"

void DependsOnlyOnParameters(Fingerprinter&) {}
