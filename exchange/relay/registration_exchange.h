#pragma once
// The registration exchange: RegistrationManager::RegisterOnce registers the agent with one
// relay. It sends the registration request (the query of the relay control protocol and the
// extra request headers, through RegisterHeaderHandler) over TLS with the agent's client
// credentials and, when the relay cannot speak TLS and the deployment allows it (no minimum
// supported relay version), once more in clear text; then it reads the answer and acts on it.
//
// The answer is read whole before anything is stored (ReadRegistrationAnswer): a rejection
// (status word or body text) takes its path, and a malformed computer-id header fails the
// attempt as a bad response with every stored value as it was; a version that is no version
// is stored as given (it compares as 0.0.0.0) and a date that does not read leaves the
// apparent server clock as it was. Only then are
// the computer id, listen port, report sequence, server id and name, clock, versions, relay
// control server and authentication requirement stored, in the order registration gives.
//
// Every outcome records one relay chain line (ManageRelayChain): the relay's chain on
// success, "F" with the received chain on a rejection, "GetURL failed" on a failed transfer
// (none when TLS was refused and clear text is not allowed).
//
// The neighbours that registration tells (the report manager, the action manager, the
// agent-to-agent notice, the persistent connection, the key exchange) and the client and
// diagnostic log lines go through RegistrationExchangeServices, which the program installs
// (the agent: its neighbours over ClientRegistrationExchange, which writes the logs and runs
// the key exchange). The measurement log comes as an argument. A
// relay's answer body in the client log is cut to 1024 characters and made printable.
//
// Threads: main thread only; the transfer runs on a request thread of the HTTP client while
// this one waits.
//
// Example:
//   AgentMeasureLog measures;   // the program's RegistrationMeasureLog
//   AuthenticationHandler authentication;
//   const RegistrationResult result = RegistrationManager::The().Register(
//       true, URLPath(url.Text()), 0, 255, measures, authentication);
//   if (result.registered) ...

#include <array>
#include <cstdint>
#include <optional>

#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "exchange/relay/registration_headers.h"

namespace orv::http {
class AuthenticationHandler;
}  // namespace orv::http
namespace orv::base {
class ByteSet;
}  // namespace orv::base
namespace orv::control {
class OptionsManager;
}  // namespace orv::control

