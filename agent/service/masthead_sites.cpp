#include "agent/service/masthead_sites.h"

#include <functional>

#include "runtime/control/client_log.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/options_manager.h"
#include "agent/service/action_site_masthead.h"
#include "agent/service/neighbour_services.h"
#include "agent/service/ui_connect.h"
#include "foundation/base/errors/exception_pl.h"
#include "foundation/base_services/client_file_retry_log.h"
#include "content/evaluation/advice_pool.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/retry.h"
#include "foundation/files/site_type.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/platform_defaults.h"
#include "trust/masthead/masthead.h"
#include "trust/registry/custom_sites.h"
#include "trust/registry/operator_sites.h"
#include "trust/registry/site.h"
#include "trust/registry/site_adding.h"
#include "trust/registry/site_adding_services.h"
#include "trust/credentials/client_authentication.h"
#include "trust/credentials/fips_refresh.h"

using namespace orv::control;
using namespace orv::evaluation;

namespace orv::service {

using namespace orv::credentials;
using namespace orv::masthead;
using namespace orv::registry;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

bool isClientInitialized = false;

void InstallSiteMasthead(const Site& site, const FileLocation& mastheadFile) {
  const ClientFileRetryLog& log = ClientFileRetryLog::The();
  FileLocation masthead = StoragePath::SiteMastheadLocation(site.DataFolder());
  FileLocation alternate = StoragePath::SiteAlternateMastheadLocation(site.DataFolder());
  ForceNonexistenceWithRetry(masthead, log);
  ForceNonexistenceWithRetry(alternate, log);
  CopyFileWithRetry(mastheadFile, masthead, log);
  if (!Exists(alternate))
    CopyFileWithRetry(mastheadFile, alternate, log);
}

namespace {

bool IsMasterActionSite(const Site& site) {
  const SiteType& t = site.GetSiteType();
  return t.isActionSite && !t.isOperatorSite && !t.isMailboxSite;
}

void SetPublisherPeriod(Site& site, const Masthead& masthead) {
  site.SetPublisherRepeat(
      static_cast<std::uint32_t>(masthead.updateFrequency().Microseconds() / 1000000));
}

void SitesChanged() {
  // Made on first use; the flag only tells the pass in progress that the site set moved.
  AdvicePool::The();
  SiteAddingServices::The().SiteSetChanged();
}

// The diagnostic event of a failure while a site was created or refreshed; the exception
// being handled is rethrown to find its kind.
void ReportSiteFailure() {
  try {
    throw;
  } catch (const FileDiskFullError&) {
    EMsg::DiskFullError();
  } catch (const DiskFullError&) {
    EMsg::DiskFullError();
  } catch (const FilePermissionError&) {
    EMsg::FilePermissionError();
  } catch (const FileIOError&) {
    EMsg::FileIOError();
  } catch (const FormatError&) {
    EMsg::FormatError();
  } catch (...) {
    EMsg::UnexpectedError();
  }
}

void FipsLine(const char* message) {
  Log::MakeL8BitEntry(message);
}

// A new masthead for the current action site: it becomes the agent's action masthead. The
// current one is kept as the backup when only it works with the client certificate.
bool ReplaceActionMasthead(const FileLocation& file) {
  if (ClientAuthentication::HaveAuthenticationCertificate()) {
    OptionsManager& options = OptionsManager::The();
    std::uint64_t id = options.ComputerId();
    std::uint64_t currentId = id;
    const FileLocation& keys = options.KeyStorageLocation();
    if (!ClientAuthentication::TestClientAuthentication(id, file, keys) &&
        ClientAuthentication::TestClientAuthentication(
            currentId, settings::UnixPlatform::ActionMasthead(), keys)) {
      try {
        ForceCopyFileWithRetry(settings::UnixPlatform::ActionMasthead(),
                               settings::UnixPlatform::ActionMastheadBackup(),
                               ClientFileRetryLog::The());
      } catch (...) {
        // The backup is a convenience; the replacement goes on without it.
      }
    }
  }
  OptionsManager& options = OptionsManager::The();
  if (!options.SetActionMasthead(file) && !options.SetActionMasthead(file))
    return false;
  return RefreshFipsModeFromConfiguration(settings::UnixPlatform::ActionMasthead(), &FipsLine,
                                          0xFFFF);
}

void ResolveOperatorsIfChanged(const FileLocation& file, const Masthead& masthead,
                               const Site& site) {
  if (mastheadOperatorSetManager.UpdateSet(file, masthead))
    mastheadOperatorSetManager.ResolveOperatorSites(file, site.SiteLocator());
}

Site* FindByMasthead(const Masthead& masthead) {
  for (std::uint32_t i = 0;; ++i) {
    const URL* retired = masthead.GetRetiredURL(i);
    if (retired == nullptr)
      break;
    if (Site* site = Site::FindSite(*retired))
      return site;
  }
  return Site::FindSite(masthead.GatherUrl());
}

// Creation through the registry, then the common finishing steps (install runs before them,
// then after them); a failure after the site was made removes it again.
template <class... Args>
Site* CreateSite(const Masthead& masthead, bool fullReportIfCreated,
                 const std::function<void(Site&)>& install, const std::function<void(Site&)>& then,
                 const Args&... args) {
  Site* site = nullptr;
  try {
    site = AddSite(masthead, args...).GetSite(fullReportIfCreated);
    if (site == nullptr)
      return nullptr;
    if (install)
      install(*site);
    SetPublisherPeriod(*site, masthead);
    SitesChanged();
    UIConnect::NewSite(*site);
    if (then)
      then(*site);
    return site;
  } catch (...) {
    ReportSiteFailure();
    if (site != nullptr)
      AdvicePool::DeleteSite(*site);
    return nullptr;
  }
}

}  // namespace

Site* AddSiteFromMasthead(const FileLocation& mastheadFile, bool actionSite) {
  Masthead masthead;
  if (!ParseMasthead(mastheadFile, masthead, true))
    return nullptr;
  if (!masthead.relevant()) {
    EMsg::MastheadNotRelevant();
    return nullptr;
  }

  if (Site* site = FindByMasthead(masthead)) {
    try {
      bool master = IsMasterActionSite(*site);
      if (master && !actionSite && !ReplaceActionMasthead(mastheadFile)) {
        Log::MakeEntry(U8("ReplaceMastheadFailed"));
        return nullptr;
      }
      if (master || actionSite) {
        TransferActionSiteMastheadInformation(masthead);
        ResolveOperatorsIfChanged(mastheadFile, masthead, *site);
      }
      InstallSiteMasthead(*site, mastheadFile);
      site->SetSiteLocator(masthead.GatherUrl());
      site->SetReplyTo(masthead.from().Ref());
      SetPublisherPeriod(*site, masthead);
      UIConnect::UpdateSite(*site);
      SitesChanged();
      return site;
    } catch (...) {
      ReportSiteFailure();
      return nullptr;
    }
  }

  if (NeighbourServices::The().GetActionSite() != nullptr &&
      IsActionSiteMastheadType(masthead.mastheadType())) {
    // A second action site is never made.
    EMsg::ReplaceMastheadFailed();
    return nullptr;
  }
  return CreateSite(
      masthead, false, [&](Site& site) { InstallSiteMasthead(site, mastheadFile); },
      [&](Site& site) {
        if (actionSite && IsActionSiteMastheadType(masthead.mastheadType())) {
          TransferActionSiteMastheadInformation(masthead);
          ResolveOperatorsIfChanged(mastheadFile, masthead, site);
        }
      });
}

Site* AddOperatorSiteFromMasthead(const FileLocation& mastheadFile,
                                  const UStringRef<UTF8>& operatorName,
                                  std::uint32_t operatorNumber) {
  Masthead masthead;
  if (!ParseMasthead(mastheadFile, masthead, false))
    return nullptr;
  if (Site* existing = Site::FindSite(BuildOperatorGatherURL(masthead.GatherUrl(), operatorNumber)))
    return existing;
  return CreateSite(masthead, !isClientInitialized, nullptr, nullptr, operatorName, operatorNumber);
}

Site* AddCustomSiteFromMasthead(const FileLocation& mastheadFile,
                                const UStringRef<UTF8>& customSiteName) {
  Masthead masthead;
  if (!ParseMasthead(mastheadFile, masthead, false))
    return nullptr;
  URL url;
  try {
    url = BuildCustomSiteGatherURL(masthead.GatherUrl(), customSiteName);
  } catch (...) {
    ReportSiteFailure();
    return nullptr;
  }
  if (Site* existing = Site::FindSite(url))
    return existing;
  AutoUString<UTF8> line = MakeUString(U8("Adding custom site ("));
  line += customSiteName;
  line += U8(")");
  Log::MakeEntry(line.Ref());
  return CreateSite(masthead, !isClientInitialized, nullptr, nullptr, customSiteName);
}

Site* AddMailboxSiteFromMasthead(const FileLocation& mastheadFile, std::uint64_t computerId) {
  Masthead masthead;
  if (!ParseMasthead(mastheadFile, masthead, false))
    return nullptr;
  if (Site* existing = Site::FindSite(BuildMailboxSiteGatherURL(masthead.GatherUrl(), computerId)))
    return existing;
  return CreateSite(masthead, false, nullptr, nullptr, static_cast<unsigned long long>(computerId));
}

}  // namespace orv::service
