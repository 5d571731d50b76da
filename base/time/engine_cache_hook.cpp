#include "base/time/engine_cache_hook.h"

#include "base/time/instant.h"

// Null stand-ins until the relevance engine provides the registry.
void Register_Cache(CacheRegistrationBlock*, unsigned, CacheClearCallback, void*) {}
void Unregister_Cache(CacheRegistrationBlock*) {}

void RefreshEngineTimeZoneOnCacheClear(Instant&, void*) {
  RefreshTimeZoneInfo();
}
