/*
 * Builds the header lines that identify this computer in a registration request and, once the
 * registration has succeeded, decides whether the client certificate is exchanged, renewed or
 * kept. Relevance evaluation, the key folder, the clock, the client log and the base relay URL are
 * reached through one replaceable services pointer shared by these functions.
 * AddRegistrationSecurityHeaders works before the request is sent; DoClientAuth works afterwards
 * and picks between RefreshWhenDue and ExchangeKeys. The renewal rule is kept apart from the
 * gathering of its facts, so it can be run on plain values.
 */
#include "exchange/relay/registration_authentication.h"

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/options_manager.h"
#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/encoders.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/seams/seams.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/base/time/interval_text.h"
#include "trust/crypto/certificate_files.h"
#include "trust/crypto/openssl_error.h"
#include "trust/crypto/small_asn1.h"
#include "trust/crypto/x509_stack.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/percent_coding.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/platform_defaults.h"
#include "net/http/authentication_handler.h"
#include "net/http/url_transfer.h"
#include "exchange/relay/certificate_refresh_settings.h"
#include "exchange/relay/client_certificate_exchange.h"
#include "exchange/relay/internal/regauth_helpers.h"
#include "exchange/relay/registration_manager.h"
#include "exchange/relay/relay_control_vocabulary.h"
#include "exchange/relay/relay_header_handler.h"
#include "trust/credentials/client_authentication.h"
#include "trust/signatures/streamed_encryption.h"

using namespace orv::control;
using namespace orv::http;

namespace orv::relay {

using namespace orv::credentials;
using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

// Where the program installed nothing: its evaluations fail, after the fault is reported.
class UninstalledServices : public ClientRegistrationAuthentication {
 public:
  // Leaves result untouched, so with nothing installed the MAC list is empty, the machine counts
  // as not virtual and the client information is dropped. The other services still answer through
  // the base class.
  bool EvaluateRelevanceAsString(const UStringRef<UTF8>&, AutoUString<UTF8>&) override {
    seams::UninstalledCall(seams::Seam::RegistrationAuthenticationServices);
    return false;
  }
};

UninstalledServices g_uninstalled;
// Never null: it starts at the fallback, and SetRegistrationAuthenticationServices turns null back
// into it, so callers dereference it without a check. The object is not owned.
RegistrationAuthenticationServices* g_services = &g_uninstalled;

using regauth::Literal;
using regauth::Utf8Of;

// Presents exactly the text's bytes, with no terminating zero, because encryption and signing must
// cover nothing else.
ConstData BytesOf(const UStringRef<UTF8>& text) {
  return ConstData(reinterpret_cast<const unsigned char*>(text.begin()),
                   reinterpret_cast<const unsigned char*>(text.begin()) + text.SizeInUnits());
}

bool Evaluate(const char* expression, size_t length, AutoUString<UTF8>& result) {
  const auto* p = reinterpret_cast<const uint8_t*>(expression);
  return g_services->EvaluateRelevanceAsString(UStringRef<UTF8>(p, p + length), result);
}

// N counts the terminating zero of the literal, which must not reach the evaluator: "info of
// client" is an array of 15 and is passed with length 14.
template <size_t N>
bool Evaluate(const char (&expression)[N], AutoUString<UTF8>& result) {
  return Evaluate(expression, N - 1, result);
}

// Gives a std::string so that the log lines can be joined with +. The length is passed explicitly,
// so no terminating zero is relied on.
std::string IntervalText(TimeInterval interval) {
  auto text = IntervalToText(interval);
  ConstData data = text;
  return std::string(reinterpret_cast<const char*>(data.Start()), data.Length());
}

}  // namespace

RegistrationAuthenticationServices::~RegistrationAuthenticationServices() = default;

FileLocation ClientRegistrationAuthentication::KeyStorageLocation() {
  return OptionsManager::The().KeyStorageLocation();
}

Instant ClientRegistrationAuthentication::Now() {
  return Instant::Now();
}

void ClientRegistrationAuthentication::ClientLogLine(const UStringRef<UTF8>& text) {
  Log::MakeEntry(text);
}

void ClientRegistrationAuthentication::DiagnosticDebugLine(const UStringRef<UTF8>& text) {
  EMsg::DebugMessage(text);
}

