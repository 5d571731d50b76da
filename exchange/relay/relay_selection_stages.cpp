#include "exchange/relay/relay_selection_stages.h"

#include <set>
#include <string>

#include "runtime/control/diagnostic_log.h"
#include "runtime/control/options_manager.h"
#include "foundation/base/errors/current_exception_text.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base/threads/stop_request.h"
#include "exchange/relay/internal/selection_text.h"
#include "exchange/relay/host_selector.h"
#include "exchange/relay/relay_host_lists.h"
#include "exchange/relay/relay_registration_attempts.h"
#include "exchange/relay/relay_selection_services.h"
#include "foundation/settings/option_cache.h"

using namespace orv::control;
using namespace orv::agent_inspectors;
using namespace orv::http;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace orv::relay {

std::uint32_t InnerRelaySelector::s_ipResetCount = 0;
std::vector<unsigned char> InnerRelaySelector::s_lastGoodRelayList;

using relay_selection_internal::Ref;
using relay_selection_internal::SelectionStopInterruptor;
using relay_selection_internal::Str;

namespace {

// Lower case with every "." made "_".
std::string SeekList(const UStringRef<UTF8>& text) {
  std::string s = Str(text);
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c == '.')
      c = '_';
  }
  return s;
}

// An IPv6 address entry (the quarantine lists hold addresses) is bracketed in the URL.
CopiedUString<UTF8> ManualUrl(const UStringRef<UTF8>& entry) {
  URL url;
  const IPAddressUnified a = TryUTextToIPAddress(entry);
  if (entry.SizeInUnits() != 0 && a.valid && a.isIPv6)
    OptionsManager::The().BuildManualRelayUrl(U8("[") + entry + U8("]"), url);
  else
    OptionsManager::The().BuildManualRelayUrl(entry, url);
  return CopiedUString<UTF8>(url.Text());
}

bool Exceeds(std::uint32_t count, std::uint32_t limit) {
  return count >= limit;
}

}  // namespace

InnerRelaySelector& InnerRelaySelector::The() {
  static InnerRelaySelector theInnerRelaySelector;
  return theInnerRelaySelector;
}

InnerRelaySelector::InnerRelaySelector() {
  quarantined_ = OptionsManager::The().GetIsQuarantined();
}

InnerRelaySelector::~InnerRelaySelector() = default;

void InnerRelaySelector::Reset() {
  hostSelector_.reset();
  relayList_.clear();
  stage_ = InnerRelaySelectorStage::NOT_STARTED;
  quarantined_ = OptionsManager::The().GetIsQuarantined();
  affiliation_ = CopiedUString<UTF8>();
  GetRelaySelectionServices().SetAffiliatedTo(U8(""));
}

void InnerRelaySelector::StartSelection(bool usingLocalhost, const URLInfo& root,
                                        const FileLocation& folder) {
  OptionsManager& options = OptionsManager::The();
  RelaySelectionServices& services = GetRelaySelectionServices();
  usingLocalhost_ = usingLocalhost;
  rootText_ = CopiedUString<UTF8>(root.Text());
  foundByAutomatic_ = affiliationsExhausted_ = false;
  forwardFailures_ = 0;
  quarantined_ = options.GetIsQuarantined();
  selected_ = HostSelectorEntry();
  ipChangeTime_ = services.IPChanged(services.Now());
  automatic_ = options.GetRelaySelectAutomatic() &&
               (!usingLocalhost || options.GetRelayEnableAutomaticSelect());
  recentRelay_ = IsRecentRelay();

  const CopiedUString<UTF8> list(quarantined_ ? options.QuarantineModeRelayList()
                                              : options.FailoverRelayList());
  if (TrimAsciiWhitespace(list.Ref()).SizeInUnits() != 0)
    failoverUrl_ = CopiedUString<UTF8>();
  else if (!quarantined_)
    failoverUrl_ = CopiedUString<UTF8>(options.FailoverRelayUrl().Text());
  else if (options.FailoverRelayUrlByAddr().Text().SizeInUnits() != 0)
    // Stored as an address: made a relay URL as the list entries are.
    failoverUrl_ = ManualUrl(CopiedUString<UTF8>(options.FailoverRelayUrlByAddr().Text()).Ref());
  else
    failoverUrl_ = CopiedUString<UTF8>();
  failoverList_.Start(list.Ref(), ';');

  RelaySelectionProxyList().initialized = false;
  affiliation_ = CopiedUString<UTF8>();
  services.SetAffiliatedTo(U8(""));

  if (!automatic_) {
    RelaySelectMessage(options.GetRelaySelectAutomatic()
                           ? U8("Initializing manual selection for local relay without relay "
                                "enable automatic selection setting.")
                           : U8("Initializing manual selection."));
    stage_ = InnerRelaySelectorStage::ATTEMPT_PRIMARY;
    const CopiedUString<UTF8> manual(quarantined_ ? options.ManualRelayListByAddr()
                                                  : options.ManualRelayList());
    manualList_.Start(manual.Ref(), ';');
    return;
  }
  const std::string seek = SeekList(options.GetAffiliationSeekList());
  affiliationLoop_.Start(Ref(seek), ';', U8("*"));
  RelaySelectMessage(seek.empty() ? U8("Initializing automatic selection.")
                                  : U8("Initializing automatic selection with affiliations"),
                     Ref(seek));
  relayList_.clear();
  if (!folder.IsEmpty()) {
    const FileLocation file = folder.Child(U8(cRESERVED_FILENAME_RELAYLIST));
    relayList_ = ReadRelayListFile(file);
    if (!relayList_.empty()) {
      try {
        CheckRelayList(ConstData(relayList_.data(), relayList_.size()));
        s_lastGoodRelayList = relayList_;
      } catch (...) {
        // A list that does not read is refused as a whole; the last one that did stays.
        RelaySelectMessage(U8("The relay list is malformed; the previous list stays in use."),
                           file.GetDisplayPath());
        relayList_ = s_lastGoodRelayList;
      }
    }
  }
  NextSelection();
}

