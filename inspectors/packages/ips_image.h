#pragma once
// An IPS image or package repository on disk and what its configuration file holds.
//
//   ips_image_base<T>           an installed image (IpsImageType::Image: the folder that holds
//                               "pkg5.image", by default IpsImageFolder()) or a repository
//                               (IpsImageType::Repository: the named folder, or its subfolder
//                               "repo", holding "pkg5.repository", with at least one
//                               "publisher/<name>/catalog" folder); its root ends in "/"
//   ips_catalog_directory       one folder of catalog parts: an image's "state/known/", or
//                               the "catalog/" folder of one publisher of a repository
//   ips_image_settings_storage  the configuration file read: versions, repository name and
//                               description, every setting in file order, the publisher
//                               search order and the publishers of the "authority_" sections
//   ips_authority_info          one publisher with the settings of its sections
//   ips_string_collection       the strings of a list value "['a', 'b']" (or "a, b")
//   SetIpsImageFolder           where the installed image lies ("/var/pkg" unless set; tests
//                               and machines without IPS give a folder of their own)
//
// The configuration file is read as the file inspectors read variables (whole lines, no
// comments; "[section].name=value"); a value keeps every "=" after the first. Sections and
// names compare exactly. A flag is set only by the text "True". Loading a list into a
// publisher's field skips strings the field holds already; the search order keeps
// duplicates.
//
// Failures are NoSuchObject: nothing usable at the location; a configuration file that is
// missing or not a regular file (the accessor throws and the next call tries again). An
// empty or unreadable file gives empty settings, not an error. Nothing is ever written.
//
// Lifetimes and threads: an image value reads its configuration and its package catalog at
// most once, each on the first accessor that needs it; copies share what was read. One thread at a
// time per value.
//
// Example:
//   ips_image_base<IpsImageType::Image> image{ConstData()};   // IpsImageFolder(), or throws
//   image.ImageVersion();                  // "version" of section "image"
//   image.OrderedPublishers().Strings();   // {"pubA", "pubB"}

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "inspectors/packages/ips_defs.h"

namespace orv::packages {

enum class IpsImageType : std::uint32_t { Image = 0, Repository = 1 };
enum class CatalogSubdirectoryType : std::uint32_t { KnownState = 0, PublisherCatalog = 1 };

struct ips_catalog_directory {
  CatalogSubdirectoryType type = CatalogSubdirectoryType::KnownState;
  std::string path;  // local 8-bit, ends in "/"
};

class ips_string_collection {
 public:
  // Appends the pieces of a list text; returns the size afterwards ("[]" adds nothing and
  // returns 0). With unique, a piece already held is skipped.
  unsigned LoadFromString(const std::string& text, bool unique);
  const std::vector<std::string>& Strings() const { return strings_; }
  std::size_t size() const { return strings_.size(); }

 private:
  std::vector<std::string> strings_;
};

class ips_authority_info {
 public:
  explicit ips_authority_info(std::string name) : name_(std::move(name)) {}
  static const char* TypeName() { return "ips authority info"; }
  // One "key=value" of the publisher's section; keys it does not hold are ignored.
  void AcceptAnotherSetting(const std::string& key, const std::string& value);

  const std::string& NameOfAuthority() const { return name_; }
  const ips_string_collection& Origins() const { return origins_; }
  const ips_string_collection& ApprovedCaCerts() const { return approvedCaCerts_; }
  const std::string& RefreshSeconds() const { return refreshSeconds_; }
  const std::string& SslKey() const { return sslKey_; }
  bool Sticky() const { return sticky_; }
  bool Disabled() const { return disabled_; }
  const ips_string_collection& IntermediateCerts() const { return intermediateCerts_; }
  const std::string& Prefix() const { return prefix_; }
  const ips_string_collection& SignatureRequiredNames() const { return signatureRequiredNames_; }
  const std::string& RegistrationUri() const { return registrationUri_; }
  bool Registered() const { return registered_; }
  const ips_string_collection& Mirrors() const { return mirrors_; }
  const ips_string_collection& RevokedCaCerts() const { return revokedCaCerts_; }
  const ips_string_collection& RelatedUris() const { return relatedUris_; }
  const std::string& Description() const { return description_; }
  const ips_string_collection& SigningCaCerts() const { return signingCaCerts_; }
  const ips_string_collection& LegalUris() const { return legalUris_; }
  const ips_string_collection& ProxiedUrls() const { return proxiedUrls_; }
  const std::string& Uuid() const { return uuid_; }
  const std::string& SslCert() const { return sslCert_; }
  const std::string& RepoName() const { return repoName_; }
  const std::string& SortPolicy() const { return sortPolicy_; }
  const std::string& Alias() const { return alias_; }
  const std::string& CollectionType() const { return collectionType_; }

