#pragma once

// The side-lined state of a message file: the inspection fingerprints of the evaluations
// that found nothing in the file targeted at this computer. While those fingerprints seem
// unchanged the background evaluation skips the file. The site database keeps them in its
// SIDELINED_STATE table, one row per fingerprint, each in its 16-byte record form:
//   the four words of the fingerprint, each 4 bytes big-endian, in order.
//
// At most three distinct fingerprints are kept, in the order they were added.
//
// Plain values, main thread only.
//
// Older site files keep a time interval as 8 bytes: a signed 64-bit count of microseconds,
// little-endian (AdviceSiteFileFormat's operators).
//
// Example:
//   SideLinedState state;
//   state.AddInspectorFingerPrint(InspectionFingerprint{1, 2, 3, 4});
//   ConstDataOfCapacity<16> bytes = Flatten(state.GetInspectionFingerprint(0));
//   ConstBuffer in{ConstData(bytes)};
//   ReadInspectionFingerprint(in);              // {1, 2, 3, 4}

#include <array>
#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/time/instant.h"
#include "relevance/engine/evaluation_interface.h"

namespace orv::relevance_engine {
class InspectorContext;
}  // namespace orv::relevance_engine
namespace orv::files {
class FileReader;
class FileWriter;
}  // namespace orv::files

namespace orv::registry {

inline constexpr unsigned cMaxSideLinedPrints = 3;

// A fourth distinct fingerprint; an index not below the count. Texts: the class names.
class SideLinedStateTooManyFingerprints : public base::DebuggableException {};
class SideLinedStateBadIndex : public base::DebuggableException {};

class SideLinedState {
 public:
  // Nothing when an equal one is stored; SideLinedStateTooManyFingerprints when three are.
  void AddInspectorFingerPrint(const relevance_engine::InspectionFingerprint& fingerprint);
  relevance_engine::InspectionFingerprint GetInspectionFingerprint(unsigned i) const;
  unsigned Count() const { return count_; }
  void Clear() { count_ = 0; }
  // False when empty; else whether every stored fingerprint seems unchanged in the context.
  bool SeemsUnchanged(relevance_engine::InspectorContext* context) const;

 private:
  std::array<relevance_engine::InspectionFingerprint, cMaxSideLinedPrints> prints_{};
  unsigned count_ = 0;
};

base::ConstDataOfCapacity<16> Flatten(const relevance_engine::InspectionFingerprint& fingerprint);
// Reads 16 bytes at the buffer's position and advances; ConstDataTooSmall when fewer are left.
relevance_engine::InspectionFingerprint ReadInspectionFingerprint(base::ConstBuffer& in);

// Instant::Now() in whole seconds since 1970-01-01 00:00:00 GMT, truncated toward zero.
uint64_t NowUnixTime();
// The same for a given moment (negative moments give 0).
uint64_t UnixTimeOf(const base::Instant& moment);

namespace AdviceSiteFileFormat {
// The next 8 bytes as a little-endian signed count of microseconds; the reader's
// end-of-file error when fewer are left.
files::FileReader& operator>>(files::FileReader& in, base::TimeInterval& interval);
files::FileWriter& operator<<(files::FileWriter& out, base::TimeInterval interval);
}  // namespace AdviceSiteFileFormat

}  // namespace orv::registry
