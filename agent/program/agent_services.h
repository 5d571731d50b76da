#pragma once
// The services that lower layers ask of the running agent, installed once at start-up.
//
//   InstallAgentServices    after the options manager exists and before the sites are
//                           loaded: the evaluation pacing's services over the background
//                           evaluation pool, the agent's evaluation context, the report and
//                           archive managers' environments, the content services of the
//                           client log, secret protection, the certificate-data maker, the
//                           transcoding services, the options manager's own installations,
//                           the inspectors' sources, the gather and site callbacks
//   UninstallAgentServices  puts back the defaults (the objects live until process exit)
//   RequestCloudDataRefresh the communication settings changed: the cloud inspectors ask
//                           the metadata services again at their next evaluation
//
// Threads: main thread, at start-up and at the end of the run.

class ArchiveManager;

void InstallAgentServices();
// The process's archive manager over the agent's services (after InstallAgentServices).
ArchiveManager& AgentArchiveManager();
void UninstallAgentServices();
void RequestCloudDataRefresh();
