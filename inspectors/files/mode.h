#pragma once

// The permission words of filesystem objects.
//
//   mode        "mode": the st_mode word as the system reports it, file-type bits included
//   mode_mask   "mode_mask": the three permission bits of one class (4 read, 2 write,
//               1 execute), 0 to 7
//
// Text forms:
//   "string" of a mode        nine letters, owner, group, others: r or -, w or -, then the
//                             execute letter joined with the class's special bit (set-user-id,
//                             set-group-id, sticky): s/S for owner and group, t/T for others
//                             (small with execute, capital without), x, or -; no type letter
//   "octal string" of a mode  four digits: special bits, owner, group, others ("0755")
//   "string" of a mask        three letters (r-x)
//
// Values are plain 4-byte and 1-byte words; everything here is a pure function and cannot
// fail.
//
// Example:
//   mode m(0104755);
//   AsOctalString(m);                    // "4755"
//   AsString(m);                         // "rwsr-xr-x"
//   AsString(usermask_of_mode(m));       // "rwx"

#include <cstdint>

#include "relevance/engine/boolean.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::file_inspectors {

class mode {
 public:
  constexpr mode() = default;
  constexpr explicit mode(std::uint32_t bits) : bits_(bits) {}
  constexpr std::uint32_t Bits() const { return bits_; }
  static const char* TypeName() { return "mode"; }

 private:
  std::uint32_t bits_ = 0;
};
static_assert(sizeof(mode) == 4, "the registered value size of \"mode\"");

class mode_mask {
 public:
  constexpr mode_mask() = default;
  constexpr explicit mode_mask(std::uint32_t bits) : bits_(std::uint8_t(bits & 7)) {}
  constexpr std::uint8_t Bits() const { return bits_; }
  static const char* TypeName() { return "mode_mask"; }

 private:
  std::uint8_t bits_ = 0;
};
static_assert(sizeof(mode_mask) == 1, "the registered value size of \"mode_mask\"");

relevance_engine::boolean setuid_of_mode(const mode& m);
relevance_engine::boolean setgid_of_mode(const mode& m);
relevance_engine::boolean sticky_of_mode(const mode& m);
mode_mask usermask_of_mode(const mode& m);
mode_mask groupmask_of_mode(const mode& m);
mode_mask othermask_of_mode(const mode& m);
relevance_engine::boolean read_of_mask(const mode_mask& k);
relevance_engine::boolean write_of_mask(const mode_mask& k);
relevance_engine::boolean execute_of_mask(const mode_mask& k);

relevance_engine::inspector_string AsString(const mode& m);
relevance_engine::inspector_string AsOctalString(const mode& m);
relevance_engine::integer AsInteger(const mode_mask& k);
relevance_engine::inspector_string AsString(const mode_mask& k);

// The value's bytes as they lie in memory.
relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                            const mode& m);
relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                            const mode_mask& k);

}  // namespace orv::file_inspectors
