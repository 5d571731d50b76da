#include "exchange/relay/registration_exchange.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/log_messages.h"
#include "runtime/control/options_manager.h"
#include "foundation/base/seams/seams.h"
#include "foundation/base/text/named_encoding.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base_services/temporary_files.h"
#include "trust/crypto/openssl_error.h"
#include "foundation/files/percent_coding.h"
#include "foundation/files/text_file.h"
#include "foundation/files/url.h"
#include "foundation/settings/registry_simulator.h"
#include "net/http/authentication_handler.h"
#include "net/http/ip_address.h"
#include "net/http/url_transfer.h"
#include "exchange/relay/internal/regauth_helpers.h"
#include "exchange/relay/registration_authentication.h"
#include "exchange/relay/registration_manager.h"
#include "exchange/relay/relay_chain_log.h"
#include "exchange/relay/relay_control_vocabulary.h"
#include "exchange/relay/relay_header_handler.h"
#include "trust/credentials/client_authentication.h"

using namespace orv::control;
using namespace orv::http;

namespace orv::relay {

using namespace orv::credentials;
using namespace orv::crypto;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

UStringRef<UTF8> View(const std::string& s) {
  return regauth::Utf8Of(s);
}

std::string Std(const UStringRef<UTF8>& t) {
  return regauth::StdString(t);
}

// Where the program installed nothing: the logs are written, no neighbour is told, nothing
// is evaluated, after the fault is reported.
class UninstalledServices : public ClientRegistrationExchange {
 public:
  bool EvaluateRelevanceAsString(const UStringRef<UTF8>&, AutoUString<UTF8>&) override {
    return Fault(false);
  }
  AutoUString<UTF8> ActionSiteUrl() override { return Fault(AutoUString<UTF8>()); }
  void NotifyRegistrationSuccess() override { Fault(0); }
  void SendComputerIdChangeNotice(uint64_t) override { Fault(0); }
  void SetReportRefreshPending() override { Fault(0); }
  void SetReportPartialRefresh(uint32_t) override { Fault(0); }
  void PreparePersistentConnection() override { Fault(0); }
  void ClosePersistentConnection() override { Fault(0); }
  bool HaveLocalRelayService() override { return Fault(false); }
  void ChoosePeerInterface(const UStringRef<UTF8>&) override { Fault(0); }

 private:
  template <class T>
  static T Fault(T fallback) {
    seams::UninstalledCall(seams::Seam::RegistrationExchangeServices);
    return fallback;
  }
};

RegistrationExchangeServices* gServices = nullptr;

RegistrationExchangeServices& Services() {
  static UninstalledServices uninstalled;
  return gServices ? *gServices : uninstalled;
}

void Entry(const std::string& text) {
  Services().ClientLogLine(View(text));
}

// Set when the server asks the agent to give up its computer id.
bool gInvalidateAndRegisterMe = false;

constexpr char kClientVersion[] = "10.0.14.63";
constexpr char kBodyFileBase[] = "irg";
constexpr size_t kLoggedBodyBytes = 1024;

bool Contains(const UStringRef<UTF8>& text, const UStringRef<UTF8>& part) {
  return Std(text).find(Std(part)) != std::string::npos;
}

std::string Encoded(const UStringRef<UTF8>& text) {
  return Std(PercentEncodeUTF8(text, Bug34879ByteSet(OptionsManager::The())).Ref());
}

// A text put inside a relevance string literal: the quote, the escape character and
// controls as percent escapes, so the text cannot end the literal.
std::string RelevanceQuoted(const UStringRef<UTF8>& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const uint8_t* p = text.begin(); p < text.begin() + text.SizeInUnits(); ++p) {
    if (*p == '"' || *p == '%' || *p < 0x20 || *p == 0x7F) {
      out += '%';
      out += kHex[*p >> 4];
      out += kHex[*p & 15];
    } else {
      out += static_cast<char>(*p);
    }
  }
  return out;
}

