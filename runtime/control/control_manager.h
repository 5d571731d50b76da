#pragma once
// The agent's central control object: the stop request and its reason, the main thread's
// sleeping, and the answers a long evaluation asks for (stop now? a message waiting?).
//
//   StopReason          why the agent's run ends (1 to 36; 0 none), with a fixed text each
//   StopReasonText      the text of a reason; "No reason specified" for 0 and unknown values
//   DeferredAction      an interruption of an evaluation that carries a code
//   ControlAction       the DeferredAction (code 10) that unwinds an evaluation when the main
//                       thread must serve a stop, a command or the user interface
//   ThreadKiller        the process-wide thread-stop event and kill flag that every thread
//                       of the agent polls; a stop request sets both
//   FourPartVersion     a dotted version of up to four numbers (minimum supported versions)
//   ControlManagerHooks what the control manager asks of the managers above it (evaluation
//                       pacing, the UI channel, control commands, real-time queries, the
//                       diagnostic log); each owner fills its own entries at start-up, and an
//                       entry left empty answers "nothing there"
//   ControlManager      the process-wide singleton (The())
//
// Control commands (control_commands.h/.cpp): the manager holds one command taken from the
// queue to the main thread; IsPendingCommand takes one when the slot is empty (and is the
// isPendingCommand hook that sleeps and ThrowIfMessage ask), GetPendingCommand hands it to
// the service loop. What a command needs of the managers above (the filter of commands that
// need no loop work, the command poller) comes through CommandHooks(), filled at start-up by
// InstallControlCommandServices (agent/service/control_command_services.h).
//
// Stopping. SetStopRequest(reason) sets the stop flag, stores the reason if none is stored
// yet (the first reason is kept for good), saves the evaluation state and signals the
// thread-stop event. Called from a thread other than the main thread (the signal thread of
// the process entry), it only sets the flag and the reason and signals the event, which
// wakes the main thread at once; the main thread saves the evaluation state itself the next
// time it sleeps or asks ServiceMessageLoop(), since that state is main-thread state.
// GetStopReason() reads 15 and 16 (stops asked for by the service manager) as 0; their
// texts stay as the table says.
//
// Sleeping. Sleep(total, slice, interruptible) sleeps in slices of at most `slice` ms and
// returns the milliseconds not slept. Before each slice it stops early on a stop request
// and, when interruptible and the setting "_ORVClient_Resource_AccelerateForPendingMessage"
// is on (UpdateAccelerateForPendingMessage reads it), on a pending control command, UI
// command, real-time query message or waiting real-time query. A slice is a wait on the
// thread-stop event, so a stop ends it at once; the slice still counts as slept. Sleep
// books its time as evaluation phase 1 (sleep) and switches back to the previous phase after.
// SetBypassSleep(true) makes every Sleep return its total at once, touching nothing.
//
// Threads: everything runs on the main thread except SetStopRequest, GetStopRequest and
// GetStopReason/GetStopReasonDescription, which any thread may call (the flag and the reason
// are atomic). Hooks are filled at start-up before other threads exist; the hooks run on
// the main thread only (the deferred save included).
//
// Failures: nothing here reports failures; ThrowIfMessage and ThrowControlAction throw
// ControlAction by design.
//
// Example:
//   ControlManager& control = ControlManager::The();
//   control.Hooks().saveEvaluationStates = [] { EvaluationManager::The().SaveEvaluationStates(); };
//   while (control.ServiceMessageLoop()) {
//     ... one pass ...
//     control.Sleep(1000, 250, true);           // ends within a slice on a stop request
//   }
//   control.SetStopRequest(StopReason::UnexpectedError);
//   control.GetStopReasonDescription();         // "Unexpected error"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/control/control_commands.h"
#include "runtime/control/retry_timer.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/threads/event.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/cpu_budget.h"
#include "foundation/files/file_location.h"
#include "net/http/ip_address.h"
#include "net/http/ip_address_list.h"
#include "relevance/engine/control_action.h"
#include "relevance/engine/evaluation_pacing.h"

namespace orv::registry {
class Site;
}  // namespace orv::registry

