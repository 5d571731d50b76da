#include "trust/registry/side_lined_state.h"

#include "foundation/base/bytes/big_endian.h"
#include "foundation/files/open_file.h"

namespace orv::registry {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

void SideLinedState::AddInspectorFingerPrint(const InspectionFingerprint& fingerprint) {
  for (unsigned i = 0; i < count_; ++i)
    if (prints_[i] == fingerprint)
      return;
  if (count_ >= cMaxSideLinedPrints)
    throw SideLinedStateTooManyFingerprints();
  prints_[count_++] = fingerprint;
}

InspectionFingerprint SideLinedState::GetInspectionFingerprint(unsigned i) const {
  if (i >= count_)
    throw SideLinedStateBadIndex();
  return prints_[i];
}

bool SideLinedState::SeemsUnchanged(InspectorContext* context) const {
  if (count_ == 0)
    return false;
  for (unsigned i = 0; i < count_; ++i)
    if (!Fingerprint_Seems_Unchanged(&prints_[i], context))
      return false;
  return true;
}

ConstDataOfCapacity<16> Flatten(const InspectionFingerprint& f) {
  unsigned char bytes[16];
  const uint32_t words[4] = {f.path, f.sum, f.globals, f.check};
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 4; ++b)
      bytes[4 * w + b] = static_cast<unsigned char>(words[w] >> (8 * (3 - b)));
  return ConstDataOfCapacity<16>(ConstData(bytes, sizeof bytes));
}

InspectionFingerprint ReadInspectionFingerprint(ConstBuffer& in) {
  if (in.RestLength() < 16)
    throw ConstDataTooSmall();
  uint32_t words[4] = {};
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 4; ++b)
      words[w] = (words[w] << 8) | in.Get();
  return InspectionFingerprint{words[0], words[1], words[2], words[3]};
}

uint64_t UnixTimeOf(const Instant& moment) {
  int64_t microseconds = moment.Microseconds();
  return microseconds < 0 ? 0 : static_cast<uint64_t>(microseconds / 1000000);
}

uint64_t NowUnixTime() {
  return UnixTimeOf(Instant::Now());
}

namespace AdviceSiteFileFormat {

FileReader& operator>>(FileReader& in, TimeInterval& interval) {
  unsigned char bytes[8];
  in >> Data(bytes, sizeof bytes);
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i)
    value = (value << 8) | bytes[i];
  interval = TimeInterval(static_cast<int64_t>(value));
  return in;
}

FileWriter& operator<<(FileWriter& out, TimeInterval interval) {
  uint64_t value = static_cast<uint64_t>(interval.Microseconds());
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i)
    bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  out << ConstData(bytes, sizeof bytes);
  return out;
}

}  // namespace AdviceSiteFileFormat

}  // namespace orv::registry
