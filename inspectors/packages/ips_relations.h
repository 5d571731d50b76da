#pragma once
// How an IPS identifier, a version with time or one version part compares with a text
// written in an expression: the text is read as a value of the same kind and the orderings
// of ips_fmri.h decide. Only "equal", "less than" and "less than or equal" exist, each with
// the typed value on either side; the engine makes every other relation word from them.
//
//   identifier        the text becomes a full (never partial) identifier; an identifier
//                     that matches partially lets the parts its own text lacks match anything
//   version with time the text becomes a version with time; neither side matches partially,
//                     so a part missing on either side compares as 0 and a missing time
//                     stamp as the empty text
//   version part      the text is compared as it is, as dotted decimal pieces ("," "-"
//                     and ":" are ordinary bytes in it)
//
// A text that does not parse is no error: the parts found before the parse stopped take
// part, the others are empty. A decimal piece that must be read and is not one (or exceeds
// 64 bits) is NoSuchObject: the relation has no value. Nothing is kept between calls; any
// thread.
//
// Example:
//   ips_fmri_version_and_time v;
//   v.SetVersionAndTimeString("11,5.11-0.1:20180814T202436Z");
//   IpsCompareWithText(v, ConstData("11,5.11-0.1"), true);  // 1: the time stamp decides
//   IpsRelations<ips_fmri_version_and_time>::Less(v, AsInspectorString(U8("12")));  // True

#include "foundation/base/bytes/data.h"
#include "inspectors/packages/ips_fmri.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"

namespace orv::packages {

// The sign of value against text: value <=> text when valueOnLeft, text <=> value otherwise.
int IpsCompareWithText(const ips_fmri_base& value, base::ConstData text, bool valueOnLeft);
int IpsCompareWithText(const ips_fmri_version_and_time& value, base::ConstData text,
                       bool valueOnLeft);
template <IpsVersionPartStringType T>
int IpsCompareWithText(const ips_ver_part<T>& value, base::ConstData text, bool valueOnLeft) {
  const std::string& part = value.ThisVersionStringPart();
  const base::ConstData own(part.data(), part.size());
  return valueOnLeft ? ips_fmri_version_and_time::CompareMultiPartVersion(own, text)
                     : ips_fmri_version_and_time::CompareMultiPartVersion(text, own);
}

// The relation functions the registrations hold, with V on the left or on the right.
template <class V>
struct IpsRelations {
  static relevance_engine::boolean Equal(const V& v, const relevance_engine::inspector_string& s) {
    return relevance_engine::boolean(IpsCompareWithText(v, s.Bytes(), true) == 0);
  }
  static relevance_engine::boolean Less(const V& v, const relevance_engine::inspector_string& s) {
    return relevance_engine::boolean(IpsCompareWithText(v, s.Bytes(), true) < 0);
  }
  static relevance_engine::boolean LessOrEqual(const V& v,
                                               const relevance_engine::inspector_string& s) {
    return relevance_engine::boolean(IpsCompareWithText(v, s.Bytes(), true) <= 0);
  }
  static relevance_engine::boolean Equal(const relevance_engine::inspector_string& s, const V& v) {
    return relevance_engine::boolean(IpsCompareWithText(v, s.Bytes(), false) == 0);
  }
  static relevance_engine::boolean Less(const relevance_engine::inspector_string& s, const V& v) {
    return relevance_engine::boolean(IpsCompareWithText(v, s.Bytes(), false) < 0);
  }
  static relevance_engine::boolean LessOrEqual(const relevance_engine::inspector_string& s,
                                               const V& v) {
    return relevance_engine::boolean(IpsCompareWithText(v, s.Bytes(), false) <= 0);
  }
};

}  // namespace orv::packages
