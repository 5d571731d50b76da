#pragma once
// The summary catalog of an IPS image or repository: its "catalog.summary.C" parts, each
// version's "set" actions turned into its settings, summary and description.
//
//   ips_version_summary_info  a version's settings in action order ("name=value", no
//                             section, one per value), its summary (the last non-empty
//                             "pkg.summary") and description (the last non-empty
//                             "pkg.description")
//   ips_summary_catalog       reads the parts of the base catalog's folders and gives each
//                             package of the base catalog its info
//
// The parts and their matching to packages are those of the dependency catalog
// (ips_dependency.h); only "set" actions count here, with "name" and "value" both present.
//
// Failures: the constructor raises NoSuchObject when a part is missing, unreadable, not
// JSON, JSON null or of the wrong shape; the evaluation's interruption passes.
//
// Lifetimes and threads: infos are shared by the catalog's packages and the values that
// hold them; one thread at a time.

#include <memory>
#include <string>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "inspectors/packages/ips_catalog.h"

namespace orv::packages {

class ips_version_summary_info {
 public:
  const ips_setting_pieces& AddSetting(base::ConstData name,
                                       const std::vector<base::ConstData>& values);

  const std::vector<ips_setting_pieces>& Settings() const { return settings_; }
  const std::string& Summary() const { return summary_; }
  const std::string& Description() const { return description_; }

 private:
  std::vector<ips_setting_pieces> settings_;
  std::string summary_;
  std::string description_;
};

class ips_summary_catalog {
 public:
  explicit ips_summary_catalog(const ips_state_catalog_base& base);
  ips_summary_catalog(const ips_summary_catalog&) = delete;
  ips_summary_catalog& operator=(const ips_summary_catalog&) = delete;

  void Fill(const files::JSONValue& tree) { FillActionEntries(tree, entries_); }
  void SetupSummaries();
  const IpsActionEntries& Entries() const { return entries_; }

  static void Apply(const std::vector<std::string>& actions, ips_version_summary_info& info);

 private:
  const ips_state_catalog_base& base_;
  IpsActionEntries entries_;
};

}  // namespace orv::packages
