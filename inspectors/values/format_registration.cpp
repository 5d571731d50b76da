// The vocabulary of formats (format.h): one line per registration, in registration order.
#include "inspectors/values/format.h"
#include "inspectors/values/local_time_zone_dependency.h"
#include "inspectors/values/moment.h"
#include "inspectors/values/time_interval.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/registration_templates.h"

namespace orv::values {

using namespace orv::relevance_engine;

namespace {

using F = format;
using S = inspector_string;
using T = time_interval;
// Suits the registrations whose result comes from the operands alone; adding a time is the
// exception below.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// operator+ is overloaded on its right operand, so each overload gets a wrapper with its own name,
// whose address is unambiguous.
F PlusString(const F& f, const S& s) {
  return f + s;
}
F PlusInteger(const F& f, const integer& n) {
  return f + n;
}
F PlusInterval(const F& f, const T& t) {
  return f + t;
}
F PlusTime(const F& f, const moment& m) {
  return f + m;
}
F PlusFormat(const F& f, const F& g) {
  return f + g;
}
S FormatAsString(const F& f) {
  return AsString(f);
}

// A format keeps its arguments in a vector, so the bytes of the object itself do not represent its
// content.
Type<F, FingerprintingChoice::None> formatType;
NamedGlobalProperty<F, S> formatOf("format", "formats", &Format, depends);
OperatorPlus<F, S, F> plusString(&PlusString, depends);
OperatorPlus<F, integer, F> plusInteger(&PlusInteger, depends);
OperatorPlus<F, T, F> plusInterval(&PlusInterval, depends);
// The added text shows the time in the local offset, so the same operands can give another result
// when the time zone changes.
OperatorPlus<F, moment, F> plusTime(&PlusTime, &DependsOnLocalTimeZone);
OperatorPlus<F, F, F> plusFormat(&PlusFormat, depends);
Cast<F, S> formatAsString("string", &FormatAsString, depends);

}  // namespace

}  // namespace orv::values
