// Custom-site resolution against the settings section "CustomSites".

#include "trust/registry/custom_sites.h"

#include "foundation/base/errors/current_exception_text.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/files/percent_coding.h"
#include "foundation/files/site_type.h"
#include "foundation/settings/platform_defaults.h"
#include "foundation/settings/setting_store.h"
#include "trust/registry/site.h"
#include "trust/registry/site_adding_services.h"

namespace orv::registry {

using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

constexpr char kActionSiteSuffix[] = "/actionsite";
// The length of the word without its slash, 10 characters. Cutting just these keeps the slash, so
// x/actionsite becomes x/ and the tag can follow directly.
constexpr size_t kActionSiteWord = sizeof("actionsite") - 1;

bool Contains(const SettingNameArray& list, const UStringRef<UTF8>& name) {
  for (uint32_t i = 0; i < list.Count(); ++i)
    if (list[i].Ref() == name)
      return true;
  return false;
}

// The tag as the site's URL carries it, decoded back to the text the settings name.
AutoUString<UTF8> RegisteredTag(const Site& site) {
  // A tag that cannot be decoded is reported like one with the wrong prefix, so ResolveCustomSites
  // raises a single exception type for both.
  try {
    return PercentDecodeUTF8(site.SiteTag().Ref());
  } catch (const BadSiteURL&) {
    throw BadCustomSiteTag();
  }
}

// The log and the notification still use the site, so DeleteSite comes last. Callers must not
// touch the site afterwards.
void Remove(Site& site, const UStringRef<UTF8>& why) {
  SiteAddingServices& services = SiteAddingServices::The();
  services.SiteLog(&site, why);
  services.NotifyDeletionSite(site);
  services.DeleteSite(site);
}

// A subscribed name that gives no site: the client log says which, and why.
void NotAdded(const UStringRef<UTF8>& tag, const UStringRef<UTF8>& why) {
  AutoUString<UTF8> line = MakeUString(U8("Not adding custom site ("));
  line += tag;
  line += U8("): ");
  line += why;
  SiteAddingServices::The().SiteLog(nullptr, line.Ref());
}

// Only custom sites count, so another kind of site at the same URL is not a match. Gives null when
// there is none.
Site* FindCustomSite(const URL& url) {
  for (Site* s = Site::First(); s; s = s->Next())
    if (s->GetSiteType().isCustomSite && s->SiteLocator() == url)
      return s;
  return nullptr;
}

}  // namespace

bool IsCustomSiteTag(const UStringRef<UTF8>& tag) {
  return StartsWithIgnoringCase(tag, U8(cCustomSitePrefix));
}

// The suffix check also guarantees that there are 10 characters to cut. The tag is
// percent-encoded, so a blank becomes %20; RegisteredTag decodes it again before names are
// compared.
URL BuildCustomSiteGatherURL(const URL& actionSiteURL, const UStringRef<UTF8>& tag) {
  UStringRef<UTF8> text = actionSiteURL.Text();
  if (!EndsWith(text, U8(kActionSiteSuffix)))
    throw BadActionsiteURL();
  if (!IsCustomSiteTag(tag))
    throw BadSiteTag();
  AutoUString<UTF8> result =
      MakeUString(UStringRef<UTF8>(text.begin(), text.end() - kActionSiteWord));
  result += PercentEncodeUTF8(tag, URLEncoder::Unreserved()).Ref();
  return URL(result.Ref());
}

// Works in three passes: check the registered tags, remove sites that no longer fit, add those
// that are absent. Without an action site it throws before the settings are read.
void ResolveCustomSites() {
  SiteAddingServices& services = SiteAddingServices::The();
  Site* actionSite = services.ActionSite();
  if (!actionSite)
    throw BadActionsiteURL();
  const URL actionURL = actionSite->SiteLocator();
  const FileLocation& masthead = settings::UnixPlatform::ActionMasthead();
  SettingNameArray subscribed;
  ReadSettingArray(U8(cCustomSitesSection), subscribed);

  // Every tag is checked before anything changes, so a bad one leaves the sites as they were.
  for (Site* s = Site::First(); s; s = s->Next())
    if (s->GetSiteType().isCustomSite && !IsCustomSiteTag(RegisteredTag(*s).Ref()))
      throw BadCustomSiteTag();

  // next is taken before the body runs, because Remove deletes the site the loop stands on.
  for (Site* next = Site::First(); next;) {
    Site* site = next;
    next = site->Next();
    if (!site->GetSiteType().isCustomSite)
      continue;
    AutoUString<UTF8> tag = RegisteredTag(*site);
    if (!Contains(subscribed, tag.Ref())) {
      Remove(*site, U8("Removing custom site.  Site no longer subscribed."));
      continue;
    }
    bool mismatch;
    try {
      mismatch = BuildCustomSiteGatherURL(actionURL, tag.Ref()) != site->SiteLocator();
    } catch (...) {
      // The first pass has already checked the tag's prefix. An action site URL that does not end
      // in /actionsite does lead here, and then the site is removed.
      try {
        Remove(*site, U8("Removing custom site for unknown reason."));
      } catch (...) {
        // The site stays; the next check of the subscriptions tries again.
      }
      continue;
    }
    if (mismatch) {
      // The site's URL differs from the one the action site's URL now yields. The loop below
      // searches for the new URL and adds the site again if nothing is found there.
      Remove(*site, U8("Removing custom site (url mismatch)"));
      services.SiteSetChanged();
    }
  }

  // A name that yields no URL is logged and skipped, so it does not keep the names after it from
  // being added.
  for (uint32_t i = 0; i < subscribed.Count(); ++i) {
    URL url;
    try {
      url = BuildCustomSiteGatherURL(actionURL, subscribed[i].Ref());
    } catch (const BadSiteTag&) {
      NotAdded(subscribed[i].Ref(), U8("not a custom site name"));
      continue;
    } catch (const BadActionsiteURL&) {
      NotAdded(subscribed[i].Ref(), U8("the action site's URL does not end in /actionsite"));
      continue;
    } catch (...) {
      NotAdded(subscribed[i].Ref(), CurrentExceptionText());
      continue;
    }
    // The search goes by URL, so a site that survived the pass above is not added a second time.
    if (!FindCustomSite(url)) {
      services.AddCustomSiteFromMasthead(masthead, subscribed[i].Ref());
      services.SiteSetChanged();
    }
  }
}

}  // namespace orv::registry
