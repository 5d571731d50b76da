#include "agent/service/worker_configuration.h"

void ConfigureUploadManager(UploadManager&) {}
void ConfigureAndResumeFastEvaluationManager(OptionsManager&, const URL&, const URL&) {}
void ConfigureAndResumeHttpServerManager(OptionsManager&) {}
std::vector<CopiedUString<UTF8>> LocalQueryOperators() { return {}; }
