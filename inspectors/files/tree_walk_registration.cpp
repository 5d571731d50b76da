// Ancestors and descendants (tree_walk.h): one line per registration, in registration
// order. The tree is the machine's: no fingerprint function.
#include "inspectors/files/tree_walk.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/types/reflection_support.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using A = ancestor_iterator;
using D = descendant_iterator;
constexpr FingerprintFunction machine = UnknownDependency;

IteratedPropertyOf<A, filesystem_object, folder> ancestors("ancestor", "ancestors", &A::First,
                                                           &A::Next, machine);
IteratedPropertyOf<D, folder, file> descendants("descendant", "descendants", &D::First, &D::Next,
                                                machine);
IteratedPropertyOf<D, folder, folder> descendantFolders("descendant folder", "descendant folders",
                                                        &D::FirstFolder, &D::NextFolder, machine);

}  // namespace

}  // namespace orv::file_inspectors