namespace orv::control {

// The reasons a run of the agent ends. 0 is "no reason set".
enum class StopReason : std::int32_t {
  None = 0,
  NoInitialActionSite = 1,
  InitialRegistrationFailure = 2,
  InitialResetFailure = 3,
  NoActionSite = 4,
  RegistrationFailure = 5,
  ResetFailure = 6,
  UnexpectedError = 7,
  StopEventDetected = 8,
  StopEventDetectedWhileSleeping = 9,
  QuitMessageReceived = 10,
  ExitActionWhileEvaluatingRelevance = 11,
  UnexpectedErrorWhileEvaluatingRelevance = 12,
  EndSessionMessageReceived = 13,
  EndSessionMessageReceivedWhileDisplayingUI = 14,
  ServiceManagerStopRequest = 15,
  ServiceManagerShutdownRequest = 16,
  MinimumSystemRequirementsNotMet = 17,
  MissingEngine = 18,
  IncompatibleEngine = 19,
  StorageCreationError = 20,
  FailedLoadingActionSiteMasthead = 21,
  UnexpectedErrorLoadingActionSiteMasthead = 22,
  FailedLoadingActionSiteFromMasthead = 23,
  FailedLoadingActionSite = 24,
  UnexpectedErrorLoadingSites = 25,
  DuplicateInstance = 26,
  UnexpectedErrorAtTopLevel = 27,
  FipsSetupFailure = 28,
  MissingActionSiteMasthead = 29,
  NewMastheadOrProfileDriven = 30,
  FatalCommunicationError = 31,
  SocketSetupFailure = 32,
  CryptoLibraryLoadFailure = 33,
  AuthenticatingRelayRegistrationFailure = 34,
  AllowedSitesFileUnreadable = 35,
  ExpiredClientCertificate = 36,
};

// The number of reasons in the text table (1 to 36).
inline constexpr std::int32_t kStopReasonCount = 36;

// The fixed text of a reason (static storage); "No reason specified" for 0 and for values
// outside 1 to 36.
const char* StopReasonText(std::int32_t reason);

// Why a registration or relay selection was asked for; each value has a fixed text.
enum class RegisterOrRelaySelectReason : std::int32_t {
  None = 0,
  UICommand = 1,
  ResendReportCommand = 2,
  RegisterCommand = 3,
  RelaySelectCommand = 4,
  TriggerConnectionEvent = 5,
  SynchronizeToServerTime = 6,
  ReportFailureLimitReached = 7,
  ServerIsNowUp = 8,
  BackwardClockShift = 9,
  IPAddressChanged = 10,
  ConfiguredIntervalReached = 11,
  CurrentRelayNoLongerValid = 12,
  SettingChange = 13,
  ClientReset = 14,
  DuplicateActionsite = 15,
  NeedAuthenticationCertificate = 16,
  EpochChanged = 17,
};
// The text of a reason; "No reason specified" for 0 and values outside the table.
const char* GetRegisterOrRelaySelectReasonDescription(RegisterOrRelaySelectReason reason);
inline const char* StopReasonText(StopReason reason) {
  return StopReasonText(static_cast<std::int32_t>(reason));
}

// The process-wide thread-stop event and kill flag. A stop request sets the flag and signals
// the event; the event is never reset. Any thread may read or wait.
class ThreadKiller {
 public:
  static base::EventMaster m_Event;
  static std::atomic<bool> m_Kill;
  // Sets the kill flag, then signals the event.
  static void Kill();
  static bool IsKilled() { return m_Kill.load(std::memory_order_acquire); }
};

// A dotted version of up to four unsigned numbers; parts not written are 0.
struct FourPartVersion {
  std::uint32_t parts[4] = {0, 0, 0, 0};
  std::uint32_t count = 4;  // number of parts of the version (always 4 here)
  bool operator==(const FourPartVersion&) const = default;
};

// Reads "a.b.c.d": each part is a run of decimal digits (a run too large for 32 bits is
// 4294967295); a part that is not a number is 0; parts after the fourth are ignored.
FourPartVersion ParseFourPartVersion(base::UStringRef<base::UTF8> text);

// What the control manager asks of the managers above it. An empty entry means that the
// owner is not there: a test that answers false, an action that does nothing.
struct ControlManagerHooks {
  // Evaluation pacing: writes the saved evaluation state.
  std::function<void()> saveEvaluationStates;
  // Evaluation pacing: starts booking time to a phase; returns the previous phase.
  std::function<std::uint32_t(std::uint32_t phase)> startEvaluationTimeInterval;
  // UI channel: whether a user-interface process is active.
  std::function<bool()> hasChildUIActive;
  // UI channel: whether a UI command or a real-time query message waits in the queue from
  // the I/O manager.
  std::function<bool()> peekPendingUIMainCommand;
  std::function<bool()> peekPendingFastQMessage;
  // UI channel: resets the counters that skip work while a UI process is active. Required
  // (a seam of foundation/base/seams/seams.h), as are the two above.
  std::function<void()> resetChildUISkipCounters;
  // Service loop: the user-interface check run when acceleration for the UI begins.
  std::function<void()> clientUICheck;
  // Control commands: whether a command waits for the service loop (may take one from the
  // intake queue).
  std::function<bool()> isPendingCommand;
  // Real-time queries: whether the query manager exists and has at least one query waiting.
  std::function<bool()> fastQueriesWaiting;
  // Diagnostic log: one debug line.
  std::function<void(base::UStringRef<base::UTF8> line)> debugMessage;
  // Gathering: creates the agent's mailbox site and marks it for gathering (once the agent
  // holds a client certificate).
  std::function<void()> createMailbox;
  // Gathering: whether a gather that failed on a full disk finds room again; ends a sleep
  // early, so that the service loop tries the gather again at once.
  std::function<bool()> gatherRoomReturned;
  // Hardware: the battery flags (0x01 high, 0x02 low, 0x80 no system battery); false when
  // the query reports nothing.
  std::function<bool(std::int32_t& flags)> batteryFlags;
};

// Marks the hooks of the seam list (foundation/base/seams/seams.h) installed by whether they are
// filled.
// The other hooks it marks as named hooks of the agent ("ControlManagerHooks.createMailbox").
void MarkInstalledSeams(const ControlManagerHooks& hooks);
// Marks every command hook as a named hook of the agent ("ControlCommandHooks.commandWaits").
void MarkInstalledSeams(const ControlCommandHooks& hooks);

class ControlManager : public relevance_engine::TimingInspectorInterrupterPortHelper {
 public:
  // The process's control manager, made on the first call; its stop event is ThreadKiller's.
  static ControlManager& The();

