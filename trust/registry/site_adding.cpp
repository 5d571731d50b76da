// Adding a site from its masthead, and the gather URLs of the action site's sister sites.

#include "trust/registry/site_adding.h"

#include <algorithm>
#include <string>

#include "foundation/base/text/text_ops.h"
#include "trust/crypto/signature_set.h"
#include "foundation/files/site_type.h"
#include "foundation/files/storage_path.h"
#include "trust/masthead/masthead.h"
#include "trust/registry/custom_sites.h"
#include "trust/registry/site.h"
#include "trust/registry/site_adding_services.h"
#include "trust/registry/site_services.h"

namespace orv::registry {

using namespace orv::crypto;
using namespace orv::masthead;
using namespace orv::mime;
using namespace orv::base;
using namespace orv::files;

namespace {

UStringRef<UTF8> Ref(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

AutoUString<UTF8> Tag(const char* prefix, unsigned long long number) {
  return MakeUString(Ref(prefix + std::to_string(number)));
}

// "organization" up to its first comma.
UStringRef<UTF8> BeforeFirstComma(const UStringRef<UTF8>& text) {
  const uint8_t* comma = std::find(text.begin(), text.end(), uint8_t(','));
  return UStringRef<UTF8>(text.begin(), comma);
}

}  // namespace

AutoUString<UTF8> OperatorSiteTag(unsigned operatorNumber) {
  return Tag("opsite", operatorNumber);
}

AutoUString<UTF8> MailboxSiteTag(unsigned long long computerId) {
  return Tag("mailboxsite", computerId);
}

URL BuildSisterURL(const URL& url, const UStringRef<UTF8>& tag) {
  URLInfo info(url);
  UStringRef<UTF8> text = url.Text();
  const uint8_t* from;
  const uint8_t* to;
  std::string insert;
  URLPath path = info.HasPath() ? info.Path() : URLPath();
  if (!path.IsEmpty()) {
    const uint8_t* slash = nullptr;
    for (const uint8_t* p = path.end(); p != path.begin(); --p)
      if (p[-1] == '/') {
        slash = p;
        break;
      }
    from = slash ? slash : path.begin();
    to = path.end();
  } else {
    from = to = info.HasAuthority() ? info.EndOfAuthority() : text.end();
    insert = "/";
  }
  insert.append(reinterpret_cast<const char*>(tag.begin()), tag.SizeInUnits());
  std::string result(reinterpret_cast<const char*>(text.begin()), from - text.begin());
  result += insert;
  result.append(reinterpret_cast<const char*>(to), text.end() - to);
  return URL(Ref(result));
}

URL BuildOperatorGatherURL(const URL& url, unsigned operatorNumber) {
  return BuildSisterURL(url, OperatorSiteTag(operatorNumber).Ref());
}

URL BuildMailboxSiteGatherURL(const URL& url, unsigned long long computerId) {
  return BuildSisterURL(url, MailboxSiteTag(computerId).Ref());
}

// ---------------------------------------------------------------------------------------

AddSite::AddSite(const Masthead& masthead) : m_masthead(masthead) {}

AddSite::AddSite(const Masthead& masthead, unsigned long long computerId)
    : m_masthead(masthead), m_mailbox(true), m_computerId(computerId) {}

AddSite::AddSite(const Masthead& masthead, const UStringRef<UTF8>& customSiteName)
    : m_masthead(masthead), m_customSiteName(customSiteName) {}

AddSite::AddSite(const Masthead& masthead, const UStringRef<UTF8>& operatorName,
                 unsigned operatorNumber)
    : m_masthead(masthead), m_operatorName(operatorName), m_operatorNumber(operatorNumber) {}

Site* AddSite::GetSite(bool fullReportIfCreated) {
  if (m_site)
    return m_site;
  SiteServices::The().Balance();
  m_site = AddTypeOfSite(fullReportIfCreated);
  if (m_site)
    m_site->Save(0);
  return m_site;
}

Site* AddSite::AddTypeOfSite(bool fullReportIfCreated) {
  // A refused masthead keeps none of its values: it would give a site without a URL.
  if (!m_masthead.IsAuthorized() || m_masthead.GatherUrl().IsEmpty())
    return nullptr;
  URL url;
  try {
    if (m_mailbox)
      url = BuildMailboxSiteGatherURL(m_masthead.GatherUrl(), m_computerId);
    else if (m_customSiteName.SizeInUnits() != 0)
      url = BuildCustomSiteGatherURL(m_masthead.GatherUrl(), m_customSiteName);
    else if (m_operatorName.SizeInUnits() != 0)
      url = BuildOperatorGatherURL(m_masthead.GatherUrl(), m_operatorNumber);
    else
      url = m_masthead.GatherUrl();
  } catch (...) {
    // No URL, no site: the callers report the missing site.
    return nullptr;
  }
  if (Site::FindSite(url))
    return nullptr;
  AddingSite(url, fullReportIfCreated);
  return Site::FindSite(url);
}

void AddSite::AddingSite(const URL& url, bool fullReportIfCreated) {
  try {
    bool action = m_masthead.mastheadType() == MastheadTypeAction;
    SiteType type(action, m_operatorNumber, m_operatorName, m_customSiteName, m_mailbox);

    AutoUString<UTF8> name;
    if (type.isCustomSite) {
      // The name comes from the settings: it must name one folder inside the data folder,
      // and a NUL would make the folder differ from the site it stands for.
      if (std::find(m_customSiteName.begin(), m_customSiteName.end(), uint8_t(0)) !=
          m_customSiteName.end())
        return;
      name = MakeUString(StoragePath::ConditionNameComponent(m_customSiteName));
    } else if (type.isOperatorSite) {
      name = OperatorSiteTag(m_operatorNumber);
    } else if (type.isMailboxSite) {
      name = MakeUString(U8("mailboxsite"));
    } else {
      name = StoragePath::CreateSiteNameFromMasthead(m_masthead.GatherUrl(),
                                                     m_masthead.siteName().Ref());
    }

    Site* site = Site::CreateSite(type, url, name.Ref(), m_masthead.from().Ref());
    if (!site)
      return;
    site->SetOrganizationName(m_masthead.organizationCommonName().SizeInUnits() != 0
                                  ? m_masthead.organizationCommonName().Ref()
                                  : BeforeFirstComma(m_masthead.organization().Ref()));
    site->SetMastheadType(m_masthead.mastheadType());

    if (fullReportIfCreated && site->FolderCreated()) {
      SiteAddingServices::The().SetFullReportNeeded();
      AutoUString<UTF8> line =
          MakeUString(U8("Sending full report as creating directory for site: "));
      line += site->Name();
      SiteServices::The().DebugMessage(line.Ref());
    }
  } catch (...) {
    // The site then is not found, which the callers report.
  }
}

// ---------------------------------------------------------------------------------------

bool ParseMasthead(const FileLocation& file, Masthead& masthead, bool useGuard) {
  SiteAddingServices& services = SiteAddingServices::The();
  try {
    GuardReceiverBase plain;
    masthead.Load(file, file, useGuard ? SiteServices::The().MastheadGuard() : plain);
  } catch (const NoAuthorizedSignature& e) {
    services.MastheadEvent(U8("MastheadInvalidSignature"), e.uwhat());
    return false;
  } catch (const DebuggableException& e) {
    services.MastheadEvent(U8("MastheadLoadFailure"), e.uwhat());
    return false;
  } catch (...) {
    services.MastheadEvent(U8("MastheadLoadFailure"), U8(""));
    return false;
  }
  if (masthead.mastheadVersion() != VersionEqual || !masthead.IsAuthorized() ||
      masthead.GatherUrl().IsEmpty()) {
    services.MastheadEvent(U8("MastheadIncompatible"), U8(""));
    return false;
  }
  return true;
}

}  // namespace orv::registry
