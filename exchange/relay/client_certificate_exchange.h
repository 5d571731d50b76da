#pragma once

// The agent's client certificate from its relay: the key exchange, the refresh of the
// certificate, and the notification of a local relay after a refresh. The installed state,
// the key storage folder and the installation of an answer are client authentication's
// (trust/credentials/client_authentication.h); this is the relay conversation around them.
//
// Key exchange (GetAuthenticationCertificate, one attempt over a given handler):
//   1. the working files go: "__certResponse.tmp", the pending key, certificate and CA
//      certificate files and "__ClientCertRequest.req". The stored key, certificate and CA
//      certificate stay until an answer has been checked and installed, also for a manual
//      exchange, so a failed exchange leaves the agent with what it had.
//   2. the trusted store is prepared from the masthead (false, errorText untouched, when the
//      masthead does not serve);
//   3. a new 2048-bit key goes to the pending key file and the request file is written: the
//      PEM certificate request, "-----BEGIN IDENTIFIER-----", CR LF, "ComputerID: {id}",
//      CR LF, "Hostname: {host name, or "no hostname"}", CR LF, "-----END IDENTIFIER-----";
//   4. POST of that file to the relay URL with the path "key-exchange" (automatic) or
//      "manual-key-exchange" and the query "CertificateRefreshCapable=1", content type
//      "x-velkor-certificate-request"; over TLS, presenting the installed credentials only
//      when keepCurrentCredentials; the relay must verify only for a manual exchange. The
//      answer body goes to "__certResponse.tmp".
//   5. a successful transfer whose first "x-velkor-devuvazi-status" reads as 1: the answer
//      is installed (ExtractAndVerifyCertificates with keyExchange). Otherwise false with
//      errorText = the answer body, else the transfer's text; an HTTP 409 sets computerId
//      to 0. A hung socket asks the agent to stop (fatal communication error).
//
// Refresh (UpdateAuthenticationCertificate): GET of "update-client-certificate" (or
// "manual-update-client-certificate") with "computer-id={id}&CertificateRefreshCapable=1",
// presenting the installed credentials, the relay verified but not required to verify. A
// status of 1 installs the answer as a refresh (ExtractAndVerifyCertificates without
// keyExchange, keeping the certificate on failure); on success the action-site masthead's
// backup goes; an agent controlled through a local relay then tells that relay (whether the
// answer was taken or not). Otherwise false with the body's text, "Selected relay does not
// support manual certificate update" for a manual refresh answered 404, else the transfer's
// text. A refresh never changes the computer id except as the new certificate names it, and
// never removes the stored key.
//
// NotifyLocalRelayOfCertificateRefresh: GET of the relay URL as given, with the header
// "x-orv-client-certificate-refreshed-notification: 1"; a failure is logged ("Error while
// notifying local relay of Client Certificate refresh: {text}"), never raised.
//
// Manual forms: one attempt per proxy of the given list, in order (a host beginning with
// ":" or an empty list: a direct connection), each over a new handler made from the
// options manager's proxy settings and the given user and password; the first success
// answers true, else false with the last failure's text.
//
// Every transfer stops when the agent has a stop request (GetStop). Nothing here raises:
// failures are false with a text (when they have one). The handler's credentials are put
// back whatever the way out.
//
// Threads: main thread only.
//
// Example:
//   AutoUString<UTF8> error;
//   std::uint64_t id = computerId;
//   if (!ClientCertificateExchange::GetAuthenticationCertificate(
//           id, UnixPlatform::ActionMasthead(), keyStorage, handler, true,
//           ClientAuthentication::HaveAuthenticationCertificate(), baseRelayUrl, error))
//     Log::MakeEntry(error.Ref());

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"
#include "foundation/files/url.h"
#include "exchange/relay/relay_header_handler.h"

namespace orv::http {
class AuthenticationHandler;
}  // namespace orv::http

