#pragma once

// Random values: cryptographically strong random numbers for relevance expressions, drawn
// by the crypto area of the thread's current context (relevance/types/
// crypto_inspector_context.h) from the crypto library's generator.
//
//   RandomFloatingPoint()               "random floating point": a floating point number
//                                       from 0 to 1 (1 only when a draw rounds up to it),
//                                       threshold 10^-15, no exception flags
//   RandomInteger()                     "random integer": every 64-bit integer equally
//                                       likely, negative ones included
//   RandomIntegerFromOneSidedRange(n)   "random integer of <n>": uniform from 0 to n, or
//                                       from n to 0 for negative n, both ends included;
//                                       NoSuchObject for the least integer, whose absolute
//                                       value does not exist
//
// Every draw first looks for the crypto area and raises NoInspectorContext, drawing
// nothing, when the context lacks one. A failure of the generator ends the evaluation with
// the crypto layer's exception.
//
// The registrations (random_value_registration.cpp) name no fingerprint function, so no
// expression built on them is fingerprintable and no result is ever reused: every
// evaluation draws anew.
//
// Example:
//   integer r = RandomIntegerFromOneSidedRange(integer(-5));   // one of -5 to 0

namespace orv::relevance_engine {
class integer;
}  // namespace orv::relevance_engine

namespace orv::types {

class floating_point;

floating_point RandomFloatingPoint();
relevance_engine::integer RandomInteger();
relevance_engine::integer RandomIntegerFromOneSidedRange(const relevance_engine::integer& n);

}  // namespace orv::types