// A header value from settings: text with a line end or another control character would end
// the header line and add lines of its own, so such a value is not sent.
bool FitsHeaderLine(const UStringRef<UTF8>& value) {
  for (const uint8_t* p = value.begin(); p < value.begin() + value.SizeInUnits(); ++p)
    if (*p < 0x20 || *p == 0x7F)
      return false;
  return true;
}

void RecordFailedChain(const UStringRef<UTF8>& chain) {
  RegistrationManager::ManageRelayChain(chain, false, false);
}

bool IsZero(const FourPartVersion& v) {
  return v.parts[0] == 0 && v.parts[1] == 0 && v.parts[2] == 0 && v.parts[3] == 0;
}

WinVersion MinimumSupportedRelay() {
  const FourPartVersion& v = ControlManager::The().GetMinimumSupportedRelay();
  return WinVersion(v.parts[0], v.parts[1], v.parts[2], v.parts[3], v.count);
}

std::string Decimal(uint64_t n) {
  return std::to_string(n);
}

}  // namespace

RegistrationMeasureLog::~RegistrationMeasureLog() = default;

RegistrationExchangeServices::~RegistrationExchangeServices() = default;
void ClientRegistrationExchange::ClientLogLine(const UStringRef<UTF8>& text) {
  Log::MakeEntry(text);
}
void ClientRegistrationExchange::RelaySelectLine(const UStringRef<UTF8>& text) {
  EMsg::RelaySelect(text);
}
void ClientRegistrationExchange::DebugLine(const UStringRef<UTF8>& text) {
  EMsg::DebugMessage(text);
}
void ClientRegistrationExchange::VerboseLine(const UStringRef<UTF8>& text) {
  EMsg::VerboseMessage(text);
}
void ClientRegistrationExchange::PauseBeforeRequest() {
  ControlManager::The().Sleep(500, 250, true);
}
bool ClientRegistrationExchange::DoClientAuth(uint64_t computerId,
                                              AuthenticationHandler& authentication,
                                              bool computerIdChanged) {
  return relay::DoClientAuth(computerId, authentication, computerIdChanged);
}

void SetRegistrationExchangeServices(RegistrationExchangeServices* services) {
  gServices = services;
  seams::MarkInstalled(seams::Seam::RegistrationExchangeServices, services != nullptr);
}

static_assert(kRegistrationHeaders == DEVuvaziHeaderHandler::kWatched,
              "one watched header per RegistrationHeader");

void WatchRegistrationHeaders(DEVuvaziHeaderHandler& handler) {
  auto withColon = [](const UStringRef<UTF8>& name) {
    AutoUString<UTF8> text = MakeUString(name);
    text += U8(":");
    return CopiedUString<UTF8>(text);
  };
  handler.watched[kComputerIdHeader] = cCOMPUTERID_RESPONSE_HEADER;
  handler.watched[kServerVersionHeader] = cSERVERVERSION_RESPONSE_HEADER;
  handler.watched[kStatusHeader] = cSTATUS_RESPONSE_HEADER;
  handler.watched[kServerHeader] = cSERVER_RESPONSE_HEADER;
  handler.watched[kRelayVersionHeader] = cLOCALRELAYVERSION_RESPONSE_HEADER;
  handler.watched[kWakeOnLanHeader] = withColon(cADAPTERINFO_HEADER);
  handler.watched[kAuthenticatingHeader] = cAUTHENTICATING_RESPONSE_HEADER;
  handler.watched[kForceRefreshHeader] = withColon(cREFRESHCOMMAND_HEADER);
  handler.watched[kPersistentConnectionHeader] = withColon(cPERSISTENTCONNECTION_HEADER);
  handler.watched[kRelayChainHeader] = withColon(cRELAYCHAIN_HEADER);
}

