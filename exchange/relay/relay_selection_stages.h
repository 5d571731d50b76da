#pragma once
// InnerRelaySelector: the stage machine that finds a parent relay when the agent does not
// simply register again with the relay it had.
//
//   automatic   every affiliation group of "_ORVClient_Register_Affiliation_SeekList" in
//               order ("*": relays of no affiliation), the candidates of the relay list file
//               nearest first by hop distance; gives up after the last group or after
//               "_ORVClient_Register_AutomaticRoutesToTryBeforeFailover" forward failures
//   manual      primary ("__RelayServer1"), secondary ("__RelayServer2"), each entry of the
//               manual list (an empty entry ends it)
//   then        each failover list entry (or the failover relay), then the root server or the
//               fallback relay the masthead names
//
// In quarantine mode the primary, secondary and manual stages are passed over and the
// failover list is the quarantine-mode relay list.
//
// Each RelaySelect does one stage's work (one registration attempt) and returns. A failed
// attempt with retryAllowed stays on its relay unless the relay rejected the agent; without
// retries it moves on. An IP address change seen by a stage throws ResetRelaySelection (at
// most 5 times until ClearIPResetCount) so the selection starts over.
//
// The relay list file is read once per selection. A file that does not read whole is logged
// and refused, and the last list that did read stays in use.
//
// Threads: main thread only; the automatic stage blocks while the host selector probes.
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/base/text/delimited_string_loop.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"
#include "foundation/files/url.h"
#include "net/http/relay_candidate.h"
#include "exchange/relay/registration_exchange.h"

namespace orv::relay {

class HostSelector;

class RelaySelectorNotStarted {};
class RelaySelectorFinished {};
class ResetRelaySelection {};
class RelaySelectionInDmzNotReady {};

enum class InnerRelaySelectorStage : int {
  NOT_STARTED = 0,
  ATTEMPT_AUTOMATIC = 1,
  ATTEMPT_PRIMARY = 2,
  ATTEMPT_SECONDARY = 3,
  ATTEMPT_MANUAL = 4,
  ATTEMPT_FAILOVER = 5,
  ATTEMPT_ROOT = 6,
  FINISHED = 7,
};

class InnerRelaySelector {
 public:
  static InnerRelaySelector& The();
  ~InnerRelaySelector();

  void StartSelection(bool usingLocalhost, const files::URLInfo& root,
                      const files::FileLocation& folder);
  bool RelaySelect(bool retryAllowed, bool& attempted, RegistrationMeasureLog& logger);
  void Reset();
  static void ClearIPResetCount() { s_ipResetCount = 0; }
  static std::uint32_t IPResetCount() { return s_ipResetCount; }
  // Forgets the last good relay list (tests).
  static void ForgetRelayList() { s_lastGoodRelayList.clear(); }

  InnerRelaySelectorStage Stage() const { return stage_; }
  const http::HostSelectorEntry& Selected() const { return selected_; }
  base::UStringRef<base::UTF8> Affiliation() const { return affiliation_.Ref(); }

 private:
  InnerRelaySelector();
  void CheckForIPChanged();
  void NextSelection();
  bool DoSelectionLoop(bool retryAllowed, bool& attempted, RegistrationMeasureLog& logger);
  bool DoUrl(const files::URLPath& url, bool& rejected, bool& badResponse,
             RegistrationMeasureLog& logger);
  bool DoRoot(bool& rejected, bool& badResponse, RegistrationMeasureLog& logger);
  // The three rules that keep a failed stage on its relay.
  bool Stays(bool retryAllowed, bool rejected, bool badResponse);
  void DropAutomatic();

  std::unique_ptr<HostSelector> hostSelector_;
  http::HostSelectorEntry selected_;
  InnerRelaySelectorStage stage_ = InnerRelaySelectorStage::NOT_STARTED;
  bool usingLocalhost_ = false;
  base::CopiedUString<base::UTF8> rootText_;
  bool recentRelay_ = false;
  bool foundByAutomatic_ = false;
  bool affiliationsExhausted_ = false;
  std::uint32_t forwardFailures_ = 0;
  bool automatic_ = false;
  bool quarantined_ = false;
  base::Instant ipChangeTime_ = base::Instant::First();
  base::DelimitedStringLoop affiliationLoop_;
  base::CopiedUString<base::UTF8> affiliation_;
  std::vector<unsigned char> relayList_;
  base::DelimitedStringLoop manualList_;
  base::DelimitedStringLoop failoverList_;
  base::CopiedUString<base::UTF8> failoverUrl_;

  static std::uint32_t s_ipResetCount;
  // The last relay list that read whole: a malformed file never replaces it.
  static std::vector<unsigned char> s_lastGoodRelayList;
};

}  // namespace orv::relay
