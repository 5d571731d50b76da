#pragma once
// NoSuchObject: "there is no value here", the one exception every getter, cast, operator
// function, iterator and aggregate of the relevance language may throw for a missing
// value or for the end of its values. The engine reads it as the absence of a value,
// never as an error: a plain property skips the object, a cast skips the value, and a
// singular expression left without a value reports "Singular expression refers to
// nonexistent object." where it is consumed.
//
// It carries no text; what() is its class name. It lives in a header of its own so that
// libraries below the engine (the file model, for one) can throw it without depending on
// the expression tree.
//
// Example:
//   bool GetSize(void* result, const void* file, const void*, void*, const void*) {
//     if (!Exists(file)) throw NoSuchObject();
//     ...
//   }

#include "foundation/base/errors/debuggable_exception.h"

namespace orv::base {

class NoSuchObject : public DebuggableException {};

}  // namespace orv::base
