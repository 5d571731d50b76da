#pragma once

// WinVersion: a dotted version of up to four numbers, such as 4.2.0.17.
//
// The relevance "version" value keeps one beside its text and compares through it when
// both texts are dotted versions; the protocol and content code compares the versions that
// servers, relays, sites and content announce with it directly, against fixed versions
// made with the five-number constructor.
//
// Parsing (ValidWinVersionFromString; every other entry point calls it) walks the bytes
// once, with a "." standing after the last byte:
//   "." or ","   ends a component (the two are the same); a fifth component is invalid
//   "0" to "9"   a digit of the current component; a value above 65535 is invalid
//   anything else (letters, blanks, signs, bytes above 127) is invalid
// So an empty component is 0 ("1..3" is 1.0.3, ".5" is 0.5), leading zeros vanish
// ("01.002" is 1.2), a separator at the end adds a zero component ("1.2.3." is 1.2.3.0)
// unless four were complete ("1.2.3.4." is invalid). The empty text is valid: 0.0.0.0
// with count 4. An invalid text gives 0.0.0.0 with count 4; only `valid` (or the null of
// NullOrWinVersionFromString) tells. A range whose end lies at or before its start is
// the empty text. Nothing is allocated and nothing throws.
//
// Text (AsString, AsUString): the present components in decimal joined by "."; count 0
// gives "". Comparison looks only at the first k components, k the smaller count, as
// unsigned numbers:
//   a == b   all k pairs equal (1.2 == 1.2.7, and 1.2.7 == 1.2)
//   a <= b   the first differing pair decides; none differs: true
//   a < b is !(b <= a), a > b is !(a <= b), a >= b is b <= a, a != b is !(a == b)
// So a version with fewer components is a prefix pattern: 1.2 < 1.2.7 is false. These
// relations are not an order (1.2 == 1.2.7 and 1.2 == 1.2.8, but 1.2.7 < 1.2.8); ordered
// containers use TotalOrderLess below instead.
//
// A plain value: copied freely, no shared state, any thread.
//
// Example:
//   WinVersion fixed(6, 0, 0, 165, 4);
//   bool valid;
//   WinVersion v = ValidWinVersionFromString("6.0.0.166", 9, valid);   // valid
//   fixed < v;                 // true
//   v.AsString();              // "6.0.0.166"

#include <cstdint>
#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/numbers/null_or.h"
#include "foundation/base/text/ustring.h"

namespace orv::base {

struct WinVersion {
  // Four zero components, count 4.
  constexpr WinVersion() = default;
  // Stored unchanged.
  constexpr WinVersion(std::uint32_t c0, std::uint32_t c1, std::uint32_t c2, std::uint32_t c3,
                       std::uint32_t count)
      : component{c0, c1, c2, c3}, count(count) {}

  // The dotted text ("1.2"), as 8-bit text and as UTF-8.
  std::string AsString() const;
  AutoUString<UTF8> AsUString() const;
  // Components from count up to the fourth become 0; count becomes 4.
  void ConvertToFullyQualifiedVersion();

  std::uint32_t component[4] = {0, 0, 0, 0};
  std::uint32_t count = 4;
};

WinVersion ValidWinVersionFromString(const char* text, std::uint64_t length, bool& valid);
WinVersion ValidWinVersionFromString(const UStringRef<UTF8>& text, bool& valid);
WinVersion WinVersionFromString(const char* text, std::uint64_t length);
WinVersion WinVersionFromString(ConstData text);
WinVersion WinVersionFromString(const UStringRef<UTF8>& text);
NullOr<WinVersion> NullOrWinVersionFromString(ConstData text);

bool operator==(const WinVersion& a, const WinVersion& b);
bool operator!=(const WinVersion& a, const WinVersion& b);
bool operator<=(const WinVersion& a, const WinVersion& b);
bool operator<(const WinVersion& a, const WinVersion& b);
bool operator>(const WinVersion& a, const WinVersion& b);
bool operator>=(const WinVersion& a, const WinVersion& b);

// A strict total order for sorting and ordered containers. It agrees with the relations
// above wherever they are consistent: components compare one by one as unsigned numbers,
// missing components count as 0, so 1.2 and 1.2.0 are one value (as the relations say),
// and a version that is a proper prefix of another with a non-zero component after it
// sorts before it (1.2 before 1.2.7 before 1.2.8).
bool TotalOrderLess(const WinVersion& a, const WinVersion& b);

}  // namespace orv::base
