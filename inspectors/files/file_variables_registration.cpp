// The vocabulary of file variables (file_variables.h, text_vocabulary.h).
#include "inspectors/files/text_vocabulary.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/types/reflection_support.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using V = variables_of_file;

IteratedPropertyOf<V, file, inspector_string> variables("variable", "variables", &V::First,
                                                        &V::Next, &DependsOnlyOnParameters);

}  // namespace

}  // namespace orv::file_inspectors
