#pragma once
// What relay selection asks of the rest of the agent: the clock, its log lines, the stop
// request, this computer's addresses and their changes, the record of the selected relay,
// the action engine's answers, the notice to the endpoint-security agent and the pause
// between registration passes.
//
// A replaceable object: the defaults write the diagnostic and client logs, ask the control
// manager and the options manager, and store the selected relay in the global options
// (SaveSelectedRelay, exchange/relay/relay_registration_attempts.h). Tests install their own and
// never touch the machine's clock or addresses.
//
// Threads: main thread only.
#include <cstdint>
#include <vector>

#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/url.h"
#include "net/http/host_address_resolver.h"
#include "net/http/ip_address.h"

namespace orv::files {
class CpuBudget;
}  // namespace orv::files

namespace orv::relay {

class RelaySelectionServices {
 public:
  virtual ~RelaySelectionServices();
  virtual base::Instant Now();
  // One relay-selection message (EMsg::RelaySelect); the second text may be empty.
  virtual void RelaySelectLine(const base::UStringRef<base::UTF8>& first,
                               const base::UStringRef<base::UTF8>& second);
  // One client-log entry (Log::MakeEntry).
  virtual void ClientLogLine(const base::UStringRef<base::UTF8>& text);
  virtual bool StopRequested();
  // The endpoint-security agent is switching quarantine.
  virtual bool QuarantinePending();
  // This computer's current IP addresses.
  virtual std::vector<http::IPAddressUnified> CurrentIPAddresses();
  // The time of the last change of the address list (compared at each call); the same
  // value while nothing changed.
  virtual base::Instant IPChanged(base::Instant now);
  // The affiliation group of the selected relay, for the running process.
  virtual void SetAffiliatedTo(const base::UStringRef<base::UTF8>& group);
  // A relay was selected: the selection time and the selected relay are recorded.
  virtual void RelaySelected(const files::URLInfo& root);
  // A relevance expression evaluated as text in the action engine's context; false when it
  // fails (always, without the action engine).
  virtual bool EvaluateRelevanceAsString(const base::UStringRef<base::UTF8>& expression,
                                         base::AutoUString<base::UTF8>& result);
  // Tells the endpoint-security agent the address and port of the selected relay.
  virtual void SendRelaySelectNotice(const base::UStringRef<base::UTF8>& addressPort);
  // After a successful selection: the evaluation's next-cycle flag and the settings refresh.
  virtual void SelectionSucceeded();
  // Name lookups of the candidate lists.
  virtual http::NameLookup& Lookup();
  // The CPU budget of the hop probes (null: the client's).
  virtual files::CpuBudget* ProbeBudget();
  // The pause after a failed registration pass: 120 s in slices of 250 ms, ended by a stop
  // or a pending command.
  virtual void PauseBetweenPasses();
  // The report manager forgets its last failure (before the first registration pass).
  virtual void ResetLastReportFailureTime();
};

// Installs the services (null: the default ones). The object must outlive its use.
void SetRelaySelectionServices(RelaySelectionServices* services);
RelaySelectionServices& GetRelaySelectionServices();

// Shorthands of the installed services.
void RelaySelectMessage(
    const base::UStringRef<base::UTF8>& first,
    const base::UStringRef<base::UTF8>& second = base::UStringRef<base::UTF8>());

}  // namespace orv::relay
