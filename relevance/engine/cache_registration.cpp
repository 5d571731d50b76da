/*
 * Keeps the process-wide list of cache callbacks and runs them when caches are cleared. Adding
 * builds a record inside the caller's block and links it, clearing walks the links, and removing
 * unlinks and destroys the record in place. The block must therefore stay alive for as long as its
 * record is linked.
 */
#include "relevance/engine/cache_registration.h"

#include <cstdint>
#include <new>

#include "foundation/base/time/instant.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

// Empties the list under its lock when the program ends, so that registrations destroyed
// later find themselves unlinked.
struct CacheListHolder {
  MutexGuarded<ListOf<CacheRegistration>> list;
  ~CacheListHolder() { list.Acquire()->RemoveAll(); }
};

}  // namespace

MutexGuarded<ListOf<CacheRegistration>>& CacheRegistrationList::MutableList() {
  static CacheListHolder holder;
  return holder.list;
}

namespace {

// The comma expression calls MutableList only for its effect, so the holder exists before the
// time-zone registration below uses it.
const bool listExists = (CacheRegistrationList::MutableList(), true);

// The local time zone is reloaded whenever the caches are cleared.
CacheRegistrationBlock timeZoneBlock;
const bool timeZoneRegistered = (Register_Cache(
                                     &timeZoneBlock, sizeof timeZoneBlock,
                                     [](Instant&, void*) { RefreshTimeZoneInfo(); }, nullptr),
                                 true);

}  // namespace

void CacheRegistrationList::Add(CacheRegistrationBlock* block, unsigned blockSize,
                                CacheClearCallback callback, void* data) {
  // Neither flag's value is tested, so Add also works while it is itself being called to
  // initialise timeZoneRegistered.
  static_cast<void>(listExists);
  static_cast<void>(timeZoneRegistered);
  if (block == nullptr || blockSize < sizeof(CacheRegistration))
    throw CacheRegistrationBlockTooSmall();
  auto list = MutableList().Acquire();
  auto* record = new (block) CacheRegistration{callback, data};
  list->Add(record->link, AfterEnd());
}

void CacheRegistrationList::Remove(CacheRegistrationBlock* block) {
  auto list = MutableList().Acquire();
  // The block must have gone through Add, since this treats its first bytes as a living record.
  auto* record = std::launder(reinterpret_cast<CacheRegistration*>(block));
  if (record->link.Owner() != nullptr)
    record->link.Owner()->Remove(record->link);
  record->~CacheRegistration();
}

void ClearInspectorCaches(bool everything) {
  auto list = CacheRegistrationList::MutableList().Acquire();
  // Callbacks receive this one object by non-const reference, so a change made by one is seen by
  // those after it.
  Instant instant = everything ? Instant(INT64_MAX) : Instant::Now();
  // The loop survives callbacks that add or remove registrations.
  for (List::Loop loop(*list); !loop.Done(); ++loop) {
    if (loop.Current() == nullptr)
      continue;
    CacheRegistration* registration = ListOf<CacheRegistration>::DownCast(loop.Current())->item;
    registration->callback(instant, registration->data);
  }
}

void Register_Cache(CacheRegistrationBlock* block, unsigned blockSize, CacheClearCallback callback,
                    void* data) {
  CacheRegistrationList::Add(block, blockSize, callback, data);
}

void Unregister_Cache(CacheRegistrationBlock* block) {
  CacheRegistrationList::Remove(block);
}

}  // namespace orv::relevance_engine
