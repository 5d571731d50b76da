// The vocabulary of the frequency type (hertz.h): one line per registration, in
// registration order.
#include "inspectors/values/hertz.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/comparable_registration.h"
#include "relevance/types/quantity_registration.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using H = hertz;
using S = inspector_string;
// These inspectors read nothing but their operands, and the constants read nothing at all, so one
// function serves them all.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// AsString is an overloaded name; this wrapper fixes the signature that the cast needs.
S HertzAsString(const H& a) {
  return AsString(a);
}

// A hertz is a single eight-byte integer, so equal counts have equal bytes.
Type<H, FingerprintingChoice::ByBytes> hertzType;
// The unit names are values, not conversions: "khz" is 1000 hertz and "mhz" is 1000000 hertz.
GlobalProperty<H> hz("hz", "hzs", &hertz_of, depends);
GlobalProperty<H> khz("khz", "khzs", &kilohz_of, depends);
GlobalProperty<H> mhz("mhz", "mhzs", &megahz_of, depends);
GlobalProperty<H> ghz("ghz", "ghzs", &gigahz_of, depends);
ComparableInspectorRegistration<H> comparable(depends);  // = < <= and the aggregates
Cast<H, S> hertzAsString("string", &HertzAsString, depends);
QuantityArithmeticRegistration<H> arithmetic(depends);
QuantityAbsoluteValueRegistration<H> absoluteValue(depends);
// These are the ends of the signed 64-bit range; negating the least one leaves that range and
// raises NoSuchObject.
GlobalProperty<H> greatest("greatest hz", "greatest hzs", &greatest_hertz_of, depends);
GlobalProperty<H> least("least hz", "least hzs", &least_hertz_of, depends);

}  // namespace

}  // namespace orv::values
