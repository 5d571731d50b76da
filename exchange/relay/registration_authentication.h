#pragma once

// Client identification at registration: the headers that identify the computer to the relay
// in a registration request.
//
//   AddRegistrationSecurityHeaders  appends, in this order:
//     "x-velkor-devuvazi-register-mac-list"       GetMacAddressList()
//     "x-velkor-devuvazi-register-hardware-type"  "1" when IsVirtualOfHardware(), else "0"
//     "x-velkor-devuvazi-register-hardware-info"  GetInfoOfClient(minimum relay version),
//                                                 left out when empty
//     "x-velkor-devuvazi-register-signature"      GetSignatureForEndpointData(MAC list), only
//                                                 for a computer id other than 0 and when the
//                                                 agent holds a client certificate
//   and writes the relay-selection diagnostic "Adding client identification headers to the
//   registration request".
//   AddHeader            one line: name, ": ", the value percent-encoded over the unreserved
//                        set (so ":", "/", "+", "=" and blanks never appear in clear), "\r\n"
//   GetMacAddressList    the MAC addresses (17 characters each) of the network adapters'
//                        interfaces, distinct, joined by "_"; what the evaluation left, also
//                        after a failure
//   IsVirtualOfHardware  true only when "virtual of hardware" evaluates to exactly "True"
//   GetInfoOfClient      the JSON text of "info of client"; empty when it fails. While the
//                        deployment still allows clear-text registration (a minimum relay
//                        version of 0.0.0.0) the text is replaced by EncryptJsonUsingCaCert
//                        of it, so it never crosses the wire readable
//   EncryptJsonUsingCaCert
//                        PKCS#7 enveloped data (AES-256-CBC) to the client CA certificate
//                        "__ClientCACertificate.crt" of the key storage folder, as Base64;
//                        empty when that file does not exist; a certificate that does not
//                        read raises out (the crypto layer's errors)
//   GetSignatureForEndpointData
//                        the signature with the agent's client key of the SHA-256 digest of
//                        the text, as lowercase hexadecimal; empty without a client
//                        certificate
//
// The relevance evaluation and the key storage folder come through
// RegistrationAuthenticationServices, which the program installs (the agent: its evaluation
// context over ClientRegistrationAuthentication); a failed evaluation leaves its header out
// (no MAC list, no client information, not virtual).
//
// The refresh decision (ShouldRefreshCertificate over CertificateRefreshFacts), after a
// registration with a relay that supports client authentication:
//   1. the server takes the next signature generation and the agent is ready for it: renew
//   2. the masthead sets no maximum validity (0): keep
//   3. the certificate's validity period differs from the maximum: renew, logging both
//      intervals, when the whole relay chain can handle a renewed certificate (asked only
//      then, since that is a request to the relay); else keep, with a diagnostic line
//   4. otherwise renew when the time left before the end of validity is at most the
//      refresh-before interval, logging the time left
//
// DoClientAuth, after every successful registration (the registration stays successful
// whatever happens here):
//   1. a server or relay too old for client authentication: logs "Server and/or Relay is
//      not AuthenticationCompatible" and clears g_bRelayUsingAuthentication; nothing else
//      but step 3.
//   2. otherwise sets g_bRelayUsingAuthentication and
//      - with a certificate and the same computer id: renews the certificate when
//        ShouldRefreshCertificate says so (ClientCertificateExchange's refresh toward the
//        base relay URL), logging "Completed Client certificate update." or "Failed Client
//        certificate update[: {text}]";
//      - otherwise (no certificate, or a new id): the automatic key exchange, presenting the
//        certificate the agent holds, logging "Completed automatic client authentication key
//        exchange." or "Failed automatic client authentication key exchange[ with server
//        message: {text}]"; when the failure left the id at 0 (the relay answered 409) it
//        logs "Resetting computer ID", stores id 0 and asks for a soft client reset;
//      - then, when the agent holds a certificate, logs "Client has an
//        AuthenticationCertificate" and has the mailbox site made (the control manager's
//        createMailbox hook).
//   3. tells client authentication whether the agent uses it: authentication required and
//      a certificate held.
// A relay's text in these lines is cut to 200 characters and made printable
// (PrintableRelayText).
//
// Threads: main thread only.
//
// Example:
//   CopiedUString<UTF8> headers;
//   AddRegistrationSecurityHeaders(headers, computerId, minimumRelayVersion);
//   ... registration ...
//   if (!DoClientAuth(computerId, authentication, changed) && changed)
//     OptionsManager::The().SetComputerId(computerId);

#include <cstdint>

#include <functional>
#include <string>

#include "foundation/base/numbers/win_version.h"
#include "foundation/base/time/instant.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"
#include "foundation/files/url.h"

namespace orv::http {
class AuthenticationHandler;
}  // namespace orv::http

