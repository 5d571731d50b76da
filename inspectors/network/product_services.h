#pragma once
// The product's own services as installed on this computer, as the "service" inspectors see
// them: the agent, the relay, the root server with its two database services, and the
// hexport, quorbel and stelvane servers. No service of the operating system is one of them.
//
// A service exists when its package is installed with a version: the package is looked up
// in the SVR4 package database (inspectors/packages/svr4_packages.h), whose "VERSION=" value
// it takes. Setting the root points that database at "<root>/var/sadm/pkg". Linux keeps no
// such database, so on a plain machine no product service exists; tests point the root at a
// fixture folder (SetServiceSystemRoot, "/" unless set). Its state is Running when a process
// of the computer has the service's process name as its short name (what `ps -o comm`
// shows), Stopped otherwise. The kernel cuts short names to 15 bytes, so for a longer
// process name (the quorbel server's) the short name must be its first 15 bytes and the
// process's executable file must carry the whole name. Its file and folder are looked up
// under the same root, their texts are the fixed ones.
//
//   Service                   one service as found: the texts of its table row, the version
//                             and the state of the moment it was made
//   IsORVService              a service name of the table, letter case included
//   GetORVService...Name      the row's texts for a name in any letter case; empty otherwise
//   GetServiceScriptName      the row's script name; any other text comes back unchanged
//   GetServiceVersion         the package's version (false: installed without one;
//                             NoSuchObject: not installed)
//   GetServiceState           Running or Stopped; never fails
//   GetServiceByName          builds the service into the result place when it is wanted;
//                             whether it exists (the state is read in either case)
//
// The package database keeps its cache (rebuilt when its directory changes); every lookup
// walks the process table.
//
// Threads: the root is set before evaluations start and only read afterwards; otherwise
// any thread.
//
// Example:
//   Service agent;
//   if (GetServiceByName(InspectorResult<Service>(&agent), U8("ORVClient"), ...))
//     ServiceStateToString(agent);               // "Running"

#include <string>

#include "foundation/base/text/ustring.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/inspector_version.h"

namespace orv::network {

enum class ServiceState { Running = 0, Stopped = 1, Unknown = 2 };

struct Service {
  std::string name;
  std::string processName;
  std::string folder;
  std::string scriptName;
  std::string packageName;
  std::string reserved;  // always empty
  types::UnixPlatform::inspector_version version;
  ServiceState state = ServiceState::Unknown;

  static const char* TypeName() { return "service"; }
};

// The rows' service names, as the world properties and the agent use them.
extern const char* const g_ORVRelayName;
extern const char* const g_ORVClientName;
extern const char* const g_ORVRootServerName;
extern const char* const g_ORVTendrelName;
extern const char* const g_ORVMorvelName;
extern const char* const g_ORVHexportName;
extern const char* const g_ORVQuorbelServerName;
extern const char* const g_ORVStelvaneName;

void SetServiceSystemRoot(const std::string& root);
// The folder whose numeric entries name the processes looked at for the Running state
// ("/proc" unless set; an empty text sets it back). Tests point it at a folder of their own
// processes alone.
void SetServiceProcessFolder(const std::string& folder);
// Where an installation path of the table lies on disk: the path under the root.
std::string ServiceSystemPath(const std::string& path);

bool IsORVService(const std::string& name);
std::string GetORVServicePrintableName(const std::string& name);
std::string GetORVServiceProcessName(const std::string& name);
std::string GetORVServicePackageName(const std::string& name);
std::string GetORVServiceFolderName(const std::string& name);
std::string GetServiceScriptName(const std::string& name);

bool GetServiceVersion(const std::string& packageName,
                       types::UnixPlatform::inspector_version& version);
ServiceState GetServiceState(const std::string& processName);
const char* ServiceStateToString(const Service& service);
bool GetServiceByName(relevance_engine::InspectorResult<Service> result, const std::string& name,
                      const std::string& packageName, const std::string& folder,
                      const std::string& processName, const std::string& reserved);

}  // namespace orv::network
