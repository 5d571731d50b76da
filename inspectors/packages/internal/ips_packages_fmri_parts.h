#pragma once
// The eleven properties that read the parts of a package identifier (ips_fmri.h), registered
// on one object type: an identifier itself, or a value that holds one ("ips package" and its
// version's identifier, a dependency and its target).
//
//   IpsFmriPartProperties<T, Of, FmriText>   one registration object per property, in the
//       order category, name, publisher, full name, fmri, version with time, version, time
//       stamp, component version, build version, branch version; Of(value) gives the
//       identifier, FmriText makes the "fmri" text (local 8-bit or UTF-8 reading)
//   IpsVersionText<V, G>                     a version value's text as a "string" (casts)
//
// Texts of parts are read as UTF-8 and normalised; an absent part gives the empty text,
// except "time stamp" and the three version parts, which then have no value, and an
// existence question about those four asks whether the part is there. Nothing is
// fingerprinted: the identifiers come from files read afresh for each evaluation.
//
// Lifetimes: declare one static object per type; the registry keeps its members' addresses.

#include <string>

#include "inspectors/packages/internal/images_adapters.h"
#include "inspectors/packages/internal/images_local_text.h"
#include "inspectors/packages/ips_fmri.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/registration_templates.h"

namespace orv::packages {

// Bytes of an identifier read as UTF-8, normalised; NoSuchObject for bytes that are not.
inline relevance_engine::inspector_string IpsViewText(base::ConstData view) {
  return IpsUtf8Text(MakeString(view));
}

template <class V, const std::string& (V::*G)() const>
relevance_engine::inspector_string IpsVersionText(const V& v) {
  return IpsUtf8Text((v.*G)());
}

// The "fmri" text of an identifier value: its bytes in the local 8-bit encoding.
inline relevance_engine::inspector_string IpsFmriLocalText(const std::string& text) {
  return PackageLocalText(text);
}

template <class T, const ips_fmri_base& (*Of)(const T&),
          relevance_engine::inspector_string (*FmriText)(const std::string&)>
class IpsFmriPartProperties {
  using S = relevance_engine::inspector_string;
  using Component = ips_ver_part<kIpsComponentVersion>;
  using Build = ips_ver_part<kIpsBuildVersion>;
  using Branch = ips_ver_part<kIpsBranchVersion>;
  static constexpr relevance_engine::FingerprintFunction UnknownDependency = nullptr;

  template <base::ConstData (ips_fmri_base::*G)() const>
  static bool View(relevance_engine::InspectorResult<S> result, const T& value) {
    if (result.Wanted())
      result.Set(IpsViewText((Of(value).*G)()));
    return true;
  }
  static bool Fmri(relevance_engine::InspectorResult<S> result, const T& value) {
    if (result.Wanted())
      result.Set(FmriText(Of(value).FmriString()));
    return true;
  }
  static ips_fmri_version_and_time VersionAndTime(const T& value) {
    return Of(value).VersionAndTime();
  }
  static bool TimeStamp(relevance_engine::InspectorResult<S> result, const T& value) {
    const ips_fmri_version_and_time& v = Of(value).VersionAndTimeRef();
    if (!v.HasTimeStamp())
      return false;
    if (result.Wanted())
      result.Set(IpsViewText(v.TimeStampView()));
    return true;
  }
  template <IpsVersionPartStringType P>
  static bool Part(relevance_engine::InspectorResult<ips_ver_part<P>> result, const T& value) {
    const ips_fmri_version_and_time& v = Of(value).VersionAndTimeRef();
    if (!v.HasPart(P))
      return false;
    if (result.Wanted())
      result.Set(MakeString(v.PartText(P)), true);
    return true;
  }

 public:
  relevance_engine::Property<T, S> category{
      "category", "categories", &View<&ips_fmri_base::PackageCategory>, UnknownDependency};
  relevance_engine::Property<T, S> name{"name", "names", &View<&ips_fmri_base::PackageName>,
                                        UnknownDependency};
  relevance_engine::Property<T, S> publisher{"publisher", "publishers",
                                             &View<&ips_fmri_base::Publisher>, UnknownDependency};
  relevance_engine::Property<T, S> fullName{
      "full name", "full names", &View<&ips_fmri_base::PackageCategoryAndName>, UnknownDependency};
  relevance_engine::Property<T, S> fmri{"fmri", "fmris", &Fmri, UnknownDependency};
  relevance_engine::Property<T, ips_fmri_version_and_time> versionAndTime{
      "version with time", "versions with times", &VersionAndTime, UnknownDependency};
  relevance_engine::Property<T, S> version{"version", "versions", &View<&ips_fmri_base::Version>,
                                           UnknownDependency};
  relevance_engine::Property<T, S> timeStamp{"time stamp", "time stamps", &TimeStamp,
                                             UnknownDependency};
  relevance_engine::Property<T, Component> component{
      "component version", "component versions", &Part<kIpsComponentVersion>, UnknownDependency};
  relevance_engine::Property<T, Build> build{"build version", "build versions",
                                             &Part<kIpsBuildVersion>, UnknownDependency};
  relevance_engine::Property<T, Branch> branch{"branch version", "branch versions",
                                               &Part<kIpsBranchVersion>, UnknownDependency};
};

}  // namespace orv::packages
