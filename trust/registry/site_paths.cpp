// The site members of StoragePath (foundation/files/storage_path.h).

#include <atomic>
#include <cstring>
#include <string>

#include "foundation/base/text/text_ops.h"
#include "foundation/files/site_type.h"
#include "foundation/files/storage_path.h"
#include "trust/registry/site_map_holder.h"

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

namespace {

UStringRef<UTF8> Text(const char* s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s);
  return UStringRef<UTF8>(p, p + std::strlen(s));
}

FileLocation In(const FileLocation& folder, const char* reserved) {
  return folder.Child(Text(reserved));
}

// The process-wide counter of SiteTempHTMLFileLocation (main thread only; atomic so that
// a stray caller elsewhere cannot tear it).
std::atomic<uint32_t> tempHtmlCounter{0};

}  // namespace

FileLocation StoragePath::GetSiteDataDbLocation() {
  return In(GetDataLocation(), cRESERVED_SITE_SITEDATA_DB);
}
FileLocation StoragePath::SiteAdviceLocation(const UStringRef<UTF8>& siteName) {
  return GetDataLocation().Child(siteName);
}
FileLocation StoragePath::GetSiteLocalLocation(const UStringRef<UTF8>& siteName) {
  return SiteDataLocation(SiteAdviceLocation(siteName));
}
FileLocation StoragePath::GetSiteDataFileLocation(const UStringRef<UTF8>& siteName) {
  return In(GetSiteLocalLocation(siteName), cRESERVED_SITE_SITEDATA);
}
FileLocation StoragePath::GetSiteDataTempFileLocation(const UStringRef<UTF8>& siteName) {
  return In(GetSiteLocalLocation(siteName), cRESERVED_SITE_SITEDATATEMP);
}
FileLocation StoragePath::GetSiteMastheadLocation(const UStringRef<UTF8>& siteName) {
  return In(GetSiteLocalLocation(siteName), cRESERVED_SITE_MASTHEAD);
}
FileLocation StoragePath::GetSiteDeletedStoreLocation(const UStringRef<UTF8>& siteName) {
  return In(GetSiteLocalLocation(siteName), cRESERVED_SITE_DELETED_STORE);
}
FileLocation StoragePath::SiteProfileLocation(const SiteMap& site) {
  return SiteProfileLocation(GetSiteLocalLocation(site.siteName.Ref()));
}
FileLocation StoragePath::SiteProfileFileLocation(const SiteMap& site) {
  return SiteProfileFileLocation(SiteAdviceLocation(site.siteName.Ref()));
}

FileLocation StoragePath::SiteDataLocation(const FileLocation& siteFolder) {
  return In(siteFolder, cRESERVED_DIRECTORY_LOCAL);
}
FileLocation StoragePath::SiteNotationLocation(const FileLocation& localFolder) {
  return In(localFolder, cRESERVED_DIRECTORY_NOTATIONS);
}
FileLocation StoragePath::SiteGatherLocation(const FileLocation& localFolder) {
  return In(localFolder, cRESERVED_DIRECTORY_GATHERING);
}
FileLocation StoragePath::SiteCarriedNotationsLocation(const FileLocation& localFolder) {
  return In(localFolder, cRESERVED_DIRECTORY_CARRIED_NOTATIONS);
}
FileLocation StoragePath::SiteDownloadLocation(const FileLocation& siteFolder) {
  return In(siteFolder, cRESERVED_DIRECTORY_DOWNLOAD);
}
FileLocation StoragePath::SiteMastheadLocation(const FileLocation& localFolder) {
  return In(localFolder, cRESERVED_SITE_MASTHEAD);
}
FileLocation StoragePath::SiteAlternateMastheadLocation(const FileLocation& localFolder) {
  return In(localFolder, cRESERVED_SITE_ALTERNATE_MASTHEAD);
}
FileLocation StoragePath::SiteFileList(const FileLocation& localFolder) {
  return In(localFolder, cRESERVED_SITE_FILELIST);
}
FileLocation StoragePath::SiteFileListNew(const FileLocation& localFolder) {
  return In(localFolder, cRESERVED_SITE_FILELIST_NEW);
}
FileLocation StoragePath::SiteProfileLocation(const FileLocation& folder) {
  return In(folder, cRESERVED_SITE_PROFILE);
}
FileLocation StoragePath::SiteProfileFileLocation(const FileLocation& folder) {
  return In(folder, cRESERVED_PROFILE_FILENAME);
}
FileLocation StoragePath::SiteIconLocation(const FileLocation& folder) {
  return In(folder, cRESERVED_SITE_ICONFILENAME);
}
FileLocation StoragePath::SiteSmallIconLocation(const FileLocation& folder) {
  return In(folder, cRESERVED_SITE_ICONFILENAME_SMALL);
}
FileLocation StoragePath::SiteLargeIconLocation(const FileLocation& folder) {
  return In(folder, cRESERVED_SITE_ICONFILENAME_LARGE);
}
FileLocation StoragePath::SiteComplianceDoc(const FileLocation& folder,
                                            const UStringRef<UTF8>& document) {
  return In(folder, cRESERVED_DIRECTORY_COMPLIANCE_DOCS).Child(document);
}
FileLocation StoragePath::LocalSiteFile(const FileLocation& folder, const FileName& name) {
  return folder.Child(name.NameURef());
}
FileLocation StoragePath::SiteTempHTMLFileLocation(const FileLocation& folder) {
  std::string name = std::string(cRESERVED_MARKER) + std::to_string(tempHtmlCounter++) + ".htm";
  return folder.Child(
      UStringRef<UTF8>(reinterpret_cast<const uint8_t*>(name.data()),
                       reinterpret_cast<const uint8_t*>(name.data()) + name.size()));
}