  // A separate control manager over its own stop event and kill flag (both borrowed, living
  // longer than it): for tests and tools. The slice sleeper waits on that event.
  ControlManager(base::EventMaster& stopEvent, std::atomic<bool>& killFlag);
  ControlManager(const ControlManager&) = delete;
  ControlManager& operator=(const ControlManager&) = delete;
  ~ControlManager() override;

  ControlManagerHooks& Hooks() { return hooks_; }

  // Replaces how one slice is slept (tests); the default waits ms on the stop event.
  void SetSliceSleeper(std::function<void(std::uint32_t ms)> sleeper);

  // ---- stopping -------------------------------------------------------------------------
  // Any thread. See the header note.
  void SetStopRequest(StopReason reason);
  bool GetStopRequest() const override;
  // Main thread: whether the service loop goes on (no stop requested). Also serves a save
  // of the evaluation state that a stop from another thread left to the main thread.
  bool ServiceMessageLoop();
  // The stored reason; 15 and 16 read as 0.
  StopReason GetStopReason() const;
  // The stored reason as stored (15 and 16 included).
  StopReason GetStoredStopReason() const;
  // The text of the stored reason.
  const char* GetStopReasonDescription() const;

  // ---- sleeping -------------------------------------------------------------------------
  // The milliseconds not slept. A slice of 0 counts as 250.
  std::uint32_t Sleep(std::uint32_t totalMs, std::uint32_t sliceMs, bool interruptible);
  // Sleep(ms, 250, true), for the pacing port and the CPU budget.
  void DoSleep(std::uint32_t ms) override;
  void SetBypassSleep(bool bypass) { bypassSleep_ = bypass; }
  bool GetBypassSleep() const { return bypassSleep_; }

