#include "agent/service/masthead_sites.h"

bool isClientInitialized = false;

Site* AddSiteFromMasthead(const FileLocation& mastheadFile, bool actionSite) {
  (void)mastheadFile;
  (void)actionSite;
  return nullptr;
}
Site* AddOperatorSiteFromMasthead(const FileLocation& mastheadFile,
                                  const UStringRef<UTF8>& operatorName,
                                  std::uint32_t operatorNumber) {
  (void)mastheadFile;
  (void)operatorName;
  (void)operatorNumber;
  return nullptr;
}
Site* AddCustomSiteFromMasthead(const FileLocation& mastheadFile,
                                const UStringRef<UTF8>& customSiteName) {
  (void)mastheadFile;
  (void)customSiteName;
  return nullptr;
}
Site* AddMailboxSiteFromMasthead(const FileLocation& mastheadFile, std::uint64_t computerId) {
  (void)mastheadFile;
  (void)computerId;
  return nullptr;
}
