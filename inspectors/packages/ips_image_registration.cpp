// The vocabulary of IPS images, repositories and their configuration settings
// (ips_image.h). Every value is read afresh from the disk for each evaluation, so nothing
// here is fingerprinted.
#include "foundation/base/errors/no_such_object.h"
#include "inspectors/packages/internal/images_adapters.h"
#include "inspectors/packages/ips_image.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace orv::packages {

using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;

namespace {

using S = inspector_string;
using Pieces = ips_setting_pieces;
// One name for the null fingerprint function, passed to every global, property and cast below; the
// three types say the same with FingerprintingChoice::None.
constexpr FingerprintFunction UnknownDependency = nullptr;

// Empty data makes the constructor take IpsImageFolder(). Its NoSuchObject is let through, and
// that is how "exists ips image" becomes False on a machine without an image.
ips_image IpsImageOfWorld() {
  return ips_image(ConstData());
}

// Checks the path from the expression before the disk is touched. An empty path names no
// repository, as there is no default folder for one, and a zero byte would cut the path short
// wherever it is used as a C string.
ips_repo IpsImageOfWorldAtRepo(const inspector_string& path) {
  if (path.ByteLength() == 0 || path.Bytes().Contains(static_cast<unsigned char>(0)))
    throw NoSuchObject();
  // The constructor tries the folder itself and then its subfolder "repo", and throws NoSuchObject
  // when neither will do.
  return ips_repo(path.Bytes());
}

// Gives the same text as "fullsetting", for example "[variant].variant.arch=i386", but without the
// step that turns an empty text into no value.
S FullSettingAsString(const Pieces& p) {
  return IpsUtf8Text(p.FullSetting());
}

// Walks the image's one list of settings in file order and yields those whose section passes the
// filter F, so "setting", "facet", "property" and "variant" are four views of the same list.
template <SectionOfSettingsFilters F>
using SettingsOf = ips_settings_pieces_iterator<F, ips_image, &ips_image::FileVariables>;

// Objects at namespace scope in one file are constructed in the order they are defined; keep the
// types above the properties and the cast that refer to them.
Type<ips_image, FingerprintingChoice::None> duImageInfoType;
Type<ips_repo, FingerprintingChoice::None> duRepoInfoType;
Type<Pieces, FingerprintingChoice::None> duSettingPiecesType;

GlobalProperty<ips_image> duIpsImageOfWorld("ips image", "ips images", &IpsImageOfWorld,
                                            UnknownDependency);
// Takes the folder as a string after the name, as in: ips repo "/some/folder".
NamedGlobalProperty<ips_repo, S> duIpsImageOfWorldAtRepo("ips repo", "ips repos",
                                                         &IpsImageOfWorldAtRepo, UnknownDependency);
// IpsNonEmptyText gives no value for an empty text, so an image whose file lacks the setting
// answers "exists configuration version" with False instead of returning "".
Property<ips_image, S> duConfigVersionOfIpsImage(
    "configuration version", "configuration versions",
    &IpsNonEmptyText<ips_image, &ips_image::ConfigurationVersion>, UnknownDependency);
// The same phrase as for an image, registered again because ips_repo is a type of its own.
Property<ips_repo, S> duConfigVersionOfIpsRepo(
    "configuration version", "configuration versions",
    &IpsNonEmptyText<ips_repo, &ips_repo::ConfigurationVersion>, UnknownDependency);
Property<ips_image, S> duImageVersionOfIpsImage(
    "image version", "image versions", &IpsNonEmptyText<ips_image, &ips_image::ImageVersion>,
    UnknownDependency);

using ImageCatalogs = ips_string_collection_iterator<ips_image, &ips_image::OrderedPublishers>;
// First and Next step through the publisher search order as loaded, duplicates included: ['pubB',
// 'pubA', 'pubB'] followed by prefix pubC gives four values.
IteratedPropertyOf<ImageCatalogs, ips_image, S> duOrderedCatalogsOfImage("ordered catalog",
                                                                         "ordered catalogs",
                                                                         &ImageCatalogs::First,
                                                                         &ImageCatalogs::Next,
                                                                         UnknownDependency);
using RepoCatalogs = ips_string_collection_iterator<ips_repo, &ips_repo::OrderedPublishers>;
IteratedPropertyOf<RepoCatalogs, ips_repo, S> duOrderedCatalogsOfRepo("ordered catalog",
                                                                      "ordered catalogs",
                                                                      &RepoCatalogs::First,
                                                                      &RepoCatalogs::Next,
                                                                      UnknownDependency);

// Reads "version" of section "repository"; the one of section "CONFIGURATION" is "configuration
// version" above.
Property<ips_repo, S> duVersionOfIpsRepo("version", "versions",
                                         &IpsNonEmptyText<ips_repo, &ips_repo::RepoVersion>,
                                         UnknownDependency);
Property<ips_repo, S> duDesriptionOfIpsRepo("description", "descriptions",
                                            &IpsNonEmptyText<ips_repo, &ips_repo::RepoDescription>,
                                            UnknownDependency);
Property<ips_repo, S> duNameOfIpsRepo("name", "names",
                                      &IpsNonEmptyText<ips_repo, &ips_repo::RepoName>,
                                      UnknownDependency);

using AllSettings = SettingsOf<SectionOfSettingsFilters::All>;
// No filter on the section, so a setting that stands before the first section line is included.
IteratedPropertyOf<AllSettings, ips_image, Pieces> duSettingsOfIpsImage("setting", "settings",
                                                                        &AllSettings::First,
                                                                        &AllSettings::Next,
                                                                        UnknownDependency);
using Facets = SettingsOf<SectionOfSettingsFilters::Facet>;
// Matches the section name exactly: settings under "[Facet]" or "[facet_more]" are not facets.
// With two facets in the file the singular "facet" is an error, so expressions should use the
// plural.
IteratedPropertyOf<Facets, ips_image, Pieces> duFacetsOfIpsImage("facet", "facets", &Facets::First,
                                                                 &Facets::Next, UnknownDependency);
using Properties = SettingsOf<SectionOfSettingsFilters::Property>;
// Sections that appear more than once in the file all contribute, so two "publisher-search-order"
// lines give two properties even when the second holds "[]".
IteratedPropertyOf<Properties, ips_image, Pieces> duPropertiesOfIpsImage("property", "properties",
                                                                         &Properties::First,
                                                                         &Properties::Next,
                                                                         UnknownDependency);
using Variants = SettingsOf<SectionOfSettingsFilters::Variant>;
IteratedPropertyOf<Variants, ips_image, Pieces> duVariantsOfIpsImage("variant", "variants",
                                                                     &Variants::First,
                                                                     &Variants::Next,
                                                                     UnknownDependency);

// The text has the form "[section].name=value"; a setting before any section line reads
// ".outside=1", with no brackets.
Property<Pieces, S> duFullSetting("fullsetting", "fullsettings",
                                  &IpsNonEmptyText<Pieces, &Pieces::FullSetting>,
                                  UnknownDependency);
// Has no value for a setting before any section line, whose name is kept as its section.
Property<Pieces, S> duSettingName("name", "names", &IpsNonEmptyText<Pieces, &Pieces::SettingName>,
                                  UnknownDependency);
// A line such as "empty =" is still a setting and is counted, but it has no value here.
Property<Pieces, S> duSettingValue("value", "values",
                                   &IpsNonEmptyText<Pieces, &Pieces::SettingValue>,
                                   UnknownDependency);
Property<Pieces, S> duSettingSection("section", "sections",
                                     &IpsNonEmptyText<Pieces, &Pieces::Section>, UnknownDependency);
Cast<Pieces, S> duIpsSettingPieceToString("string", &FullSettingAsString, UnknownDependency);

}  // namespace

}  // namespace orv::packages
