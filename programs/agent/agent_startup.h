#pragma once
// The agent's run on the main thread, in three phases: the start-up sequence (this file),
// the service loop (service_loop.h) and the shutdown (agent_shutdown.h).
//
//   ClientAgentProgram     the AgentProgram of ORVClient: the command-line verbs and the run
//   ClientMainHelper2      start-up, service loop and shutdown; returns the stop reason and
//                          writes its description into `description`
//   AgentRun               the objects start-up makes for the loop and the shutdown
//   SetLocale              the configured action locale as the process's LC_CTYPE
//   ShouldFixPermissionOfSecuritySetup   whether a file of the shared key folder (below the
//                          system root) is writable by others on a machine without the
//                          quorbel service, as the action engine's evaluation context sees it
//   InitializeActionsOnStartup           settles the action active at the last stop
//
// Every start-up failure that makes the agent unusable ends the run with its own stop
// reason through one of the stop functions (agent_shutdown.h); the stop reason is the run's
// one outcome.
//
// Threads: main thread only. The workers it makes start paused.
//
// Example (the program's main):
//   static ClientAgentProgram program;
//   return AgentMain(program, argc, argv);

#include <cstdint>
#include <memory>

#include "runtime/control/process_entry.h"
#include "programs/agent/agent_services.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/url.h"

namespace orv::http {
class AuthenticationHandler;
}  // namespace orv::http
namespace orv::service {
class ClientBusyTracker;
}  // namespace orv::service
namespace orv::service {
class ClientUploadManagerLog;
}  // namespace orv::service
namespace orv::telemetry {
class PowerHistory;
}  // namespace orv::telemetry
namespace orv::relay {
class RegistrationMeasureLog;
}  // namespace orv::relay
namespace orv::registry {
class Site;
}  // namespace orv::registry
namespace orv::reports {
class UploadManager;
}  // namespace orv::reports

namespace orv::orvclient {

// The version the client log's start line names.
inline constexpr char kClientVersionText[] = "10.0.14.63";

class ClientAgentProgram : public control::AgentProgram {
 public:
  bool ProcessClientCommands(int argc, char** argv, int& exitCode) override;
  // The one-instance check needs the storage folder: start-up makes it after detaching.
  bool MayStart() override { return true; }
  telemetry::PowerHistory* CreatePowerHistory() override;
  void DestroyPowerHistory(telemetry::PowerHistory* history) override;
  std::int32_t ClientMainHelper2(void* context, base::AutoUString<base::UTF8>& description,
                                 telemetry::PowerHistory* history) override;
};

// What start-up hands to the service loop and the shutdown. Owned by ClientMainHelper2.
struct AgentRun {
  AgentRun();
  ~AgentRun();
  AgentRun(const AgentRun&) = delete;
  AgentRun& operator=(const AgentRun&) = delete;

  service::ClientBusyTracker* busy = nullptr;
  telemetry::PowerHistory* powerHistory = nullptr;
  std::unique_ptr<relay::RegistrationMeasureLog> measureLogger;
  bool measureLogging = false;
  // The log outlives the worker that writes to it.
  std::unique_ptr<service::ClientUploadManagerLog> uploadLog;
  std::unique_ptr<reports::UploadManager> uploadWorker;
  // Goes before the worker: "upload progress" never reads a service that is gone.
  PublishedUploads publishedUploads;
  std::unique_ptr<http::AuthenticationHandler> handler;
  files::URL uploadParentRelay;
  files::URL reportUrl;
  files::URL baseRelayUrl;
  base::CopiedUString<base::UTF8> computerName;
  bool enterPowerSave = false;
  base::Instant lastAddressChange;
};

// The upload, real-time query and file server workers that are paused are configured and
// resumed when the agent is registered and its relay offers their service. resetHandler:
// the authentication handler is built again from the proxy settings first (the loop's form).
void ResumePausedWorkers(AgentRun& run, bool resetHandler);

std::int32_t ClientMainHelper2(base::AutoUString<base::UTF8>& description,
                               telemetry::PowerHistory* history);
void SetLocale();
bool ShouldFixPermissionOfSecuritySetup();
void InitializeActionsOnStartup();

}  // namespace orv::orvclient
