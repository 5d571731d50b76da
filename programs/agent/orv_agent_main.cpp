// ORVClient: the agent daemon.
#include <malloc.h>
#include <paths.h>

#include <cstdlib>
#include <string>

#include "runtime/control/process_entry.h"
#include "programs/agent/agent_startup.h"
#include "foundation/files/unique_names.h"
#include "foundation/files/standard_descriptors.h"
#include "inspectors/network/product_services.h"
#include "inspectors/system/login_records.h"
#include "foundation/settings/system_root.h"

using namespace orv::orvclient;
using namespace orv::relay;
using namespace orv::control;
using namespace orv::system;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

// Before any static object is built: a closed standard descriptor is held, so that no
// descriptor the program makes takes its number.
__attribute__((section(".preinit_array"), used)) void (*g_holdStandardDescriptors)(
    int, char**, char**) = &orv::files::HoldStandardDescriptors;

int main(int argc, char** argv) {
  // Blocks of 1 MiB and more always get mappings of their own, unmapped when freed. By
  // default glibc raises this threshold to the size of each such block freed, so the next
  // ones (the file lists of a site of thousands of files, built anew at each gather) go to
  // the main heap, beside the blocks the gather keeps: a gather of 10,000 changed files
  // then peaked a fifth higher, and the heap kept twice the span for as long as the agent
  // ran.
  ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
  // A system root moves every fixed path of the agent below one folder: how the tests and a
  // build folder run the agent without touching the machine's own installation. The login
  // records, the temporary folder (where the UI processes' folders are) and the package
  // database of the product's services move with it.
  if (const char* root = std::getenv("ORVClientSystemRoot"); root != nullptr && root[0] != 0) {
    SettingsSystemRoot::Set(FileLocation(root));
    SetLoginRecordFile(std::string(root) + _PATH_UTMPX);
    orv::network::SetServiceSystemRoot(root);
    orv::files::UnixPlatform::SetTemporaryFileDirLocation(SettingsSystemRoot::Under("/var/tmp"));
    // So does the wall clock once the composition installs it (InstallAgentComposition).
  }
  static ClientAgentProgram program;
  return AgentMain(program, argc, argv);
}
