#pragma once

// One SITEDATA_INFO row of the site database in memory, for loading a site and for
// converting older site data; internal to the site registry.

#include <cstdint>

#include "foundation/base/bytes/checksum.h"
#include "foundation/base/numbers/version.h"
#include "foundation/base_services/sqlite.h"
#include "foundation/base/text/ustring.h"
#include "trust/registry/site_schedule.h"

namespace orv::registry {

// One SITEDATA_INFO row, in column order.
struct SiteRow {
  bool exists = false;  // read from a row
  base::CopiedUString<base::UTF8> siteVersion, siteType, siteUrl;
  uint32_t position = 0;
  base::CopiedUString<base::UTF8> replyTo;
  uint32_t startDate = 0, lastDate = 0, lastScheduled = 0;
  ScheduleOption scheduleOption = PublisherSchedule;
  uint32_t userRepeat = 0, publisherRepeat = 0, currentVersion = 0;
  base::ManyVersionOfSize<128> manyVersion;
  int64_t totalEvaluationTime = 0;
  uint32_t numberOfEvaluations = 0;
  bool lastStatus = false, protect = false;
  uint32_t failuresCount = 0, skipGatheringCount = 0;
  base::CopiedUString<base::UTF8> originatingClientVersion;
  uint8_t xformFaults = 0;
  uint32_t lastCountedTag = 0, siteFlagsTag = 0, checkValue = 0;
};

// Parts 1 to 4 of the check value: the texts, the dates and numbers, the many-version, the
// statistics.
// Starts the check value over parts 1 to 4: the texts, the dates and numbers, the
// many-version, the statistics (with the row's own SiteVersion).
void StartRowCheckValue(base::ChecksumReceiver& crc, const SiteRow& r);
// The row of that site; empty texts and zeros without one.
SiteRow ReadSiteRow(sqlite3* db, const base::UStringRef<base::UTF8>& name);
// REPLACE INTO SITEDATA_INFO with all 25 columns, on db.
void UpdateSiteDataInfo(sqlite3* db, const base::UStringRef<base::UTF8>& name, const SiteRow& r);

}  // namespace orv::registry