 private:
  std::string name_;
  ips_string_collection origins_;
  ips_string_collection approvedCaCerts_;
  std::string refreshSeconds_;
  std::string sslKey_;
  bool sticky_ = false;
  bool disabled_ = false;
  ips_string_collection intermediateCerts_;
  std::string prefix_;
  ips_string_collection signatureRequiredNames_;
  std::string registrationUri_;
  bool registered_ = false;
  ips_string_collection mirrors_;
  ips_string_collection revokedCaCerts_;
  ips_string_collection relatedUris_;
  std::string description_;
  ips_string_collection signingCaCerts_;
  ips_string_collection legalUris_;
  ips_string_collection proxiedUrls_;
  std::string uuid_;
  std::string sslCert_;
  std::string repoName_;
  std::string sortPolicy_;
  std::string alias_;
  std::string collectionType_;
};

class ips_image_settings_storage {
 public:
  ips_image_settings_storage() = default;
  // Reads the configuration file at path (local 8-bit); NoSuchObject unless it is a regular
  // file (links followed).
  explicit ips_image_settings_storage(const std::string& path);

  // Sorts one setting into the fields and appends it to the settings.
  void Accept(ips_setting_pieces setting);

  const std::string& ConfigurationVersion() const { return configurationVersion_; }
  const std::string& ImageVersion() const { return imageVersion_; }
  const std::vector<ips_setting_pieces>& Settings() const { return settings_; }
  const ips_string_collection& OrderedPublishers() const { return orderedPublishers_; }
  const std::vector<ips_authority_info>& Publishers() const { return publishers_; }
  const std::string& RepoVersion() const { return repoVersion_; }
  const std::string& RepoDescription() const { return repoDescription_; }
  const std::string& RepoName() const { return repoName_; }

 private:
  std::string configurationVersion_;
  std::string imageVersion_;
  std::vector<ips_setting_pieces> settings_;
  ips_string_collection orderedPublishers_;
  std::vector<ips_authority_info> publishers_;
  std::string repoVersion_;
  std::string repoDescription_;
  std::string repoName_;
};

class ips_state_catalog_base;

void SetIpsImageFolder(const std::string& folder);
const std::string& IpsImageFolder();

template <IpsImageType T>
class ips_image_base {
 public:
  // path: local 8-bit bytes; empty selects IpsImageFolder() for an image and nothing for a
  // repository. NoSuchObject when nothing usable is there.
  explicit ips_image_base(base::ConstData path);

  static const char* TypeName() { return T == IpsImageType::Image ? "ips image" : "ips repo"; }
  static const char* ConfigurationFileName() {
    return T == IpsImageType::Image ? "pkg5.image" : "pkg5.repository";
  }

  const std::string& Root() const { return root_; }
  const std::vector<ips_catalog_directory>& CatalogDirectories() const { return catalogs_; }

  const std::string& ConfigurationVersion() const { return Storage().ConfigurationVersion(); }
  const std::string& ImageVersion() const { return Storage().ImageVersion(); }
  const std::vector<ips_setting_pieces>& FileVariables() const { return Storage().Settings(); }
  const std::vector<ips_authority_info>& Authorities() const { return Storage().Publishers(); }
  const ips_string_collection& OrderedPublishers() const { return Storage().OrderedPublishers(); }
  const std::string& RepoName() const { return Storage().RepoName(); }
  const std::string& RepoDescription() const { return Storage().RepoDescription(); }
  const std::string& RepoVersion() const { return Storage().RepoVersion(); }

  // The package catalog (ips_catalog.h), read on the first call from the catalog folders;
  // later calls return the same catalog whatever kind they name. NoSuchObject when it
  // cannot be read (the next call tries again). Values that keep packages past this image
  // hold the shared form.
  const ips_state_catalog_base& GetStateCatalogBase(CatalogSubdirectoryType type) const {
    return *StateCatalog(type);
  }
  std::shared_ptr<const ips_state_catalog_base> StateCatalog(CatalogSubdirectoryType type) const;

 private:
  const ips_image_settings_storage& Storage() const;

  std::string root_;
  mutable std::shared_ptr<const ips_image_settings_storage> settings_;
  mutable std::shared_ptr<const ips_state_catalog_base> catalog_;
  std::vector<ips_catalog_directory> catalogs_;
};

using ips_image = ips_image_base<IpsImageType::Image>;
using ips_repo = ips_image_base<IpsImageType::Repository>;

extern template class ips_image_base<IpsImageType::Image>;
extern template class ips_image_base<IpsImageType::Repository>;

}  // namespace orv::packages
