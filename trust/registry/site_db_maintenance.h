#pragma once

// Moving a damaged site database aside: "SiteData.db" becomes "SiteData.db.bak" in the same
// folder, replacing an older backup. Its write-ahead log and shared-memory files go along as
// "SiteData.db.bak-wal" and "SiteData.db.bak-shm", so that a new database of the old name
// never replays the old database's log. Main thread only; the shared connection must be
// closed first (Site::CloseSiteDataDb).

#include "foundation/files/file_location.h"

namespace orv::registry {

void HardResetSiteDataDb(const files::FileLocation& location);

}  // namespace orv::registry
