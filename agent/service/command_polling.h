#pragma once
// The command poll: the agent asks its relay for the notifications it holds for this
// computer with one HTTP GET and turns the answer into control commands, the same ones a
// notification produces. A command that arrives by both roads is carried out once: the
// register, force-refresh and resend-report commands carry sequence numbers, and the
// manager keeps the last one seen of each kind from either road. The three numbers are kept
// in the global options ("CommandPollRegisterSequence", "CommandPollForceRefreshSequence",
// "CommandPollResendSequence"), so a restart does not carry out again what the relay still
// lists.
//
// The request: the last attempted registration URL with the fields RequestType=
// FetchCommands, ComputerID={id} and CanHandleMVPings=1, joined to it with "?" or, when the
// URL already holds a query, with "&". The answer's body (under 1,048,575 bytes; a larger
// one is ignored) is a text of header lines read by CommandPollHeaderHandler
// (exchange/relay/relay_header_handler.h):
//   x-orv-command-register: {seq}
//   x-orv-command-forcerefresh: {seq}[ {argument}]
//   x-orv-command-resendreport: {seq} {argument1} {argument2}
//   x-orv-command-siteversion: {site url} {version}
//   x-orv-command-hasiteversion: {site url} {0|1} {checksum of the multi-part version}
//   x-orv-command-query: {query id}[ {operator number}]   (any number of lines)
// A malformed value loses its own line and nothing else. Site lines for sites the agent
// does not have, or already has at that version, are dropped; the pending site commands
// hold one entry per site URL (a later line updates it).
//
// Handing out (GetPendingCommand), one per call: Register, then ForceRefresh or
// ForceRefreshMV (argument 1 the force-refresh argument), then ResendReport (its two
// arguments), then each real-time query in line order (command RealtimeQuery,
// argument 1 the query id, argument 2 the operator number, 0 when none; the query manager
// skips an id it handled recently), then GatherHash or GatherHashMV for the oldest site command
// (argument 1 the version, argument 2 the CRC-32/BZIP2 of the site's URL as the site holds it).
// Every command has sequence 0 and an empty source.
//
// Failures are logged to the client log, never thrown: "PollForCommands: GetURL failed"
// (state unchanged), "PollForCommands: Error parsing response"; each poll that read an
// answer ends with "PollForCommands: commands to process: {n}".
//
// The transfer's abort test is GetStop (exchange/relay/registration_exchange.h): a stop request
// cuts a poll short.
//
// Threads: main thread only.
//
// Example:
//   CommandPollingManager& poller = CommandPollingManager::The();
//   poller.PollForCommands(authentication, true);
//   ControlCommand c = ControlManager::The().GetPendingCommand();
//   if (c.command == ClientCommandID::None) c = poller.GetPendingCommand();

#include <cstdint>
#include <list>
#include <vector>

#include "runtime/control/control_commands.h"
#include "agent/service/command_query_lines.h"
#include "foundation/base/time/instant.h"
#include "exchange/relay/relay_header_handler.h"

namespace orv::http {
class AuthenticationHandler;
}  // namespace orv::http
namespace orv::settings {
class SubsectionStore;
}  // namespace orv::settings
namespace orv::files {
class URL;
}  // namespace orv::files

namespace orv::service {

// The poll's URL: the registration URL with the three fields, after "?" or, when it already
// holds a query, "&".
files::URL CommandPollUrl(const files::URL& registrationUrl, std::uint64_t computerId);

class CommandPollingManager {
 public:
  static CommandPollingManager& The();

  // A manager of its own over a store (tests); the sequence numbers are read from it.
  explicit CommandPollingManager(settings::SubsectionStore* store = nullptr);

  // One poll. allowForceRefresh false ignores a force-refresh line.
  void PollForCommands(http::AuthenticationHandler& authentication, bool allowForceRefresh);
  // The service loop's timed poll: when "_ORVClient_Comm_CommandPollEnable" is on and more
  // than "_ORVClient_Comm_CommandPollIntervalSeconds" have passed since the last timed poll
  // (or the clock went back before it), polls with force refresh allowed. True when it
  // polled. The first call polls at once.
  bool TimedPoll(http::AuthenticationHandler& authentication, base::Instant now);

  control::ControlCommand GetPendingCommand();

  // A command that arrived by notification.
  void NewMessageArrived(control::ClientCommandID command, std::uint32_t sequence,
                         std::uint32_t argument1, std::uint32_t argument2);
  void NewMessageArrived(control::ClientCommandID command, std::uint32_t sequence,
                         std::uint32_t argument1) {
    NewMessageArrived(command, sequence, argument1, 0);
  }

  // What the manager holds (tests and diagnostics).
  const std::list<relay::GatherCommand>& GatherCommands() const { return m_gatherCommands; }
  // (The sequence numbers are read from the store at the first poll or notification.)
  std::uint32_t RegisterSequence() const { return m_registerSequence; }
  std::uint32_t ForceRefreshSequence() const { return m_forceRefreshSequence; }
  std::uint32_t ResendSequence() const { return m_resendSequence; }

 private:
  void ReadAnswer(const base::UStringRef<base::UTF8>& text, bool allowForceRefresh);
  void AddGatherCommand(const relay::GatherCommand& command, std::uint32_t& counted);
  void LoadSequences();
  void SaveSequences();
  settings::SubsectionStore& Store();

  settings::SubsectionStore* store_;
  bool loaded_ = false;
  std::list<relay::GatherCommand> m_gatherCommands;
  std::list<control::ControlCommand> m_queryCommands;
  std::uint32_t m_registerSequence = 0;
  std::uint32_t m_forceRefreshSequence = 0;
  std::uint32_t m_forceRefreshArgument = 0;
  std::uint32_t m_resendSequence = 0;
  std::uint32_t m_resendArgument1 = 0;
  std::uint32_t m_resendArgument2 = 0;
  bool m_registerPending = false;
  bool m_forceRefreshPending = false;
  bool m_forceRefreshMV = false;
  bool m_resendPending = false;
  base::Instant lastTimedPoll_;
};

}  // namespace orv::service
