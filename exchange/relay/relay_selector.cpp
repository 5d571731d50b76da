#include "exchange/relay/relay_selector.h"

#include <string>

#include "runtime/control/options_manager.h"
#include "foundation/base/errors/current_exception_text.h"
#include "foundation/base/text/text_ops.h"
#include "exchange/relay/internal/selection_text.h"
#include "exchange/relay/relay_host_lists.h"
#include "exchange/relay/relay_queries.h"
#include "exchange/relay/relay_registration_attempts.h"
#include "exchange/relay/relay_selection_services.h"
#include "exchange/relay/relay_selection_stages.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/setting_value.h"

using namespace orv::control;
using namespace orv::http;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace orv::relay {

using relay_selection_internal::Ref;
using relay_selection_internal::SelectionStopInterruptor;
using relay_selection_internal::Str;

namespace {

bool EvaluatesTrue(const char* expression) {
  AutoUString<UTF8> result;
  const std::string e(expression);
  return GetRelaySelectionServices().EvaluateRelevanceAsString(Ref(e), result) &&
         result.Ref() == U8("True");
}

IPPort PortOfRoot(const URLInfo& root) {
  if (root.HasPort() && root.Port() <= 65535)
    return static_cast<IPPort>(root.Port());
  return c_DefaultPort;
}

const char* FamilySetting(ResolveHostAddressesOrderingMode mode) {
  switch (static_cast<int>(mode)) {
    case 1:
      return "IPV6ThenIPV4)";
    case 2:
      return "OnlyIPV6)";
    case 3:
      return "OnlyIPV4)";
    default:
      return "IPV4ThenIPV6)";
  }
}

}  // namespace

void HaveLocalServices(bool& mainGather, bool& relay) {
  mainGather = relay = false;
  if (EvaluatesTrue("exists main gather service")) {
    mainGather = true;
    RelaySelectMessage(U8("Exists main gather service."));
    return;
  }
  relay = EvaluatesTrue("exists relay service");
}

void HaveLocalServices(bool& mainGather, bool& relay, bool& hexport) {
  HaveLocalServices(mainGather, relay);
  hexport = EvaluatesTrue("exists hexport service");
}

bool IsLocalRelay(const URLInfo& root) {
  const IPAddressUnified loopback =
      IPAddressUnified::LocalLoopbackPreferredFamily(OptionsManager::The().GetIPFamilyPreferred());
  return GetRelayInfo(MakeAddressPortString(loopback, PortOfRoot(root)).Ref(), root);
}

AutoUString<UTF8> QuarantineAddressText(const IPAddressUnified& address) {
  const auto text = IPAddressToText(address, false, enumIPAddressToTextFormat::Compressed);
  const ConstData d = text;
  return MakeUString(UStringRef<UTF8>(d.Start(), d.End()));
}

RelaySelector& RelaySelector::The() {
  static RelaySelector theRelaySelector;
  return theRelaySelector;
}

RelaySelector::RelaySelector()
    : probeTimer_(TimeInterval::Second() * 30, cDefaultMaxRetryTime, cDefaultMaxRetryTime,
                  Instant::First(), Instant::First()),
      registrationTimer_(TimeInterval::Second() * 30, cDefaultMaxRetryTime, cDefaultMaxRetryTime,
                         Instant::First(), Instant::First()) {}

void RelaySelector::Initialize(const URL& root, const FileLocation& folder,
                               bool registerWithCurrent, bool delayed) {
  HaveLocalServices(mainGatherService_, relayService_);
  rootText_ = CopiedUString<UTF8>(root.Text());
  folder_ = folder;
  registerWithCurrent_ = registerWithCurrent;
  usingLocalhost_ = false;
  probeTimer_ = RetryTimer(TimeInterval::Second() * 30, cDefaultMaxRetryTime, cDefaultMaxRetryTime,
                           Instant::First(), Instant::First());
  probeCount_ = 0;
  ResetRegistrationRetries();
  startTime_ = GetRelaySelectionServices().Now();
  state_ = delayed ? RelaySelectorState::DelayedStart : RelaySelectorState::Starting;
  quarantined_ = OptionsManager::The().GetIsQuarantined();
  RelaySelectMessage(U8("Starting under Quarantine: "), quarantined_ ? U8("true") : U8("false"));
}

void RelaySelector::Uninitialize() {
  state_ = RelaySelectorState::NotStarted;
  InnerRelaySelector::The().Reset();
}

void RelaySelector::ClearIPResetCount() {
  InnerRelaySelector::ClearIPResetCount();
}

void RelaySelector::ResetRegistrationRetries() {
  OptionsManager& options = OptionsManager::The();
  const std::uint32_t count = options.GetRegisterAttemptCount();
  retriesLeft_ = count > 0 ? count - 1 : 0;
  forceAttempt_ = false;
  const TimeInterval maximum = TimeInterval::Second() * options.GetMaxRegisterAttemptDelaySeconds();
  registrationTimer_ =
      RetryTimer(TimeInterval::Second() * options.GetMinRegisterAttemptDelaySeconds(), maximum,
                 maximum, Instant::First(), Instant::First());
}

bool RelaySelector::TimeToRetry() {
  const Instant now = GetRelaySelectionServices().Now();
  registrationTimer_.FollowClock(now);
  return registrationTimer_.NextTry() < now;
}

IPPort RelaySelector::GatherInfoPort() const {
  return PortOfRoot(URLInfo(rootText_.Ref()));
}

AuthenticationHandler RelaySelector::BuildAuthenticationHandlerFromProxyList() const {
  return relay::BuildAuthenticationHandlerFromProxyList(usingLocalhost_);
}

AutoUString<UTF8> RelaySelectedLine(const HostSelectorEntry& selected, bool usingLocalhost,
                                    ResolveHostAddressesOrderingMode family) {
  const IPAddressUnified& a = selected.address.address;
  std::string line =
      usingLocalhost ? "Using localhost. Parent Relay selected: " : "Relay selected: ";
  if (a.isLoopbackAddress())
    line += "localhost";
  else
    line += Str(selected.name.Ref()) +
            " at: " + Str(MakeAddressPortString(a, selected.address.port).Ref());
  line.append(" on: ").append(a.isIPv6 ? "IPV6 " : "IPV4 ").append("(Using setting ");
  line += FamilySetting(family);
  return MakeUString(Ref(line));
}

void RelaySelector::LogSelected() {
  const HostSelectorEntry& selected = SelectedHostSelectorEntry();
  GetRelaySelectionServices().SendRelaySelectNotice(
      MakeAddressPortString(selected.address.address, selected.address.port).Ref());
  GetRelaySelectionServices().ClientLogLine(
      RelaySelectedLine(selected, usingLocalhost_, OptionsManager::The().GetIPFamilyPreferred())
          .Ref());
}

bool RelaySelector::DoWork(bool& finished, RegistrationMeasureLog& logger) {
  finished = false;
  if (state_ == RelaySelectorState::NotStarted || state_ == RelaySelectorState::Finished)
    return false;
  if (!forceAttempt_ && !TimeToRetry())
    return false;
  const bool forced = forceAttempt_;
  forceAttempt_ = false;
  RelaySelectionServices& services = GetRelaySelectionServices();
  if (services.QuarantinePending()) {
    RelaySelectMessage(U8("Unable to relay select while Sarnel agent toggles quarantine."));
    finished = true;
    Uninitialize();
    return false;
  }
  bool attempted = false;
  bool ok = false;
  try {
    ok = RelaySelect(retriesLeft_ > 0, attempted, logger);
    finished = state_ == RelaySelectorState::Finished;
  } catch (const RelaySelectorNotStarted&) {
    services.ClientLogLine(U8("ERROR: Unable to start relay selection."));
    finished = true;
    Uninitialize();
    return false;
  } catch (const RelaySelectorFinished&) {
    services.ClientLogLine(U8("ERROR: Attempt to use finished relay selector."));
    finished = true;
    Uninitialize();
    return false;
  } catch (const ResetRelaySelection&) {
    RelaySelectMessage(U8("IP address changed while performing relay selection."));
    ResetRegistrationRetries();
    finished = true;
    Uninitialize();
    return false;
  } catch (const RelaySelectionInDmzNotReady&) {
    RelaySelectMessage(
        U8("Unable to register with the parent relay until it estabilishes a "
           "connection."));
    finished = true;
    Uninitialize();
    return false;
  } catch (...) {
    services.ClientLogLine(U8("ERROR: Unexpected exception during relay selection."));
    finished = true;
    Uninitialize();
    return false;
  }
  if (ok) {
    services.SelectionSucceeded();
    if (SelectedHostSelectorEntry().name.Ref().SizeInUnits() != 0) {
      try {
        LogSelected();
      } catch (...) {
        // The selection succeeded; a log line that cannot be written changes nothing.
      }
    }
    return true;
  }
  if (!attempted)
    return false;
  if (retriesLeft_ == 0) {
    ResetRegistrationRetries();
    return false;
  }
  if (forced)
    return false;
  --retriesLeft_;
  registrationTimer_.MarkFailure(services.Now());
  return false;
}

bool RelaySelector::RelaySelect(bool retryAllowed, bool& attempted,
                                RegistrationMeasureLog& logger) {
  attempted = false;
  using S = RelaySelectorState;
  OptionsManager& options = OptionsManager::The();
  RelaySelectionServices& services = GetRelaySelectionServices();
  const URLInfo root(rootText_.Ref());
  switch (state_) {
    case S::NotStarted:
      throw RelaySelectorNotStarted();
    case S::Finished:
      throw RelaySelectorFinished();
    case S::DelayedStart: {
      const Instant now = services.Now();
      if (now >= startTime_ && now < startTime_ + cRegistrationDelay)
        return false;
      [[fallthrough]];
    }
    case S::Starting: {
      state_ = S::Starting;
      if (mainGatherService_) {
        bool rejected = false;
        const bool ok = DoRootServer(rejected, logger);
        attempted = true;
        if (ok || !retryAllowed || rejected)
          state_ = S::Finished;
        return ok;
      }
      {
        settings::KeptSettingsWrites kept;
        SetSettingValueString(U8("__Relay_Control_RootServer"), rootText_.Ref());
      }
      [[fallthrough]];
    }
    case S::ProbeLocalRelay: {
      if (!relayService_) {
        RelaySelectMessage(U8("For agent only."));
      } else {
        AuthenticationHandler handler = DirectAuthenticationHandler();
        bool probeDone = false, rejected = false;
        const bool ok = DoRelayProbe(probeDone, attempted, rejected, logger, handler);
        if (ok) {
          state_ = S::Finished;
          return true;
        }
        if (!probeDone) {
          state_ = S::ProbeLocalRelay;
          return false;
        }
        if (attempted) {
          state_ = retryAllowed && !rejected ? S::ProbeLocalRelay : S::Finished;
          return false;
        }
      }
      [[fallthrough]];
    }
    case S::RegisterWithCurrent: {
      state_ = S::RegisterWithCurrent;
      if (registerWithCurrent_ && SelectedHostSelectorEntry().name.Ref().SizeInUnits() != 0) {
        try {
          RelaySelectMessage(U8("Skipping relay select. Registering with current relay."));
          const CopiedUString<UTF8> name(RelayLogicalName(SelectedHostSelectorEntry()));
          options.SetConfiguration(usingLocalhost_, name.Ref());
          attempted = true;
          AuthenticationHandler handler(
              {.proxyUser = options.GetProxyUser(),
               .proxyPassword = options.GetProxyPass(),
               .proxyDomain = options.GetProxyDomain(),
               .proxyHost = options.GetProxyServer(),
               .proxyPort = options.GetProxyPort(),
               .encryptedProxyCredInUse = options.GetEncryptedProxyCredInUse(),
               .requireTls12 = options.GetRequireTLS12(),
               .addressOrdering = options.GetIPFamilyPreferred()});
          bool rejected = false, badResponse = false;
          if (RegisterFromConfiguration(usingLocalhost_, rejected, badResponse, logger, handler)) {
            state_ = S::Finished;
            return true;
          }
          if (retryAllowed && !rejected)
            return false;
          if (!badResponse || !relayService_) {
            state_ = S::StartInnerSelection;
            return false;
          }
          if (!quarantined_) {
            relayService_ = false;
            return false;
          }
          RelaySelectMessage(U8("Forcing InnerRelaySelect."), name.Ref());
        } catch (...) {
          RelaySelectMessage(U8("Registration failed:"), CurrentExceptionText());
        }
      }
      [[fallthrough]];
    }
    case S::StartInnerSelection:
      InnerRelaySelector::The().StartSelection(usingLocalhost_, root, folder_);
      state_ = S::InnerSelection;
      [[fallthrough]];
    case S::InnerSelection: {
      const bool ok = InnerRelaySelector::The().RelaySelect(retryAllowed, attempted, logger);
      if (ok) {
        state_ = S::Finished;
        return true;
      }
      state_ = InnerRelaySelector::The().Stage() == InnerRelaySelectorStage::FINISHED
                   ? S::Finished
                   : S::InnerSelection;
      return false;
    }
  }
  return false;
}

bool RelaySelector::DoRootServer(bool& rejected, RegistrationMeasureLog& logger) {
  OptionsManager& options = OptionsManager::The();
  RelaySelectMessage(U8("Main Relay"));
  options.SetConfigurationRoot();
  AuthenticationHandler handler = DirectAuthenticationHandler();
  bool badResponse = false;
  if (!RegisterFromConfiguration(true, rejected, badResponse, logger, handler))
    return false;
  const URLInfo root(rootText_.Ref());
  HostSelectorEntry entry;
  entry.name = root.UHost();
  entry.time = GetRelaySelectionServices().Now();
  entry.address.address =
      IPAddressUnified::LocalLoopbackPreferredFamily(options.GetIPFamilyPreferred());
  entry.address.port = GatherInfoPort();
  entry.priority = 0;
  entry.weight = 0;
  entry.minimumDistance = entry.maximumDistance = 0;
  UpdateSelected(root, entry);
  return true;
}

bool RelaySelector::DoRelayProbe(bool& probeDone, bool& attempted, bool& rejected,
                                 RegistrationMeasureLog& logger, AuthenticationHandler& handler) {
  attempted = false;
  OptionsManager& options = OptionsManager::The();
  RelaySelectionServices& services = GetRelaySelectionServices();
  const URLInfo root(rootText_.Ref());
  RelaySelectMessage(U8("For agent with local relay."));
  const Instant now = services.Now();
  probeTimer_.FollowClock(now);
  if (probeCount_ < 3 && probeTimer_.NextTry() < now) {
    ++probeCount_;
    if (IsLocalRelay(root)) {
      usingLocalhost_ = true;
      probeDone = true;
    } else if (probeCount_ < 3) {
      probeTimer_.MarkFailure(now);
      return false;
    } else {
      probeDone = true;
    }
  }
  if (usingLocalhost_) {
    if (!options.IsChildDMZRelay())
      return false;
    const CopiedUString<UTF8> parent(options.GetDMZParent());
    if (parent.Ref().SizeInUnits() == 0)
      throw RelaySelectionInDmzNotReady();
    const IPAddressUnified address = TryUTextToIPAddress(parent.Ref());
    options.SetConfiguration(usingLocalhost_,
                             MakeAddressPortString(address, GatherInfoPort()).Ref());
    attempted = true;
    bool badResponse = false;
    if (!RegisterFromConfiguration(true, rejected, badResponse, logger, handler))
      return false;
    HostSelectorEntry entry;
    entry.name = MakeInventedNameFromAddress(address);
    entry.address.address = address;
    entry.address.port = GatherInfoPort();
    entry.priority = 0;
    entry.weight = 0;
    entry.minimumDistance = 0;
    entry.maximumDistance = 255;
    UpdateSelected(root, entry);
    return true;
  }
  const CopiedUString<UTF8> fallback(options.FallbackServer());
  RelaySelectMessage(fallback.Ref().SizeInUnits() != 0
                         ? U8("Local relay not responding, going for fallback relay.")
                         : U8("Local relay not responding, going direct."));
  options.SetConfigurationMain(false);
  attempted = true;
  bool badResponse = false;
  if (fallback.Ref().SizeInUnits() != 0) {
    RelaySelectMessage(U8("RelaySelector: Fallback Relay selected."));
    URL url;
    options.BuildManualRelayUrl(fallback.Ref(), url);
    InitializeProxyList(URLPath(url.Text()));
    return RegisterWithUrl(URLPath(url.Text()), false, false, root, rejected, badResponse, logger);
  }
  return RegisterFromConfigurationAndSetSelectedHostToMain(root, rejected, badResponse, logger,
                                                           handler);
}

}  // namespace orv::relay
