/*
 * Gathers the peer cache's options into one KestrinSettings value, taking some from the option
 * cache and the rest from the OptionsManager. Strings are copied into the result, so it can be
 * kept as a snapshot. Nothing is range-checked here: values pass through as the option getters
 * give them.
 */
#include "actions/peercache/peer_cache.h"

#include "runtime/control/options_manager.h"
#include "foundation/settings/option_cache.h"

using namespace orv::control;
using namespace orv::base;
using namespace orv::settings;

namespace orv::peercache {

KestrinSettings ReadKestrinSettings(OptionsManager& options) {
  KestrinSettings s;
  s.enabled = GetOptionValueBoolean(BooleanOptionId::ORVClient_Kestrin_Enabled);
  UStringRef<UTF8> excluded =
      GetOptionValueString(StringOptionId::ORVClient_Kestrin_ExcludedSubnetList);
  // The text is copied by its explicit length, so it needs no terminating zero and the result does
  // not depend on the option's storage.
  s.excludedSubnetList.assign(reinterpret_cast<const char*>(excluded.begin()),
                              excluded.SizeInUnits());
  s.isPassive = options.GetKestrinIsPassive();
  s.priority = options.GetKestrinPriority();
  s.multicastIntervalMillis = options.GetKestrinMulticastIntervalMillis();
  s.responseTimeout = options.GetKestrinResponseTimeout();
  s.waitingRemoteTimeout = options.GetKestrinWaitingRemote();
  s.downloadTimeout = options.GetKestrinDownloadTimeout();
  s.computerId = options.ComputerId();
  s.port = options.ListenPort();
  s.ipFamilyMode = options.GetIPFamilyPreferred();
  s.useBroadcast = GetOptionValueBoolean(BooleanOptionId::ORVClient_Kestrin_UseBroadcast);
  s.retryLimit = options.GetDownloadRetryLimit();
  s.useNoSpaceDownload = options.GetKestrinUseNoSpaceDownload();
  s.cacheLimitMB = GetOptionValueNumeric(NumericOptionId::ORVClient_Kestrin_DownloadsCacheLimitMB);
  s.minimumDiskFreeMB = GetOptionValueNumeric(NumericOptionId::ORVClient_Kestrin_MinimumDiskFreeMB);
  // The local keeps the converted path alive while its bytes are copied on the next line.
  AutoUString<Local8Bit> storage = options.StorageLocation().LibPath();
  s.storageFolder.assign(reinterpret_cast<const char*>(storage.begin()), storage.SizeInUnits());
  AutoUString<Local8Bit> debug = options.GetKestrinDebugOutPath().LibPath();
  s.debugOutPath.assign(reinterpret_cast<const char*>(debug.begin()), debug.SizeInUnits());
  s.maxLogSize = options.GetKestrinMaxLogSize();
  return s;
}

}  // namespace orv::peercache
