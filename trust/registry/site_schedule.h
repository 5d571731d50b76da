#pragma once

// A site's gather schedule and its gathering and evaluation counters: the two small
// records every Site carries and the site database stores column by column.
//
//   ScheduleOption   which schedule applies: the publisher's period (0), the locally chosen
//                    period (1), manual gathering only (2), or none (3)
//   SiteSchedule     the option and the two periods in seconds; its stored form (inside the
//                    legacy site data files) is option, user repeat and publisher repeat as
//                    4-byte little-endian values, 12 bytes, no header. It also owns the fixed
//                    table of the 11 gather periods offered as choices.
//   SiteStatistics   start date, last successful gather, last scheduled gather, the
//                    evaluation time and count, the last status and the failure and skip
//                    counters; plain public data that the site record updates.
//
// Lookups of the period table never fail: an unknown index, description or length falls
// back to the row "Day" (86400 seconds, index 5), except GetRepeatIndexFromSeconds, whose
// fallback for a length beyond every row is the last row (10).
//
// Plain values; the table is a constant, so any thread may read it.
//
// Example:
//   SiteSchedule::GetRepeatSecondsFromDescription(U8("Two Weeks"));   // 1209600
//   SiteSchedule::GetRepeatIndexFromSeconds(901);                      // 1 ("Half Hour")
//   SiteSchedule s;                                   // option 0, 86400, 86400
//   s.Write(writer);                                  // 12 bytes

#include <cstdint>

#include "foundation/base/bytes/stream.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/site_type.h"

namespace orv::registry {

enum ScheduleOption : uint32_t {
  PublisherSchedule = 0,
  CustomSchedule = 1,
  ManualSchedule = 2,
  DisabledSchedule = 3,
};

class SiteSchedule {
 public:
  struct RepeatRow {
    const char* description;
    uint32_t seconds;
  };
  static constexpr unsigned kRepeatRows = 11;
  static constexpr unsigned kFallbackRow = 5;
  static const RepeatRow repeatTable[kRepeatRows];

  SiteSchedule() = default;

  // Option, user repeat and publisher repeat, 4 bytes each; a short input raises the
  // reader's error.
  void Read(base::DataReader& in);
  void Write(base::DataWriter& out) const;

  static unsigned GetRepeatSelectionCount() { return kRepeatRows; }
  static uint32_t GetRepeatSecondsFromIndex(unsigned index);
  static base::UStringRef<base::UTF8> GetRepeatDescriptionFromIndex(unsigned index);
  // Exact, case-sensitive match of the description.
  static uint32_t GetRepeatSecondsFromDescription(const base::UStringRef<base::UTF8>& description);
  // The first row at least as long as the given length; the last row beyond them all.
  static unsigned GetRepeatIndexFromSeconds(uint32_t seconds);

  ScheduleOption option = PublisherSchedule;
  uint32_t userRepeat = 86400;
  uint32_t publisherRepeat = 86400;
};

struct SiteStatistics {
  // The start date is now; last status true; everything else 0.
  SiteStatistics();

  base::Instant startDate;
  base::Instant lastDate;
  base::Instant lastScheduled;
  int64_t totalEvaluationTime = 0;  // microseconds
  uint32_t numberOfEvaluations = 0;
  bool lastStatus = true;
  uint32_t failuresCount = 0;
  uint32_t skipGatheringCount = 0;
};

}  // namespace orv::registry
