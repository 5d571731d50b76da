/*
 * Finds the agent's data and library folders and the name of the content encoding from its
 * settings. The folder lookups are members of one manager whose constructor refreshes the options,
 * so no lookup can run before that refresh. The encoding name is sought in steps, each entered
 * only while the name is still empty: the masthead, the client settings, then the process default.
 */
#include "programs/query/vantel_options.h"

#include "foundation/base/text/local8bit.h"
#include "foundation/settings/platform_defaults.h"
#include "foundation/settings/subsection_store.h"
#include "foundation/charsets/character_set.h"
#include "trust/transcoding/encoding_names.h"

namespace orv::vantel {

using namespace orv::transcoding;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;
using namespace orv::settings;

VANTELOptionsManager& VANTELOptionsManager::The() {
  // A function-level static: destroyed at exit, after main returns.
  static VANTELOptionsManager manager;
  return manager;
}

VANTELOptionsManager::VANTELOptionsManager() {
  settings::UnixPlatform::RefreshOptions();
}

FileLocation VANTELOptionsManager::StorageLocation() const {
  static const FileLocation location =
      settings::UnixPlatform::ORVGlobalOptionStore().GetFileLocationWithDefault(
          U8("StoragePath"), settings::UnixPlatform::GetDefaultStorageLocation(), false);
  return location;
}

FileLocation VANTELOptionsManager::LibLocation() const {
  static const FileLocation location =
      settings::UnixPlatform::ORVGlobalOptionStore().GetFileLocationWithDefault(
          U8("LibPath"), settings::UnixPlatform::GetDefaultLibLocation(), false);
  return location;
}

std::string ClientGetDeploymentEncodingName(const FileLocation& masthead) {
  std::string name;
  try {
    std::string report;
    // One call fills both names; the report name is dropped, since callers want the content
    // encoding alone.
    GetEncodingNamesFromMasthead(masthead, report, name);
  } catch (...) {
    // An unreadable masthead only means that the name comes from elsewhere.
    name.clear();
  }
  if (name.empty()) {
    SubsectionStore& client = ORVClientSettingStore();
    AutoUString<UTF8> deployment =
        client.GetStringWithDefault(U8("_ORVClient_DeploymentEncoding_IANAName"), U8(""));
    // The deployment name is the fallback of this lookup, so the content setting wins: ISO-8859-2
    // for the deployment and Shift_JIS here give Shift_JIS, while the deployment setting alone
    // gives ISO-8859-2.
    AutoUString<UTF8> zqf =
        client.GetStringWithDefault(U8("_ORVClient_ZqfEncoding_IANAName"), deployment.Ref());
    try {
      name = MakeLocalString(zqf);
    } catch (...) {
      // A name the local set cannot hold is no usable name.
      name.clear();
    }
  }
  // Tested again because the settings step can itself leave the name empty.
  if (name.empty())
    name = GetDefaultCharacterSetName();
  return name;
}

std::string MakeLocalString(AutoUString<UTF8>& text) {
  AutoUString<Local8Bit> local = base::UnixPlatform::MakeLocalString(text.Ref());
  return std::string(reinterpret_cast<const char*>(local.begin()), local.SizeInUnits());
}

}  // namespace orv::vantel
