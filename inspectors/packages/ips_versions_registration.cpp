// The vocabulary of IPS package identifiers and versions (ips_fmri.h): the identifier
// types, the version with its time stamp and its three parts with their casts to strings,
// and the parts of an identifier on the identifier types and on "ips package".
#include "inspectors/packages/internal/ips_packages_fmri_parts.h"
#include "inspectors/packages/ips_fmri.h"
#include "inspectors/packages/ips_package.h"
#include "relevance/engine/registration_templates.h"

namespace orv::packages {

using namespace orv::relevance_engine;

namespace {

using S = inspector_string;
using Component = ips_ver_part<kIpsComponentVersion>;
using Build = ips_ver_part<kIpsBuildVersion>;
using Branch = ips_ver_part<kIpsBranchVersion>;
using VersionAndTime = ips_fmri_version_and_time;
constexpr FingerprintFunction UnknownDependency = nullptr;

const ips_fmri_base& Itself(const ips_fmri_base& f) {
  return f;
}
const ips_fmri_base& ExactFmri(const ips_fmri<false>& f) {
  return Itself(f);
}
const ips_fmri_base& PartialFmri(const ips_fmri<true>& f) {
  return Itself(f);
}
const ips_fmri_base& PackageFmri(const ips_versioned_package_insp& p) {
  return p.FmriConstRef();
}

Type<Component, FingerprintingChoice::None> duComponentVersionPart;
Type<Build, FingerprintingChoice::None> duBuildVersionPart;
Type<Branch, FingerprintingChoice::None> duBranchVersionPart;
Type<VersionAndTime, FingerprintingChoice::None> duFmriVersionAndTIme;
Type<ips_fmri<false>, FingerprintingChoice::None> duPureFmriExactMatching;
Type<ips_fmri<true>, FingerprintingChoice::None> duPureFmriPartialMatching;

Cast<Component, S> duCompVerToString("string",
                                     &IpsVersionText<Component, &Component::ThisVersionStringPart>,
                                     UnknownDependency);
Cast<Build, S> duBuldVerToString("string", &IpsVersionText<Build, &Build::ThisVersionStringPart>,
                                 UnknownDependency);
Cast<Branch, S> duBrchVerToString("string", &IpsVersionText<Branch, &Branch::ThisVersionStringPart>,
                                  UnknownDependency);
Cast<VersionAndTime, S> duVerTimeToString(
    "string", &IpsVersionText<VersionAndTime, &VersionAndTime::FullVersionString>,
    UnknownDependency);

// An identifier value's "fmri" is its text in the local encoding; a package's is read as
// UTF-8 like its other texts.
IpsFmriPartProperties<ips_fmri<false>, &ExactFmri, &IpsFmriLocalText> duFmriExact;
IpsFmriPartProperties<ips_fmri<true>, &PartialFmri, &IpsFmriLocalText> duFmriPartial;
IpsFmriPartProperties<ips_versioned_package_insp, &PackageFmri, &IpsUtf8Text> duPackageParts;

}  // namespace

}  // namespace orv::packages
