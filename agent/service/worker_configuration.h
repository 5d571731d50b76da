#pragma once
// Configuration of the background workers: the upload worker, the real-time query worker
// and the HTTPS file server. The main thread configures a worker only while it is paused,
// with the agent registered.
//
//   ConfigureUploadManager(uploads)      a paused worker gets the four upload settings of
//                                        the "Client" section (parent URL, chunk size,
//                                        throttle, clean-up hours; defaults
//                                        "/cgi-bin/vkenterprise/postfile.exe", 131072, 0,
//                                        72); a running one is left as it is. The caller
//                                        sets the relay, proxy and credentials and resumes.
//   ConfigureAndResumeFastEvaluationManager(options, reportUrl, baseRelayUrl)
//                                        through the real-time query hooks: configures the
//                                        worker and resumes it (30 s); nothing without one
//   ConfigureAndResumeHttpServerManager(options)
//                                        only with the file server enabled: refreshes its
//                                        controls, gives it the action-site masthead,
//                                        rebuilds its configuration and resumes it when it
//                                        should start; otherwise it stays paused
//   LocalQueryOperators()                the names of "Administrators" settings whose value
//                                        is exactly "allow" (not deleted)
//
// Main thread only.

#include <vector>

#include "runtime/control/options_manager.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/url.h"
#include "exchange/reports/upload_manager.h"

namespace orv::service {

void ConfigureUploadManager(reports::UploadManager& uploads);
void ConfigureAndResumeFastEvaluationManager(control::OptionsManager& options,
                                             const files::URL& reportUrl,
                                             const files::URL& baseRelayUrl);
void ConfigureAndResumeHttpServerManager(control::OptionsManager& options);
std::vector<base::CopiedUString<base::UTF8>> LocalQueryOperators();

}  // namespace orv::service
