#pragma once
// SiteVersionList: the relevance "site version list", the version list every gathered
// content site records beside its version number: exactly 128 unsigned 32-bit components,
// component 0 first; a list with fewer meaningful components has zeros in the rest.
//
// Text form: the decimal components separated by "," without blanks, trailing zero
// components dropped ("5,0,0" is written "5"; the all-zero list is the empty text).
// Reading text never fails on its input (foundation/base/numbers/version.h): each run of ASCII
// digits is the next component (a run beyond 32 bits gives 4294967295, components after the 128th
// are dropped), commas and white space only separate, and the first other byte ends the
// reading ("1,,2" is 1,2; "1.2.3" is 1; "x1,2" is all zeros).
//
// Comparisons over the 128 components:
//   ==          every component equal
//   <=, <       lexicographic, components compared as unsigned numbers ("1,2" < "1,10")
//   Contains    every component of the first at least that of the second (a partial
//               order: "1,5" and "2,1" contain neither the other)
//
// Vocabulary (site_version_list_registration.cpp): the type (512 bytes, no fingerprint
// function), the comparable bundle ("=", "<", "<=", "unique values", "multiplicity",
// "minimum", "maximum", "extrema"), "contains", the casts to and from "string", the world
// property "site version list <string>" and "component <integer> of <site version list>"
// (negative: no value; 128 and above: 0).
//
// Values are plain data, every function is pure; any thread.
//
// Example:
//   SiteVersionList a = StringToSiteVersionList(AsInspectorString(U8("1,5")));
//   SiteVersionList b = StringToSiteVersionList(AsInspectorString(U8("2,1")));
//   a < b;                                    // true
//   Contains(a, b);                           // False
//   SiteVersionListToString(a);               // "1,5"

#include <cstdint>

#include "foundation/base/numbers/version.h"
#include "relevance/engine/boolean.h"

namespace orv::relevance_engine {
class inspector_string;
class integer;
}  // namespace orv::relevance_engine

namespace orv::types {

class SiteVersionList {
 public:
  static constexpr std::size_t kComponents = 128;

  // All components zero.
  SiteVersionList() = default;
  explicit SiteVersionList(const base::ManyVersionOfSize<kComponents>& version)
      : version_(version) {}

  const base::ManyVersionOfSize<kComponents>& Version() const { return version_; }
  base::ConstManyVersionRef Ref() const { return version_.Ref(); }
  std::uint32_t Component(std::size_t i) const { return i < kComponents ? version_[i] : 0; }

  static const char* TypeName() { return "site version list"; }

 private:
  base::ManyVersionOfSize<kComponents> version_;
};

static_assert(sizeof(SiteVersionList) == 512, "the registered value size");

bool operator==(const SiteVersionList& a, const SiteVersionList& b);
bool operator<=(const SiteVersionList& a, const SiteVersionList& b);
bool operator<(const SiteVersionList& a, const SiteVersionList& b);
relevance_engine::boolean Contains(const SiteVersionList& a, const SiteVersionList& b);

relevance_engine::inspector_string SiteVersionListToString(const SiteVersionList& list);
// NoSuchObject only for a failure inside the version reader.
SiteVersionList StringToSiteVersionList(const relevance_engine::inspector_string& text);
// Component i: NoSuchObject for i < 0, 0 from 128 up.
relevance_engine::integer SiteVersionListComponent(const relevance_engine::integer& i,
                                                   const SiteVersionList& list);

}  // namespace orv::types
