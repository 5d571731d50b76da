// The relations of IPS identifiers, versions with time and version parts with strings
// (ips_relations.h): equal, less than and less than or equal, with the typed value on either
// side. A relation depends only on its two operands.
#include "inspectors/packages/ips_fmri.h"
#include "inspectors/packages/ips_relations.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"

namespace orv::packages {

using namespace orv::relevance_engine;

namespace {

using S = inspector_string;

// The three relations with V on the left, then the three with the string on the left.
template <class V>
struct RelationsWithString {
  using R = IpsRelations<V>;
  RelationEqual<V, S, boolean> eq{&R::Equal, DependsOnlyOnParameters};
  RelationLessOrEqual<V, S, boolean> le{&R::LessOrEqual, DependsOnlyOnParameters};
  RelationLess<V, S, boolean> lt{&R::Less, DependsOnlyOnParameters};
  RelationEqual<S, V, boolean> stringEq{&R::Equal, DependsOnlyOnParameters};
  RelationLessOrEqual<S, V, boolean> stringLe{&R::LessOrEqual, DependsOnlyOnParameters};
  RelationLess<S, V, boolean> stringLt{&R::Less, DependsOnlyOnParameters};
};

RelationsWithString<ips_ver_part<kIpsComponentVersion>> duComponentVersionWithString;
RelationsWithString<ips_ver_part<kIpsBuildVersion>> duBuildVersionWithString;
RelationsWithString<ips_ver_part<kIpsBranchVersion>> duBranchVersionWithString;
RelationsWithString<ips_fmri_version_and_time> duFmriVersionAndTimeWithString;
RelationsWithString<ips_fmri<false>> duFmriWithStringExactMatch;
RelationsWithString<ips_fmri<true>> duFmriWithStringPartialMatch;

}  // namespace

}  // namespace orv::packages