RegistrationAnswer ReadRegistrationAnswer(const DEVuvaziHeaderHandler& handler,
                                          const UStringRef<UTF8>& body, Instant now) {
  RegistrationAnswer answer;
  const auto value = [&](size_t i) { return handler.values[i].Ref(); };
  answer.relayChain = value(kRelayChainHeader);
  const RegistrationStatus status = ReadRegistrationStatus(value(kStatusHeader));
  if (status == RegistrationStatus::InvalidSequenceNumber)
    answer.rejection = RegistrationRejection::InvalidSequenceNumber;
  else if (Contains(body, cUNKNOWNREQUESTTYPE_BODY))
    answer.rejection = RegistrationRejection::UnknownRequestType;
  else if (Contains(body, cDIFFERENTDEPLOYMENT_BODY))
    answer.rejection = RegistrationRejection::DifferentDeployment;
  else if (status == RegistrationStatus::RelayRejectClient)
    answer.rejection = RegistrationRejection::RelayRejectClient;
  else if (Contains(body, cFORWARDREGISTERME_BODY))
    answer.rejection = RegistrationRejection::ForwardFailed;
  else if (status == RegistrationStatus::SignatureRequired)
    answer.rejection = RegistrationRejection::SignatureRequired;
  else if (status == RegistrationStatus::InvalidSignature)
    answer.rejection = RegistrationRejection::InvalidSignature;
  if (answer.rejection != RegistrationRejection::None)
    return answer;
  try {
    answer.computerId = ReadComputerIdHeader(value(kComputerIdHeader));
  } catch (const DebuggableException&) {
    answer.rejection = RegistrationRejection::BadResponse;
    return answer;
  }
  answer.serverVersion = ReadVersionHeader(value(kServerVersionHeader));
  answer.relayVersion = ReadVersionHeader(value(kRelayVersionHeader));
  // A date that does not read is no date: the apparent server clock goes on as it was.
  if (handler.date.SizeInUnits() != 0) {
    try {
      answer.date = ReadHttpDate(handler.date.Ref(), now);
    } catch (const BadHttpDate&) {
    }
  }
  answer.server = ReadServerHeader(value(kServerHeader));
  answer.authenticating = IsTrueHeader(value(kAuthenticatingHeader));
  answer.forceRefresh = IsTrueHeader(value(kForceRefreshHeader));
  answer.persistentConnection = ReadPersistentConnectionCode(value(kPersistentConnectionHeader));
  answer.wakeOnLanInfo = value(kWakeOnLanHeader);
  return answer;
}

const ByteSet& Bug34879ByteSet(OptionsManager&) {
  // This platform never uses URL monikers: the unreserved set applies unchanged.
  return URLEncoder::Unreserved();
}

void AddWakeOnLANAdapterInfo(bool forwarding, CopiedUString<UTF8>& query,
                             const UStringRef<UTF8>& subnetOverride) {
  const std::string flag = forwarding ? "1,\"" : "0,\"";
  const bool override = subnetOverride.SizeInUnits() != 0;
  const std::string subnet = RelevanceQuoted(subnetOverride);
  std::string v4 =
      "(mac address of it as string & \"_\" & cidr string of it & \"_\" & address of it as "
      "string & \"_" +
      flag;
  std::string v6 = "(mac address of it as string & \"^\" & cidr address of it & \"_" + flag;
  if (override) {
    v4 +=
        ") of ipv4 interfaces whose ( up of it and exists mac address of it and length of mac "
        "address of it = 17 and exists cidr string of it and exists address of it and (cidr "
        "string of it as string) = \"" +
        subnet + "\") of network";
    v6 +=
        ") of ipv6 interfaces whose ( exists mac address of it and length of mac address of "
        "it = 17 and exists cidr address of it and (cidr string of it as string) = \"" +
        subnet + "\") of adapters whose ( up of it ) of network";
  } else {
    v4 +=
        ") of ipv4 interfaces whose ( up of it and exists mac address of it and length of mac "
        "address of it = 17 and exists cidr string of it and exists address of it ) of network";
    v6 +=
        ") of ipv6 interfaces whose ( exists mac address of it and length of mac address of "
        "it = 17 and exists cidr address of it ) of adapters whose ( up of it ) of network";
  }
  const size_t limit = override ? 1 : 6;
  const auto append = [&](const std::string& expression, const UStringRef<UTF8>& field) {
    AutoUString<UTF8> result;
    if (!Services().EvaluateRelevanceAsString(View(expression), result))
      return;
    const std::vector<UStringRef<UTF8>> items = Split(result.Ref(), U8(","), true, false);
    for (size_t i = 0; i < items.size() && i < limit; ++i) {
      const std::string item = "&" + Std(field) + "=" + Encoded(items[i]);
      query += View(item);
    }
  };
  append(v4, cADAPTER_INFO);
  append(v6, cADAPTER_INFO_IPV6);
}

