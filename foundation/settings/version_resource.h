#pragma once

// The version facts of each program, the table that GetResourceProperty
// (foundation/base_services/resource_properties.h) reads: product and file names, versions, legal
// texts. The settings store's two builds define VersionStringResource::versionMap, each with its
// program's table (foundation/settings/build_agent.cpp, foundation/settings/build_query_tool.cpp),
// so a program that links the settings store carries the table of its kind:
//
//   key                agent                           query tools
//   Version            the build version (10.0.14.63)  the same
//   Comments           empty                           empty
//   CompanyName        "Velkor"                        "Velkor"
//   FileDescription    "Velkor ORVClient Application"  "Velkor Vantel Application"
//   FileVersion        the build version               the same
//   InternalName       "ORVClient"                     "Vantel"
//   LegalCopyright     the notice of rights            the same
//   LegalTrademarks    empty                           empty
//   OriginalFilename   "ORVClient"                     "Vantel"
//   PrivateBuild       empty                           empty
//   ProductName        "ORVClient"                     "Vantel"
//   ProductVersion     the build version               the same
//   SpecialBuild       empty                           empty
//   BuildTarget        empty                           empty
//   ModuleName         "HostApplication"               "HostApplication"
//
// Keys are exact byte strings (case matters); an empty value is present, not absent.

#include "foundation/base_services/resource_properties.h"

namespace orv::settings {

enum class VersionResourceProgram { kAgent, kQueryTool };

// The table of the program; called once, by the definition of versionMap.
base_services::VersionStringResource::Map MakeVersionResourceMap(VersionResourceProgram program);

}  // namespace orv::settings
