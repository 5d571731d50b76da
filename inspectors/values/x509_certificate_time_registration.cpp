// The validity period of the "x509 certificate" (relevance/types/x509_certificate.h): two
// properties. They belong with the certificate type but give times, which the generic value
// inspectors own, so they are registered here.
#include "inspectors/values/moment.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/x509_certificate.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

moment NotBefore(const x509_certificate& c) {
  return AsMoment(c.notBefore);
}

moment NotAfter(const x509_certificate& c) {
  return AsMoment(c.notAfter);
}

constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

Property<x509_certificate, moment> invalidBefore("invalid before", "invalid befores", &NotBefore,
                                                 depends);
Property<x509_certificate, moment> invalidAfter("invalid after", "invalid afters", &NotAfter,
                                                depends);

}  // namespace

}  // namespace orv::values