namespace orv::relay {

class DEVuvaziHeaderHandler;

// The measurement log's marks, as registration moves them.
class RegistrationMeasureLog {
 public:
  virtual ~RegistrationMeasureLog();
  // Clears the log's in-memory state.
  virtual void Reset() = 0;
  // Removes the records up to the report sequence number.
  virtual void PurgeToMark(uint32_t sequence) = 0;
};

class RegistrationExchangeServices {
 public:
  virtual ~RegistrationExchangeServices();
  // One client-log entry.
  virtual void ClientLogLine(const base::UStringRef<base::UTF8>& text) = 0;
  // Diagnostic lines: relay selection, debug and verbose.
  virtual void RelaySelectLine(const base::UStringRef<base::UTF8>& text) = 0;
  virtual void DebugLine(const base::UStringRef<base::UTF8>& text) = 0;
  virtual void VerboseLine(const base::UStringRef<base::UTF8>& text) = 0;
  // The pause before each request, ended early by a stop.
  virtual void PauseBeforeRequest() = 0;
  // Evaluates a relevance expression in the agent's context (all values concatenated);
  // false when it fails.
  virtual bool EvaluateRelevanceAsString(const base::UStringRef<base::UTF8>& expression,
                                         base::AutoUString<base::UTF8>& result) = 0;
  // The action site's URL; empty when there is none.
  virtual base::AutoUString<base::UTF8> ActionSiteUrl() = 0;
  virtual void NotifyRegistrationSuccess() = 0;                      // the action manager
  virtual void SendComputerIdChangeNotice(uint64_t computerId) = 0;  // the agent-to-agent peer
  virtual void SetReportRefreshPending() = 0;                        // a full report
  virtual void SetReportPartialRefresh(uint32_t from) = 0;           // resend from a sequence
  virtual void PreparePersistentConnection() = 0;
  virtual void ClosePersistentConnection() = 0;
  // A relay or a Hexport service runs on this computer.
  virtual bool HaveLocalRelayService() = 0;
  // The local address a registration reached its relay from (empty when it could not be
  // read), for the peer download cache's choice of the interface for peer messages.
  virtual void ChoosePeerInterface(const base::UStringRef<base::UTF8>& address) = 0;
  // The key exchange or certificate refresh after a registration: true when the relay's
  // answer reset the computer id, which the new id then must not overwrite.
  virtual bool DoClientAuth(uint64_t computerId, http::AuthenticationHandler& authentication,
                            bool computerIdChanged) = 0;
};

// The client's own answers, for a program that registers as the agent does: the logs
// (Log::MakeEntry, EMsg::RelaySelect, DebugMessage and VerboseMessage), the pause
// (ControlManager::Sleep(500, 250, interruptible)) and the key exchange (DoClientAuth,
// exchange/relay/registration_authentication.h). The neighbours stay the program's.
class ClientRegistrationExchange : public RegistrationExchangeServices {
 public:
  void ClientLogLine(const base::UStringRef<base::UTF8>& text) override;
  void RelaySelectLine(const base::UStringRef<base::UTF8>& text) override;
  void DebugLine(const base::UStringRef<base::UTF8>& text) override;
  void VerboseLine(const base::UStringRef<base::UTF8>& text) override;
  void PauseBeforeRequest() override;
  bool DoClientAuth(uint64_t computerId, http::AuthenticationHandler& authentication,
                    bool computerIdChanged) override;
};

// Installs the services (null: none; a call then is a programming fault, whose fallback
// writes the logs and tells no neighbour). The object must outlive its use.
void SetRegistrationExchangeServices(RegistrationExchangeServices* services);

// How the relay's answer ends the attempt before anything is stored.
enum class RegistrationRejection {
  None,
  InvalidSequenceNumber,  // the server gives up the computer id: next is a re-registration
  UnknownRequestType,     // a relay older than the request type
  DifferentDeployment,
  RelayRejectClient,
  ForwardFailed,      // the relay could not pass the registration on
  SignatureRequired,  // "Client Signature Required"
  InvalidSignature,   // "Invalid Registration Signature"
  BadResponse,        // a malformed computer-id header
};

// The watched response headers of the registration exchange, in the handler's order.
enum RegistrationHeader : size_t {
  kComputerIdHeader,
  kServerVersionHeader,
  kStatusHeader,
  kServerHeader,
  kRelayVersionHeader,
  kWakeOnLanHeader,
  kAuthenticatingHeader,
  kForceRefreshHeader,
  kPersistentConnectionHeader,
  kRelayChainHeader,
  kRegistrationHeaders
};

// Makes the handler watch the registration answer's headers (names with their colon).
void WatchRegistrationHeaders(DEVuvaziHeaderHandler& handler);

// What one registration answer says. Views point into the handler's values.
struct RegistrationAnswer {
  RegistrationRejection rejection = RegistrationRejection::None;
  ComputerIdAnswer computerId;
  ServerHeader server;
  base::UStringRef<base::UTF8> serverVersion;
  base::UStringRef<base::UTF8> relayVersion;
  std::optional<base::Instant> date;  // none: the answer had no date
  bool authenticating = false;
  bool forceRefresh = false;
  uint32_t persistentConnection = 1;
  base::UStringRef<base::UTF8> wakeOnLanInfo;
  base::UStringRef<base::UTF8> relayChain;
};

// Reads the answer whole: the rejections in their order (status word, then the body texts),
// then every header; never raises. `now` reads two-digit years of the date.
RegistrationAnswer ReadRegistrationAnswer(const DEVuvaziHeaderHandler& handler,
                                          const base::UStringRef<base::UTF8>& body,
                                          base::Instant now);

// The unreserved set: the byte set of the registration query's percent-encoding.
const base::ByteSet& Bug34879ByteSet(control::OptionsManager& options);
// Appends the wake-on-LAN adapter items ("&AdapterInfo=..." then "&AdapterIpv6=...") of the
// computer's interfaces: at most six of each, one with a subnet override (which is quoted
// inside the relevance expression, so it cannot change it).
void AddWakeOnLANAdapterInfo(bool forwarding, base::CopiedUString<base::UTF8>& query,
                             const base::UStringRef<base::UTF8>& subnetOverride);
// "Response: " and the body on one line (PrintableRelayText: line ends as blanks, controls
// and bytes outside ASCII as "?", at most 1024 characters), when the body is not empty.
void LogResponse(const base::UStringRef<base::UTF8>& body);
// ControlManager::GetStopRequest, the stop test of every registration transfer.
bool GetStop();

// Puts the process-wide state (the pending re-registration) back to its state at process
// start (tests only).
void ResetRegistrationExchangeState();

}  // namespace orv::relay
