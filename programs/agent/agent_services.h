#pragma once
// The services that lower layers ask of the running agent, installed once at start-up.
//
//   InstallAgentServices    after the options manager exists and before the sites are
//                           loaded: the evaluation pacing's services over the background
//                           evaluation pool, the background evaluation's services
//                           (background_evaluation.h), the agent's evaluation context, the
//                           report and archive managers' environments, the content services of the
//                           client log, secret protection, the certificate-data maker, the
//                           transcoding services (and the content encoding of "%XX" runs in
//                           relevance strings), the options manager's own installations,
//                           the inspectors' sources (the DNS name and domain name among
//                           them), the threaded client's log, the control manager's tests
//                           of pending UI commands and queries, the gather and site callbacks
//   InstallAgentTranscodeServices  before the transcoding is configured (its first lines
//                           go through them): the transcoder's debug lines to the
//                           diagnostic log, its conversion failures to the UI I/O manager
//                           while it runs, which queues them for the main thread's logs
//   UninstallAgentServices  puts back the defaults (the objects live until process exit)
//   InstallRegistrationServices  what registration tells and asks of the agent, the
//                           registration state's clock and logs and the client certificate
//                           exchange's host name and log (the process's own answers)
//   RequestCloudDataRefresh the communication settings changed: the cloud inspectors ask
//                           the metadata services again at their next evaluation
//   ClientInspectorStatusContext  the evaluation context's status area: the progress text
//                           of the run's upload service, copied under the service's lock;
//                           none while there is no service. The composition root points
//                           `uploads` at the run's owner of the service, and a
//                           PublishedUploads member of the run clears it before the run goes
//
// Threads: main thread, at start-up and at the end of the run; the progress text is
// written by the upload thread.

#include <memory>

#include "inspectors/agent/agent_state_areas.h"

namespace orv::reports {
class ArchiveManager;
}  // namespace orv::reports
namespace orv::reports {
class UploadManager;
}  // namespace orv::reports
namespace orv::values {
class InspectorActionContext;
}  // namespace orv::values

namespace orv::orvclient {

class ClientInspectorStatusContext : public agent_inspectors::InspectorStatusContext {
 public:
  bool GetUploadStatusString(base::AutoUString<base::UTF8>& text) const override;
  // Where the run keeps its upload worker (the composition root sets it); the worker may be
  // null there, and the whole is null outside a run.
  static const std::unique_ptr<reports::UploadManager>* uploads;
};

// Clears ClientInspectorStatusContext::uploads when it goes.
struct PublishedUploads {
  PublishedUploads() = default;
  PublishedUploads(const PublishedUploads&) = delete;
  PublishedUploads& operator=(const PublishedUploads&) = delete;
  ~PublishedUploads() { ClientInspectorStatusContext::uploads = nullptr; }
};

void InstallAgentServices();
void InstallAgentTranscodeServices();
// The process's archive manager over the agent's services (after InstallAgentServices).
reports::ArchiveManager& AgentArchiveManager();
void UninstallAgentServices();
// The action engine's data for the action inspectors (null: none; after InstallAgentServices).
void InstallAgentActionData(const values::InspectorActionContext* area);
void RequestCloudDataRefresh();
// Registration's neighbours (registration_startup.cpp): the relevance answers of the request
// (the adapters, the MAC list, the hardware), the action site's URL, the action engine, the
// agent-to-agent peer, the report refresh and the persistent connection. After the engine.
void InstallRegistrationServices();

}  // namespace orv::orvclient
