#pragma once
// Dependency functions: what a registered property, cast or operator adds to an
// evaluation's fingerprint besides its operands.
//
//   DependsOnlyOnParameters  adds nothing: the result depends on the operands and the index
//                            alone, so an expression built from such registrations can be
//                            fingerprinted by its structure and its inputs
//   UnknownDependency        no dependency function at all (null): an expression that uses
//                            the registration cannot be fingerprinted
//
// Example:
//   Property<integer_range, integer> lowerBound("lower bound", "lower bounds", &LowerBoundOf,
//                                              UnknownDependency);
//   Cast<integer, inspector_string> castToString("string", &asString, DependsOnlyOnParameters);

#include "relevance/engine/operators.h"

namespace orv::relevance_engine {

void DependsOnlyOnParameters(Fingerprinter& fingerprinter);

inline constexpr FingerprintFunction UnknownDependency = nullptr;

}  // namespace orv::relevance_engine