bool StoragePath::IsSiteIconFile(const FileLocation& location) {
  FileName name = location.Name();
  for (const char* icon : {cRESERVED_SITE_ICONFILENAME, cRESERVED_SITE_ICONFILENAME_LARGE,
                           cRESERVED_SITE_ICONFILENAME_SMALL})
    if (name.NameURef() == Text(icon))
      return true;
  return false;
}

UStringRef<UTF8> StoragePath::GetTechSupportSiteName() {
  return U8(cRESERVED_TECH_SUPPRT_SITE_NAME);
}

bool StoragePath::IsValidFileNameCharacter(unsigned char c) {
  if (c < 0x20 || c > 0x7E)
    return false;
  switch (c) {
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '<':
    case '>':
    case '|':
      return false;
    default:
      return true;
  }
}

AutoUString<UTF8> StoragePath::ConditionSiteName(const UStringRef<UTF8>& text) {
  const uint8_t* begin = text.begin();
  const uint8_t* end = text.end();
  for (const uint8_t* p = end; p != begin; --p)
    if (p[-1] == '/' || p[-1] == '\\') {
      begin = p;
      break;
    }
  for (const uint8_t* p = begin; p != end; ++p)
    if (*p == '.') {
      end = p;
      break;
    }
  return MakeUString(UStringRef<UTF8>(begin, end));
}

AutoUString<UTF8> StoragePath::CreateSiteNameFromMasthead(const URL& siteLocator,
                                                          const UStringRef<UTF8>& announcedName) {
  if (const SiteMap* known = SiteMapHolder::SearchForSiteLocator(siteLocator))
    return MakeUString(known->siteName.Ref());

  AutoUString<UTF8> conditioned =
      ConditionSiteName(announcedName.SizeInUnits() ? announcedName : siteLocator.Text());
  const uint8_t* begin = conditioned.begin();
  const uint8_t* end = conditioned.end();
  while (begin != end && (*begin == ' ' || *begin == '.' || !IsValidFileNameCharacter(*begin)))
    ++begin;
  while (end != begin && (end[-1] == ' ' || !IsValidFileNameCharacter(end[-1])))
    --end;
  std::string name;
  for (const uint8_t* p = begin; p != end; ++p)
    if (IsValidFileNameCharacter(*p))
      name.push_back(static_cast<char>(*p));
  if (name.empty())
    name = "Unnamed";

  auto text = [](const std::string& s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    return UStringRef<UTF8>(p, p + s.size());
  };
  if (!SiteMapHolder::SearchForSiteName(text(name)))
    return MakeUString(text(name));
  for (unsigned k = 0; k <= 1000; ++k) {
    std::string candidate = name + "." + std::to_string(k);
    if (!SiteMapHolder::SearchForSiteName(text(candidate)))
      return MakeUString(text(candidate));
  }
  return AutoUString<UTF8>();
}
