/*
 * Turns stored bytes into a notation and judges it against its file's record count. An impossible
 * position or range throws, while doubtful dates, action fields and ids are only reported through
 * the caller's flags.
 */
#include "trust/registry/notation_buffer.h"

#include "trust/registry/site.h"

namespace orv::registry {

using namespace orv::base;

NotationBuffer NotationBuffer::From(ConstData data) {
  NotationBuffer b;
  if (data.Length() == kNotationBufferSize)
    std::memcpy(b.bytes, data.Start(), kNotationBufferSize);
  return b;
}

void ValidateNotationBuffer(const NotationBuffer& b, uint32_t recordCount, bool& badDates,
                            bool& badState, bool& badId) {
  // A record count of 0 rejects every distance, and a single record must have distance 0. An empty
  // range, begin equal to end, passes.
  if (b.ParentDistance() >= recordCount || b.RangeBegin() > b.RangeEnd())
    throw NotationBufferError();
  for (unsigned i = 0; i < 4; ++i)
    if (Site::IsBadDate(b.DateSeconds(i)))
      badDates = true;
  for (unsigned i = 0; i < 4; ++i) {
    int64_t moment = b.Get<int64_t>(64 + 8 * i);
    int64_t seconds = moment / 1000000;
    // Moments under one second, zero and negative ones included, divide to 0 or less and are not
    // checked.
    if (seconds > 0 && Site::IsBadDate(static_cast<unsigned long long>(seconds)))
      badDates = true;
  }
  if ((b.ActionFlags() & 0x10) == 0) {
    if (b.Get<uint16_t>(54) || b.Get<uint8_t>(50) || b.Get<uint8_t>(51) || b.Get<uint16_t>(52) ||
        b.Get<uint16_t>(56) || b.Get<uint16_t>(58) || b.Get<uint32_t>(60) || b.Get<uint64_t>(96))
      badState = true;
  }
  if (b.ContentId() > 0xFFFFFFFFull)
    badId = true;
}

}  // namespace orv::registry
