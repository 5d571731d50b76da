#include "agent/program/command_line_verbs.h"

#include "agent/control/service_control.h"

namespace {
ServiceControl* g_control = nullptr;
}  // namespace

bool ProcessClientCommands(int argc, char** argv, int& exitCode) {
  (void)argc;
  (void)argv;
  exitCode = 0;
  return false;
}

void SetVerbServiceControl(ServiceControl* control) { g_control = control; }

bool CommandRunFromCorrectUser() { return false; }
bool MinimalInitialization() { return false; }
bool BuildRelayUrl(const UStringRef<UTF8>&, AutoUString<UTF8>&) { return false; }
bool ExistsValidCredentials(std::uint64_t, bool) { return false; }
bool ClientRegister(const UStringRef<UTF8>&, const UStringRef<UTF8>&, int&) { return false; }
bool RefreshClientCertificate(const UStringRef<UTF8>&, const UStringRef<UTF8>&, int&) {
  return false;
}
bool ClientRestart() { return false; }
bool ClientZqfToUTF8(const UStringRef<IANANamedTextEncoding>&, AutoUString<UTF8>&, const char*) {
  return false;
}
bool ClientLocalToUTF8(const UStringRef<Local8Bit>&, AutoUString<UTF8>&, const char*) {
  return false;
}
bool ClientUTF8ToLocal(const UStringRef<UTF8>&, AutoUString<Local8Bit>&, const char*) {
  return false;
}
bool ClientUTF8ToZqf(const UStringRef<UTF8>&, AutoUString<IANANamedTextEncoding>&, const char*) {
  return false;
}
void CommandLineLogCallback(const char*) {}