void InnerRelaySelector::NextSelection() {
  RelaySelectionServices& services = GetRelaySelectionServices();
  OptionsManager& options = OptionsManager::The();
  try {
    selected_ = HostSelectorEntry();
    const CopiedUString<UTF8> group(affiliationLoop_.GetStringItem());
    affiliation_ = UnaffiliatedRelay(group.Ref()) ? CopiedUString<UTF8>() : group;
    const URLInfo root(rootText_.Ref());
    std::set<CopiedUString<UTF8>> unresolved;
    std::vector<HostSelectorEntry> candidates = MakeORVAgentHostListAutomatic(
        ConstData(relayList_.data(), relayList_.size()), SelectionStopInterruptor(), root,
        group.Ref(), unresolved, services.Lookup());
    if (EMsg::GetLogDetail() >= 300) {
      for (const auto& name : unresolved)
        RelaySelectMessage(Ref("The hostname '" + Str(name.Ref()) + "' cannot be resolved"));
      if (!candidates.empty()) {
        RelaySelectMessage(UnaffiliatedRelay(group.Ref())
                               ? U8("Seeking unaffiliated relay.")
                               : Ref("Seeking '" + Str(group.Ref()) + "' affiliated relay."));
        for (const HostSelectorEntry& c : candidates)
          RelaySelectMessage(Ref("  host: " + Str(c.name.Ref()) +
                                 " priority:" + std::to_string(c.priority) +
                                 " weight:" + std::to_string(c.weight)));
      } else {
        RelaySelectMessage(U8("Empty host list. Possible name resolution problem."));
      }
    }
    const std::vector<IPAddressUnified> own = services.CurrentIPAddresses();
    EraseAddresses(candidates, ConstArrayOf<IPAddressUnified>(own.data(), own.data() + own.size()));
    try {
      AutoUString<UTF8> gateway, mask;
      if (services.EvaluateRelevanceAsString(
              U8("addresses of gateway lists of adapters of network"), gateway) &&
          services.EvaluateRelevanceAsString(
              U8("subnet masks of adapters whose (exists address of gateway lists of it) of "
                 "network"),
              mask))
        SetDistanceBySubnet(candidates, UTextToIPAddress(gateway.Ref()),
                            UTextToIPAddress(mask.Ref()));
    } catch (...) {
      RelaySelectMessage(U8("Ordering the relays by subnet failed:"), CurrentExceptionText());
    }
    const HostSelectorEntry& last = LastSelectedHostSelectorEntry();
    hostSelector_ = std::make_unique<HostSelector>(
        std::move(candidates), static_cast<std::uint8_t>(options.GetRelaySelectMaximumTTLToPing()),
        TimeInterval(options.GetRelaySelectPingDelayMicroSeconds()),
        last.name.Ref().SizeInUnits() != 0 ? last : HostSelectorEntry(),
        options.GetRelaySelectPingMinimalRepetitionCounts(),
        TimeInterval::Millisecond() * options.GetRelaySelectMaxPingResponseMilliseconds(),
        services.ProbeBudget());
    hostSelector_->SetupListeningSockets(options.GetIPFamilyPreferred());
    stage_ = InnerRelaySelectorStage::ATTEMPT_AUTOMATIC;
  } catch (...) {
    RelaySelectMessage(U8("Preparing the relay probes failed:"), CurrentExceptionText());
    hostSelector_.reset();
    stage_ = InnerRelaySelectorStage::ATTEMPT_FAILOVER;
    affiliation_ = CopiedUString<UTF8>();
    RelaySelectionProxyList().initialized = false;
  }
}

