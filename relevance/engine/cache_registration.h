#pragma once
// Inspector caches: functions the engine calls when cached inspector values must go.
//
// A module that keeps cached values registers a callback with Register_Cache during static
// initialisation and unregisters it at exit. The engine itself registers the base
// library's time-zone reload, so a changed system zone reaches TimeZone::Local() whenever
// the caches are cleared. ClearInspectorCaches calls every callback in
// registration order with one instant (now, or the greatest instant when everything is to
// be dropped) and the callback's data pointer.
//
// Contracts:
//   - The block is the caller's storage (128 bytes reserved); the record is built at its
//     start. A null block or one smaller than the record throws
//     CacheRegistrationBlockTooSmall and links nothing.
//   - The list is one per process, created on first use (forced during static
//     initialisation) and emptied under its lock when the program ends.
//   - Threads: adding, removing and walking hold the list's (recursive) lock, and every
//     callback runs while it is held; a callback may register or unregister caches.
//
// Example:
//   static void Forget(Instant& cutOff, void* data) {
//   static_cast<Cache*>(data)->DropBefore(cutOff); } CacheRegistrationBlock block;
//   Register_Cache(&block, sizeof block, &Forget, &myCache);
//   ClearInspectorCaches(false);   // Forget(now, &myCache)

#include <cstddef>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/threads/list.h"
#include "foundation/base/threads/mutex.h"

namespace orv::base {
class Instant;
}  // namespace orv::base

namespace orv::relevance_engine {

// The caller's storage for one registration.
struct CacheRegistrationBlock {
  alignas(std::max_align_t) unsigned char bytes[128];
};

using CacheClearCallback = void (*)(base::Instant& clearingInstant, void* data);

void Register_Cache(CacheRegistrationBlock* block, unsigned blockSize, CacheClearCallback callback,
                    void* data);
void Unregister_Cache(CacheRegistrationBlock* block);

class CacheRegistrationBlockTooSmall : public base::DebuggableException {};

struct CacheRegistration;
using CacheRegistrationLink = base::ListLink<CacheRegistration>;

struct CacheRegistration {
  CacheClearCallback callback;
  void* data;
  CacheRegistrationLink link{this};
};

static_assert(sizeof(CacheRegistration) <= sizeof(CacheRegistrationBlock));

class CacheRegistrationList {
 public:
  // The process-wide list, created on first call.
  static base::MutexGuarded<base::ListOf<CacheRegistration>>& MutableList();

  // The work of Register_Cache and Unregister_Cache.
  static void Add(CacheRegistrationBlock* block, unsigned blockSize, CacheClearCallback callback,
                  void* data);
  static void Remove(CacheRegistrationBlock* block);
};

// Calls every cache callback, in registration order, with Instant::Now() or, when
// everything is true, the greatest instant (2^63 - 1 microseconds).
void ClearInspectorCaches(bool everything);

}  // namespace orv::relevance_engine
