#pragma once

// The relevance engine's cache registry, as far as the base library needs it.
//
// The engine calls every registered callback when it clears its caches, with the clearing
// instant and the registration's data pointer. The base library registers one callback at
// static initialisation: it reloads the local time zone, so that a changed system zone
// reaches TimeZone::Local() and the local-time inspectors.
//
// Until the relevance engine is part of the build, Register_Cache and Unregister_Cache are
// null stand-ins (engine_cache_hook.cpp): they keep nothing and no callback is ever made.
// The engine's own registry replaces them.
//
// Contracts: the caller owns the block and keeps it alive until Unregister_Cache.

#include <cstddef>

class Instant;

struct CacheRegistrationBlock {
  alignas(std::max_align_t) unsigned char bytes[128];
};

using CacheClearCallback = void (*)(Instant& clearingInstant, void* data);

void Register_Cache(CacheRegistrationBlock* block, unsigned blockSize, CacheClearCallback callback,
                    void* data);
void Unregister_Cache(CacheRegistrationBlock* block);

// The base library's callback: ignores both arguments and calls RefreshTimeZoneInfo().
void RefreshEngineTimeZoneOnCacheClear(Instant& clearingInstant, void* data);
