// A stand-in for the agent executable in the verbs' tests: it installs nothing of the
// agent, points the settings (and so the storage) below a system root, and hands its whole
// command line to ProcessClientCommands.
//
//   ORV_VERBS_SYSTEM_ROOT   the system root (required)
//   ORV_VERBS_PROC_ROOT     the process folder the running check reads (default "/proc")
//
// The service commands come from the client settings, as in the agent; the waits between
// polls of the service are 10 ms instead of seconds. Exit status: the verb's exit code, or
// 100 with "no verb" on standard output when the agent would start.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/control/service_control.h"
#include "programs/agent/command_line_verbs.h"
#include "foundation/settings/system_root.h"

using namespace orv::orvclient;
using namespace orv::control;
using namespace orv::base;
using namespace orv::settings;
using namespace orv::files;

int main(int argc, char** argv) {
  const char* root = std::getenv("ORV_VERBS_SYSTEM_ROOT");
  if (root == nullptr) {
    std::fputs("ORV_VERBS_SYSTEM_ROOT is not set\n", stderr);
    return 99;
  }
  const auto* r = reinterpret_cast<const uint8_t*>(root);
  SettingsSystemRoot::Set(FileLocation(UStringRef<UTF8>(r, r + std::strlen(root))));

  ServiceControlSetup setup = ServiceControlSetup::FromSettings();
  if (const char* proc = std::getenv("ORV_VERBS_PROC_ROOT"))
    setup.procRoot = proc;
  setup.wait = [](std::uint32_t) { ::usleep(10000); };
  ServiceControl control(setup);
  SetVerbServiceControl(&control);

  int exitCode = 0;
  if (!ProcessClientCommands(argc, argv, exitCode)) {
    std::puts("no verb");
    return 100;
  }
  return exitCode;
}
