/*
 * Appends each received piece to the bound vector; one must be bound before any Receive, even an
 * empty one.
 */
#include "foundation/base/bytes/vector_appender.h"

#include <cassert>

namespace orv::base {

DataReceiver& VectorAppender::operator()(std::vector<unsigned char>& target) {
  target_ = &target;
  return *this;
}

void VectorAppender::Receive(ConstData d) {
  assert(target_ != nullptr);
  target_->insert(target_->end(), d.begin(), d.end());
}

}  // namespace orv::base
