// The vocabulary of random values (random_value.h): one line per registration, in
// registration order. None names a fingerprint function: no result may be reused.
#include "relevance/engine/registration_templates.h"
#include "relevance/types/floating_point.h"
#include "relevance/engine/integer.h"
#include "relevance/types/random_value.h"

namespace orv::types {

using namespace orv::relevance_engine;

namespace {

constexpr FingerprintFunction UnknownDependency = nullptr;

GlobalProperty<floating_point> randomFloatingPoint("random floating point",
                                                   "random floating points", &RandomFloatingPoint,
                                                   UnknownDependency);
GlobalProperty<integer> randomInteger("random integer", "random integers", &RandomInteger,
                                      UnknownDependency);
Property<integer, integer> randomIntegerOf("random integer", "random integers",
                                           &RandomIntegerFromOneSidedRange, UnknownDependency);

}  // namespace

}  // namespace orv::types
