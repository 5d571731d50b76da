#include "inspectors/network/product_services.h"

#include <dirent.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/text/local8bit.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base_services/process_info.h"
#include "inspectors/packages/svr4_packages.h"
#include "relevance/engine/as_inspector_string.h"

using namespace orv::packages;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::base_services;

namespace orv::network {

const char* const g_ORVRelayName = "ORVRelay";
const char* const g_ORVRelayProcessName = "ORVRelay";
const char* const g_ORVRelayPkgName = "ORVRelay";
const char* const g_ORVRelayFolderName = "/opt/ORVRelay";
const char* const g_ORVRelayScriptName = "orvrelay";

const char* const g_ORVClientName = "ORVClient";
const char* const g_ORVClientProcessName = "ORVClient";
const char* const g_ORVClientPkgName = "ORVagent";
const char* const g_ORVClientFolderName = "/opt/ORVClient";
const char* const g_ORVClientScriptName = "orvclient";

const char* const g_ORVRootServerName = "ORVRootServer";
const char* const g_ORVRootServerProcessName = "ORVRootServer";
const char* const g_ORVRootServerPkgName = "ORVRootServer";
const char* const g_ORVRootServerFolderName = "/opt/ORVServer";
const char* const g_ORVRootServerScriptName = "orvserver";

// The two database services come with the root server's package and folder.
const char* const g_ORVTendrelName = "Tendrel";
const char* const g_ORVTendrelProcessName = "ORVTendrel";
const char* const g_ORVTendrelScriptName = "orvtendrel";
const char* const g_ORVMorvelName = "Morvel";
const char* const g_ORVMorvelProcessName = "ORVMorvel";
const char* const g_ORVMorvelScriptName = "orvmorvel";

const char* const g_ORVHexportName = "ORVHexport";
const char* const g_ORVHexportProcessName = "ORVHexport";
const char* const g_ORVHexportPkgName = "ORVHexport";
const char* const g_ORVHexportFolderName = "/opt/ORVHexport";
const char* const g_ORVHexportScriptName = "orvhexport";

const char* const g_ORVQuorbelServerName = "ORVQuorbelServer";
const char* const g_ORVQuorbelServerProcessName = "ORVQuorbelServer";
const char* const g_ORVQuorbelServerPkgName = "ORVQuorbelServer";
const char* const g_ORVQuorbelServerFolderName = "/opt/ORVQuorbelServer";
const char* const g_ORVQuorbelServerScriptName = "orvquorbel";

const char* const g_ORVStelvaneName = "ORVStelvane";
const char* const g_ORVStelvaneProcessName = "ORVStelvane";
const char* const g_ORVStelvanePkgName = "ORVStelvane";
const char* const g_ORVStelvaneFolderName = "/opt/ORVStelvane";
const char* const g_ORVStelvaneScriptName = "orvstelvane";

namespace {

struct Row {
  const char* const& name;
  const char* const& processName;
  const char* const& packageName;
  const char* const& folder;
  const char* const& scriptName;
};

// References, so the table reads the constants whatever order they were initialised in.
const Row kRows[] = {
    {g_ORVRelayName, g_ORVRelayProcessName, g_ORVRelayPkgName, g_ORVRelayFolderName,
     g_ORVRelayScriptName},
    {g_ORVClientName, g_ORVClientProcessName, g_ORVClientPkgName, g_ORVClientFolderName,
     g_ORVClientScriptName},
    {g_ORVRootServerName, g_ORVRootServerProcessName, g_ORVRootServerPkgName,
     g_ORVRootServerFolderName, g_ORVRootServerScriptName},
    {g_ORVTendrelName, g_ORVTendrelProcessName, g_ORVRootServerPkgName, g_ORVRootServerFolderName,
     g_ORVTendrelScriptName},
    {g_ORVMorvelName, g_ORVMorvelProcessName, g_ORVRootServerPkgName, g_ORVRootServerFolderName,
     g_ORVMorvelScriptName},
    {g_ORVHexportName, g_ORVHexportProcessName, g_ORVHexportPkgName, g_ORVHexportFolderName,
     g_ORVHexportScriptName},
    {g_ORVQuorbelServerName, g_ORVQuorbelServerProcessName, g_ORVQuorbelServerPkgName,
     g_ORVQuorbelServerFolderName, g_ORVQuorbelServerScriptName},
    {g_ORVStelvaneName, g_ORVStelvaneProcessName, g_ORVStelvanePkgName, g_ORVStelvaneFolderName,
     g_ORVStelvaneScriptName},
};

std::string& SystemRoot() {
  static std::string root = "/";
  return root;
}

UStringRef<UTF8> Text(const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return UStringRef<UTF8>(bytes, bytes + text.size());
}

UStringRef<UTF8> Text(const char* text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
  return UStringRef<UTF8>(bytes, bytes + std::strlen(text));
}

const Row* FoldedRow(const std::string& name) {
  for (const Row& row : kRows)
    if (EqualIgnoringCase(Text(name), Text(row.name)))
      return &row;
  return nullptr;
}

// One text of the row the name finds in any letter case; empty when none does.
template <class Column>
std::string FoldedColumn(const std::string& name, Column column) {
  const Row* row = FoldedRow(name);
  return row != nullptr ? column(*row) : "";
}

const Row* ExactRow(const std::string& name) {
  for (const Row& row : kRows)
    if (name == row.name)
      return &row;
  return nullptr;
}

// The kernel keeps a process's short name to 15 bytes.
constexpr std::size_t kShortNameLength = 15;

// Whether the process runs the program of that name: its short name is the name or, for a
// name longer than a short name can be, the name's first 15 bytes with the executable
// file of that whole name.
bool RunsProgram(pid_t pid, const std::string& processName) {
  char name[64];
  std::int64_t parent, realUser, effectiveUser;
  if (!ProcessIdToName(pid, name, sizeof name, parent, realUser, effectiveUser))
    return false;
  if (processName.size() <= kShortNameLength)
    return processName == name;
  if (processName.compare(0, kShortNameLength, name) != 0)
    return false;
  char path[4096];
  if (!ProcessIdToPath(pid, path, sizeof path))
    return false;
  const char* slash = std::strrchr(path, '/');
  return processName == (slash != nullptr ? slash + 1 : path);
}

std::string& ProcessFolder() {
  static std::string folder = "/proc";
  return folder;
}

// Whether any process runs the program of that name.
bool ProcessRuns(const std::string& processName) {
  DIR* proc = opendir(ProcessFolder().c_str());
  if (proc == nullptr)
    return false;
  bool found = false;
  while (!found) {
    dirent* entry = readdir(proc);
    if (entry == nullptr)
      break;
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid <= 0)
      continue;
    found = RunsProgram(static_cast<pid_t>(pid), processName);
  }
  closedir(proc);
  return found;
}

}  // namespace

