/*
 * Sums range lengths, holding the total at its maximum on overflow until Start.
 */
#include "inspectors/hardware/data_counter.h"

#include <limits>

#include "foundation/base/errors/overflow.h"

namespace orv::hardware {

using namespace orv::base;

void DataCounter::Start() {
  count = 0;
  overflow = false;
}

void DataCounter::Receive(ConstData d) {
  // A reversed range counts as 0; converted, a difference of -3 would become 2^64 - 3.
  std::uint64_t length = d.end() > d.begin() ? std::uint64_t(d.end() - d.begin()) : 0;
  if (CanAdd(count, length)) {
    count += length;
  } else {
    overflow = true;
    count = std::numeric_limits<std::uint64_t>::max();
  }
}

}  // namespace orv::hardware