void LogResponse(const UStringRef<UTF8>& body) {
  if (body.SizeInUnits() != 0)
    Entry("Response: " + PrintableRelayText(body, kLoggedBodyBytes));
}

bool GetStop() {
  return ControlManager::The().GetStopRequest();
}

void RegistrationManager::ManageRelayChain(const UStringRef<UTF8>& chain, bool success,
                                           bool replaceLastNode) {
  relay::ManageRelayChain(chain, success, replaceLastNode);
}

RegistrationResult RegistrationManager::Register(bool relayControlServer, const URLPath& url,
                                                 unsigned short minimumDistance,
                                                 unsigned short maximumDistance,
                                                 RegistrationMeasureLog& measures,
                                                 AuthenticationHandler& authentication) {
  return RegisterOnce(relayControlServer, url, minimumDistance, maximumDistance, measures,
                      authentication);
}

namespace {

std::string BuildQuery(const URLPath& url, uint32_t count, uint64_t computerId,
                       unsigned short minimumDistance, unsigned short maximumDistance) {
  OptionsManager& options = OptionsManager::The();
  std::string query = Std(url.Text()) + "?" + Std(cREQUESTTYPE_STRING) + "=";
  uint32_t sequence = count;
  if (gInvalidateAndRegisterMe) {
    query += Std(cINVALIDATEANDREREGISTERME_STRING);
    options.SetRegistrationCount(2);
    sequence = 1;
  } else {
    query += Std(RegistrationManager::The().ServerUsesRegisterMe60() ? cREGISTERME60_STRING
                                                                     : cREGISTERME_STRING);
  }
  const auto field = [&](const UStringRef<UTF8>& name, const std::string& value) {
    query += "&" + Std(name) + "=" + value;
  };
  field(cCLIENTVERSION_STRING, Encoded(U8(kClientVersion)));
  field(cBODY_STRING, Decimal(computerId));
  field(cSEQUENCE_NUMBER, Decimal(sequence));
  const ReportEncryption encryption = options.GetReportEncryption();
  const bool encrypting =
      encryption == ReportEncryption::kRequired || encryption == ReportEncryption::kOptional;
  field(cMINRELAYVERSION_STRING, Encoded(encrypting ? U8("7.1.1.0") : U8("6.0.0.0")));
  field(cCANHANDLEMVPINGS_STRING, "1");
  if (minimumDistance >= 1 && minimumDistance <= 254)
    field(cMINHOPS_STRING, Decimal(minimumDistance));
  if (maximumDistance >= 1 && maximumDistance <= 254)
    field(cMAXHOPS_STRING, Decimal(maximumDistance));
  const AutoUString<UTF8> site = Services().ActionSiteUrl();
  if (site.SizeInUnits() != 0) {
    try {
      const URL siteUrl(site.Ref());
      URLInfo info(siteUrl);
      if (info.HasScheme() && info.HasAuthority()) {
        const AutoUString<UTF8> authority = PercentDecodeUTF8(info.Authority().Text());
        field(cROOT_STRING, Std(info.Scheme()) + "://" + Encoded(authority.Ref()));
      }
    } catch (const DebuggableException&) {
      // A site URL that does not parse sends no "Root".
    }
  }
  CopiedUString<UTF8> adapters;
  AddWakeOnLANAdapterInfo(options.GetWolForwardingEnabled(), adapters,
                          options.GetWolSubnetOverride());
  query += Std(adapters.Ref());
  return query;
}

std::string BuildHeaders(bool relayControlServer, uint64_t computerId) {
  OptionsManager& options = OptionsManager::The();
  CopiedUString<UTF8> headers;
  if (relayControlServer) {
    CopiedUString<UTF8> scheme, addrPort;
    options.GetActionSiteScheme(scheme);
    options.GetRelaySelectAddrPort(addrPort);
    if (scheme.SizeInUnits() != 0 && addrPort.SizeInUnits() != 0 && FitsHeaderLine(scheme.Ref()) &&
        FitsHeaderLine(addrPort.Ref())) {
      const std::string line = Std(cRELAYCONTROLSERVER_HEADER) + ": " + Std(scheme.Ref()) + "://" +
                               Std(addrPort.Ref()) + "\r\n";
      headers += View(line);
    }
  }
  AddRegistrationSecurityHeaders(headers, computerId, MinimumSupportedRelay());
  if (options.GetPersistentConnectionEnabled()) {
    headers += View(Std(cPERSISTENTCONNECTION_HEADER) + ": 1\r\n");
    const UStringRef<UTF8> subnet = options.GetPersistentSubnetOverride();
    if (subnet.SizeInUnits() != 0 && FitsHeaderLine(subnet))
      headers += View(Std(cPERSISTENTCONNECTION_SUBNET) + ": " + Std(subnet) + "\r\n");
  }
  AddHeader(headers, cRELAYCHAIN_HEADER, U8("1"));
  return Std(headers.Ref());
}

TransportStatus Fetch(const URL& url, const FileLocation& body, RegisterHeaderHandler& handler,
                      AuthenticationHandler& authentication) {
  handler.maxBodyBytes = kUnkeptAnswerLimit;
  std::uint64_t bytes = 0;
  TransportStatus status = Transport::GetURL(url, body, bytes, handler, authentication,
                                             HttpProgressCallback(), &GetStop);
  // The peer cache chooses its interface from the address the relay was reached from.
  if (handler.ApplyConnectedAddress())
    Services().ChoosePeerInterface(handler.connectedAddress.Ref());
  if (handler.answerTooLong)
    Services().ClientLogLine(View("Registration: " + AnswerTooLongText(handler.maxBodyBytes)));
  if (status.Code() == TransportStatusCode::SocketHung)
    ControlManager::The().SetStopRequest(StopReason::FatalCommunicationError);
  return status;
}

void ResetComputerId() {
  OptionsManager::The().SetComputerId(0);
  ControlManager::The().SetSoftClientResetPending();
}

// Acts on the answer's report-synchronisation fields.
void SynchroniseReports(const ReportSynchronisation& sync, RegistrationMeasureLog& measures) {
  OptionsManager& options = OptionsManager::The();
  if (sync.synchronise) {
    const uint64_t a = sync.lastReport;
    const uint64_t b = sync.lastFullReport;
    const uint64_t next = options.GetReportSequenceNumber();
    const int64_t c = static_cast<int64_t>(next) - 1;  // the last number the agent used
    const uint64_t last = options.GetLastFullReportSequenceNumber();
    if (static_cast<int64_t>(a) == c) {
    } else if (static_cast<int64_t>(a) > c) {
      options.SetReportSequenceNumber(static_cast<uint32_t>(a + 1));
      Services().SetReportRefreshPending();
      measures.Reset();
    } else if (a == 0) {
      Services().SetReportRefreshPending();
    } else if (b == 0 || last < b) {
      if (c <= static_cast<int64_t>(a + 1))
        options.SetReportSequenceNumber(static_cast<uint32_t>(a + 2));
      Services().SetReportPartialRefresh(static_cast<uint32_t>(a + 1));
    }
  }
  measures.PurgeToMark(sync.lastReport);
}

const char* PersistentConnectionText(uint32_t code) {
  switch (code) {
    case 1:
      return "RegisterOnce: Client is not eligible for a persistent connection. It is connected "
             "to the root server or to the local relay, or the connected relay does not have "
             "persistent connection enabled.";
    case 2:
      return "RegisterOnce: Client is not eligible for a persistent connection. The subnet "
             "information for this client cannot be retrieved.";
    case 3:
      return "RegisterOnce: Client is not eligible for a persistent connection. It will be "
             "served by other clients in this subnet.";
    case 4:
      return "RegisterOnce: Client is not eligible for a persistent connection. The relay "
             "reached the maximum number of persistent connections available.";
    default:
      return "RegisterOnce: Client is not eligible for a persistent connection.";
  }
}

void OpenLocalRelayPersistentConnection(uint64_t computerId, const FileLocation& body) {
  OptionsManager& options = OptionsManager::The();
  Services().VerboseLine(U8("RegisterOnce: PersistentConnection_OpenParent enabled"));
  if (!Services().HaveLocalRelayService())
    return;
  try {
    CopiedUString<UTF8> addrPort;
    options.GetRelaySelectAddrPort(addrPort);
    const std::vector<UStringRef<UTF8>> parts = Split(addrPort.Ref(), U8(":"), false, true);
    const ConstData loopback =
        IPAddressUnified::LocalLoopbackPreferredFamilyString(options.GetIPFamilyPreferred(), true);
    std::string url = "https://" + std::string(reinterpret_cast<const char*>(loopback.begin()),
                                               loopback.Length());
    if (parts.size() == 2)
      url += ":" + Std(parts[1]);
    url += "/" + Std(cOPENPERSISTENTCONNECTION_PATH) + "?computer-id=" + Decimal(computerId);
    AuthenticationHandler authentication;
    authentication.credentials = ClientAuthentication::GetClientAuthenticationCredentials();
    authentication.credentials.useTls = true;
    authentication.credentials.requireVerifiedRelay = true;
    DEVuvaziHeaderHandler handler;
    handler.watched[0] = cDEVUVAZISTATUS_RESPONSE_HEADER;
    handler.maxBodyBytes = kUnkeptAnswerLimit;
    std::uint64_t bytes = 0;
    const TransportStatus status = Transport::GetURL(
        URL(View(url)), body, bytes, handler, authentication, HttpProgressCallback(), &GetStop);
    Services().VerboseLine(View("RegisterOnce: OpenPersistentConnection request sent. Status: " +
                                Std(status.TransportStatusCodeAsText())));
  } catch (...) {
    Services().DebugLine(View("RegisterOnce: OpenPersistentConnection error:  " +
                              Std(MakeDiagnosticMessage().Ref())));
  }
}

bool ActOnRejection(const RegistrationAnswer& answer, const UStringRef<UTF8>& body,
                    RegistrationResult& result) {
  if (answer.rejection == RegistrationRejection::None)
    return false;
  LogResponse(body);
  switch (answer.rejection) {
    case RegistrationRejection::InvalidSequenceNumber:
      Entry("RegisterOnce: Server requests invalidation of my computer id.");
      gInvalidateAndRegisterMe = true;
      break;
    case RegistrationRejection::UnknownRequestType:
      Entry(
          "RegisterOnce: Attempt to register with RegisterMe60 string led to error.  Assuming "
          "pre-6.0 relay and rejecting.");
      result.relayRejected = true;
      break;
    case RegistrationRejection::DifferentDeployment:
      Entry("RegisterOnce: Response indicates relay is part of a different deployment.");
      result.relayRejected = true;
      break;
    case RegistrationRejection::RelayRejectClient:
      Entry("RegisterOnce: Server rejects client.");
      result.relayRejected = true;
      break;
    case RegistrationRejection::ForwardFailed:
      result.forwardFailed = true;
      break;
    case RegistrationRejection::SignatureRequired:
      Entry("RegisterOnce: Server expects a signature.");
      if (!ClientAuthentication::HaveAuthenticationCertificate()) {
        Entry("Resetting computer ID");
        ResetComputerId();
      }
      break;
    case RegistrationRejection::InvalidSignature:
      Entry("RegisterOnce: Server failed to verify the signature. Resetting computer ID");
      ResetComputerId();
      break;
    case RegistrationRejection::BadResponse:
      Entry("RegisterOnce: Bad response format");
      result.badResponse = true;
      break;
    case RegistrationRejection::None:
      break;
  }
  RecordFailedChain(answer.relayChain);
  return true;
}

}  // namespace

