#include "base/threads/sharing.h"

SharingLink::SharingLink() : block_(new Block) {}

SharingLink::SharingLink(const SharingLink& other) : block_(other.block_) {
  ++*block_->count.Acquire();
}

SharingLink& SharingLink::operator=(const SharingLink& other) {
  SharingLink copy(other);
  swap(copy);
  return *this;  // the old share goes with `copy`
}

SharingLink::~SharingLink() {
  Release();
}

bool SharingLink::Release() {
  if (block_ == nullptr)
    return false;
  bool last;
  {
    auto count = block_->count.Acquire();
    last = --*count == 0;
  }  // the hold must end before the block (and its lock) is freed
  if (last)
    delete block_;
  block_ = nullptr;
  return last;
}

bool SharingLink::Alone() const {
  return *block_->count.Acquire() == 1;
}
