#pragma once
// Views of the identifier and action readers: the stretch from the start of one piece to
// the end of a later piece of the same text (pieces of one split, in order), so that the
// separators between them stay inside.

#include "foundation/base/bytes/data.h"

namespace orv::packages {

inline base::ConstData ViewFromTo(base::ConstData first, base::ConstData last) {
  return base::ConstData(first.Start(), last.End());
}

}  // namespace orv::packages