  // ---- unwinding evaluation -------------------------------------------------------------
  // Throws ControlAction when a stop was requested, a command is pending or evaluation is
  // accelerated for the UI; otherwise returns.
  void ThrowIfMessage() override;
  // Always throws ControlAction.
  [[noreturn]] void ThrowControlAction() override;

  // ---- acceleration ---------------------------------------------------------------------
  // Off to on: runs the UI check and logs "Starting childUI acceleration."; on to off: logs
  // "Ending childUI acceleration." and resets the UI skip counters.
  void SetAccelerateForUI(bool accelerate);
  bool GetAccelerateForUI() const { return accelerateForUI_; }
  // Reads "_ORVClient_Resource_AccelerateForPendingMessage" (default false). The options
  // manager's settings refresh calls it, at every pass; the setting is looked up again only
  // when the settings changed since the last look (settings::SettingsChangeCount).
  void UpdateAccelerateForPendingMessage();
  bool GetAccelerateForPendingMessage() const { return accelerateForPendingMessage_; }

  // ---- client reset ---------------------------------------------------------------------
  void SetHardClientResetPending() { hardClientResetPending_ = true; }
  void SetSoftClientResetPending() { softClientResetPending_ = true; }
  void ClearClientResetPending() { hardClientResetPending_ = softClientResetPending_ = false; }
  bool GetClientResetPending() const { return hardClientResetPending_ || softClientResetPending_; }
  bool GetHardClientResetPending() const { return hardClientResetPending_; }

  // ---- minimum supported versions -------------------------------------------------------
  // An empty text leaves the agent version as it was.
  void SetMinimumSupportedClient(base::UStringRef<base::UTF8> text);
  // An empty text sets the zero version.
  void SetMinimumSupportedRelay(base::UStringRef<base::UTF8> text);
  const FourPartVersion& GetMinimumSupportedClient() const { return minimumClient_; }
  const FourPartVersion& GetMinimumSupportedRelay() const { return minimumRelay_; }

  // ---- registration and relay-selection triggers, power save (main thread) ------------
  // The rules are described in runtime/control/control_triggers.h. The triggers that reach
  // relay selection, command polling or gathering are free functions of the same names in
  // agent/service (registration_triggers.h, power_save.h) taking the control manager first.

  // Succeeded: no forced registration, not unregistered, gathering allowed, the time noted,
  // the listener reconfigured.
  void Registered();
  // Goes on without a registration; a false argument counts a failed attempt (the time is
  // noted and the relay-selection timer marks a failure).
  void RunUnregistered(bool attempted);
  bool IsUnregistered() const { return unregistered_; }
  bool AllowGather() const { return allowGather_; }
  void ClearAllowGather() { allowGather_ = false; }

  // While one is pending the first reason given stays.
  void ForceRegister(RegisterOrRelaySelectReason reason);
  bool GetForceRegister() const { return forceRegister_; }
  RegisterOrRelaySelectReason GetRegistrationReason() const { return registrationReason_; }
  void ClearForceRegister() {
    forceRegister_ = false;
    registrationReason_ = RegisterOrRelaySelectReason::None;
  }
  void ForceRelaySelect(RegisterOrRelaySelectReason reason);
  bool GetForceRelaySelect() const { return forceRelaySelect_; }
  RegisterOrRelaySelectReason GetRelaySelectReason() const { return relaySelectReason_; }
  void ClearForceRelaySelect() {
    forceRelaySelect_ = false;
    relaySelectReason_ = RegisterOrRelaySelectReason::None;
  }

  // Holds registration back until now + delay (a delay of 300 s or more is not honoured).
  void DelayReRegistration(base::TimeInterval delay);
  // Whether registration or relay selection is due; the location is not used.
  bool NeedToRegister(const files::FileLocation& unused, bool& relaySelectNeeded,
                      bool& delayOnIPChange);
  bool NeedToRelaySelect(bool& delayOnIPChange);

