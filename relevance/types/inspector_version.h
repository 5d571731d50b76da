#pragma once
// inspector_version: the relevance "version", the version of something an inspector
// reports (the agent, the system, a service, a library, a server) as the text its source
// gave, with that text's reading as a dotted version (foundation/base/numbers/win_version.h).
//
// A value holds the text exactly as given (no trimming, no normalisation), the parsed
// WinVersion and whether the text is a dotted version ("inspectable"); when it is not,
// the parsed value is 0.0.0.0 with count 4. The empty text, and a null pointer, give a
// version that is not inspectable. Values are immutable and share nothing.
//
// Comparison (==, <=, < between versions, or with a string on either side, which is first
// made a version and keeps its side):
//   - both inspectable: the WinVersion relations, over the components both have
//     (1.2 = 1.2.7, 1.10 > 1.9, 01.2 = 1.2);
//   - otherwise the texts by LinuxCompareVersions: runs of digits compare as numbers
//     (1.10a > 1.9a), more leading zeros is smaller (1.001 < 1.01 < 1.1), a longer run of
//     zeros after a common prefix is smaller (1.0 > 1.00), anything else by unsigned byte
//     (1.0-1 < 1.0.1 because "-" < "."; "~", "^", "-", "+" have no special meaning, so
//     1.0~rc1 > 1.0), and a text that is a prefix of another is smaller (1.2 < 1.2a).
// These relations are not an order: 1.2 = 1.2.7 and 1.2 = 1.2.8, but 1.2.7 < 1.2.8.
// "unique values", "minimum", "maximum", "extrema" and every ordered container therefore
// use VersionTotalOrderLess, a strict total order that agrees with the relations wherever
// they are consistent:
//   - two dotted versions compare component by component, missing components counting as
//     0: 1.2 and 1.2.0 are one value, and a proper prefix followed by a non-zero component
//     sorts before (1.2 < 1.2.7 < 1.2.8: three unique values);
//   - otherwise LinuxCompareVersions over the texts, a dotted version standing for its
//     four-component text ("1.2" for it is "1.2.0.0"); texts compare up to a NUL byte.
//
// Text and components:
//   AsString(v)              the text up to its first NUL, read as local 8-bit text
//   pad_of(v)                four components (1.2 gives 1.2.0.0, 7 gives 7.0.0.0); a
//                            version of four components, or one not inspectable, unchanged
//   major_rev_of ... build_rev_of   component 1 to 4 (0 when absent);
//                            VersionComponentsNotInspectable when not inspectable
// Fingerprint: the text's bytes up to the first NUL (the string AsString makes of it in
// a UTF-8 locale); never throws.
//
// Threads: values are immutable; any thread.
//
// Example:
//   inspector_version v = UnixPlatform::AsVersion(AsInspectorString(U8("10.4")));
//   major_rev_of(v);                                   // integer(10)
//   v == AsInspectorString(U8("10.4.0"));              // True
//   UnixPlatform::AsString(pad_of(v));                 // "10.4.0.0"

#include <cstdint>
#include <string>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/boolean.h"
#include "relevance/types/comparable_registration.h"
#include "foundation/base/numbers/win_version.h"

namespace orv::relevance_engine {
class inspector_string;
class integer;
}  // namespace orv::relevance_engine

namespace orv::types {

// A component of a version whose text is not a dotted version was asked for.
class VersionComponentsNotInspectable : public base::DebuggableException {};

namespace UnixPlatform {

class inspector_version {
 public:
  // Empty text, 0.0.0.0 with count 4, not inspectable.
  inspector_version() = default;
  explicit inspector_version(const relevance_engine::inspector_string& text);
  inspector_version(const unsigned char* bytes, std::uint64_t length);
  // A null pointer gives the default value.
  explicit inspector_version(const char* text);

  const std::string& Text() const { return text_; }
  const base::WinVersion& Parsed() const { return parsed_; }
  bool Inspectable() const { return inspectable_; }

  static const char* TypeName() { return "version"; }

 private:
  friend inspector_version pad_of(const inspector_version& v);
  void Init(const unsigned char* bytes, std::uint64_t length);

  std::string text_;
  base::WinVersion parsed_;
  bool inspectable_ = false;
};

inspector_version version_of(const unsigned char* bytes, unsigned long length);
inspector_version AsVersion(const relevance_engine::inspector_string& text);
relevance_engine::inspector_string AsString(const inspector_version& v);

// Negative, zero or positive, over NUL-terminated texts.
int LinuxCompareVersions(const char* a, const char* b);

inspector_version pad_of(const inspector_version& v);

relevance_engine::boolean operator==(const inspector_version& a, const inspector_version& b);
relevance_engine::boolean operator<=(const inspector_version& a, const inspector_version& b);
relevance_engine::boolean operator<(const inspector_version& a, const inspector_version& b);
relevance_engine::boolean operator==(const inspector_version& a,
                                     const relevance_engine::inspector_string& b);
relevance_engine::boolean operator<=(const inspector_version& a,
                                     const relevance_engine::inspector_string& b);
relevance_engine::boolean operator<(const inspector_version& a,
                                    const relevance_engine::inspector_string& b);
relevance_engine::boolean operator==(const relevance_engine::inspector_string& a,
                                     const inspector_version& b);
relevance_engine::boolean operator<=(const relevance_engine::inspector_string& a,
                                     const inspector_version& b);
relevance_engine::boolean operator<(const relevance_engine::inspector_string& a,
                                    const inspector_version& b);

relevance_engine::integer major_rev_of(const inspector_version& v);
relevance_engine::integer minor_rev_of(const inspector_version& v);
relevance_engine::integer patch_rev_of(const inspector_version& v);
relevance_engine::integer build_rev_of(const inspector_version& v);

// The strict total order of the header comment.
bool VersionTotalOrderLess(const inspector_version& a, const inspector_version& b);

relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                            const inspector_version& v);

}  // namespace UnixPlatform

using UnixPlatform::build_rev_of;
using UnixPlatform::inspector_version;
using UnixPlatform::major_rev_of;
using UnixPlatform::minor_rev_of;
using UnixPlatform::patch_rev_of;
using UnixPlatform::VersionTotalOrderLess;

// Local 8-bit text made a string, transcoded to UTF-8 without normalisation (user, group
// and process names of other inspectors use it too).
relevance_engine::inspector_string AsInspectorString(base::UStringRef<base::Local8Bit> text);

template <>
struct ComparableLess<inspector_version> {
  bool operator()(const inspector_version& a, const inspector_version& b) const {
    return VersionTotalOrderLess(a, b);
  }
};
template <>
struct ExtremumLess<inspector_version> {
  bool operator()(const inspector_version& a, const inspector_version& b) const {
    return VersionTotalOrderLess(a, b);
  }
};

}  // namespace orv::types