bool InnerRelaySelector::DoSelectionLoop(bool retryAllowed, bool& attempted,
                                         RegistrationMeasureLog& logger) {
  attempted = false;
  RelaySelectionServices& services = GetRelaySelectionServices();
  AuthenticationHandler handler = DirectAuthenticationHandler();
  const URLInfo root(rootText_.Ref());
  for (;;) {
    if (services.StopRequested())
      break;
    if (selected_.name.Ref().SizeInUnits() != 0) {
      attempted = true;
      bool rejected = false, forwardError = false, badResponse = false;
      try {
        if (Register(usingLocalhost_, recentRelay_, selected_, root, rejected, forwardError,
                     badResponse, logger, handler)) {
          RelaySelectMessage(U8("Registration ok."));
          return true;
        }
        RelaySelectMessage(U8("Registration error."));
        if (forwardError && !retryAllowed)
          ++forwardFailures_;
        if (retryAllowed && !rejected)
          return false;
        if (badResponse && usingLocalhost_) {
          usingLocalhost_ = false;
          return false;
        }
        selected_ = HostSelectorEntry();
        return false;
      } catch (...) {
        RelaySelectMessage(U8("Registration failed:"), CurrentExceptionText());
      }
    }
    if (!hostSelector_)
      break;
    try {
      HostSelectorEntry entry = hostSelector_->SelectHost();
      RelaySelectMessage(Ref("Selection loop: host: " + Str(entry.name.Ref()) +
                             " - Min distance: " + std::to_string(entry.minimumDistance) +
                             " - Max distance: " + std::to_string(entry.maximumDistance) + "."));
      if (entry.maximumDistance != 255) {
        selected_ = entry;
        foundByAutomatic_ = true;
      }
    } catch (const NoMoreHosts&) {
      break;
    } catch (const DebuggableException& e) {
      if (EMsg::GetRelaySelectMessageEnabled())
        RelaySelectMessage(
            Ref(std::string("error in DoSelectionLoop around SelectHost (") + e.what() + ")"));
      break;
    } catch (...) {
      RelaySelectMessage(U8("Unknown error in DoSelectionLoop around SelectHost"));
      break;
    }
  }
  affiliationLoop_.Next();
  if (affiliationLoop_.HasItems()) {
    NextSelection();
    affiliationsExhausted_ = false;
  } else {
    affiliationsExhausted_ = true;
  }
  return false;
}

void InnerRelaySelector::CheckForIPChanged() {
  if (!GetOptionValueBoolean(BooleanOptionId::ORVClient_RelaySelect_DelayOnIPChange))
    return;
  RelaySelectionServices& services = GetRelaySelectionServices();
  const Instant t = services.IPChanged(services.Now());
  if (t == ipChangeTime_)
    return;
  ipChangeTime_ = t;
  if (s_ipResetCount < 5) {
    ++s_ipResetCount;
    throw ResetRelaySelection();
  }
}

bool InnerRelaySelector::DoUrl(const URLPath& url, bool& rejected, bool& badResponse,
                               RegistrationMeasureLog& logger) {
  const URLInfo root(rootText_.Ref());
  if (RegisterWithUrl(url, usingLocalhost_, recentRelay_, root, rejected, badResponse, logger))
    return true;
  RelaySelectMessage(U8("Failed registration attempt"));
  return false;
}

bool InnerRelaySelector::DoRoot(bool& rejected, bool& badResponse, RegistrationMeasureLog& logger) {
  OptionsManager& options = OptionsManager::The();
  if (usingLocalhost_) {
    RelaySelectMessage(U8("Going indirect to root."));
    options.SetConfigurationMain(true);
  } else {
    RelaySelectMessage(U8("Going direct."));
    options.SetConfigurationMain(false);
  }
  AuthenticationHandler handler = BuildAuthenticationHandlerFromProxyList(usingLocalhost_);
  const URLInfo root(rootText_.Ref());
  return RegisterFromConfigurationAndSetSelectedHostToMain(root, rejected, badResponse, logger,
                                                           handler);
}