  // The time of the last change of this computer's address list, looked at no more than
  // once a minute.
  base::Instant IPChanged(base::Instant now);
  void InitIPAddressList();
  const http::IPAddressListSpecialized& GetCurrentIPAddressList() const { return ipAddresses_; }

  base::Instant GetLastRegisteredTime() const { return lastRegisteredTime_; }
  base::Instant GetLastTriedToRegisterTime() const { return lastTriedToRegisterTime_; }
  base::Instant GetLastRelaySelectedTime() const { return lastRelaySelectedTime_; }
  // Notes a relay selection at `when` (the selection time and a success of the
  // relay-selection timer); the persistent time is the caller's.
  void NoteRelaySelectTime(base::Instant when);
  // The next moment the relay-selection timer wants a selection (its settings re-read at
  // most once a minute).
  base::Instant NextRelaySelectTry();

  // The affiliation group the current relay reported.
  void SetAffilliatedTo(base::UStringRef<base::UTF8> group) { affiliatedTo_ = group; }
  base::UStringRef<base::UTF8> GetAffilliatedTo() const { return affiliatedTo_.Ref(); }

  // "_ORVClient_Comm_EnableConnectionTriggers".
  bool GetConnectionTriggersEnabled() const;

  // The local address of the agent's connection to its relay, as the last registration
  // found it (numeric, no port); empty clears it. The text is kept as given; the address is
  // its parse, an IPv4-mapped address as plain IPv4, the zero IPv4 address when it is not
  // an address.
  void SetConnectedAddress(base::UStringRef<base::UTF8> address);
  base::UStringRef<base::UTF8> ConnectedAddress() const { return connectedAddress_.Ref(); }
  http::IPAddressUnified GetConnectedAddress() const { return connectedIPAddress_; }

  // Saves every site whose message files changed; a failure marks a full report as needed
  // and the walk goes on. Balances the CPU budget (the client's) before and after each site.
  void SaveChangedSites();
  void SaveChangedSites(files::CpuBudget& budget);
  // The save at the stop: as SaveChangedSites, but of each site's files whose rows hold them
  // already (only notations or report bits changed) at most `waiting` are written, so that the
  // stop's cost does not grow with what an evaluation changed since the last save. The rest
  // are evaluated again by the next start; as their stored notations may hold less than the
  // relay was told (an item reported relevant, its file's notations older), a full report is
  // marked as needed and the client log names what was left.
  void SaveChangedSitesAtStop(files::CpuBudget& budget, std::size_t waiting = kStopSaveWaiting);
  static constexpr std::size_t kStopSaveWaiting = 5000;

  // The power-save time in milliseconds for the battery flags and the network state; 0: no
  // power save now.
  std::uint64_t EvaluatePowerSaveTimeout(bool networkConnected);

  // The event a stop request sets (power save's deep sleep waits on it).
  base::EventMaster& StopEvent() { return stopEvent_; }
  // One debug line of the diagnostic log: through Hooks().debugMessage when installed,
  // else straight to the log; a non-empty second text follows the first after a blank.
  void Diagnostic(base::UStringRef<base::UTF8> first,
                  base::UStringRef<base::UTF8> second = base::UStringRef<base::UTF8>());

  // The clock of the triggers and power save (tests); empty: Instant::Now.
  void SetClock(std::function<base::Instant()> clock) { clock_ = std::move(clock); }
  base::Instant Now() const { return clock_ ? clock_() : base::Instant::Now(); }

  // ---- flags the service loop and the managers set and read (main thread) ---------------
  bool gatherAllPending = false;
  bool gatherActionPending = false;
  bool gatherMailboxPending = false;
  bool gatherSelectedPending = false;
  bool a2aQuarantinePending = false;
  bool communicationChanged = false;
  bool connectedToNetwork = true;