namespace orv::relay {

class RegistrationAuthenticationServices {
 public:
  virtual ~RegistrationAuthenticationServices();
  // Evaluates a relevance expression in the agent's context: true on success, with all values
  // concatenated into result (result may hold a partial value after a failure).
  virtual bool EvaluateRelevanceAsString(const base::UStringRef<base::UTF8>& expression,
                                         base::AutoUString<base::UTF8>& result) = 0;
  // The folder of the client key and certificates.
  virtual files::FileLocation KeyStorageLocation() = 0;
  virtual base::Instant Now() = 0;
  // One client-log entry.
  virtual void ClientLogLine(const base::UStringRef<base::UTF8>& text) = 0;
  // One debug message of the diagnostic log.
  virtual void DiagnosticDebugLine(const base::UStringRef<base::UTF8>& text) = 0;
  // The base relay URL of the key exchange and the relay-chain question.
  virtual files::URL BaseRelayUrl() = 0;
};

// The client's own answers, for a program that registers as the agent does: the options
// manager's key storage folder and base relay URL, the machine's clock, Log::MakeEntry and
// EMsg::DebugMessage. The relevance evaluation stays the program's.
class ClientRegistrationAuthentication : public RegistrationAuthenticationServices {
 public:
  files::FileLocation KeyStorageLocation() override;
  base::Instant Now() override;
  void ClientLogLine(const base::UStringRef<base::UTF8>& text) override;
  void DiagnosticDebugLine(const base::UStringRef<base::UTF8>& text) override;
  files::URL BaseRelayUrl() override;
};

// Installs the services (null: none; a call then is a programming fault, whose fallback
// evaluates nothing). The object must outlive its use.
void SetRegistrationAuthenticationServices(RegistrationAuthenticationServices* services);

inline constexpr char cMacListHeader[] = "x-velkor-devuvazi-register-mac-list";
inline constexpr char cHardwareTypeHeader[] = "x-velkor-devuvazi-register-hardware-type";
inline constexpr char cHardwareInfoHeader[] = "x-velkor-devuvazi-register-hardware-info";
inline constexpr char cRegisterSignatureHeader[] = "x-velkor-devuvazi-register-signature";

inline constexpr char cMacAddressListRelevance[] =
    "concatenation \"_\" of elements of set of mac addresses of ipv4or6 interfaces whose "
    "( exists mac address of it and length of mac address of it = 17 ) of adapters of network";
inline constexpr char cVirtualOfHardwareRelevance[] = "virtual of hardware";
inline constexpr char cInfoOfClientRelevance[] = "info of client";

void AddHeader(base::CopiedUString<base::UTF8>& headers, const base::UStringRef<base::UTF8>& name,
               const base::UStringRef<base::UTF8>& value);
base::AutoUString<base::UTF8> GetMacAddressList();
bool IsVirtualOfHardware();
base::AutoUString<base::UTF8> GetInfoOfClient(const base::WinVersion& minimumRelayVersion);
base::AutoUString<base::UTF8> EncryptJsonUsingCaCert(const base::UStringRef<base::UTF8>& text);
base::AutoUString<base::UTF8> GetSignatureForEndpointData(const base::UStringRef<base::UTF8>& text);
void AddRegistrationSecurityHeaders(base::CopiedUString<base::UTF8>& headers, uint64_t computerId,
                                    const base::WinVersion& minimumRelayVersion);

// What the refresh decision looks at.
struct CertificateRefreshFacts {
  bool signatureUpgradeDue = false;    // server supports it and the agent is ready for it
  base::TimeInterval maxValidity;      // from the masthead; 0: not set
  base::TimeInterval refreshBefore;    // from the masthead
  base::TimeInterval currentValidity;  // the certificate's validity period
  base::Instant notAfter;              // the certificate's end of validity
};

// The decision above; relayChainCanHandleRefresh is called at most once, only in step 3.
bool ShouldRefreshCertificate(const CertificateRefreshFacts& facts,
                              const std::function<bool()>& relayChainCanHandleRefresh);

// Asks the relay chain (GET <base relay URL>relay-chain-version?Version=10.0.7, over TLS with
// the agent's client credentials installed in the handler for this request and put back
// afterwards) whether every relay up to the server can handle a renewed client certificate:
// true only for a successful transfer whose "x-velkor-devuvazi-status" reads as the decimal
// number 1. A hung socket asks the agent to stop (fatal communication error). The first form
// takes the base relay URL from the options manager.
bool WholeRelayChainCanHandleRefreshableClient(http::AuthenticationHandler& authentication);
bool WholeRelayChainCanHandleRefreshableClient(http::AuthenticationHandler& authentication,
                                               const files::URL& baseRelayUrl);

// The decision for the agent's installed certificate: the facts from the registration state,
// the client authentication module and the action-site masthead (CertificateRefreshSettings,
// whose failures raise out), the relay chain asked through the handler when step 3 needs it.
bool ShouldRefreshCertificate(http::AuthenticationHandler& authentication);

// The key exchange or refresh due after a registration, as the header note says. True when
// it reset the computer id to 0: the caller then must not store the registration's new id
// over it.
bool DoClientAuth(uint64_t computerId, http::AuthenticationHandler& authentication,
                  bool computerIdChanged);

// A relay's text for a log line or the console: control characters and bytes outside
// ASCII become "?" (line breaks and tabs a blank), cut to limit characters with "..." after.
std::string PrintableRelayText(const base::UStringRef<base::UTF8>& text, size_t limit = 200);

}  // namespace orv::relay
