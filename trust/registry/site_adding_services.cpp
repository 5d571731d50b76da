#include "trust/registry/site_adding_services.h"

#include "foundation/files/site_type.h"
#include "trust/masthead/masthead.h"
#include "trust/registry/site.h"
#include "trust/registry/site_adding.h"
#include "trust/registry/site_services.h"
#include "foundation/base/seams/seams.h"

namespace orv::registry {

using namespace orv::masthead;
using namespace orv::base;
using namespace orv::files;

namespace {

RegistrySiteAddingServices defaults;
SiteAddingServices* installed = &defaults;

// Loads the masthead and adds the site the adder describes; null when the masthead is not
// usable or nothing was added.
template <class... Args>
Site* AddFromMasthead(const FileLocation& location, const Args&... args) {
  Masthead masthead;
  if (!ParseMasthead(location, masthead, false))
    return nullptr;
  return AddSite(masthead, args...).GetSite(false);
}

}  // namespace

SiteAddingServices::~SiteAddingServices() = default;

Site* RegistrySiteAddingServices::ActionSite() {
  for (Site* s = Site::First(); s; s = s->Next()) {
    const SiteType& t = s->GetSiteType();
    if (t.isActionSite && !t.isOperatorSite && !t.isCustomSite && !t.isMailboxSite)
      return s;
  }
  return nullptr;
}

void RegistrySiteAddingServices::DeleteSite(Site& site) {
  Site::DeleteSite(site);
}

void RegistrySiteAddingServices::SiteLog(const Site*, const UStringRef<UTF8>& text) {
  SiteServices::The().ClientLog(text);
  SiteServices::The().DebugMessage(text);
}

void RegistrySiteAddingServices::MastheadEvent(const UStringRef<UTF8>& name,
                                               const UStringRef<UTF8>& text) {
  AutoUString<UTF8> line = MakeUString(name);
  line += U8(" ");
  line += text;
  SiteServices::The().DebugMessage(line.Ref());
}

Site* RegistrySiteAddingServices::AddCustomSiteFromMasthead(const FileLocation& masthead,
                                                            const UStringRef<UTF8>& tag) {
  AutoUString<UTF8> line = MakeUString(U8("Adding custom site ("));
  line += tag;
  line += U8(")");
  SiteLog(nullptr, line.Ref());
  return AddFromMasthead(masthead, tag);
}

Site* RegistrySiteAddingServices::AddOperatorSiteFromMasthead(const FileLocation& masthead,
                                                              const UStringRef<UTF8>& operatorName,
                                                              unsigned operatorNumber) {
  return AddFromMasthead(masthead, operatorName, operatorNumber);
}

SiteAddingServices& SiteAddingServices::The() {
  return *installed;
}

void SiteAddingServices::Install(SiteAddingServices* services) {
  base::seams::MarkInstalled(base::seams::Seam::SiteAddingServices, services != nullptr);
  installed = services ? services : &defaults;
}

}  // namespace orv::registry
