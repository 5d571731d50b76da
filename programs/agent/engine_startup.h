#pragma once

// The action engine and the downloads in the running agent: made and installed once at
// start-up, before the sites are initialized (their initialization already configures the
// downloads and fills the message index the engine follows).
//
//   InstallAgentActionEngine  makes the engine over the agent's host (agent_action_engine.h)
//                             and installs its hooks: the service loop's action step and the
//                             other ActionEngineServices (the client-restart action among
//                             them), the offer manager's turn, the evaluation context's hooks
//                             (archive now, tray and balloon modes, application usage), the
//                             client log's action echoes, the sub-actions' content kind,
//                             substitution's transcoding, the message index's services,
//                             the download manager it asks, and the console user's X
//                             session for the programs the actions start
//   InstallDownloadServices   the DownloadServices hooks over the client download manager:
//                             the main loop's download turn, cancel, reset, pause, the
//                             folders, the plug-ins (their lines go to the client log) and
//                             the port-redirection tunnel; and the HTTP clients' check of
//                             computers revoked through carried lists (peer_admission.h)
//   InstallRealtimeQueries    makes the real-time query manager (paused, launched) and
//                             installs the RealtimeQueryServices hooks: its worker, its
//                             configuration from the options, the masthead and the client
//                             credentials, the queries announced by the command poll, and
//                             its end at shutdown
//   InstallAgentToAgentServer the PeerServices hooks over the agent-to-agent server, which
//                             has no transport on this platform (agent_to_agent.h)
//   InstallNotificationListener the relay notifications' listener on its own thread, and
//                             the hooks that configure it after each registration and hand
//                             it the main loop's heartbeats and reachability pings: only
//                             the relay's addresses may wake the agent; real-time query
//                             notifications go to the query manager, the others to the
//                             main thread's command queue
//   StopNotificationListener  ends that thread (before the query manager goes)
//   RenewNotificationSocketHook hands the listener's socket to its hook again (the peer
//                             cache's group membership, after it chose another interface)
//   InstallPeerCache          the peer download cache's hooks (kestrin_startup.cpp): its
//                             configuration from the settings and the masthead's
//                             deployment id, the registration's interface, whether it may
//                             answer peers, and the download manager's hand-off
//   RoutePeerCacheCommand     a peer datagram from the listener, to the cache
//   PeerCacheSocketHook       the listener's socket hook: the cache's group membership
//   SelectPeerCacheInterface  the interface for peer messages after a registration
//   AgentActionEngineOrNull   the engine made, or null before
//   EvaluateInActionContext   one relevance expression evaluated as a string in the action
//                             engine's evaluation context (its inspectors and their
//                             context); false before the engine is made or when it fails
//
// The objects live until the process ends. Main thread only.

#include "foundation/base/text/ustring.h"

namespace orv::action_engine {
class ActionManager;
}  // namespace orv::action_engine
namespace orv::control {
struct ControlCommand;
}  // namespace orv::control

namespace orv::orvclient {

void InstallAgentActionEngine();
void InstallDownloadServices();
void InstallRealtimeQueries();
void InstallAgentToAgentServer();
void InstallNotificationListener();
void StopNotificationListener();
void RenewNotificationSocketHook();
void InstallPeerCache();
// The hooks of the seam list (foundation/base/seams/seams.h) count as installed when they are
// filled.
void MarkAgentHookSeams();
void RoutePeerCacheCommand(const control::ControlCommand& command);
void PeerCacheSocketHook(int fd, bool opened);
// The peer cache's interface for peer messages from the connected address, when the cache is
// on and the address changed.
void SelectPeerCacheInterface();
action_engine::ActionManager* AgentActionEngineOrNull();
bool EvaluateInActionContext(const base::UStringRef<base::UTF8>& expression,
                             base::AutoUString<base::UTF8>& result);

}  // namespace orv::orvclient
