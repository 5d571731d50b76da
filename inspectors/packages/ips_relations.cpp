/*
 * Orders an identifier or a version with time against a text by parsing the text into a local
 * value of the matching kind and comparing the two, in the operand order the caller asks for.
 */
#include "inspectors/packages/ips_relations.h"

namespace orv::packages {

using namespace orv::base;

int IpsCompareWithText(const ips_fmri_base& value, ConstData text, bool valueOnLeft) {
  // The text side is never partial, whatever kind the value is.
  ips_fmri<false> written;
  written.SetFmriString(text);
  return valueOnLeft ? ips_fmri_base::CompareFmris(value, written)
                     : ips_fmri_base::CompareFmris(written, value);
}

int IpsCompareWithText(const ips_fmri_version_and_time& value, ConstData text, bool valueOnLeft) {
  ips_fmri_version_and_time written;
  written.SetVersionAndTimeString(MakeString(text));
  // With both flags false a missing part counts as 0, so "11,5.11" is greater than "11": build
  // 5.11 against 0.
  return valueOnLeft ? ips_fmri_version_and_time::CompareVersAndTime(value, written, false, false)
                     : ips_fmri_version_and_time::CompareVersAndTime(written, value, false, false);
}

}  // namespace orv::packages