URL ClientRegistrationAuthentication::BaseRelayUrl() {
  // Filled in place by the options manager; if that writes nothing, the default-constructed URL is
  // what callers get.
  URL url;
  OptionsManager::The().GetBaseRelayUrl(url);
  return url;
}

// Null brings the fallback back, and the seam registry is told which of the two states holds. A
// caller whose services object is about to die has to pass null first, since only the pointer is
// kept.
void SetRegistrationAuthenticationServices(RegistrationAuthenticationServices* services) {
  g_services = services ? services : &g_uninstalled;
  seams::MarkInstalled(seams::Seam::RegistrationAuthenticationServices, services != nullptr);
}

// Only the value is encoded, so the name must already be a plain header token. A line break inside
// a value is encoded as well and cannot end the line early; "a b:c" goes out as a%20b%3ac.
void AddHeader(CopiedUString<UTF8>& headers, const UStringRef<UTF8>& name,
               const UStringRef<UTF8>& value) {
  headers += name;
  headers += Literal(": ");
  headers += PercentEncodeUTF8(value, URLEncoder::Unreserved()).Ref();
  headers += Literal("\r\n");
}

AutoUString<UTF8> GetMacAddressList() {
  AutoUString<UTF8> result;
  // The outcome is ignored on purpose of the contract: a partial list is still sent, and a failure
  // with no output gives a header with an empty value, not a missing header.
  Evaluate(cMacAddressListRelevance, result);
  return result;
}

bool IsVirtualOfHardware() {
  AutoUString<UTF8> result;
  if (!Evaluate(cVirtualOfHardwareRelevance, result))
    return false;
  const UStringRef<UTF8> value = result.Ref();
  const UStringRef<UTF8> expected = Literal("True");
  // The sizes are compared first because std::equal with three iterators would read past the end
  // of the expected text for a longer value. The match is byte for byte, so "true" and "True "
  // both count as not virtual.
  return value.SizeInUnits() == expected.SizeInUnits() &&
         std::equal(value.begin(), value.end(), expected.begin());
}

// Unlike the MAC list, a failed evaluation discards whatever partial text was left. The empty
// return value is the signal on which AddRegistrationSecurityHeaders leaves the header out.
AutoUString<UTF8> GetInfoOfClient(const WinVersion& minimumRelayVersion) {
  AutoUString<UTF8> result;
  if (!Evaluate(cInfoOfClientRelevance, result))
    return AutoUString<UTF8>();
  // A deployment that still lets agents register in clear text must not see the serial
  // numbers travel readable.
  if (minimumRelayVersion == WinVersion())
    return EncryptJsonUsingCaCert(result.Ref());
  return result;
}

AutoUString<UTF8> EncryptJsonUsingCaCert(const UStringRef<UTF8>& text) {
  const FileLocation caFile = g_services->KeyStorageLocation().Child(
      Literal(cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE));
  // Without the CA certificate there is nobody to encrypt to. Returning empty drops the header,
  // where returning the text would send it readable.
  if (!Exists(caFile))
    return AutoUString<UTF8>();
  AutoX509 certificate = ReadX509File(caFile);
  AutoX509Stack recipients = CreateX509Stack();
  PushX509(recipients, certificate);

  // Receives the binary envelope through the sink, so it has to outlive the encryption run below.
  std::string envelope;
  StringReceiver sink(envelope);
  PKCS7Encryptor encryptor;
  // The whole text goes through in one start, receive and end sequence. The envelope is complete
  // only after the end step, so it must not be read earlier.
  StartReceiveAndEnd(encryptor(sink, recipients, EVP_aes_256_cbc()), BytesOf(text));
  // The envelope is binary and may hold zero bytes, hence the explicit size. The "+", "/" and "="
  // that Base64 brings in are percent-encoded later by AddHeader.
  const std::string encoded = Base64Encode(ConstData(envelope.data(), envelope.size()));
  return MakeUString(Utf8Of(encoded));
}