void SetServiceSystemRoot(const std::string& root) {
  SystemRoot() = root.empty() ? "/" : root;
  SetSvr4PackageDirectory(ServiceSystemPath("/var/sadm/pkg"));
}

void SetServiceProcessFolder(const std::string& folder) {
  ProcessFolder() = folder.empty() ? "/proc" : folder;
}

bool IsORVService(const std::string& name) {
  return ExactRow(name) != nullptr;
}

std::string GetORVServicePrintableName(const std::string& name) {
  return FoldedColumn(name, [](const Row& row) { return row.name; });
}

std::string GetORVServiceProcessName(const std::string& name) {
  return FoldedColumn(name, [](const Row& row) { return row.processName; });
}

std::string GetORVServicePackageName(const std::string& name) {
  return FoldedColumn(name, [](const Row& row) { return row.packageName; });
}

std::string GetORVServiceFolderName(const std::string& name) {
  return FoldedColumn(name, [](const Row& row) { return row.folder; });
}

std::string GetServiceScriptName(const std::string& name) {
  const Row* row = ExactRow(name);
  return row != nullptr ? row->scriptName : name;
}

bool GetServiceVersion(const std::string& packageName,
                       types::UnixPlatform::inspector_version& version) {
  const packageinfo package = package_of_packagedb(packageName, packagedb_of_world());
  if (!package.item->version)
    return false;
  const std::string& found = *package.item->version;
  AutoUString<UTF8> utf8 = base::UnixPlatform::ToUTF8(
      UStringRef<Local8Bit>(reinterpret_cast<const std::uint8_t*>(found.data()),
                            reinterpret_cast<const std::uint8_t*>(found.data()) + found.size()));
  version = types::UnixPlatform::inspector_version(utf8.Ref().begin(), utf8.Ref().SizeInUnits());
  return true;
}

ServiceState GetServiceState(const std::string& processName) {
  try {
    return ProcessRuns(processName) ? ServiceState::Running : ServiceState::Stopped;
  } catch (...) {
    return ServiceState::Stopped;
  }
}

const char* ServiceStateToString(const Service& service) {
  switch (service.state) {
    case ServiceState::Running:
      return "Running";
    case ServiceState::Stopped:
      return "Stopped";
    default:
      return "Unknown";
  }
}

bool GetServiceByName(InspectorResult<Service> result, const std::string& name,
                      const std::string& packageName, const std::string& folder,
                      const std::string& processName, const std::string& reserved) {
  types::UnixPlatform::inspector_version version;
  std::string scriptName = GetServiceScriptName(name);
  if (!GetServiceVersion(packageName, version))
    return false;
  ServiceState state = GetServiceState(processName);
  if (result.Wanted())
    result.Set(
        Service{name, processName, folder, scriptName, packageName, reserved, version, state});
  return true;
}

std::string ServiceSystemPath(const std::string& path) {
  std::string root = SystemRoot();
  if (root == "/")
    return path;
  return root + path;
}

}  // namespace orv::network