bool InnerRelaySelector::Stays(bool retryAllowed, bool rejected, bool badResponse) {
  if (retryAllowed && !rejected)
    return true;
  if (badResponse && usingLocalhost_) {
    usingLocalhost_ = false;
    return true;
  }
  return !rejected && RelaySelectionProxyList().Advance();
}

void InnerRelaySelector::DropAutomatic() {
  hostSelector_.reset();
  relayList_.clear();
  affiliation_ = CopiedUString<UTF8>();
}

bool InnerRelaySelector::RelaySelect(bool retryAllowed, bool& attempted,
                                     RegistrationMeasureLog& logger) {
  attempted = true;
  OptionsManager& options = OptionsManager::The();
  const bool messages = EMsg::GetRelaySelectMessageEnabled();
  using S = InnerRelaySelectorStage;
  switch (stage_) {
    case S::NOT_STARTED:
      throw RelaySelectorNotStarted();
    case S::FINISHED:
      RelaySelectMessage(U8("InnerRelaySelector FINISHED."));
      throw RelaySelectorFinished();
    case S::ATTEMPT_AUTOMATIC: {
      RelaySelectMessage(U8("InnerRelaySelector Starting."));
      CheckForIPChanged();
      if (DoSelectionLoop(retryAllowed, attempted, logger)) {
        RelaySelectMessage(U8("Finished (selected nearby relay)."));
        stage_ = S::FINISHED;
        hostSelector_.reset();
        relayList_.clear();
        GetRelaySelectionServices().SetAffiliatedTo(affiliation_.Ref());
        affiliation_ = CopiedUString<UTF8>();
        return true;
      }
      if (!Exceeds(forwardFailures_, options.GetAutomaticRoutesToTryBeforeFailover()) &&
          !affiliationsExhausted_)
        return false;
      stage_ = S::ATTEMPT_FAILOVER;
      DropAutomatic();
      RelaySelectionProxyList().initialized = false;
      // Automatic selection passes the configured relays over; attempted keeps its value.
      goto failover;
    }
    case S::ATTEMPT_PRIMARY:
    case S::ATTEMPT_SECONDARY: {
      // The configured relays; passed over in quarantine mode and by automatic selection.
      for (S stage = stage_; stage == S::ATTEMPT_PRIMARY || stage == S::ATTEMPT_SECONDARY;) {
        const bool primary = stage == S::ATTEMPT_PRIMARY;
        const S next = primary ? S::ATTEMPT_SECONDARY : S::ATTEMPT_MANUAL;
        if (quarantined_) {
          stage = next;
          continue;
        }
        RelaySelectMessage(primary ? U8("InnerRelaySelector PRIMARY.")
                                   : U8("InnerRelaySelector SECONDARY."));
        const CopiedUString<UTF8> url(primary ? options.PrimaryDownloadRelayUrl().Text()
                                              : options.SecondaryDownloadRelayUrl().Text());
        if (!automatic_ && !foundByAutomatic_ && url.Ref().SizeInUnits() != 0) {
          stage_ = stage;
          CheckForIPChanged();
          InitializeProxyList(URLPath(url.Ref()));
          bool rejected = false, badResponse = false;
          if (DoUrl(URLPath(url.Ref()), rejected, badResponse, logger)) {
            RelaySelectMessage(primary ? U8("Finished (selected primary).")
                                       : U8("Finished (selected secondary)."));
            stage_ = S::FINISHED;
            return true;
          }
          if (!Stays(retryAllowed, rejected, badResponse)) {
            stage_ = next;
            RelaySelectionProxyList().initialized = false;
          }
          return false;
        }
        if (messages)
          RelaySelectMessage(primary ? U8("InnerRelaySelector PRIMARY skipped: ")
                                     : U8("InnerRelaySelector SECONDARY skipped: "),
                             automatic_ || foundByAutomatic_
                                 ? U8("automatic relay selection active.")
                                 : (primary ? U8("missing __RelayServer1 option setting")
                                            : U8("missing __RelayServer2 option setting")));
        stage = next;
      }
      stage_ = S::ATTEMPT_MANUAL;
      [[fallthrough]];
    }
    case S::ATTEMPT_MANUAL: {
      if (!quarantined_) {
        RelaySelectMessage(U8("InnerRelaySelector MANUAL."));
        const CopiedUString<UTF8> item(manualList_.HasItems() ? manualList_.GetStringItem()
                                                              : UStringRef<UTF8>());
        if (!automatic_ && !foundByAutomatic_ && item.Ref().SizeInUnits() != 0) {
          stage_ = S::ATTEMPT_MANUAL;
          CheckForIPChanged();
          const CopiedUString<UTF8> url = ManualUrl(item.Ref());
          InitializeProxyList(URLPath(url.Ref()));
          bool rejected = false, badResponse = false;
          if (DoUrl(URLPath(url.Ref()), rejected, badResponse, logger)) {
            RelaySelectMessage(U8("Finished (manual select)."));
            stage_ = S::FINISHED;
            return true;
          }
          if (!Stays(retryAllowed, rejected, badResponse)) {
            RelaySelectionProxyList().initialized = false;
            manualList_.Next();
            const bool more =
                manualList_.HasItems() && manualList_.GetStringItem().SizeInUnits() != 0;
            stage_ = more ? S::ATTEMPT_MANUAL : S::ATTEMPT_FAILOVER;
          }
          return false;
        }
        if (messages)
          RelaySelectMessage(U8("InnerRelaySelector MANUAL skipped: "),
                             automatic_ || foundByAutomatic_
                                 ? U8("automatic relay selection active.")
                                 : U8("manual address list empty."));
      }
      stage_ = S::ATTEMPT_FAILOVER;
      [[fallthrough]];
    }
    case S::ATTEMPT_FAILOVER:
    failover : {
      RelaySelectMessage(U8("InnerRelaySelector FAILOVER."));
      const CopiedUString<UTF8> item(failoverList_.HasItems() ? failoverList_.GetStringItem()
                                                              : UStringRef<UTF8>());
      if (item.Ref().SizeInUnits() != 0 || failoverUrl_.Ref().SizeInUnits() != 0) {
        CheckForIPChanged();
        const CopiedUString<UTF8> url =
            failoverUrl_.Ref().SizeInUnits() != 0 ? failoverUrl_ : ManualUrl(item.Ref());
        RelaySelectMessage(U8("InnerRelaySelector::ATTEMPT_FAILOVER on relay: "), url.Ref());
        InitializeProxyList(URLPath(url.Ref()));
        bool rejected = false, badResponse = false;
        if (DoUrl(URLPath(url.Ref()), rejected, badResponse, logger)) {
          RelaySelectMessage(U8("Finished (selected failover)."));
          stage_ = S::FINISHED;
          return true;
        }
        if (!Stays(retryAllowed, rejected, badResponse)) {
          RelaySelectionProxyList().initialized = false;
          if (failoverList_.HasItems())
            failoverList_.Next();
          const bool more =
              failoverList_.HasItems() && failoverList_.GetStringItem().SizeInUnits() != 0;
          stage_ = more ? S::ATTEMPT_FAILOVER : S::ATTEMPT_ROOT;
        }
        return false;
      }
      RelaySelectMessage(U8("InnerRelaySelector FAILOVER skipped: failover address list empty."));
      stage_ = S::ATTEMPT_ROOT;
      [[fallthrough]];
    }
    case S::ATTEMPT_ROOT: {
      RelaySelectMessage(U8("InnerRelaySelector ROOT."));
      CheckForIPChanged();
      bool rejected = false, badResponse = false, ok = false;
      const CopiedUString<UTF8> fallback(options.FallbackServer());
      if (fallback.Ref().SizeInUnits() == 0) {
        RelaySelectMessage(U8("InnerRelaySelector ROOT: ROOT selected."));
        InitializeProxyList(URLPath(rootText_.Ref()));
        ok = DoRoot(rejected, badResponse, logger);
      } else {
        RelaySelectMessage(U8("InnerRelaySelector ROOT: Fallback Relay selected."));
        const CopiedUString<UTF8> url = ManualUrl(fallback.Ref());
        InitializeProxyList(URLPath(url.Ref()));
        ok = DoUrl(URLPath(url.Ref()), rejected, badResponse, logger);
      }
      stage_ = S::FINISHED;
      if (ok) {
        RelaySelectMessage(U8("Finished (selected root)."));
        return true;
      }
      if (Stays(retryAllowed, rejected, badResponse)) {
        stage_ = S::ATTEMPT_ROOT;
        return false;
      }
      RelaySelectMessage(U8("Finished (no relay selected)."));
      return false;
    }
  }
  return false;
}

}  // namespace orv::relay
