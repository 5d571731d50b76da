/*
 * Builds versions from text, compares them, and gives back their text, components and fingerprint.
 * The constructors store the text together with its dotted reading and the inspectable flag, and
 * that flag then decides the path of a comparison. Two inspectable versions compare by their
 * parsed numbers; other pairs go through the byte walk of LinuxCompareVersions, over texts cut at
 * the first NUL. Comparisons with a string first make it a version and then use the same
 * operators.
 */
#include "relevance/types/inspector_version.h"

#include <cstring>

#include "foundation/base/text/local8bit.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::types {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace UnixPlatform {

namespace {

bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// The text as a C string: up to its first NUL.
const char* CText(const inspector_version& v) {
  // The pointer belongs to v and is valid only while v lives.
  return v.Text().c_str();
}

int Compare(const inspector_version& a, const inspector_version& b) {
  return LinuxCompareVersions(CText(a), CText(b));
}

// The four-component text a dotted version stands for in the total order.
std::string PaddedText(const WinVersion& parsed) {
  WinVersion padded = parsed;
  padded.ConvertToFullyQualifiedVersion();
  return padded.AsString();
}

}  // namespace

inspector_version::inspector_version(const inspector_string& text) {
  Init(text.Begin(), text.ByteLength());
}

inspector_version::inspector_version(const unsigned char* bytes, std::uint64_t length) {
  Init(bytes, length);
}

inspector_version::inspector_version(const char* text) {
  if (text == nullptr)
    return;
  text_ = text;
  parsed_ = ValidWinVersionFromString(text_.data(), text_.size(), inspectable_);
}

void inspector_version::Init(const unsigned char* bytes, std::uint64_t length) {
  if (bytes == nullptr || length == 0)
    return;
  // The given length is used, so NUL bytes inside the text are stored, though CText later stops at
  // the first.
  text_.assign(reinterpret_cast<const char*>(bytes), length);
  parsed_ = ValidWinVersionFromString(text_.data(), text_.size(), inspectable_);
  if (!inspectable_)
    parsed_ = WinVersion();
}

inspector_version version_of(const unsigned char* bytes, unsigned long length) {
  return inspector_version(bytes, length);
}

inspector_version AsVersion(const inspector_string& text) {
  return inspector_version(text);
}

inspector_string AsString(const inspector_version& v) {
  const char* text = CText(v);
  const auto* p = reinterpret_cast<const std::uint8_t*>(text);
  // The Local8Bit tag selects the overload at the end of this file, which transcodes to UTF-8.
  return AsInspectorString(UStringRef<Local8Bit>(p, p + std::strlen(text)));
}

// Skips the common prefix, remembering whether it ends in a run of digits and whether that run is
// all zeros, then decides from the first difference. For 1.10a and 1.9a that is "1" against "9";
// one byte on, "0" is a digit and "a" is not, so the first number is longer and larger.
int LinuxCompareVersions(const char* a, const char* b) {
  if (a == b)
    return 0;
  // Unsigned bytes keep values above 127 after ASCII, whatever the signedness of char.
  const auto* p = reinterpret_cast<const unsigned char*>(a);
  const auto* q = reinterpret_cast<const unsigned char*>(b);
  bool lastWasDigit = false;
  // Every digit of the run of digits ending the common part is "0" (true for no run).
  bool runAllZero = true;
  while (*p == *q && *p != 0) {
    if (IsDigit(*p)) {
      lastWasDigit = true;
      if (*p != '0')
        runAllZero = false;
    } else {
      lastWasDigit = false;
      runAllZero = true;
    }
    ++p;
    ++q;
  }
  if (*p == 0 && *q == 0)
    return 0;
  int x = *p;
  int y = *q;
  // No number is under way here, so the bytes decide; an ended text has 0 and sorts first.
  if (!(IsDigit(*p) && IsDigit(*q)) && !lastWasDigit)
    return x - y;
  // A number is being compared. More leading zeros make the smaller number.
  if (runAllZero) {
    // For 1.001 and 1.01 the common part ends in "0" and the next bytes are "0" and "1", so the
    // first is smaller. After a nonzero digit a zero is an ordinary digit: 1.10 is larger than
    // 1.1.
    if (x == '0')
      return -1;
    if (y == '0')
      return 1;
  }
  // The longer run of digits is the larger number; runs of one length by their first
  // differing digit.
  for (;; ++p, ++q) {
    bool dp = IsDigit(*p);
    bool dq = IsDigit(*q);
    if (dp && dq)
      continue;
    if (dp)
      return 1;
    if (dq)
      return -1;
    // x and y still hold the first difference, so 1.19 against 1.12 gives "9" - "2". The loop ends
    // at a NUL at the latest, as that is no digit.
    return x - y;
  }
}

