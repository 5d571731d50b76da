#pragma once

// The syntax error of the system's small text languages (time texts, interval texts).

#include "foundation/base/errors/debuggable_exception.h"

namespace orv::base {

// A text that its grammar does not accept: a character, word or numeral that has no place
// there, a text that ends early, or anything after a complete sentence. Carries no data;
// its text is its class name.
class ParsingFailure : public DebuggableException {};

}  // namespace orv::base
