#include "inspectors/values/local_time_zone_dependency.h"

#include "inspectors/values/time_zone.h"

namespace orv::values {

using namespace orv::relevance_engine;

void DependsOnLocalTimeZone(Fingerprinter& fingerprinter) {
  fingerprinter << local_time_zone_of();
}

DependencyNode timeZoneDependency("TimeZoneDependency", &DependsOnLocalTimeZone);

}  // namespace orv::values
