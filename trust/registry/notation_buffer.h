#pragma once

// NotationBuffer: the packed 104-byte notation of one content message, as the site
// database keeps it in NOTATION_FILE rows and a message file's local notation file keeps
// it at byte n * 104 for message n. Integers are in the machine's byte order (little-endian
// on the agent's platform):
//    0  flags word (4)          4  range begin (4)        8  range end (4)
//   12  parent distance (4)    16  content id (8)
//   24  date true, 28 date false, 32 date changed, 36 date analysed (4 each, seconds)
//   40  report sequence (4)    44  zero (4)
//   48  action state (56): action flags (2), action code (1), second byte (1), first,
//       second, third and fourth counter (2 each), word (4), four moments (8 each,
//       microseconds), last word (8)
//
// ValidateNotationBuffer is the check every stored record passes before it is used; its
// three results are only ever set, so one set of flags collects a whole file.
//
// Plain values; any thread.

#include <cstdint>
#include <cstring>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"

namespace orv::registry {

inline constexpr unsigned kNotationBufferSize = 104;

// A stored record that cannot describe a message of its file. Text: the class name.
class NotationBufferError : public base::DebuggableException {};

struct NotationBuffer {
  unsigned char bytes[kNotationBufferSize] = {};

  // All zeros unless the data is exactly 104 bytes long (what a reader of a missing or
  // wrongly sized value yields).
  static NotationBuffer From(base::ConstData data);
  base::ConstData Ref() const { return base::ConstData(bytes, kNotationBufferSize); }

  template <class T>
  T Get(unsigned offset) const {
    T v;
    std::memcpy(&v, bytes + offset, sizeof v);
    return v;
  }
  template <class T>
  void Set(unsigned offset, T v) {
    std::memcpy(bytes + offset, &v, sizeof v);
  }

  uint32_t Flags() const { return Get<uint32_t>(0); }
  uint32_t RangeBegin() const { return Get<uint32_t>(4); }
  uint32_t RangeEnd() const { return Get<uint32_t>(8); }
  uint32_t ParentDistance() const { return Get<uint32_t>(12); }
  uint64_t ContentId() const { return Get<uint64_t>(16); }
  // Dates 0 to 3: true, false, changed, analysed.
  uint32_t DateSeconds(unsigned i) const { return Get<uint32_t>(24 + 4 * i); }
  uint16_t ActionFlags() const { return Get<uint16_t>(48); }
};

// Raises NotationBufferError when the parent distance is not below the record count or
// the range begin lies after its end; sets badDates for a date before the end of 1997,
// badState for a stray action-state field of a record whose action flags lack 0x10,
// badId for a content id beyond 32 bits.
void ValidateNotationBuffer(const NotationBuffer& buffer, uint32_t recordCount, bool& badDates,
                            bool& badState, bool& badId);

}  // namespace orv::registry
