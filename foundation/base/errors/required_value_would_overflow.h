#pragma once

// A count or position that must fit a fixed-width field would not: a text of
// 4 GiB or more pushed into a lexer whose positions are 32-bit, a stored
// version claiming more parts than a version holds. Carries no data; its text
// is its class name.

#include "foundation/base/errors/debuggable_exception.h"

namespace orv::base {

class RequiredValueWouldOverflow : public DebuggableException {};

}  // namespace orv::base
