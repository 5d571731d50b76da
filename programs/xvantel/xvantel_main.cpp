// xvantel: a window in which relevance questions are typed, or loaded from a question file,
// and answered in place with the agent's engine and inspectors.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/base/seams/seams.h"
#include "content/evaluation/eval_context.h"
#include "trust/credentials/fips_refresh.h"
#include "foundation/files/storage_path.h"
#include "foundation/files/standard_descriptors.h"
#include "relevance/engine/inspector_expression.h"
#include "foundation/settings/system_root.h"
#include "foundation/charsets/encoding_startup.h"
#include "programs/query/query_tool_dmi.h"
#include "programs/query/query_tool_startup.h"
#include "programs/query/vantel_options.h"
#include "programs/xvantel/xvantel_window.h"

using namespace orv::xvantel;
using namespace orv::vantel;
using namespace orv::evaluation;

namespace orv::xvantel {

using namespace orv::credentials;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;
using namespace orv::settings;

namespace {

constexpr char kDefaultMasthead[] = "/etc/opt/ORVClient/actionsite.azqm";
// The inspector library list's name of the running program.
constexpr char kHostApplicationModule[] = "HostApplication";

FileLocation MastheadLocation() {
  if (const char* value = std::getenv("ORVClientActionMastheadPath"))
    return FileLocation(value);
  FileLocation location = SettingsSystemRoot::Under(kDefaultMasthead);
  AutoUString<Local8Bit> path = location.LibPath();
  std::fprintf(stderr, "ORVClientActionMastheadPath not set, using %s\n",
               reinterpret_cast<const char*>(path.begin()));
  return location;
}

int Run(int argc, char** argv) {
  StoragePath::SetExecutableLocation(QueryToolProgramLocation(argc, argv, "xvantel"));
  initSignals();
  umask(002);
  ApplySystemRoot();

  FileLocation storage = VANTELOptionsManager::The().StorageLocation();
  if (storage.IsEmpty()) {
    std::fputs("Error: Can't find data location.\n", stderr);
    return 255;
  }
  StoragePath::SetStorageLocation(storage);
  StoragePath::SetLibLocation(VANTELOptionsManager::The().LibLocation());

  FileLocation masthead = MastheadLocation();
  // The text handling's contract: ICU first, then the encodings.
  ICUResult icu = InitializeICU();
  if (!icu.IsSuccess())
    std::fprintf(stderr, "%s\n", icu.what());
  InitializeEncoding(ClientGetDeploymentEncodingName(masthead), false);

  try {
    if (!RefreshFipsModeFromConfiguration(masthead, nullptr, 0xffff))
      return 255;
  } catch (...) {
    std::fputs("Unexpected exception from RefreshFipsModeFromConfiguration.\n", stderr);
    return 255;
  }
  InspectorLibraryList::The().Add(0, kHostApplicationModule);
  // The firmware switch holds here too; only the console tool takes a dump file.
  InstallQueryToolComposition();
  seams::WriteInstalledReportForTest(seams::kWindowTool);

  RunXvantelWindow(
      argc, argv, StoragePath::GetGlobalLocation().Child(U8(cRESERVED_USAGE_DIRECTORY_STATISTICS)));
}

}  // namespace

}  // namespace orv::xvantel

// Before any static object is built: a closed standard descriptor is held, so that no
// descriptor the program makes takes its number.
__attribute__((section(".preinit_array"), used)) void (*g_holdStandardDescriptors)(
    int, char**, char**) = &orv::files::HoldStandardDescriptors;

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "xvantel: %s\n", e.what());
  } catch (...) {
    std::fputs("xvantel: unknown error\n", stderr);
  }
  return 255;
}
