#pragma once
// Views of the identifier and action readers: the stretch from the start of one piece to
// the end of a later piece of the same text (pieces of one split, in order), so that the
// separators between them stay inside.

#include "foundation/base/bytes/data.h"

namespace orv::packages {

inline ConstData ViewFromTo(ConstData first, ConstData last) {
  return ConstData(first.Start(), last.End());
}

}  // namespace orv::packages
