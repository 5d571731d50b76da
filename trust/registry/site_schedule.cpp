#include "trust/registry/site_schedule.h"

#include <cstring>

#include "foundation/base/bytes/binary_serialization.h"
#include "foundation/base/text/text_ops.h"

namespace orv::registry {

using namespace orv::base;

const SiteSchedule::RepeatRow SiteSchedule::repeatTable[kRepeatRows] = {
    {"Fifteen Minutes", 900}, {"Half Hour", 1800}, {"Hour", 3600},          {"Eight Hours", 28800},
    {"Half Day", 43200},      {"Day", 86400},      {"Two Days", 172800},    {"Week", 604800},
    {"Two Weeks", 1209600},   {"Month", 2419200},  {"Two Months", 4838400},
};

namespace {

UStringRef<UTF8> DescriptionOf(const SiteSchedule::RepeatRow& row) {
  const auto* p = reinterpret_cast<const uint8_t*>(row.description);
  return UStringRef<UTF8>(p, p + std::strlen(row.description));
}

}  // namespace

void SiteSchedule::Read(DataReader& in) {
  uint32_t o = 0;
  uint32_t user = 0;
  uint32_t publisher = 0;
  in >> LittleEndian<4>(o) >> LittleEndian<4>(user) >> LittleEndian<4>(publisher);
  option = static_cast<ScheduleOption>(o);
  userRepeat = user;
  publisherRepeat = publisher;
}

void SiteSchedule::Write(DataWriter& out) const {
  uint32_t o = option;
  uint32_t user = userRepeat;
  uint32_t publisher = publisherRepeat;
  out << LittleEndian<4>(o) << LittleEndian<4>(user) << LittleEndian<4>(publisher);
}

uint32_t SiteSchedule::GetRepeatSecondsFromIndex(unsigned index) {
  return repeatTable[index < kRepeatRows ? index : kFallbackRow].seconds;
}

UStringRef<UTF8> SiteSchedule::GetRepeatDescriptionFromIndex(unsigned index) {
  return DescriptionOf(repeatTable[index < kRepeatRows ? index : kFallbackRow]);
}

uint32_t SiteSchedule::GetRepeatSecondsFromDescription(const UStringRef<UTF8>& description) {
  for (const RepeatRow& row : repeatTable)
    if (DescriptionOf(row) == description)
      return row.seconds;
  return repeatTable[kFallbackRow].seconds;
}

unsigned SiteSchedule::GetRepeatIndexFromSeconds(uint32_t seconds) {
  for (unsigned i = 0; i < kRepeatRows; ++i)
    if (repeatTable[i].seconds >= seconds)
      return i;
  return kRepeatRows - 1;
}

SiteStatistics::SiteStatistics() : startDate(Instant::Now()) {}

}  // namespace orv::registry
