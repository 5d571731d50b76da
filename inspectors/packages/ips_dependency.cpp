/*
 * Turns the actions of the dependency catalog into dependencies and settings for each package
 * version. The constructor reads the catalog parts and then walks the entries; each entry gets its
 * own info, which is handed to the base catalog and filled from the entry's actions. Each action
 * is split into views, and the info copies what it keeps, so nothing stored points back into the
 * action text.
 */
#include "inspectors/packages/ips_dependency.h"

#include <map>

namespace orv::packages {

using namespace orv::base;

namespace {

// A missing name and an empty first value both come back as an empty view, so callers need one
// test for both.
ConstData FirstValue(const IpsActionAttributes& attributes, const char* key) {
  auto found = attributes.find(key);
  return found == attributes.end() || found->second.empty() ? ConstData() : found->second.front();
}

}  // namespace

std::string IpsSplitAction(const std::string& action, IpsActionAttributes& attributes) {
  return ips_splitting_settings_utils::SplitKeywordEqualsValues(
      ConstData(action.data(), action.size()), attributes, ConstData(" "));
}

// On success values points into attributes, so the map must outlive its use. On false neither
// output is touched.
bool IpsSetAction(const IpsActionAttributes& attributes, ConstData& name,
                  const std::vector<ConstData>*& values) {
  auto n = attributes.find("name");
  auto v = attributes.find("value");
  if (n == attributes.end() || n->second.empty() || v == attributes.end() || v->second.empty())
    return false;
  name = n->second.front();
  values = &v->second;
  return true;
}

const ips_fmri<true>& ips_single_version_dependency::FmriConstRef() const {
  if (!parsed_) {
    // The flag is set only after the parse, so if that throws, the next call tries again.
    fmri_.SetFmriString(dependence_);
    parsed_ = true;
  }
  return fmri_;
}

const ips_single_version_dependency& ips_version_dependency_info::AddDependency(ConstData fmri,
                                                                                ConstData type) {
  dependencies_.emplace_back(fmri, type);
  // The reference holds only until the next addition, which may move the vector's elements.
  return dependencies_.back();
}

const ips_setting_pieces& ips_version_dependency_info::AddSetting(
    ConstData name, const std::vector<ConstData>& values) {
  for (ConstData value : values) {
    settings_.emplace_back(ConstData(), name, value);
    const ips_setting_pieces& s = settings_.back();
    // Flags are only ever raised: values "true" and "false" for pkg.obsolete add two settings and
    // leave obsolete_ true in either order.
    if (s.SettingValue() == "true") {
      if (s.SettingName() == "pkg.renamed")
        renamed_ = true;
      else if (s.SettingName() == "pkg.obsolete")
        obsolete_ = true;
    }
  }
  return settings_.back();
}

// The base is kept by reference and must outlive this catalog.
ips_dependency_catalog::ips_dependency_catalog(const ips_state_catalog_base& base) : base_(base) {
  if (!ReadCatalogs(base.Folders(), "catalog.dependency.C", base.Type(), *this))
    throw NoSuchObject();
  SetupDependencies();
}

void ips_dependency_catalog::Apply(const std::vector<std::string>& actions,
                                   ips_version_dependency_info& info) {
  for (const std::string& action : actions) {
    // A fresh map for each action; a shared one would let FirstValue return an earlier action's
    // value.
    IpsActionAttributes attributes;
    const std::string keyword = IpsSplitAction(action, attributes);
    ConstData name;
    const std::vector<ConstData>* values = nullptr;
    if (keyword == "depend") {
      ConstData fmri = FirstValue(attributes, "fmri");
      ConstData type = FirstValue(attributes, "type");
      if (!fmri.IsEmpty() && !type.IsEmpty())
        info.AddDependency(fmri, type);
    } else if (keyword == "set" && IpsSetAction(attributes, name, values)) {
      info.AddSetting(name, *values);
    }
  }
}

void ips_dependency_catalog::SetupDependencies() {
  ForEachActionEntry(entries_, [&](const std::string& fmri, const auto& entry) {
    auto info = std::make_shared<ips_version_dependency_info>();
    // Given before the actions are applied: the package shares what they add.
    base_.SaveDependencyInfoForPackage(fmri, info);
    Apply(entry.actions, *info);
  });
}

}  // namespace orv::packages