AutoUString<UTF8> GetSignatureForEndpointData(const UStringRef<UTF8>& text) {
  if (!ClientAuthentication::HaveAuthenticationCertificate())
    return AutoUString<UTF8>();
  ClientAuthenticationCredentials credentials =
      ClientAuthentication::GetClientAuthenticationCredentials();
  // A raw pointer taken from credentials, which therefore has to stay in scope until the hash is
  // signed.
  EVP_PKEY* key = credentials.privateKey.Get();
  // Sized for the longest signature this key can give. The real one may be shorter, so the code
  // below goes by the used part and not by the size of the area.
  std::vector<unsigned char> area(MaximumSignedHashSize(key));
  BufferMaster signature(Data(area.data(), area.size()));
  MakeSignedHash(signature, BytesOf(text), EVP_sha256(), key);

  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * signature.UsedLength());
  for (unsigned char byte : signature.Used()) {
    // High half first, so the byte 0xa7 becomes "a7". The byte is unsigned, which keeps both
    // indexes within 0 to 15.
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0f];
  }
  return MakeUString(Utf8Of(hex));
}

void AddRegistrationSecurityHeaders(CopiedUString<UTF8>& headers, uint64_t computerId,
                                    const WinVersion& minimumRelayVersion) {
  // Both values are obtained before the first header is appended, so an exception from an
  // unreadable CA certificate leaves headers as it was. The list is also kept for the signature:
  // evaluating it a second time could sign something other than what was sent.
  const AutoUString<UTF8> macList = GetMacAddressList();
  const AutoUString<UTF8> info = GetInfoOfClient(minimumRelayVersion);
  AddHeader(headers, Literal(cMacListHeader), macList.Ref());
  AddHeader(headers, Literal(cHardwareTypeHeader),
            IsVirtualOfHardware() ? Literal("1") : Literal("0"));
  if (info.Ref().SizeInUnits() != 0)
    AddHeader(headers, Literal(cHardwareInfoHeader), info.Ref());
  // The signature covers the list as evaluated, not its percent-encoded form, so a verifier has to
  // decode the MAC list header first.
  if (computerId != 0 && ClientAuthentication::HaveAuthenticationCertificate())
    AddHeader(headers, Literal(cRegisterSignatureHeader),
              GetSignatureForEndpointData(macList.Ref()).Ref());
  EMsg::RelaySelect(Literal("Adding client identification headers to the registration request"));
}

bool ShouldRefreshCertificate(const CertificateRefreshFacts& facts,
                              const std::function<bool()>& relayChainCanHandleRefresh) {
  // Has to come before the masthead checks: when an upgrade is due, the overload that gathers the
  // facts does not read the masthead and leaves both of its intervals at zero, which the next test
  // would take as "keep".
  if (facts.signatureUpgradeDue)
    return true;
  if (facts.maxValidity == TimeInterval())
    return false;
  // Any difference counts, in either direction: with a maximum of 30 days, certificates made for
  // 60 days and for 20 days both lead to a renewal.
  if (facts.currentValidity != facts.maxValidity) {
    if (relayChainCanHandleRefresh()) {
      g_services->ClientLogLine(Utf8Of(
          "The current Client certificate validity (" + IntervalText(facts.currentValidity) +
          ") does not match the value specified in the masthead (" +
          IntervalText(facts.maxValidity) + "), starting the certificate update process now."));
      return true;
    }
    g_services->DiagnosticDebugLine(
        Literal("The Client certificate should be updated with a new one of different validity, "
                "but the current relay chain is not fully upgraded."));
    // The decision ends here, so the time left is not looked at for a certificate whose validity
    // period differs from the maximum.
    return false;
  }
  // Negative once the certificate has expired, which is below any non-negative refresh-before
  // interval and so leads to a renewal.
  const TimeInterval left = facts.notAfter - g_services->Now();
  // Equality renews: with a refresh-before interval of 5 days, exactly 5 days left is due, and one
  // microsecond more is not.
  if (left > facts.refreshBefore)
    return false;
  g_services->ClientLogLine(
      Utf8Of("Client Certificate expires in " + IntervalText(left) + ", refreshing it now."));
  return true;
}

namespace {

// A plain function, so that its address can be handed to the transfer, which can then notice a
// stop request while the relay is being asked.
bool StopRequested() {
  return ControlManager::The().GetStopRequest();
}

}  // namespace

bool WholeRelayChainCanHandleRefreshableClient(AuthenticationHandler& authentication) {
  return WholeRelayChainCanHandleRefreshableClient(authentication, g_services->BaseRelayUrl());
}

