// The vocabulary of the cryptography state (cryptography.h): one line per registration,
// in registration order.
#include "inspectors/values/cryptography.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"

namespace orv::values {

using namespace orv::relevance_engine;

namespace {

using C = cryptography;
using S = inspector_string;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

Type<C, FingerprintingChoice::None> cryptographyType;
// What the state depends on is not told to the engine: no fingerprint function.
GlobalProperty<C> state("cryptography", "cryptographies", &cryptography_of_world, nullptr);
Property<C, boolean> fipsMode("fips mode", "fips modes", &FipsMode_of, depends);
Property<C, boolean> desiredFipsMode("desired fips mode", "desired fips modes", &DFipsMode_of,
                                     depends);
Property<C, S> failureMessage("fips mode failure message", "fips mode failure messages",
                              &FailureMessage_of, depends);
Property<C, S> version("version", "versions", &Version_of, depends);

}  // namespace

}  // namespace orv::values