namespace orv::relay {

inline constexpr char cKeyExchangePath[] = "key-exchange";
inline constexpr char cManualKeyExchangePath[] = "manual-key-exchange";
inline constexpr char cUpdateCertificatePath[] = "update-client-certificate";
inline constexpr char cManualUpdateCertificatePath[] = "manual-update-client-certificate";
inline constexpr char cCertificateRequestContentType[] = "x-velkor-certificate-request";
inline constexpr char cCertificateRefreshedNotificationHeader[] =
    "x-orv-client-certificate-refreshed-notification";
inline constexpr char cNoManualUpdateText[] =
    "Selected relay does not support manual certificate update";

// The notification's request headers: the default ones, then the refresh notification.
class RefreshRelayCertificateNotificationHeaderHandler : public DEVuvaziHeaderHandler {
 public:
  void ProcessRequestHeader(base::CopiedUString<base::UTF8>& request) override;
};

// One proxy to try: host and port; a host beginning with ":" (or empty) means no proxy.
struct ExchangeProxy {
  std::string host;
  std::uint16_t port = 0;
};

class ClientCertificateExchange {
 public:
  static bool GetAuthenticationCertificate(std::uint64_t& computerId,
                                           const files::FileLocation& masthead,
                                           const files::FileLocation& keyStorage,
                                           http::AuthenticationHandler& handler, bool automatic,
                                           bool keepCurrentCredentials, const files::URL& relayUrl,
                                           base::AutoUString<base::UTF8>& errorText);
  static bool GetAuthenticationCertificate(
      std::uint64_t& computerId, const files::FileLocation& masthead,
      const files::FileLocation& keyStorage, const files::URL& relayUrl,
      const base::UStringRef<base::UTF8>& user, const base::UStringRef<base::UTF8>& password,
      const std::vector<ExchangeProxy>& proxies, base::AutoUString<base::UTF8>& errorText);

  static bool UpdateAuthenticationCertificate(std::uint64_t& computerId,
                                              const files::FileLocation& masthead,
                                              const files::FileLocation& keyStorage,
                                              http::AuthenticationHandler& handler, bool manual,
                                              const files::URL& relayUrl,
                                              base::AutoUString<base::UTF8>& errorText);
  static bool UpdateAuthenticationCertificate(
      std::uint64_t& computerId, const files::FileLocation& masthead,
      const files::FileLocation& keyStorage, const files::URL& relayUrl,
      const base::UStringRef<base::UTF8>& user, const base::UStringRef<base::UTF8>& password,
      const std::vector<ExchangeProxy>& proxies, base::AutoUString<base::UTF8>& errorText);

  // The working files of an exchange or refresh: the relay's answer and the pending key,
  // certificate and CA certificate files. They go when each exchange ends, whatever its
  // way out (its failure text taken first), and at start-up from an exchange a stop cut
  // short; the stored files and the last request stay. Nothing raises.
  static void RemoveWorkingFiles(const files::FileLocation& keyStorage);

  static void NotifyLocalRelayOfCertificateRefresh(const files::URL& relayUrl,
                                                   http::AuthenticationHandler& handler);

  // True while the agent has a stop request.
  static bool GetStop();

  // The request file's text for a PEM request (as the crypto library writes it).
  static std::string RequestFileText(const std::string& requestPem, std::uint64_t computerId,
                                     const std::string& hostName);
  // The relay URL with its path replaced by path and the query by the given pairs.
  static files::URL ExchangeUrl(const files::URL& relayUrl, const char* path,
                                const std::vector<std::pair<std::string, std::string>>& query);
};

// What the exchanges ask of the machine and the agent's state, each member pure.
class ClientCertificateExchangeServices {
 public:
  virtual ~ClientCertificateExchangeServices();
  // The operating system's host name; false when it cannot be read.
  virtual bool HostName(std::string& name) = 0;
  // The agent is controlled through a relay on this computer.
  virtual bool IsControlledThroughLocalRelay() = 0;
  // One client-log entry.
  virtual void ClientLogLine(const base::UStringRef<base::UTF8>& text) = 0;
};

// The process's own answers, for a program to install: gethostname (at most 1023 bytes),
// OptionsManager::IsControlledThroughLocalRelay() and Log::MakeEntry.
class ProcessCertificateExchangeServices : public ClientCertificateExchangeServices {
 public:
  bool HostName(std::string& name) override;
  bool IsControlledThroughLocalRelay() override;
  void ClientLogLine(const base::UStringRef<base::UTF8>& text) override;
};
// Installs the services (borrowed; they must outlive their use). Until a program installs
// its own, and after null, the exchanges run on ProcessCertificateExchangeServices; the seam
// "ClientCertificateExchangeServices" names the programs that must install them.
void SetClientCertificateExchangeServices(ClientCertificateExchangeServices* services);

}  // namespace orv::relay
