#include "trust/signatures/internal/guarded_writer.h"

namespace orv::signatures {

using namespace orv::base;

namespace trust_internal {

GuardedWriter& GuardedWriter::operator<<(ConstData d) {
  if (failure_)
    throw WriteAfterFailure();
  try {
    *target_ << d;
  } catch (...) {
    failure_ = std::current_exception();
    throw;
  }
  return *this;
}

void GuardedWriter::RethrowFailure() const {
  if (failure_)
    std::rethrow_exception(failure_);
}

}  // namespace trust_internal

}  // namespace orv::signatures
