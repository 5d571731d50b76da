// Relay URLs and relay lists of the options manager: the addressing state that start-up and
// relay selection record, the URL builders over it, and the relay-list settings.

#include <exception>
#include <initializer_list>

#include "runtime/control/diagnostic_log.h"
#include "runtime/control/internal/relay_state.h"
#include "runtime/control/options_manager.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/setting_value.h"

using namespace orv::http;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace orv::control {

namespace {

struct AddressingState {
  CopiedUString<UTF8> actionSiteScheme;
  CopiedUString<UTF8> actionSitePort;
  CopiedUString<UTF8> actionSiteAddrPort;
  CopiedUString<UTF8> relaySelectAddrPort;
  bool rootServer = false;
  bool controlViaLocal = false;
  CopiedUString<UTF8> relayControlServer;
  CopiedUString<UTF8> lastAttemptedRegisterUrl;
  CopiedUString<UTF8> registrationUrl;
  CopiedUString<UTF8> reportUrl;
  CopiedUString<UTF8> mirrorGatherUrl;
  CopiedUString<UTF8> mirrorDownloadUrl;
  CopiedUString<UTF8> fallbackServer;
};

// The getters' own copies of the settings they read, one per string option.
struct SettingCopies {
  CopiedUString<UTF8> pathToDownload;
  CopiedUString<UTF8> pathToReport;
  CopiedUString<UTF8> pathToRegistration;
  CopiedUString<UTF8> pathToGather;
  CopiedUString<UTF8> primary;
  CopiedUString<UTF8> secondary;
  CopiedUString<UTF8> manual;
  CopiedUString<UTF8> manualByAddr;
  CopiedUString<UTF8> failover;
  CopiedUString<UTF8> failoverByAddr;
  CopiedUString<UTF8> failoverList;
  CopiedUString<UTF8> quarantineList;
  CopiedUString<UTF8> affiliationSeekList;
};

AddressingState& State() {
  static AddressingState state;
  return state;
}

SettingCopies& Copies() {
  static SettingCopies copies;
  return copies;
}

const UStringRef<UTF8> kRelayControlServer1 = U8("__Relay_Control_Server1");
const UStringRef<UTF8> kRelayControlServer2 = U8("__Relay_Control_Server2");

CopiedUString<UTF8> Join(std::initializer_list<UStringRef<UTF8>> pieces) {
  CopiedUString<UTF8> text;
  for (const UStringRef<UTF8>& piece : pieces)
    text += piece;
  return text;
}

bool HasQuery(const UStringRef<UTF8>& text) {
  return text.Contains(U8("?"));
}

// The prefix followed by one more query field: "?" starts the query, "&" continues one.
CopiedUString<UTF8> WithQueryField(const UStringRef<UTF8>& prefix, const UStringRef<UTF8>& field,
                                   const UStringRef<UTF8>& value) {
  return Join({prefix, HasQuery(prefix) ? U8("&") : U8("?"), field, U8("="), value});
}

void DropOneTrailingSlash(CopiedUString<UTF8>& text) {
  std::size_t n = text.SizeInUnits();
  if (n > 0 && text.begin()[n - 1] == '/')
    text = UStringRef<UTF8>(text.begin(), text.begin() + n - 1);
}

// Re-reads a string option into its copy when it changed; a view of the copy.
UStringRef<UTF8> Fresh(StringOptionId id, CopiedUString<UTF8>& copy) {
  bool found = false;
  UStringRef<UTF8> value = GetOptionValueString(id, found);
  if (!(copy.Ref() == value))
    copy = value;
  return copy.Ref();
}

// Stores a relay-list value in its copy and its setting. With carryDate, the setting first
// takes the effective date of "__RelaySelect_Automatic", so that the write is dated like the
// choice of automatic selection that made it.
void StoreRelaySetting(StringOptionId id, CopiedUString<UTF8>& copy, const UStringRef<UTF8>& value,
                       bool carryDate) {
  // What the agent records of its relays is its own: a failed rewrite keeps it in memory.
  settings::KeptSettingsWrites keptWrites;
  CopiedUString<UTF8> kept(value);  // the value may view the copy it replaces
  if (carryDate) {
    try {
      AutoUString<UTF8> date;
      bool found = false;
      if (GetSettingDateString(GetOptionValueBooleanName(BooleanOptionId::RelaySelect_Automatic),
                               date, found))
        SetSettingDateString(GetOptionValueStringName(id), date.Ref());
    } catch (const std::exception&) {
      // A date that cannot be carried over leaves the setting's own date.
    }
  }
  copy = kept.Ref();
  SetOptionValueString(id, kept.Ref());
}

// The loopback address of the preferred family, with the action site's port when known.
CopiedUString<UTF8> LocalAuthority() {
  const AddressingState& s = State();
  UStringRef<UTF8> host =
      LocalLoopbackPreferredFamilyString(OptionsManager::The().GetIPFamilyPreferred(), true);
  if (s.actionSitePort.SizeInUnits() == 0)
    return Join({host});
  return Join({host, U8(":"), s.actionSitePort.Ref()});
}

}  // namespace

UStringRef<UTF8> LocalLoopbackPreferredFamilyString(ResolveHostAddressesOrderingMode mode,
                                                    bool forUrl) {
  if (mode == ResolveHostAddressesOrderingMode::Ipv6ThenIpv4)
    return forUrl ? U8("[::1]") : U8("::1");
  return U8("127.0.0.1");
}

void options_manager_internal::ResetRelayState() {
  State() = AddressingState();
  Copies() = SettingCopies();
}

void OptionsManager::SetActionSiteInfo(const URL& actionSiteUrl) {
  AddressingState& s = State();
  URLInfo info(actionSiteUrl);
  if (info.HasScheme())
    s.actionSiteScheme = info.Scheme();
  if (!info.HasAuthority()) {
    s.actionSiteAddrPort = UStringRef<UTF8>();
    return;
  }
  if (info.HasPort()) {
    try {
      USAsciiStringOfCapacity<10> port = MakeAsciiDecimalNumeral(info.Port(), 1);
      s.actionSitePort = EncodingCast<UStringRef<UTF8>>(ConstData(port));
    } catch (const InvalidURLInfoUse&) {
      // A port that is no number is no explicit port: the previous one stays.
    }
  }
  // Host and port only: user information of the URL never goes into the relay URLs.
  s.actionSiteAddrPort = UStringRef<UTF8>(info.UHost().begin(), info.EndOfAuthority());
}

void OptionsManager::SetConfiguration(bool viaLocal, const UStringRef<UTF8>& parentAddrPort) {
  AddressingState& s = State();
  s.rootServer = false;
  s.controlViaLocal = viaLocal;
  s.relaySelectAddrPort = parentAddrPort;
  if (GetOptionValueBoolean(BooleanOptionId::RelaySelect_Automatic)) {
    CopiedUString<UTF8> primary =
        Join({s.actionSiteScheme.Ref(), U8("://"), s.relaySelectAddrPort.Ref(), U8("/"),
              PathToDownloadRelayUrl()});
    SetPrimaryDownloadRelayUrl(primary.Ref());
    SetSecondaryDownloadRelayUrl(UStringRef<UTF8>());
  }
}

void OptionsManager::SetConfigurationMain(bool viaLocal) {
  CopiedUString<UTF8> authority(State().actionSiteAddrPort);
  SetConfiguration(viaLocal, authority.Ref());
}

void OptionsManager::SetConfigurationRoot() {
  AddressingState& s = State();
  s.rootServer = true;
  s.controlViaLocal = true;
  s.relaySelectAddrPort = UStringRef<UTF8>();
  SetPrimaryDownloadRelayUrl(UStringRef<UTF8>());
  SetSecondaryDownloadRelayUrl(UStringRef<UTF8>());
}

bool OptionsManager::IsLocalRelayOrServer() {
  return State().rootServer || State().controlViaLocal;
}

bool OptionsManager::IsControlledThroughLocalRelay() {
  return State().controlViaLocal && !State().rootServer;
}

void OptionsManager::GetRelaySelectAddrPort(CopiedUString<UTF8>& addrPort) {
  addrPort = State().relaySelectAddrPort.Ref();
}

void OptionsManager::GetActionSiteScheme(CopiedUString<UTF8>& scheme) {
  scheme = State().actionSiteScheme.Ref();
}

void OptionsManager::SetRelayControlServer(const UStringRef<UTF8>& server) {
  CopiedUString<UTF8> kept(server);
  if (kept.SizeInUnits() != 0)
    EMsg::RelaySelect(U8("Setting control server"), kept.Ref());
  std::size_t n = kept.SizeInUnits();
  if (n != 0 && kept.begin()[n - 1] != '/')
    kept += U8("/");
  State().relayControlServer = kept.Ref();
}

UStringRef<UTF8> OptionsManager::RelayControlServer() {
  return State().relayControlServer.Ref();
}

void OptionsManager::GetRegistrationUrl(URL& url) {
  AddressingState& s = State();
  CopiedUString<UTF8> text;
  settings::KeptSettingsWrites kept;
  if (s.rootServer) {
    text = Join({s.actionSiteScheme.Ref(), U8("://"), LocalAuthority().Ref(), U8("/"),
                 PathToRegistrationRelayCGI()});
    EMsg::RelaySelect(U8("Attempting to register via local root."));
    SetSettingValueString(kRelayControlServer1, UStringRef<UTF8>());
    SetSettingValueString(kRelayControlServer2, UStringRef<UTF8>());
  } else {
    CopiedUString<UTF8> parent =
        Join({s.actionSiteScheme.Ref(), U8("://"), s.relaySelectAddrPort.Ref()});
    SetSettingValueString(kRelayControlServer1, parent.Ref());
    SetSettingValueString(kRelayControlServer2, UStringRef<UTF8>());
    if (s.controlViaLocal) {
      text = Join({s.actionSiteScheme.Ref(), U8("://"), LocalAuthority().Ref(), U8("/"),
                   PathToRegistrationRelayCGI()});
      EMsg::RelaySelect(U8("Attempting to register via local relay to potential parent."),
                        parent.Ref());
    } else {
      text = Join({parent.Ref(), U8("/"), PathToRegistrationRelayCGI()});
      EMsg::RelaySelect(U8("Attempting to register with parent."), text.Ref());
    }
  }
  url = text.Ref();
  s.lastAttemptedRegisterUrl = text.Ref();
}

void OptionsManager::GetLastAttemptedRegistrationUrl(URL& url) {
  url = State().lastAttemptedRegisterUrl.Ref();
}

void OptionsManager::GetBaseRelayUrl(URL& url) {
  const AddressingState& s = State();
  UStringRef<UTF8> scheme = s.actionSiteScheme.Ref();
  if (s.rootServer || s.controlViaLocal)
    url = Join({scheme, U8("://"), LocalAuthority().Ref(), U8("/")}).Ref();
  else
    url = Join({scheme, U8("://"), s.relaySelectAddrPort.Ref(), U8("/")}).Ref();
}

void OptionsManager::BuildRegistrationUrl(URL& url) {
  const AddressingState& s = State();
  if (s.relayControlServer.SizeInUnits() == 0)
    url = s.registrationUrl.Ref();
  else
    url = Join({s.actionSiteScheme.Ref(), U8("://"), s.relayControlServer.Ref(),
                PathToRegistrationRelayCGI()})
              .Ref();
}

void OptionsManager::BuildReportUrl(URL& url) {
  const AddressingState& s = State();
  if (s.relayControlServer.SizeInUnits() == 0)
    url = s.reportUrl.Ref();
  else
    url = Join({s.actionSiteScheme.Ref(), U8("://"), s.relayControlServer.Ref(),
                PathToReportRelayCGI()})
              .Ref();
}

void OptionsManager::BuildGatherUrl(bool /*flag*/, const URLPath& siteUrl, URL& url) {
  const AddressingState& s = State();
  CopiedUString<UTF8> site(siteUrl.Text());  // the site URL may view the URL being filled
  if (s.relayControlServer.SizeInUnits() != 0) {
    CopiedUString<UTF8> prefix = Join(
        {s.actionSiteScheme.Ref(), U8("://"), s.relayControlServer.Ref(), PathToGatherRelayCGI()});
    url = WithQueryField(prefix.Ref(), U8("url"), site.Ref()).Ref();
  } else if (s.mirrorGatherUrl.SizeInUnits() == 0) {
    url = site.Ref();
  } else {
    url = WithQueryField(s.mirrorGatherUrl.Ref(), U8("url"), site.Ref()).Ref();
  }
}

void OptionsManager::BuildUploadParentRelay(URL& url) {
  const AddressingState& s = State();
  CopiedUString<UTF8> text =
      Join({s.actionSiteScheme.Ref(), U8("://"),
            s.relayControlServer.SizeInUnits() != 0 ? s.relayControlServer.Ref()
                                                    : s.actionSiteAddrPort.Ref()});
  DropOneTrailingSlash(text);
  url = text.Ref();
}

void OptionsManager::BuildLocalDownloadRelayUrl(URL& url) {
  const AddressingState& s = State();
  CopiedUString<UTF8> authority =
      s.controlViaLocal ? LocalAuthority() : CopiedUString<UTF8>(s.relaySelectAddrPort);
  url = Join({s.actionSiteScheme.Ref(), U8("://"), authority.Ref(), U8("/"),
              PathToDownloadRelayUrl()})
            .Ref();
}

void OptionsManager::BuildDynamicDownloadFileUrl(URL& url) {
  BuildLocalDownloadRelayUrl(url);
}

void OptionsManager::BuildDynamicDownloadRequestUrl(URL& url) {
  const AddressingState& s = State();
  CopiedUString<UTF8> authority =
      s.controlViaLocal ? LocalAuthority() : CopiedUString<UTF8>(s.relaySelectAddrPort);
  url = Join({s.actionSiteScheme.Ref(), U8("://"), authority.Ref(), U8("/DownloadRequest")}).Ref();
}

void OptionsManager::BuildManualRelayUrl(const UStringRef<UTF8>& entry, URL& url) {
  const AddressingState& s = State();
  CopiedUString<UTF8> text;
  if (s.actionSitePort.SizeInUnits() != 0)
    text = Join({s.actionSiteScheme.Ref(), U8("://"), entry, U8(":"), s.actionSitePort.Ref(),
                 U8("/"), PathToDownloadRelayUrl(), U8("/")});
  else
    text = Join(
        {s.actionSiteScheme.Ref(), U8("://"), entry, U8("/"), PathToDownloadRelayUrl(), U8("/")});
  url = text.Ref();
}

void OptionsManager::SetRegistrationUrl(const URLPath& url) {
  State().registrationUrl = CopiedUString<UTF8>(url.Text());
}

void OptionsManager::SetReportUrl(const URLPath& url) {
  State().reportUrl = CopiedUString<UTF8>(url.Text());
}

void OptionsManager::SetMirrorGatherUrl(const URLPath& url) {
  State().mirrorGatherUrl = CopiedUString<UTF8>(url.Text());
}

void OptionsManager::SetMirrorDownloadUrl(const URLPath& url) {
  State().mirrorDownloadUrl = CopiedUString<UTF8>(url.Text());
}

URLPath OptionsManager::MirrorDownloadUrl() {
  return URLPath(State().mirrorDownloadUrl.Ref());
}

void OptionsManager::SetFallbackServer(const UStringRef<UTF8>& server) {
  State().fallbackServer = CopiedUString<UTF8>(server);
}

UStringRef<UTF8> OptionsManager::FallbackServer() {
  return State().fallbackServer.Ref();
}

UStringRef<UTF8> OptionsManager::PathToDownloadRelayUrl() {
  return Fresh(StringOptionId::PathToDownloadRelayUrl, Copies().pathToDownload);
}

UStringRef<UTF8> OptionsManager::PathToReportRelayCGI() {
  return Fresh(StringOptionId::PathToReportRelayCGI, Copies().pathToReport);
}

UStringRef<UTF8> OptionsManager::PathToRegistrationRelayCGI() {
  return Fresh(StringOptionId::PathToRegistrationRelayCGI, Copies().pathToRegistration);
}

UStringRef<UTF8> OptionsManager::PathToGatherRelayCGI() {
  return Fresh(StringOptionId::PathToGatherRelayCGI, Copies().pathToGather);
}

URLPath OptionsManager::PrimaryDownloadRelayUrl() {
  return URLPath(Fresh(StringOptionId::RelayServer1, Copies().primary));
}

void OptionsManager::SetPrimaryDownloadRelayUrl(const UStringRef<UTF8>& url) {
  StoreRelaySetting(StringOptionId::RelayServer1, Copies().primary, url, true);
}

URLPath OptionsManager::SecondaryDownloadRelayUrl() {
  return URLPath(Fresh(StringOptionId::RelayServer2, Copies().secondary));
}

void OptionsManager::SetSecondaryDownloadRelayUrl(const UStringRef<UTF8>& url) {
  StoreRelaySetting(StringOptionId::RelayServer2, Copies().secondary, url, true);
}

UStringRef<UTF8> OptionsManager::ManualRelayList() {
  return Fresh(StringOptionId::ORVClient_RelaySelect_TertiaryRelayList, Copies().manual);
}

void OptionsManager::SetManualRelayList(const UStringRef<UTF8>& list) {
  StoreRelaySetting(StringOptionId::ORVClient_RelaySelect_TertiaryRelayList, Copies().manual, list,
                    true);
}

UStringRef<UTF8> OptionsManager::ManualRelayListByAddr() {
  return Fresh(StringOptionId::ORVClient_RelaySelect_TertiaryRelayListByAddr,
               Copies().manualByAddr);
}

void OptionsManager::SetManualRelayListByAddr(const UStringRef<UTF8>& list) {
  StoreRelaySetting(StringOptionId::ORVClient_RelaySelect_TertiaryRelayListByAddr,
                    Copies().manualByAddr, list, true);
}

URLPath OptionsManager::FailoverRelayUrl() {
  return URLPath(Fresh(StringOptionId::ORVClient_RelaySelect_FailoverRelay, Copies().failover));
}

void OptionsManager::SetFailoverRelayUrl(const UStringRef<UTF8>& url) {
  StoreRelaySetting(StringOptionId::ORVClient_RelaySelect_FailoverRelay, Copies().failover, url,
                    false);
}

URLPath OptionsManager::FailoverRelayUrlByAddr() {
  return URLPath(
      Fresh(StringOptionId::ORVClient_RelaySelect_FailoverRelayByAddr, Copies().failoverByAddr));
}

void OptionsManager::SetFailoverRelayUrlByAddr(const UStringRef<UTF8>& url) {
  StoreRelaySetting(StringOptionId::ORVClient_RelaySelect_FailoverRelayByAddr,
                    Copies().failoverByAddr, url, false);
}

UStringRef<UTF8> OptionsManager::FailoverRelayList() {
  return Fresh(StringOptionId::ORVClient_RelaySelect_FailoverRelayList, Copies().failoverList);
}

void OptionsManager::SetFailoverRelayList(const UStringRef<UTF8>& list) {
  StoreRelaySetting(StringOptionId::ORVClient_RelaySelect_FailoverRelayList, Copies().failoverList,
                    list, false);
}

UStringRef<UTF8> OptionsManager::QuarantineModeRelayList() {
  return Fresh(StringOptionId::ORVClient_RelaySelect_QuarantineModeRelayList,
               Copies().quarantineList);
}

void OptionsManager::SetQuarantineModeRelayList(const UStringRef<UTF8>& list) {
  StoreRelaySetting(StringOptionId::ORVClient_RelaySelect_QuarantineModeRelayList,
                    Copies().quarantineList, list, false);
}

bool OptionsManager::QuarantineWhitelist() {
  return GetOptionValueBoolean(BooleanOptionId::ORVClient_RelaySelect_Quarantine_Whitelist);
}

bool OptionsManager::GetRelaySelectAutomatic() {
  return GetOptionValueBoolean(BooleanOptionId::RelaySelect_Automatic);
}

bool OptionsManager::GetRelayEnableAutomaticSelect() {
  return GetOptionValueBoolean(BooleanOptionId::ORVClient_Relay_EnableAutomaticSelection);
}

UStringRef<UTF8> OptionsManager::GetAffiliationSeekList() {
  return Fresh(StringOptionId::ORVClient_Register_Affiliation_SeekList,
               Copies().affiliationSeekList);
}

}  // namespace orv::control
