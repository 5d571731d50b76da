#include "trust/registry/open_file_pool.h"

#include <string>

#include "foundation/files/file_errors.h"
#include "foundation/files/file_operations.h"
#include "trust/registry/site_services.h"

namespace orv::registry {

using namespace orv::base;
using namespace orv::files;

namespace open_file_pool_detail {

bool Member::InIdleList() const {
  return previous_ != nullptr || pool_.freeOpenHead == this;
}

void Member::Unlink() {
  if (!InIdleList())
    return;
  (previous_ ? previous_->next_ : pool_.freeOpenHead) = next_;
  (next_ ? next_->previous_ : pool_.freeOpenTail) = previous_;
  next_ = previous_ = nullptr;
}

void Member::LinkAtHead() {
  previous_ = nullptr;
  next_ = pool_.freeOpenHead;
  (next_ ? next_->previous_ : pool_.freeOpenTail) = this;
  pool_.freeOpenHead = this;
}

void Member::CloseLogged(Member& victim, const char* operation) {
  std::string failure;
  try {
    victim.ClosePath();
  } catch (const FileIOError& e) {
    failure = e.what();
  } catch (...) {
    failure = "not FileIOError";
  }
  victim.Unlink();
  --pool_.openCount;
  if (failure.empty())
    return;
  std::string line =
      std::string(pool_.logPrefix) + operation + " - Close() failed (" + failure + ")";
  const auto* p = reinterpret_cast<const uint8_t*>(line.data());
  SiteServices::The().ClientLog(UStringRef<UTF8>(p, p + line.size()));
}

void Member::Open() {
  if (IsOpen()) {
    if (users_ == 0)
      Unlink();
    ++users_;
    return;
  }
  if (pool_.openCount >= pool_.maxOpenCount && pool_.freeOpenTail)
    CloseLogged(*pool_.freeOpenTail, "Open");
  OpenPath();
  ++pool_.openCount;
  ++users_;
}

void Member::Close() {
  if (users_ == 0)
    return;
  if (--users_ != 0)
    return;
  LinkAtHead();
  TrimToLimit();
}

// A pool that grew past its limit while all its files had users comes back under it as
// they are released.
void Member::TrimToLimit() {
  while (pool_.openCount > pool_.maxOpenCount && pool_.freeOpenTail)
    CloseLogged(*pool_.freeOpenTail, "Close");
}

void Member::RealClose() {
  if (!IsOpen())
    return;
  CloseLogged(*this, "RealClose");
}

void Member::ReOpen() {
  RealClose();
  Open();
}

void Member::CloseForDestruction() {
  if (IsOpen())
    CloseLogged(*this, pool_.destructorName);
  users_ = 0;
}

}  // namespace open_file_pool_detail

open_file_pool_detail::PoolState OpenFileCache::pool{
    0, 8, nullptr, nullptr, "OpenFileCache:: ", "~OpenFileCache"};
open_file_pool_detail::PoolState OpenReadWriteFileCache::pool{
    0, 8, nullptr, nullptr, "OpenReadWriteFileCache::", "~OpenReadWriteFileCache"};

// Each path stores its copy of the location now, beside the member, rather than at its first
// open, which may come among short-lived blocks whose memory it would then keep from going
// back (a gather's first writes to the notation stores of thousands of files).
OpenFileCache::OpenFileCache(const FileLocation& location) : Member(pool, location) {
  path_.StoreLocation(PoolLocation());
}

OpenFileCache::~OpenFileCache() {
  CloseForDestruction();
}

const OpenFileCache* OpenFileCache::NextToClose() {
  return static_cast<const OpenFileCache*>(pool.freeOpenTail);
}

OpenReadWriteFileCache::OpenReadWriteFileCache(const FileLocation& location)
    : Member(pool, location) {
  path_.StoreLocation(PoolLocation());
}

OpenReadWriteFileCache::~OpenReadWriteFileCache() {
  CloseForDestruction();
}

const OpenReadWriteFileCache* OpenReadWriteFileCache::NextToClose() {
  return static_cast<const OpenReadWriteFileCache*>(pool.freeOpenTail);
}

void OpenReadWriteFileCache::OpenPath() {
  if (Exists(PoolLocation()) && PoolLocation().IsReadOnly())
    SetFileReadOnly(PoolLocation(), false);
  path_.OpenExistingOrNew(PoolLocation());
}

}  // namespace orv::registry
