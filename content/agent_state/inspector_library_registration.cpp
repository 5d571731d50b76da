// The vocabulary of the loaded modules (inspector_library.h), in registration order. Every
// answer depends on the object and argument alone: the list and the version facts never
// change once the program runs. Getters whose value may be missing take the result-slot
// form (result_form.h), so that "exists" asks them.
#include "content/agent_state/inspector_library.h"
#include "content/agent_state/result_form.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace orv::agent_state {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using L = inspector_library;
using It = inspector_library_iterator;
using S = inspector_string;
using V = types::UnixPlatform::inspector_version;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

Type<L, FingerprintingChoice::None> lib_type;
NamedGlobalProperty<L, S> module("module", "modules", &TestedNamed<L, S, &Module>, depends);
NamedProperty<L, S, S> versionString("version string", "version strings",
                                     &TestedNamedOf<S, S, L, &VersionString>, depends);
Property<L, S> xlibraryName("name", "names", &TestedOf<S, L, &GetName>, depends);
Property<L, V> libraryVersion("version", "versions", &TestedOf<V, L, &Version>, depends);
IteratedPropertyOfWorld<It, L> modules("module", "modules", &It::First, &It::Next, depends);

}  // namespace

}  // namespace orv::agent_state
