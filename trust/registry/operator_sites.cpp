// The operator list of the action-site masthead and the operator sites that follow it.

#include "trust/registry/operator_sites.h"

#include "foundation/base/text/text_ops.h"
#include "foundation/settings/setting_store.h"
#include "trust/masthead/masthead.h"
#include "trust/registry/site.h"
#include "trust/registry/site_adding.h"
#include "trust/registry/site_adding_services.h"
#include "trust/registry/site_services.h"

namespace orv::registry {

using namespace orv::masthead;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

MastheadOperatorSetManager mastheadOperatorSetManager;

namespace {

bool Contains(const SettingNameArray& list, const UStringRef<UTF8>& name) {
  for (uint32_t i = 0; i < list.Count(); ++i)
    if (list[i].Ref() == name)
      return true;
  return false;
}

bool MayHaveSite(const MastheadOperator& op) {
  return !(op == MastheadOperator::AnyAdminOperator) && op.type.Ref() != U8("Administrator");
}

void Remove(Site& site, const UStringRef<UTF8>& why) {
  SiteAddingServices& services = SiteAddingServices::The();
  services.SiteLog(&site, why);
  services.NotifyDeletionSite(site);
  services.DeleteSite(site);
}

}  // namespace

bool MastheadOperatorSetManager::UpdateSet(const FileLocation& masthead, const Masthead& loaded) {
  MastheadOperatorSet fresh;
  bool valid = false;
  try {
    valid = loaded.OperatorSet(masthead, fresh);
  } catch (...) {
    valid = false;
  }
  if (valid) {
    SiteServices::The().DebugMessage(U8("Valid operator set loaded from action site masthead"));
  } else {
    fresh.Clear();
    SiteServices::The().DebugMessage(U8("No valid operator set in action site masthead"));
  }
  if (fresh == m_operators)
    return false;
  m_operators = fresh;
  return true;
}

void MastheadOperatorSetManager::ResolveOperatorSites(const FileLocation& masthead,
                                                      const URL& actionSiteURL) {
  SettingNameArray administrators;
  ReadSettingArray(U8(cAdministratorsSection), administrators);

  for (Site* next = Site::First(); next;) {
    Site* site = next;
    next = site->Next();
    const SiteType& type = site->GetSiteType();
    if (!type.isOperatorSite)
      continue;
    UStringRef<UTF8> name = type.GetOperatorName();
    const MastheadOperator& op = m_operators.FindOperator(name);
    if (!MayHaveSite(op) || !Contains(administrators, name) || type.GetSequenceNumber() != op.seq) {
      Remove(*site, U8("Removing operator site (operator no longer valid)"));
    } else if (BuildOperatorGatherURL(actionSiteURL, type.GetSequenceNumber()) !=
               site->SiteLocator()) {
      Remove(*site, U8("Removing operator site (url mismatch)"));
    }
  }

  for (uint32_t i = 0; i < administrators.Count(); ++i) {
    UStringRef<UTF8> name = administrators[i].Ref();
    bool present = false;
    for (Site* s = Site::First(); s && !present; s = s->Next())
      present = s->GetSiteType().isOperatorSite && s->GetSiteType().GetOperatorName() == name;
    if (present)
      continue;
    const MastheadOperator& op = m_operators.FindOperator(name);
    if (!MayHaveSite(op))
      continue;
    AutoUString<UTF8> line = MakeUString(U8("Adding operator site ("));
    line += name;
    line += U8(")");
    SiteAddingServices::The().SiteLog(nullptr, line.Ref());
    SiteAddingServices::The().AddOperatorSiteFromMasthead(masthead, name, op.seq);
  }
}

}  // namespace orv::registry
