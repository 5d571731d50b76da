#pragma once
// How the IPS properties turn the texts and lists of their values into relevance values.
//
//   IpsNonEmptyText<G>    the never-raising getter of a string property over a getter
//                         returning const std::string&: no value for an empty text
//   IpsUtf8Text           bytes taken as UTF-8, normalised (the casts and lists);
//                         NoSuchObject for bytes that are not UTF-8
//   ips_string_collection_iterator<Owner, G>
//                         the strings of a list, in order, duplicates kept
//   ips_settings_pieces_iterator<Filter, Owner, G>
//                         the settings of a list, all or those of one section
//
// The iterators hold only a position and fetch the list through the getter at every step,
// so the owner must outlive the iteration. A getter that throws NoSuchObject gives no
// value (or ends a list).

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/text/transcode.h"
#include "inspectors/packages/internal/images_local_text.h"
#include "inspectors/packages/ips_defs.h"
#include "inspectors/packages/ips_image.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/registration_templates.h"

namespace orv::packages {

inline relevance_engine::inspector_string IpsUtf8Text(const std::string& bytes) {
  try {
    return relevance_engine::AsInspectorString(base::ConstData(bytes.data(), bytes.size()));
  } catch (const base::InvalidTextEncoding&) {
    throw base::NoSuchObject();
  }
}

template <class Owner, const std::string& (Owner::*G)() const>
bool IpsNonEmptyText(relevance_engine::InspectorResult<relevance_engine::inspector_string> result,
                     const Owner& owner) {
  const std::string& text = (owner.*G)();
  if (text.empty())
    return false;
  if (result.Wanted())
    result.Set(PackageLocalText(text));
  return true;
}

template <class Owner, const ips_string_collection& (Owner::*G)() const>
class ips_string_collection_iterator {
 public:
  relevance_engine::inspector_string First(const Owner& owner) {
    position_ = 0;
    return Next(owner);
  }
  relevance_engine::inspector_string Next(const Owner& owner) {
    const std::vector<std::string>& strings = (owner.*G)().Strings();
    if (position_ >= strings.size())
      throw base::NoSuchObject();
    return IpsUtf8Text(strings[position_++]);
  }

 private:
  std::uint32_t position_ = 0;
};

enum class SectionOfSettingsFilters : std::uint32_t {
  All = 0,
  Facet = 1,
  Property = 2,
  Variant = 3
};

template <SectionOfSettingsFilters F, class Owner,
          const std::vector<ips_setting_pieces>& (Owner::*G)() const>
class ips_settings_pieces_iterator {
 public:
  ips_setting_pieces First(const Owner& owner) {
    position_ = 0;
    return Next(owner);
  }
  ips_setting_pieces Next(const Owner& owner) {
    const std::vector<ips_setting_pieces>& settings = (owner.*G)();
    while (position_ < settings.size()) {
      const ips_setting_pieces& s = settings[position_++];
      if (F == SectionOfSettingsFilters::All || s.Section() == SectionName())
        return s;
    }
    throw base::NoSuchObject();
  }

 private:
  static const char* SectionName() {
    switch (F) {
      case SectionOfSettingsFilters::Facet:
        return "facet";
      case SectionOfSettingsFilters::Property:
        return "property";
      case SectionOfSettingsFilters::Variant:
        return "variant";
      default:
        return "";
    }
  }
  std::uint32_t position_ = 0;
};

}  // namespace orv::packages
