#pragma once
// What relay selection asks of the rest of the agent: the clock, its log lines, the stop
// request, this computer's addresses and their changes, the record of the selected relay,
// the action engine's answers, the notice to the endpoint-security agent and the pause
// between registration passes.
//
// The program installs them (the agent: over ClientRelaySelection, which writes the
// diagnostic and client logs, asks the control manager and the options manager, and stores
// the selected relay in the global options: SaveSelectedRelay,
// exchange/relay/relay_registration_attempts.h). Tests install the shared fake and never
// touch the machine's clock or addresses.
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
  virtual base::Instant Now() = 0;
  // One relay-selection message; the second text may be empty.
  virtual void RelaySelectLine(const base::UStringRef<base::UTF8>& first,
                               const base::UStringRef<base::UTF8>& second) = 0;
  // One client-log entry.
  virtual void ClientLogLine(const base::UStringRef<base::UTF8>& text) = 0;
  virtual bool StopRequested() = 0;
  // The endpoint-security agent is switching quarantine.
  virtual bool QuarantinePending() = 0;
  // This computer's current IP addresses.
  virtual std::vector<http::IPAddressUnified> CurrentIPAddresses() = 0;
  // The time of the last change of the address list (compared at each call); the same
  // value while nothing changed.
  virtual base::Instant IPChanged(base::Instant now) = 0;
  // The affiliation group of the selected relay, for the running process.
  virtual void SetAffiliatedTo(const base::UStringRef<base::UTF8>& group) = 0;
  // A relay was selected: the selection time and the selected relay are recorded.
  virtual void RelaySelected(const files::URLInfo& root) = 0;
  // A relevance expression evaluated as text in the action engine's context; false when it
  // fails.
  virtual bool EvaluateRelevanceAsString(const base::UStringRef<base::UTF8>& expression,
                                         base::AutoUString<base::UTF8>& result) = 0;
  // Tells the endpoint-security agent the address and port of the selected relay.
  virtual void SendRelaySelectNotice(const base::UStringRef<base::UTF8>& addressPort) = 0;
  // After a successful selection: the evaluation's next-cycle flag and the settings refresh.
  virtual void SelectionSucceeded() = 0;
  // Name lookups of the candidate lists.
  virtual http::NameLookup& Lookup() = 0;
  // The CPU budget of the hop probes (null: the client's).
  virtual files::CpuBudget* ProbeBudget() = 0;
  // The pause after a failed registration pass, ended by a stop or a pending command.
  virtual void PauseBetweenPasses() = 0;
  // The report manager forgets its last failure (before the first registration pass).
  virtual void ResetLastReportFailureTime() = 0;
};

// The client's own answers, for a program that selects relays as the agent does: the
// machine's clock and addresses (the time of the last change of the list as seen by the
// calls), EMsg::RelaySelect and Log::MakeEntry, the control manager's stop request and
// quarantine flag and its 120 s pause in 250 ms slices, the selected relay stored in the
// global options (SaveSelectedRelay) with its time, the evaluation cycle marked as not
// complete (EvaluationManager::SetCycleTainted) and the settings refreshed after a
// selection, the system's name lookups and the client's CPU budget. The affiliation, the
// evaluation, the notice and the report manager stay the program's.
class ClientRelaySelection : public RelaySelectionServices {
 public:
  base::Instant Now() override;
  void RelaySelectLine(const base::UStringRef<base::UTF8>& first,
                       const base::UStringRef<base::UTF8>& second) override;
  void ClientLogLine(const base::UStringRef<base::UTF8>& text) override;
  bool StopRequested() override;
  bool QuarantinePending() override;
  std::vector<http::IPAddressUnified> CurrentIPAddresses() override;
  base::Instant IPChanged(base::Instant now) override;
  void RelaySelected(const files::URLInfo& root) override;
  void SelectionSucceeded() override;
  http::NameLookup& Lookup() override;
  files::CpuBudget* ProbeBudget() override;
  void PauseBetweenPasses() override;
};

// Installs the services (null: none; a call then is a programming fault, whose fallback is
// ClientRelaySelection that evaluates nothing and tells no one). The object must outlive
// its use.
void SetRelaySelectionServices(RelaySelectionServices* services);
RelaySelectionServices& GetRelaySelectionServices();

// Shorthands of the installed services.
void RelaySelectMessage(
    const base::UStringRef<base::UTF8>& first,
    const base::UStringRef<base::UTF8>& second = base::UStringRef<base::UTF8>());

}  // namespace orv::relay
