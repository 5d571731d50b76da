/*
 * Locates a package image or repository on disk and reads its configuration file into settings.
 * The image constructor settles the root folder and the list of catalog folders, and throws
 * NoSuchObject when the layout does not fit. Settings and catalog are loaded later, at the first
 * Storage() or StateCatalog() call, and then kept. While the file is read, each setting passes
 * through Accept, which sends publisher settings on to AcceptAnotherSetting and splits list values
 * with LoadFromString. The default image folder is process-wide state shared by its setter, its
 * getter and the constructor.
 */
#include "inspectors/packages/ips_image.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/files/file_variables.h"
#include "inspectors/packages/ips_catalog.h"

using namespace orv::file_inspectors;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace orv::packages {

namespace {

// c_str() would end at an embedded NUL, so stat would examine a shorter path than the one given;
// such a path is refused instead.
bool Usable(const std::string& path) {
  return !path.empty() && path.find('\0') == std::string::npos;
}

// Links are followed: a link to a folder is the folder.
bool IsFolder(const std::string& path) {
  struct stat info;
  return Usable(path) && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// *size is written only when the result is true. A caller that needs just the test leaves size
// null.
bool IsRegularFile(const std::string& path, std::uint64_t* size = nullptr) {
  struct stat info;
  if (!Usable(path) || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return false;
  if (size != nullptr)
    *size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

// "/a//" becomes "/a", but "/" stays, since stripping it would turn the root folder into an empty
// path.
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

// The function-local static is built on first use, so it is ready even for a call made during
// static initialization.
std::string& ImageFolder() {
  static std::string folder = "/var/pkg";
  return folder;
}

}  // namespace

// Adds to the strings already held rather than replacing them. "['a', 'b']" loses its brackets, is
// cut at the comma into "'a'" and "'b'", and each piece then loses its quotes, adding a and b.
unsigned ips_string_collection::LoadFromString(const std::string& text, bool unique) {
  if (text == "[]")
    return 0;
  ConstData list(text.data(), text.size());
  if (list.EndsWith(ConstData("]")))
    list = ConstData(list.Start(), list.End() - 1);
  if (list.StartsWith(ConstData("[")))
    list = ConstData(list.Start() + 1, list.End());
  for (ConstData piece : list.Split(ConstData(","), true, false)) {
    if (piece.EndsWith(ConstData("'")))
      piece = ConstData(piece.Start(), piece.End() - 1);
    if (piece.StartsWith(ConstData("'")))
      piece = ConstData(piece.Start() + 1, piece.End());
    // Trimmed a second time because white space may have stood inside the quotes. A piece like
    // "''" ends up empty and adds nothing.
    piece = TrimAsciiWhitespace(piece);
    if (piece.IsEmpty())
      continue;
    std::string s = MakeString(piece);
    // The search also covers strings from earlier loads; the first occurrence keeps its place.
    if (unique && std::find(strings_.begin(), strings_.end(), s) != strings_.end())
      continue;
    strings_.push_back(std::move(s));
  }
  return static_cast<unsigned>(strings_.size());
}

// Finds the member for a key through three tables of member pointers, one per value type. A new
// setting needs one row in the table of its type; a key found in none is ignored.
void ips_authority_info::AcceptAnotherSetting(const std::string& key, const std::string& value) {
  struct Text {
    const char* key;
    std::string ips_authority_info::*field;
  };
  struct List {
    const char* key;
    ips_string_collection ips_authority_info::*field;
  };
  struct Flag {
    const char* key;
    bool ips_authority_info::*field;
  };
  static const Text kTexts[] = {
      {"repo.refresh_seconds", &ips_authority_info::refreshSeconds_},
      {"ssl_key", &ips_authority_info::sslKey_},
      {"prefix", &ips_authority_info::prefix_},
      {"repo.registration_uri", &ips_authority_info::registrationUri_},
      {"repo.description", &ips_authority_info::description_},
      {"uuid", &ips_authority_info::uuid_},
      {"ssl_cert", &ips_authority_info::sslCert_},
      {"repo.name", &ips_authority_info::repoName_},
      {"repo.sort_policy", &ips_authority_info::sortPolicy_},
      {"alias", &ips_authority_info::alias_},
      {"repo.collection_type", &ips_authority_info::collectionType_},
  };
  static const List kLists[] = {
      {"origins", &ips_authority_info::origins_},
      {"approved_ca_certs", &ips_authority_info::approvedCaCerts_},
      {"intermediate_certs", &ips_authority_info::intermediateCerts_},
      {"property.signature-required-names", &ips_authority_info::signatureRequiredNames_},
      {"mirrors", &ips_authority_info::mirrors_},
      {"revoked_ca_certs", &ips_authority_info::revokedCaCerts_},
      {"repo.related_uris", &ips_authority_info::relatedUris_},
      {"signing_ca_certs", &ips_authority_info::signingCaCerts_},
      {"repo.legal_uris", &ips_authority_info::legalUris_},
      {"property.proxied-urls", &ips_authority_info::proxiedUrls_},
  };
  static const Flag kFlags[] = {
      {"sticky", &ips_authority_info::sticky_},
      {"disabled", &ips_authority_info::disabled_},
      {"repo.registered", &ips_authority_info::registered_},
  };
  for (const Text& t : kTexts)
    if (key == t.key) {
      // A repeated text setting replaces the earlier value, while a repeated list setting below
      // adds its new strings to the list.
      this->*t.field = value;
      return;
    }
  for (const List& l : kLists)
    if (key == l.key) {
      (this->*l.field).LoadFromString(value, true);
      return;
    }
  for (const Flag& f : kFlags)
    if (key == f.key) {
      // The match is exact: "true" or "1" sets the flag to false.
      this->*f.field = value == "True";
      return;
    }
}

ips_image_settings_storage::ips_image_settings_storage(const std::string& path) {
  std::uint64_t size = 0;
  // This throw stands outside the try block, so a missing file reaches the caller, while a
  // NoSuchObject raised during reading only ends the loop.
  if (!IsRegularFile(path, &size))
    throw NoSuchObject();
  variable_iterator variables;
  try {
    inspector_string v = variables.First(FileLocation(path.c_str()), size);
    // The loop has no exit of its own; it runs until a NoSuchObject ends it.
    for (;;) {
      ips_setting_pieces setting;
      setting.LoadFromString(v.Bytes());
      Accept(std::move(setting));
      v = variables.Next();
    }
  } catch (const NoSuchObject&) {
    // The end, or a file that could not be read: what was read stands.
  }
}

void ips_image_settings_storage::Accept(ips_setting_pieces setting) {
  const std::string& section = setting.Section();
  const std::string& name = setting.SettingName();
  const std::string& value = setting.SettingValue();
  if (section == "CONFIGURATION" && name == "version") {
    configurationVersion_ = value;
  } else if (section == "image" && name == "version") {
    imageVersion_ = value;
  } else if (setting.SectionPrefix() == "authority") {
    // The first setting for a publisher creates its entry and later ones find it by suffix, so
    // publishers_ follows the order of first appearance. insert may reallocate, hence found takes
    // its result.
    auto found = std::find_if(publishers_.begin(), publishers_.end(), [&](const auto& p) {
      return p.NameOfAuthority() == setting.SectionSuffix();
    });
    if (found == publishers_.end())
      found = publishers_.insert(publishers_.end(), ips_authority_info(setting.SectionSuffix()));
    found->AcceptAnotherSetting(name, value);
  } else if ((section == "property" && name == "publisher-search-order") ||
             (section == "publisher" && name == "prefix")) {
    // Duplicates are kept here, unlike in the publisher lists, so the order stays as written.
    orderedPublishers_.LoadFromString(value, false);
  } else if (section == "repository") {
    if (name == "version")
      repoVersion_ = value;
    else if (name == "description")
      repoDescription_ = value;
    else if (name == "name")
      repoName_ = value;
  }
  // Moved last, because the branches above still read from setting. Every setting is stored,
  // including those no branch recognizes.
  settings_.push_back(std::move(setting));
}

// Nothing is checked here; an unsuitable folder shows up when an image is constructed with an
// empty path. Images already built keep their own root_.
void SetIpsImageFolder(const std::string& folder) {
  ImageFolder() = folder;
}

const std::string& IpsImageFolder() {
  return ImageFolder();
}

// An empty path means the default folder for an image but is an error for a repository. On success
// root_ ends with "/", which the later path building relies on.
template <IpsImageType T>
ips_image_base<T>::ips_image_base(ConstData path) {
  std::string given = MakeString(path);
  if constexpr (T == IpsImageType::Image) {
    if (given.empty())
      given = IpsImageFolder();
    given = WithoutTrailingSlashes(given);
    if (IsFolder(given) && IsRegularFile(given + "/" + ConfigurationFileName()))
      root_ = given;
    if (root_.empty())
      throw NoSuchObject();
    // Only the root folder "/" still has its slash at this point; a second one is not added.
    if (root_.back() != '/')
      root_ += "/";
    catalogs_.push_back({CatalogSubdirectoryType::KnownState, root_ + "state/known/"});
  } else {
    if (given.empty())
      throw NoSuchObject();
    given = WithoutTrailingSlashes(given);
    // The folder itself, then its subfolder "repo"; nothing deeper.
    for (std::string candidate : {given, given + "/repo"}) {
      // If the given folder does not exist, its "repo" subfolder is not tried either.
      if (!IsFolder(candidate))
        break;
      if (IsRegularFile(candidate + "/" + ConfigurationFileName())) {
        root_ = candidate;
        break;
      }
    }
    if (root_.empty() || !IsFolder(root_ + "/publisher"))
      throw NoSuchObject();
    root_ += "/";
    const std::string publishers = root_ + "publisher";
    DIR* listing = opendir(publishers.c_str());
    if (listing == nullptr)
      throw NoSuchObject();
    // readdir returns entries in no particular order, so catalogs_ is not sorted by publisher
    // name.
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..")
        continue;
      const std::string catalog = publishers + "/" + name + "/catalog";
      // An entry without a catalog folder is passed over; it does not make the repository invalid.
      if (IsFolder(publishers + "/" + name) && IsFolder(catalog))
        catalogs_.push_back({CatalogSubdirectoryType::PublisherCatalog, catalog + "/"});
    }
    // Closed before the empty check, so the throw below does not leave the listing open.
    closedir(listing);
    if (catalogs_.empty())
      throw NoSuchObject();
  }
}

template <IpsImageType T>
const ips_image_settings_storage& ips_image_base<T>::Storage() const {
  // If reading throws, settings_ stays null and the next call tries again. After a success, later
  // changes to the file are not seen by this object.
  if (settings_ == nullptr)
    settings_ = std::make_shared<const ips_image_settings_storage>(root_ + ConfigurationFileName());
  return *settings_;
}

template <IpsImageType T>
std::shared_ptr<const ips_state_catalog_base> ips_image_base<T>::StateCatalog(
    CatalogSubdirectoryType type) const {
  // Built from the root and folder list that the constructor gathered; callers share ownership of
  // the result.
  if (catalog_ == nullptr)
    catalog_ = std::make_shared<const ips_state_catalog_base>(root_, catalogs_, type);
  return catalog_;
}

// The member definitions are visible only in this file, so other files link against these two
// instantiations. Another image type would need its own line here.
template class ips_image_base<IpsImageType::Image>;
template class ips_image_base<IpsImageType::Repository>;

}  // namespace orv::packages
