#pragma once

// Small, independent pieces of the base library:
//
//   ConstCString, Compare      the ordering of NUL-terminated texts used by
//                              every sorted keyword and type table
//   Bits::lastZero, BitsLastZero
//                              the highest zero bit, behind the block indexing
//                              of growable arrays
//   NullOr                     optional values (foundation/base/numbers/null_or.h)
//   TraceThrow, GetLastThrows  a ring of recently thrown error codes, for
//                              debugging only (unlocked: one thread)
//   PlatformInformation        the build-platform tag and its predicates
//   ComputerName               the computer's name as UTF-8 text
//
// Everything except the throw trace keeps no shared state and may be used
// from any thread.
//
// Example:
//   Compare(ConstCString("ab"), ConstCString("abc"));      // negative
//   Compare(ConstCString("ab"), ConstData("ab"));          // 0
//   BitsLastZero(~0x30u);                                 // 5: the highest set bit of 0x30
//   PlatformInformation::IsFips();                        // true
//   ComputerName here;
//   UStringRef<UTF8> name = here.Name();                  // empty when unknown

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/numbers/null_or.h"
#include "foundation/base/text/ustring.h"

namespace orv::base {

// ---------------------------------------------------------------------------
// A read-only reference to a NUL-terminated narrow text; the text must
// outlive it. The pointer must not be null.
class ConstCString {
 public:
  constexpr ConstCString(const char* text) : text_(text) {}

  constexpr const char* CString() const { return text_; }
  // Bytes before the NUL.
  std::size_t Length() const { return std::strlen(text_); }

 private:
  const char* text_;
};

// 0 when both refer to the same address; otherwise unsigned bytes up to the
// first NUL of either, the difference of the first pair that differs (a text
// that ends first gives its NUL, 0, so a proper prefix orders first).
std::int32_t Compare(const ConstCString& a, const ConstCString& b);
// The same against a range: when the range ends first the result is the next
// text byte (positive); when the text ends first -1; equal contents 0.
std::int32_t Compare(const ConstCString& a, const ConstData& b);

// ---------------------------------------------------------------------------
namespace bits_internal {
constexpr std::array<unsigned char, 256> MakeLastZeroTable() {
  std::array<unsigned char, 256> table{};
  for (int b = 0; b < 256; ++b) {
    int bit = 8;
    for (int i = 7; i >= 0; --i) {
      if ((b & (1 << i)) == 0) {
        bit = i;
        break;
      }
    }
    table[b] = static_cast<unsigned char>(bit);
  }
  return table;
}
}  // namespace bits_internal

struct Bits {
  // Entry b: the index (0 = least significant) of the most significant zero
  // bit of b; 8 for 0xFF.
  static constexpr std::array<unsigned char, 256> lastZero = bits_internal::MakeLastZeroTable();
};

// The index (0..31) of the most significant zero bit of x; 32 when x has none.
// The highest set bit of n is BitsLastZero(~n).
constexpr unsigned BitsLastZero(unsigned x) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned byte = (x >> shift) & 0xFFu;
    if (byte != 0xFFu)
      return Bits::lastZero[byte] + static_cast<unsigned>(shift);
  }
  return 32;
}

// ---------------------------------------------------------------------------
// Throw trace: the last 10 codes given to TraceThrow. Process-wide and
// unlocked: a single-threaded debugging aid; nothing in the system records
// into it.
void TraceThrow(int code);
// Fills out[0, count) with the most recent codes, newest first, walking back
// round the ring; slots never written read -1; before the first TraceThrow
// every entry is 0.
void GetLastThrows(int* out, int count);
// 10.
int GetLastThrowsSize();

// ---------------------------------------------------------------------------
// The platform tag of this build and the predicates the operating-system
// inspectors use to choose how to read release files; each is true when the
// tag contains its marker.
struct PlatformInformation {
  static const char* PlatformName() { return "x86_sol11_fips"; }

  static bool IsSLE() { return Has("_sle"); }
  static bool IsSLE10() { return Has("_sle10"); }
  static bool IsSLE11() { return Has("_sle11"); }
  static bool IsSLE12() { return Has("_sle12"); }
  static bool IsRHE() { return Has("_rhe"); }
  static bool IsRHE5() { return Has("_rhe5"); }
  static bool IsRHE6() { return Has("_rhe6"); }
  static bool IsZLinux() { return Has("s390x_"); }
  static bool IsDebian() { return Has("_deb"); }
  static bool IsUbuntu() { return Has("_ubu"); }
  static bool IsRaspbian() { return Has("_ras"); }
  static bool IsFips() { return Has("_fips"); }

 private:
  static bool Has(const char* marker) { return std::strstr(PlatformName(), marker) != nullptr; }
};

// ---------------------------------------------------------------------------
// The computer's name, read from the operating system when the object is made
// (gethostname, at most 1023 bytes) and converted from the local 8-bit
// encoding to UTF-8. Empty when the name cannot be read or converted. Callers
// make a new object whenever they want the current name.
class ComputerName {
 public:
  ComputerName();

  UStringRef<UTF8> Name() const { return name_.Ref(); }

 private:
  AutoUString<UTF8> name_;
};

}  // namespace orv::base