bool WholeRelayChainCanHandleRefreshableClient(AuthenticationHandler& authentication,
                                               const URL& baseRelayUrl) {
  ClientAuthenticationCredentials credentials =
      ClientAuthentication::GetClientAuthenticationCredentials();
  // Both settings are changed on this local object before the setter installs it for the request.
  credentials.useTls = true;
  credentials.requireVerifiedRelay = false;
  // Must stay a named local declared before the transfer, because the handler's previous
  // credentials come back when it goes out of scope.
  regauth::CredentialsSetter setter(authentication, credentials);

  const UStringRef<UTF8> baseText = URLInfo(baseRelayUrl).Text();
  std::string text(reinterpret_cast<const char*>(baseText.begin()), baseText.SizeInUnits());
  // Makes sure exactly one slash is added where none ends the base: "/rel" becomes "/rel/", while
  // "/rel/" stays. The empty test comes first because back() on an empty string is undefined.
  if (text.empty() || text.back() != '/')
    text += '/';
  text += std::string(reinterpret_cast<const char*>(cRELAYCHAINVERSION_PATH.begin()),
                      cRELAYCHAINVERSION_PATH.SizeInUnits());
  text += "?Version=";
  text += PercentEncode(ConstData("10.0.7"), URLEncoder::Unreserved());

  DEVuvaziHeaderHandler handler;
  // Slot 0 of watched pairs with slot 0 of values, which is read after the transfer. The name is
  // given with its colon.
  handler.watched[0] = Literal("x-velkor-devuvazi-status:");
  handler.maxBodyBytes = kUnkeptAnswerLimit;
  uint64_t bytes = 0;
  const TransportStatus status =
      Transport::GetURL(URL(Utf8Of(text)), FileLocation(), bytes, handler, authentication,
                        HttpProgressCallback(), &StopRequested);
  if (status.GetSuccess())
    return regauth::ReadsAsOne(handler.values[0].Ref());
  // Of the failures, only a hung socket also stops the agent. Any other one just answers "no",
  // after which the decision keeps the certificate and writes its diagnostic line.
  if (status.Code() == TransportStatusCode::SocketHung)
    ControlManager::The().SetStopRequest(StopReason::FatalCommunicationError);
  return false;
}

bool ShouldRefreshCertificate(AuthenticationHandler& authentication) {
  CertificateRefreshFacts facts;
  facts.signatureUpgradeDue = RegistrationManager::The().IsShaNextCompatible() &&
                              ClientAuthentication::ReadyForShaNextClientCert();
  // The masthead is read only when its values matter, so one that cannot be read does not hold up
  // a signature upgrade. Otherwise its exception travels up to RefreshWhenDue.
  if (!facts.signatureUpgradeDue) {
    const CertificateRefreshSettings settings(settings::UnixPlatform::ActionMasthead());
    facts.maxValidity = settings.maxValidity;
    facts.refreshBefore = settings.refreshBefore;
  }
  facts.currentValidity = ClientAuthentication::ClientCertValidityPeriod();
  facts.notAfter = ClientAuthentication::ClientCertNotAfter();
  // The decision runs the lambda before it returns, if at all, so capturing the handler by
  // reference is enough.
  return ShouldRefreshCertificate(
      facts, [&] { return WholeRelayChainCanHandleRefreshableClient(authentication); });
}

std::string PrintableRelayText(const UStringRef<UTF8>& text, size_t limit) {
  std::string shown;
  for (const uint8_t* p = text.begin(); p < text.end(); ++p) {
    // Tested before appending, so a text of exactly limit bytes is shown whole. With a limit of
    // 200, a text of 201 bytes gives 200 characters and "...", 203 in all.
    if (shown.size() == limit) {
      shown += "...";
      break;
    }
    const uint8_t c = *p;
    // Tested ahead of the control range, which would turn these into "?". With no line break left,
    // a relay's text cannot begin a log line of its own; a CR LF pair becomes two blanks.
    if (c == '\r' || c == '\n' || c == '\t')
      shown += ' ';
    else if (c < 0x20 || c >= 0x7f)
      shown += '?';
    else
      shown += static_cast<char>(c);
  }
  return shown;
}

