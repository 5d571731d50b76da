#pragma once
// RelaySelector: one relay selection from its start to its end, and the step the main loop
// calls (DoWork) until it reports success or has finished.
//
// Before the stages (exchange/relay/relay_selection_stages.h) it settles where the agent runs:
// on the root server (register through the loopback address), beside a relay service of its
// own (probe it at most three times, paced by the probe timer, and register through it, or
// with the DMZ parent relay), or registering again with the relay it had. A success writes
// "Relay selected: {name} at: {address:port} on: IPV4 (Using setting IPV4ThenIPV6)" (or
// "Using localhost. Parent Relay selected: ...") to the client log and tells the endpoint-
// security agent.
//
// Retries: a target gets "_ORVClient_Register_AttemptCount" attempts spaced by the
// registration timer (RetryTimer); the last one runs without retries, so that its failure
// moves the stage on. A connection event (ForceAttempt) makes the next DoWork try at once
// without using a retry.
//
// Quarantine mode: SetupRelayQuarantineMode verifies every configured relay by asking the
// relay at each of its addresses for its computer id, hands each new address to the
// security agent's whitelist callback and prepares address-only lists;
// ApplyRelayQuarantineMode stores them with the quarantine state. IPv6 addresses are kept in
// their standard text form and bracketed in URLs.
//
// Threads: main thread only.
#include <cstdint>

#include "runtime/control/retry_timer.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"
#include "foundation/files/url.h"
#include "net/http/address_ordering.h"
#include "net/http/authentication_handler.h"
#include "net/http/ip_address.h"
#include "net/http/relay_candidate.h"
#include "exchange/relay/registration_exchange.h"

namespace orv::relay {

enum class RelaySelectorState : int {
  NotStarted = 0,
  DelayedStart = 1,
  Starting = 2,
  ProbeLocalRelay = 3,
  RegisterWithCurrent = 4,
  StartInnerSelection = 5,
  InnerSelection = 6,
  Finished = 7,
};

inline constexpr base::TimeInterval cRegistrationDelay = base::TimeInterval::Second() * 60;
inline constexpr base::TimeInterval cDefaultMaxRetryTime = base::TimeInterval::Second() * 120;

using QuarantineWhitelistCallback = int (*)(void* context, http::IPAddressUnified address,
                                            unsigned short port);

class RelaySelector {
 public:
  static RelaySelector& The();

  void Initialize(const files::URL& root, const files::FileLocation& folder,
                  bool registerWithCurrent, bool delayed);
  bool DoWork(bool& finished, RegistrationMeasureLog& logger);
  void Uninitialize();
  void ClearIPResetCount();

  RelaySelectorState State() const { return state_; }
  // The next DoWork ignores the registration timer (a network connection event).
  void ForceAttempt() { forceAttempt_ = true; }
  bool TimeToRetry();
  http::IPPort GatherInfoPort() const;
  http::AuthenticationHandler BuildAuthenticationHandlerFromProxyList() const;

  bool IsQuarantined() const { return quarantined_; }
  // The selected relay runs on this computer.
  bool UsingLocalhost() const { return usingLocalhost_; }
  // 0 when an address of the relay gave a computer id (outputs set), else 1.
  int ServerNameToIPAddressVerified(const files::URLInfo& url,
                                    http::ResolveHostAddressesOrderingMode mode,
                                    base::CopiedUString<base::UTF8>& addressText,
                                    http::IPAddressUnified& address, unsigned short& port);
  void SetupRelayQuarantineMode(bool enter, void* context, QuarantineWhitelistCallback callback);
  void ApplyRelayQuarantineMode(bool apply);
  // The prepared lists (before ApplyRelayQuarantineMode stores them).
  base::UStringRef<base::UTF8> PreparedQuarantineRelayList() const { return quarantineList_.Ref(); }
  base::UStringRef<base::UTF8> PreparedFailoverRelayByAddress() const {
    return failoverByAddress_.Ref();
  }
  base::UStringRef<base::UTF8> PreparedManualRelayListByAddress() const {
    return manualByAddress_.Ref();
  }

 private:
  RelaySelector();
  void ResetRegistrationRetries();
  bool RelaySelect(bool retryAllowed, bool& attempted, RegistrationMeasureLog& logger);
  bool DoRootServer(bool& rejected, RegistrationMeasureLog& logger);
  bool DoRelayProbe(bool& probeDone, bool& attempted, bool& rejected,
                    RegistrationMeasureLog& logger, http::AuthenticationHandler& handler);
  void LogSelected();
  // Verifies one relay URL for quarantine; the address text is appended to the relay list
  // when new (with the callback). True on success.
  bool VerifyForQuarantine(const base::UStringRef<base::UTF8>& url, bool announceUnique,
                           base::CopiedUString<base::UTF8>& addressText);

  RelaySelectorState state_ = RelaySelectorState::NotStarted;
  base::CopiedUString<base::UTF8> rootText_;
  files::FileLocation folder_;
  bool registerWithCurrent_ = false;
  bool mainGatherService_ = false;
  bool relayService_ = false;
  bool usingLocalhost_ = false;
  control::RetryTimer probeTimer_;
  std::uint32_t probeCount_ = 0;
  std::uint32_t retriesLeft_ = 0;
  control::RetryTimer registrationTimer_;
  base::Instant startTime_ = base::Instant::First();
  bool forceAttempt_ = false;
  bool quarantined_ = false;
  bool quarantineRequested_ = false;
  bool listsPrepared_ = false;
  base::CopiedUString<base::UTF8> quarantineList_;
  base::CopiedUString<base::UTF8> failoverByAddress_;
  base::CopiedUString<base::UTF8> manualByAddress_;
  void* whitelistContext_ = nullptr;
  QuarantineWhitelistCallback whitelist_ = nullptr;
};

// Whether the main gather service or a relay service runs on this computer (the action
// engine's answers; both false without it). The three-flag form adds the Hexport service.
void HaveLocalServices(bool& mainGather, bool& relay);
void HaveLocalServices(bool& mainGather, bool& relay, bool& hexport);
// A relay on this computer answers for the action site (its loopback address at the root
// URL's port).
bool IsLocalRelay(const files::URLInfo& root);
// The client-log line of a selection: "Relay selected: a.b.c. at: 192.0.2.7:52311 on: IPV4
// (Using setting IPV4ThenIPV6)"; "localhost" for a loopback address; IPv6 as
// "[{eight groups}]:{port}" with "IPV6 ".
base::AutoUString<base::UTF8> RelaySelectedLine(const http::HostSelectorEntry& selected,
                                                bool usingLocalhost,
                                                http::ResolveHostAddressesOrderingMode family);
// The text of a verified relay address: dotted decimal, or IPv6 in its standard text form.
base::AutoUString<base::UTF8> QuarantineAddressText(const http::IPAddressUnified& address);

}  // namespace orv::relay
