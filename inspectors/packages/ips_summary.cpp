/*
 * The constructor does all the loading: it reads the catalog parts first, then applies each
 * entry's actions to a fresh info object handed to the base catalog under that entry's identifier.
 * The base is held by reference, so it must outlive this object.
 */
#include "inspectors/packages/ips_summary.h"

#include "inspectors/packages/ips_dependency.h"

namespace orv::packages {

using namespace orv::base;

const ips_setting_pieces& ips_version_summary_info::AddSetting(
    ConstData name, const std::vector<ConstData>& values) {
  for (ConstData value : values) {
    settings_.emplace_back(ConstData(), name, value);
    const ips_setting_pieces& s = settings_.back();
    // An empty value stays a setting but can't clear an earlier text: "pkg.summary" with the
    // values "a" and "" gives two settings and the summary "a".
    if (s.SettingValue().empty())
      continue;
    if (s.SettingName() == "pkg.summary")
      summary_ = s.SettingValue();
    else if (s.SettingName() == "pkg.description")
      description_ = s.SettingValue();
  }
  return settings_.back();
}

ips_summary_catalog::ips_summary_catalog(const ips_state_catalog_base& base) : base_(base) {
  if (!ReadCatalogs(base.Folders(), "catalog.summary.C", base.Type(), *this))
    throw NoSuchObject();
  SetupSummaries();
}

void ips_summary_catalog::Apply(const std::vector<std::string>& actions,
                                ips_version_summary_info& info) {
  for (const std::string& action : actions) {
    IpsActionAttributes attributes;
    ConstData name;
    const std::vector<ConstData>* values = nullptr;
    if (IpsSplitAction(action, attributes) == "set" && IpsSetAction(attributes, name, values))
      info.AddSetting(name, *values);
  }
}

void ips_summary_catalog::SetupSummaries() {
  ForEachActionEntry(entries_, [&](const std::string& fmri, const auto& entry) {
    auto info = std::make_shared<ips_version_summary_info>();
    // The pointer is handed over before Apply fills the object, which works because both sides
    // share one info.
    base_.SaveSummaryInfoForPackage(fmri, info);
    Apply(entry.actions, *info);
  });
}

}  // namespace orv::packages