namespace {

// The separator is written only when a text follows, so a failure without a message does not end
// in a dangling ": ".
void LogWithText(const std::string& line, const char* separator, const AutoUString<UTF8>& text) {
  if (text.SizeInUnits() == 0)
    g_services->ClientLogLine(Utf8Of(line));
  else
    g_services->ClientLogLine(Utf8Of(line + separator + PrintableRelayText(text.Ref())));
}

void RefreshWhenDue(uint64_t computerId, AuthenticationHandler& authentication,
                    const FileLocation& masthead, const FileLocation& keyStorage,
                    const URL& baseRelayUrl) {
  AutoUString<UTF8> message;
  bool due = false;
  // Only the decision is guarded. An exception from the update further down is not caught here and
  // reaches the caller of DoClientAuth.
  try {
    due = ShouldRefreshCertificate(authentication);
  } catch (...) {
    // The decision could not be made (an unreadable masthead): the certificate stays.
    message = MakeDiagnosticMessage();
    LogWithText("Failed Client certificate update", ": ", message);
    return;
  }
  if (!due)
    return;
  if (ClientCertificateExchange::UpdateAuthenticationCertificate(
          computerId, masthead, keyStorage, authentication, false, baseRelayUrl, message))
    g_services->ClientLogLine(Literal("Completed Client certificate update."));
  else
    LogWithText("Failed Client certificate update", ": ", message);
}

// True when the relay's answer reset the computer id.
bool ExchangeKeys(uint64_t computerId, AuthenticationHandler& authentication,
                  const FileLocation& masthead, const FileLocation& keyStorage,
                  const URL& baseRelayUrl) {
  AutoUString<UTF8> message;
  if (ClientCertificateExchange::GetAuthenticationCertificate(
          computerId, masthead, keyStorage, authentication, true,
          ClientAuthentication::HaveAuthenticationCertificate(), baseRelayUrl, message)) {
    g_services->ClientLogLine(Literal("Completed automatic client authentication key exchange."));
    return false;
  }
  LogWithText("Failed automatic client authentication key exchange",
              " with server message: ", message);
  // With a nonzero id the failure is only logged and the stored id stays. While no certificate is
  // held, the next DoClientAuth with a compatible relay comes back to this exchange.
  if (computerId != 0)
    return false;
  g_services->ClientLogLine(Literal("Resetting computer ID"));
  OptionsManager::The().SetComputerId(0);
  ControlManager::The().SetSoftClientResetPending();
  return true;
}

}  // namespace

bool DoClientAuth(uint64_t computerId, AuthenticationHandler& authentication,
                  bool computerIdChanged) {
  bool reset = false;
  if (!RegistrationManager::The().IsAuthenticationCompatible()) {
    g_services->ClientLogLine(Literal("Server and/or Relay is not AuthenticationCompatible"));
    g_bRelayUsingAuthentication = false;
  } else {
    g_bRelayUsingAuthentication = true;
    // Paths and URL are read once here, so the refresh and the exchange work from the same values.
    const FileLocation masthead = settings::UnixPlatform::ActionMasthead();
    const FileLocation keyStorage = g_services->KeyStorageLocation();
    const URL baseRelayUrl = g_services->BaseRelayUrl();
    // A held certificate is not enough after an id change: the new id goes through the exchange,
    // not the refresh.
    if (ClientAuthentication::HaveAuthenticationCertificate() && !computerIdChanged)
      RefreshWhenDue(computerId, authentication, masthead, keyStorage, baseRelayUrl);
    else
      reset = ExchangeKeys(computerId, authentication, masthead, keyStorage, baseRelayUrl);
    // Asked again and not remembered from above, because the exchange may just have brought the
    // first certificate.
    if (ClientAuthentication::HaveAuthenticationCertificate()) {
      g_services->ClientLogLine(Literal("Client has an AuthenticationCertificate"));
      // The hook is optional; a program that sets none skips the mailbox.
      if (ControlManager::The().Hooks().createMailbox)
        ControlManager::The().Hooks().createMailbox();
    }
  }
  // Worked out after both branches, so a certificate obtained a moment ago counts, and the state
  // is also reported for a relay that is not compatible.
  const bool usingAuthentication = OptionsManager::The().GetAuthenticationRequired() &&
                                   ClientAuthentication::HaveAuthenticationCertificate();
  ClientAuthentication::GetSetClientUsingAuthentication(&usingAuthentication);
  return reset;
}

}  // namespace orv::relay