  // ---- control commands (control_commands.cpp; main thread) -----------------------------
  // The one command taken from the queue and not yet handed to the service loop. A
  // command is taken only while the slot is empty; the filter of the command hooks drops
  // those that need no loop work.
  //
  // Configures the notification listener from the settings. A command already in the slot
  // stays there: it was taken from the queue and would otherwise be lost.
  void ListenForCommands();
  // True when a command waits in the slot, taking one from the queue when it is empty.
  bool IsPendingCommand();
  // The waiting command (the slot is emptied), or a default command when none waits.
  ControlCommand GetPendingCommand();
  // Marks the slot's command as waiting and tells the command poller about it.
  void NewMessageArrived();
  ControlCommandHooks& CommandHooks() { return commandHooks_; }
  // The queue the commands come from (tests); by default the process's.
  void SetCommandQueue(UIDataQueue& queue) { commandQueue_ = &queue; }
  UIDataQueue& CommandQueue() { return *commandQueue_; }

 private:
  void ServeDeferredSave();
  bool PendingMessage();
  // The walk of both saves: `save` writes one changed site and says whether its write
  // reached the database; one that did not marks a full report as needed.
  void SaveEachChangedSite(files::CpuBudget& budget,
                           const std::function<bool(registry::Site&)>& save);

  base::EventMaster& stopEvent_;
  std::atomic<bool>& killFlag_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<std::int32_t> stopReason_{0};
  std::atomic<bool> savePending_{false};
  bool accelerateForUI_ = false;
  bool bypassSleep_ = false;
  bool accelerateForPendingMessage_ = false;
  bool accelerateRead_ = false;
  std::uint64_t accelerateReadAtChange_ = 0;
  bool softClientResetPending_ = false;
  bool hardClientResetPending_ = false;
  // Registration and relay-selection triggers, power save.
  RetryTimer& RelaySelectRetryTimer();
  bool CountIPChange(base::Instant& seen, bool& delayOnIPChange);
  bool forceRegister_ = false;
  RegisterOrRelaySelectReason registrationReason_ = RegisterOrRelaySelectReason::None;
  bool forceRelaySelect_ = false;
  RegisterOrRelaySelectReason relaySelectReason_ = RegisterOrRelaySelectReason::None;
  bool unregistered_ = false;
  bool allowGather_ = false;
  base::Instant lastRegisteredTime_ = base::Instant::Jan_1_1970_GMT();
  base::Instant lastTriedToRegisterTime_ = base::Instant::Jan_1_1970_GMT();
  base::Instant lastRelaySelectedTime_ = base::Instant::Jan_1_1970_GMT();
  base::Instant delayUntil_ = base::Instant::Jan_1_1970_GMT();
  base::TimeInterval clockShiftGrace_ = base::TimeInterval::Minute() * 5;
  base::Instant lastIPCheckTime_ = base::Instant::Jan_1_1970_GMT();
  base::Instant lastIPChange_ = base::Instant::First();
  http::IPAddressListSpecialized ipAddresses_{false, true, true, true};
  // What each decision remembers of its previous call.
  struct DecisionClock {
    bool called = false;
    base::Instant lastCall;
    base::Instant seenIPChange;
  };
  // Starts the decision's memory on its first call (so a first call never sees an address
  // change); true when the clock went back more than the grace since the previous call.
  bool ClockWentBack(DecisionClock& clock, base::Instant now);
  DecisionClock registerClock_;
  DecisionClock relaySelectClock_;
  std::unique_ptr<RetryTimer> relaySelectTimer_;
  std::uint32_t relaySelectSettings_[3] = {0, 0, 0};
  base::Instant relaySelectSettingsCheck_ = base::Instant::First();
  base::CopiedUString<base::UTF8> affiliatedTo_;
  http::IPAddressUnified connectedIPAddress_;
  std::int32_t lastPowerLevel_ = 0x01;
  bool lastNetworkState_ = true;
  std::function<base::Instant()> clock_;
  FourPartVersion minimumClient_;
  FourPartVersion minimumRelay_;
  ControlManagerHooks hooks_;
  base::CopiedUString<base::UTF8> connectedAddress_;
  std::function<void(std::uint32_t)> sliceSleeper_;
  // control commands
  ControlCommand command_;
  bool haveCommand_ = false;
  ControlCommandHooks commandHooks_;
  UIDataQueue* commandQueue_ = &GetIOManToCtrlManQueue();
};

// Always true on this platform.
bool GetNetworkState();

}  // namespace orv::control
