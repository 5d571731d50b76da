#pragma once
// The checks the gatherer asks for when it has staged a new version of an action-type site
// (the master action site, an operator site or the mailbox site), before the new files
// replace the old ones:
//   CheckForActionConflict   the epoch check (master action site), the new-version flag,
//                            and whether the running action comes from the staged site
//                            (then the gather waits, or the action is stopped); a
//                            staged copy of its file that cannot be read raises its file
//                            error, which fails the sync and leaves the action running
//   ResetActionSiteIfNeedBe  the deployment's action-site epoch: the first line (first 64
//                            bytes) of "ActionSiteEpoch.txt" in the site's gather folder
//                            against the global option "ActionSiteEpoch"; a change asks
//                            for a soft client reset and a new registration
//   NotifyDeletionAction     a removed action message, passed to the action engine and the
//                            report manager
// GatherManager hands CheckForActionConflict and NotifyDeletionAction to Gather::SyncSite
// for action-type sites only.
//
// The epoch file is optional: a missing or unreadable file, or a store that cannot be read
// or written, counts as "unchanged" and never loses the site.
//
// Main thread only, inside a gather pass.

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "net/http/transport_status.h"

namespace orv::filelist {
class STDFileList;
}  // namespace orv::filelist
namespace orv::registry {
class Site;
}  // namespace orv::registry

namespace orv::service {

http::TransportStatus CheckForActionConflict(const filelist::STDFileList& list,
                                             const registry::Site& site,
                                             bool& newActionSiteVersion);
bool ResetActionSiteIfNeedBe(const filelist::STDFileList& list, const registry::Site& site);
void NotifyDeletionAction(std::uint64_t contentId, const registry::Site& site);

// Whether the bytes of a message file hold an action message (content type of an action)
// whose "x-pragle-id" is contentId; a malformed file answers what was read before the fault.
bool BytesHoldAction(base::ConstData bytes, std::uint64_t contentId);

}  // namespace orv::service