RegistrationResult RegistrationManager::RegisterOnce(bool relayControlServer, const URLPath& url,
                                                     unsigned short minimumDistance,
                                                     unsigned short maximumDistance,
                                                     RegistrationMeasureLog& measures,
                                                     AuthenticationHandler& authentication) {
  RegistrationResult result;
  Services().RelaySelectLine(View("Attempt to register with " + Std(url.Text())));
  SaveLastKnownClockShift(GetApparentServerDate());
  if (url.IsEmpty()) {
    EMsg::MissingRegistrationUrl();
    return result;
  }
  OptionsManager& options = OptionsManager::The();
  ControlManager& control = ControlManager::The();
  const uint64_t oldId = options.ComputerId();
  const uint32_t count = options.GetRegistrationCount();
  options.SetRegistrationCount(count + 1);
  Services().PauseBeforeRequest();
  if (oldId == 0)
    gInvalidateAndRegisterMe = false;

  const std::string query = BuildQuery(url, count, oldId, minimumDistance, maximumDistance);
  RegisterHeaderHandler handler;
  handler.extraRequestHeaders = View(BuildHeaders(relayControlServer, oldId));
  WatchRegistrationHeaders(handler);
  const FileLocation body = TemporaryClientDataFileLocation(U8(kBodyFileBase));
  FileRemover removeBody(body);
  if (control.GetStopRequest())
    return result;

  const URL requestUrl{View(query)};
  Entry("RegisterOnce: Attempting secure registration with '" +
        Std(LogMessage::SubstituteUrlPrefix(URLPath(requestUrl.Text()), true).Ref()) + "'");
  if (authentication.proxyHost.SizeInUnits() != 0)
    Entry("RegisterOnce: Register through proxy " + Std(authentication.proxyHost.Ref()) + ":" +
          Decimal(authentication.proxyPort));
  ClientAuthenticationCredentials secure =
      ClientAuthentication::GetClientAuthenticationCredentials();
  secure.useTls = true;
  secure.requireVerifiedRelay = false;
  const regauth::CredentialsSetter restore(authentication, secure);
  TransportStatus status = Fetch(requestUrl, body, handler, authentication);
  bool overTls = true;
  if (status.Code() == TransportStatusCode::SSLProtocolNotSupported) {
    Entry("RegisterOnce: Relay does not support secure registration.");
    if (!IsZero(control.GetMinimumSupportedRelay())) {
      Entry(
          "RegisterOnce: Current deployment 'x-orv-minimum-supported-relay-level' masthead "
          "setting does not allow clear text registration.");
      result.relayRejected = true;
      return result;
    }
    Entry("RegisterOnce: Registration backing off from SSL, attempting in clear text");
    authentication.credentials = ClientAuthenticationCredentials();
    status = Fetch(requestUrl, body, handler, authentication);
    overTls = false;
  }
  Services().DebugLine(View(std::string("RegisterOnce: ") +
                            (authentication.basicChallengeSeen ? "Basic" : "None") +
                            " authentication used"));
  AutoUString<UTF8> text;
  try {
    text = ReadFileIntoUString(body, GetUTF8Encoding());
  } catch (const DebuggableException&) {
    // Whatever was read, possibly nothing.
  }

  if (!status.GetSuccess()) {
    LogResponse(text.Ref());
    std::string line = "RegisterOnce: GetURL failed - " + Std(status.TransportStatusCodeAsText());
    if (status.TransportStatusHelperText().SizeInUnits() != 0)
      line += " - " + Std(status.TransportStatusHelperText());
    if (status.TransformedUrl().SizeInUnits() != 0)
      line += " - registration url - " + Std(status.TransformedUrl());
    Entry(line);
    RecordFailedChain(U8("GetURL failed"));
    return result;
  }

  // The answer, read whole before anything is stored.
  const Instant expected = GetApparentServerDate();
  const RegistrationAnswer answer = ReadRegistrationAnswer(handler, text.Ref(), Instant::Now());
  if (ActOnRejection(answer, text.Ref(), result))
    return result;

  // What the answer gives is stored by one rewrite of the settings file, not one per value;
  // the computer id, whose failed write must be seen, is written after it.
  std::optional<settings::SettingsWriteBatch> batch(std::in_place);
  const uint64_t newId = answer.computerId.computerId;
  if (answer.computerId.sync)
    SynchroniseReports(*answer.computerId.sync, measures);
  options.SetListenPort(answer.computerId.listenPort, answer.wakeOnLanInfo);
  options.SetServerId(answer.server.serverId);
  options.SetServerName(answer.server.serverName);
  const bool changed = newId != oldId;
  CorrectTime(answer.date, GetSyncToServerTime(), expected);
  if (changed) {
    Services().SendComputerIdChangeNotice(newId);
    Entry("Scheduling client reset; Computer id changed to " + Decimal(newId));
    control.SetSoftClientResetPending();
  }
  options.SetRegistrationServerVersionString(answer.serverVersion);
  options.SetLastRelayVersionString(answer.relayVersion);

  control.Registered();
  Services().NotifyRegistrationSuccess();
  std::string registered = "Registered";
  if (status.TransformedUrl().SizeInUnits() != 0)
    registered +=
        " with url '" +
        Std(LogMessage::SubstituteUrlPrefix(URLPath(status.TransformedUrl()), overTls).Ref()) + "'";
  Entry(registered);
  Entry("Registration Server version " + Std(answer.serverVersion) + " , Relay version " +
        Std(answer.relayVersion));

  std::string authority;
  try {
    const URL registrationUrl(url.Text());
    URLInfo info(registrationUrl);
    if (info.HasAuthority())
      authority = Std(info.Authority().Text());
  } catch (const DebuggableException&) {
    authority.clear();
  }
  options.SetRelayControlServer(View(authority));
  gInvalidateAndRegisterMe = false;

  options.SetAuthenticationRequired(answer.authenticating);
  Entry(answer.authenticating ? "Relay requires client authentication."
                              : "Relay does not require authentication.");
  batch.reset();
  const bool reset = Services().DoClientAuth(newId, authentication, changed);
  if (changed && !reset)
    options.SetComputerId(newId);

  if (answer.forceRefresh) {
    Entry(
        "RegisterOnce: Server has detected a possible rollback and requests a site gather and "
        "report refresh");
    control.gatherAllPending = true;
    Services().SetReportRefreshPending();
  }

  if (options.GetPersistentConnectionEnabled()) {
    if (answer.persistentConnection == 0) {
      Entry("RegisterOnce: Client is entitled to open a persistent connection.");
      Services().PreparePersistentConnection();
    } else {
      Services().ClosePersistentConnection();
      Entry(PersistentConnectionText(answer.persistentConnection));
    }
  }

  ManageRelayChain(answer.relayChain, true, options.IsLocalRelayOrServer() && changed);

  if (options.GetRelayPersistentConnectionEnabled())
    OpenLocalRelayPersistentConnection(newId, body);
  result.registered = true;
  return result;
}

bool RegistrationManager::UseOldId(bool notFinished) {
  OptionsManager& options = OptionsManager::The();
  if (options.ComputerId() == 0)
    return false;
  EMsg::Unregistered();
  ControlManager::The().RunUnregistered(notFinished);
  options.SetActionLockInitial(Instant::Now());
  return true;
}

void ResetRegistrationExchangeState() {
  gInvalidateAndRegisterMe = false;
}

}  // namespace orv::relay
