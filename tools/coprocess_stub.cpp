/*
 * Answers the query tools' questions about folders and encoding from the global options, the
 * masthead and the settings, and turns co-process mode down with a message. The options manager
 * parses the configuration in its constructor, so The() has to come before a folder is asked for.
 */
#include "tools/coprocess_stub.h"

#include <cstdio>

#include "settings/platform_defaults.h"
#include "settings/registry_simulator.h"
#include "settings/setting_value.h"
#include "settings/subsection_store.h"
#include "sites/character_set.h"
#include "sites/charsets/encoding_names.h"
#include "tools/linux_vantel.h"

VANTELOptionsManager::VANTELOptionsManager() {
  ReparseConfigFile();
}

VANTELOptionsManager& VANTELOptionsManager::The() {
  static VANTELOptionsManager manager;
  return manager;
}

FileLocation VANTELOptionsManager::StorageLocation() const {
  // The static keeps the first answer for the life of the process; a later change of the option is
  // not seen.
  static const FileLocation location = UnixPlatform::ORVGlobalOptionStore().GetFileLocationWithDefault(
      U8("StoragePath"), UnixPlatform::GetDefaultStorageLocation(), false);
  return location;
}

FileLocation VANTELOptionsManager::LibLocation() const {
  static const FileLocation location = UnixPlatform::ORVGlobalOptionStore().GetFileLocationWithDefault(
      U8("LibPath"), UnixPlatform::GetDefaultLibLocation(), false);
  return location;
}

std::string ClientGetDeploymentEncodingName(const FileLocation& masthead) {
  std::string report, zqf;
  try {
    GetEncodingNamesFromMasthead(masthead, report, zqf);
  } catch (...) {
    // A read that throws may have filled the name in part; clearing it sends the search on to the
    // settings.
    zqf.clear();
  }
  if (zqf.empty()) {
    AutoUString<UTF8> first, second;
    bool found = false;
    GetSettingValueString(U8("_ORVClient_DeploymentEncoding_IANAName"), first, found);
    // Seeded with the first name, which therefore remains the answer if the second look-up writes
    // nothing.
    second = MakeUString(first.Ref());
    GetSettingValueString(U8("_ORVClient_ZqfEncoding_IANAName"), second, found);
    zqf.assign(reinterpret_cast<const char*>(second.begin()), second.SizeInUnits());
  }
  if (zqf.empty())
    zqf = GetDefaultCharacterSetName();
  return zqf;
}

void LinuxVANTEL::EvaluateAsCoprocess(VANTELEvalContext*) {
  std::fputs("Co-process mode is not available in this build.\n", stderr);
}