inspector_version pad_of(const inspector_version& v) {
  if (v.parsed_.count >= 4)
    return v;
  inspector_version padded;
  padded.parsed_ = v.parsed_;
  // Padding must come before AsString, or the text would lack the added components.
  padded.parsed_.ConvertToFullyQualifiedVersion();
  padded.text_ = padded.parsed_.AsString();
  padded.inspectable_ = true;
  return padded;
}

boolean operator==(const inspector_version& a, const inspector_version& b) {
  // One side that is not dotted sends both to the text comparison.
  if (a.Inspectable() && b.Inspectable())
    return a.Parsed() == b.Parsed();
  return Compare(a, b) == 0;
}

boolean operator<=(const inspector_version& a, const inspector_version& b) {
  if (a.Inspectable() && b.Inspectable())
    return a.Parsed() <= b.Parsed();
  return Compare(a, b) <= 0;
}

boolean operator<(const inspector_version& a, const inspector_version& b) {
  if (a.Inspectable() && b.Inspectable())
    return a.Parsed() < b.Parsed();
  return Compare(a, b) < 0;
}

boolean operator==(const inspector_version& a, const inspector_string& b) {
  return a == AsVersion(b);
}
boolean operator<=(const inspector_version& a, const inspector_string& b) {
  return a <= AsVersion(b);
}
boolean operator<(const inspector_version& a, const inspector_string& b) {
  return a < AsVersion(b);
}
boolean operator==(const inspector_string& a, const inspector_version& b) {
  return AsVersion(a) == b;
}
boolean operator<=(const inspector_string& a, const inspector_version& b) {
  return AsVersion(a) <= b;
}
boolean operator<(const inspector_string& a, const inspector_version& b) {
  return AsVersion(a) < b;
}

namespace {

integer Component(const inspector_version& v, std::uint32_t i) {
  if (!v.Inspectable())
    throw VersionComponentsNotInspectable();
  // Absent components read as 0: for 10.4 the third and fourth are 0.
  return integer(i < v.Parsed().count ? v.Parsed().component[i] : 0);
}

}  // namespace

integer major_rev_of(const inspector_version& v) {
  return Component(v, 0);
}
integer minor_rev_of(const inspector_version& v) {
  return Component(v, 1);
}
integer patch_rev_of(const inspector_version& v) {
  return Component(v, 2);
}
integer build_rev_of(const inspector_version& v) {
  return Component(v, 3);
}

bool VersionTotalOrderLess(const inspector_version& a, const inspector_version& b) {
  if (a.Inspectable() && b.Inspectable())
    return TotalOrderLess(a.Parsed(), b.Parsed());
  std::string left = a.Inspectable() ? PaddedText(a.Parsed()) : std::string(CText(a));
  std::string right = b.Inspectable() ? PaddedText(b.Parsed()) : std::string(CText(b));
  return LinuxCompareVersions(left.c_str(), right.c_str()) < 0;
}

Fingerprinter& operator<<(Fingerprinter& fingerprinter, const inspector_version& v) {
  // The text is hashed, not the parsed numbers, so 1.2 and 1.2.0 feed different bytes although ==
  // holds between them.
  const char* text = CText(v);
  Fingerprint_Byte_Range(&fingerprinter, text, text + std::strlen(text));
  return fingerprinter;
}

}  // namespace UnixPlatform

inspector_string AsInspectorString(UStringRef<Local8Bit> text) {
  if (text.SizeInUnits() == 0)
    return inspector_string();
  return inspector_string(base::UnixPlatform::ToUTF8(text));
}

}  // namespace orv::types
