#include "inspectors/values/local_time_zone_dependency.h"

#include <cstdint>

#include "base/time/instant.h"

void DependsOnLocalTimeZone(Fingerprinter& fingerprinter) {
  std::int64_t count = -TimeZone::Local().offset.Microseconds();
  Fingerprint_Byte_Range(&fingerprinter, &count, &count + 1);
}

DependencyNode timeZoneDependency("TimeZoneDependency", &DependsOnLocalTimeZone);
