#pragma once
// How results that depend on the local time zone are fingerprinted.
//
//   DependsOnLocalTimeZone   the fingerprint function of an inspector whose answer depends on
//                            the local zone: adds the local offset now in force (as a count
//                            of microseconds east of universal time, with the sign reversed)
//   timeZoneDependency       the global dependency "TimeZoneDependency", whose state is that
//                            same offset, for inspectors that record the use of the zone
//                            instead (DependsOn<timeZoneDependency>)
//
// The offset is read anew at every call (TimeZone::Local), so a daylight-saving change or a
// new system zone taken up by the C library changes the fingerprint. Any thread.

#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/global_dependencies.h"

namespace orv::values {

void DependsOnLocalTimeZone(relevance_engine::Fingerprinter& fingerprinter);

extern relevance_engine::DependencyNode timeZoneDependency;

}  // namespace orv::values
