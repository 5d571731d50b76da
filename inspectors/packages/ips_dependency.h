#pragma once
// The dependency catalog of an IPS image or repository: its "catalog.dependency.C" parts,
// each version's "depend" and "set" actions turned into its dependencies and settings.
//
//   ips_single_version_dependency  one "depend" action: the text of its "fmri" attribute,
//                                  that text as a partial-matching identifier (parsed on
//                                  first use), and its "type" text (uninterpreted)
//   ips_version_dependency_info    a version's dependencies and settings in action order,
//                                  and whether a setting says it is obsolete or renamed
//   ips_dependency_catalog         reads the parts of the base catalog's folders and gives
//                                  each package of the base catalog its info
//
// Actions: "depend" needs non-empty first values of "fmri" and "type" (only the first
// values are used); "set" needs "name" and "value" and adds one setting "name=value" (no
// section) per value of "value". Other keywords, and actions missing what they need, are
// ignored; keywords and attribute names compare exactly. A flag is set only by the value
// "true" of "pkg.obsolete" or "pkg.renamed". An entry reaches the package whose identifier
// text it makes with the same publisher, name and version bytes; others are dropped.
//
// Failures: the constructor raises NoSuchObject when a part is missing, unreadable, not
// JSON, JSON null or of the wrong shape; the evaluation's interruption passes.
//
// Lifetimes and threads: infos are shared by the catalog's packages and the values that
// hold them; the identifier of a dependency is parsed lazily without a lock: one thread at
// a time.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "inspectors/packages/ips_catalog.h"

namespace orv::packages {

// One action text cut into its keyword and attributes, at " " (views into action).
using IpsActionAttributes = std::map<std::string, std::vector<base::ConstData>>;
std::string IpsSplitAction(const std::string& action, IpsActionAttributes& attributes);
// A "set" action's first "name" value and its "value" values; false unless both are there.
bool IpsSetAction(const IpsActionAttributes& attributes, base::ConstData& name,
                  const std::vector<base::ConstData>*& values);

class ips_single_version_dependency {
 public:
  ips_single_version_dependency(base::ConstData fmri, base::ConstData type)
      : dependence_(MakeString(fmri)), type_(MakeString(type)) {}

  static const char* TypeName() { return "ips version dependency"; }

  const std::string& DependenceString() const { return dependence_; }
  const std::string& DependenceType() const { return type_; }
  const ips_fmri<true>& FmriConstRef() const;

 private:
  std::string dependence_;
  std::string type_;
  mutable ips_fmri<true> fmri_;
  mutable bool parsed_ = false;
};

class ips_version_dependency_info {
 public:
  const ips_single_version_dependency& AddDependency(base::ConstData fmri, base::ConstData type);
  // One setting per value; returns the last one added (values must not be empty).
  const ips_setting_pieces& AddSetting(base::ConstData name,
                                       const std::vector<base::ConstData>& values);

  const std::vector<ips_single_version_dependency>& Dependencies() const { return dependencies_; }
  const std::vector<ips_setting_pieces>& Settings() const { return settings_; }
  bool Obsolete() const { return obsolete_; }
  bool Renamed() const { return renamed_; }

 private:
  std::vector<ips_single_version_dependency> dependencies_;
  std::vector<ips_setting_pieces> settings_;
  bool obsolete_ = false;
  bool renamed_ = false;
};

class ips_dependency_catalog {
 public:
  explicit ips_dependency_catalog(const ips_state_catalog_base& base);
  ips_dependency_catalog(const ips_dependency_catalog&) = delete;
  ips_dependency_catalog& operator=(const ips_dependency_catalog&) = delete;

  void Fill(const files::JSONValue& tree) { FillActionEntries(tree, entries_); }
  void SetupDependencies();
  const IpsActionEntries& Entries() const { return entries_; }

  // The info of one version's actions.
  static void Apply(const std::vector<std::string>& actions, ips_version_dependency_info& info);

 private:
  const ips_state_catalog_base& base_;
  IpsActionEntries entries_;
};

}  // namespace orv::packages
