#include "agent/service/site_initialization.h"

bool Initialize() { return true; }
void InitializeOnce() {}
void Uninitialize() {}
void StoreClientRevocations() {}
void RevocationLogIncrementCounter(const char* counterName, const char* message) {
  (void)counterName;
  (void)message;
}
void UpdateClientProcessTable(bool start) { (void)start; }
void UpdateClientProcessTableFlag() {}
void InstallAgentSiteServices() {}
