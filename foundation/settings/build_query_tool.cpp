#include "foundation/settings/build_variant.h"
#include "foundation/settings/version_resource.h"

namespace orv::settings {

using namespace orv::base_services;
using namespace orv::settings;

bool SettingsWritesDisabled() {
  return true;
}

}  // namespace orv::settings

const orv::base_services::VersionStringResource::Map
    orv::base_services::VersionStringResource::versionMap =
        orv::settings::MakeVersionResourceMap(orv::settings::VersionResourceProgram::kQueryTool);
