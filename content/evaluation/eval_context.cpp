#include "content/evaluation/eval_context.h"

#include <cstring>

#include "foundation/files/site_type.h"
#include "foundation/files/storage_path.h"
#include "trust/registry/site_map_holder.h"

using namespace orv::system;

namespace orv::evaluation {

using namespace orv::crypto;
using namespace orv::registry;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

SiteMap* SiteList() {
  return SiteMapHolder::List();
}

SiteMap* CurrentSite() {
  return SiteMapHolder::GetCurrentSite();
}

std::uint32_t SiteListInstance() {
  return SiteMapHolder::GetInstance();
}

}  // namespace

InspectorStorageContext::~InspectorStorageContext() = default;
InspectorSiteContext::~InspectorSiteContext() = default;
InspectorLibraryContext::~InspectorLibraryContext() = default;
InspectorNetworkContext::~InspectorNetworkContext() = default;

EvalContext::EvalContext(const InspectorInterrupter* interrupter)
    : OpenSSLCryptoInspectorContext(interrupter) {}

EvalContext::~EvalContext() = default;

void SetEvalContext(EvalContext& context, bool loadSites) {
  InspectorStorageContext& storage = context;
  storage.storageLocation = &StoragePath::GetStorageLocation;
  storage.executableLocation = &StoragePath::GetExecutableLocation;
  storage.globalLocation = &StoragePath::GetGlobalLocation;
  storage.libLocation = &StoragePath::GetLibLocation;
  storage.dataLocation = &StoragePath::GetDataLocation;
  storage.siteAdviceLocation = &InspectorStoragePath::InspectorSiteAdviceLocation;
  storage.siteDataLocation = &InspectorStoragePath::InspectorSiteDataLocation;
  storage.profileLocation = &InspectorStoragePath::InspectorProfileLocation;
  storage.profileFileLocation = &InspectorStoragePath::InspectorProfileFileLocation;

  if (loadSites)
    SiteMapHolder::FindAll(false);

  InspectorSiteContext& sites = context;
  sites.list = &SiteList;
  sites.currentSite = &CurrentSite;
  sites.instance = &SiteListInstance;
  sites.customSiteName = &LookupCustomSiteName;

  InspectorLibraryContext& libraries = context;
  libraries.find = &InspectorLibraryList::SFind;
  libraries.findByNumber = &InspectorLibraryList::SFindByNumber;

  FillProcessTableContext(context);
}

// ---- InspectorLibraryList ----------------------------------------------------------------

InspectorLibraryList& InspectorLibraryList::The() {
  static InspectorLibraryList list;
  return list;
}

void InspectorLibraryList::Add(std::uint64_t handle, const std::string& name) {
  entries.push_back(InspectorLibraryInfo{handle, name});
}

const InspectorLibraryInfo* InspectorLibraryList::Find(const unsigned char* name,
                                                       unsigned length) const {
  for (const InspectorLibraryInfo& entry : entries) {
    if (entry.name.size() != length)
      continue;
    if (length == 0 || std::memcmp(entry.name.data(), name, length) == 0)
      return &entry;
  }
  return nullptr;
}

const InspectorLibraryInfo* InspectorLibraryList::FindByNumber(unsigned index) const {
  return index < entries.size() ? &entries[index] : nullptr;
}

unsigned InspectorLibraryList::Count() const {
  return static_cast<unsigned>(entries.size());
}

void InspectorLibraryList::Clear() {
  entries.clear();
}

const InspectorLibraryInfo* InspectorLibraryList::SFind(const unsigned char* name,
                                                        unsigned length) {
  return The().Find(name, length);
}

const InspectorLibraryInfo* InspectorLibraryList::SFindByNumber(unsigned index) {
  return The().FindByNumber(index);
}

// ---- Site folders ------------------------------------------------------------------------

namespace InspectorStoragePath {

FileLocation* InspectorSiteAdviceLocation(InspectorLocationMaker maker,
                                          const UStringRef<UTF8>& siteName) {
  return maker(StoragePath::GetDataLocation(), siteName);
}

FileLocation* InspectorSiteDataLocation(InspectorLocationMaker maker,
                                        const FileLocation& siteFolder) {
  return maker(siteFolder, U8("__Local"));
}

FileLocation* InspectorProfileLocation(InspectorLocationMaker maker, const SiteMap& site) {
  FileLocation folder = StoragePath::SiteAdviceLocation(site.siteName.Ref());
  return maker(StoragePath::SiteDataLocation(folder), U8("SiteVars"));
}

FileLocation* InspectorProfileFileLocation(InspectorLocationMaker maker, const SiteMap& site) {
  return maker(StoragePath::SiteAdviceLocation(site.siteName.Ref()), U8("Profile.htm"));
}

}  // namespace InspectorStoragePath

AutoUString<UTF8> LookupCustomSiteName(const UStringRef<UTF8>& name) {
  bool found = false;
  AutoUString<UTF8> value = ORVCustomSiteSettingStore().GetString(name, found, nullptr);
  if (!found)
    return AutoUString<UTF8>();
  return value;
}

}  // namespace orv::evaluation
