#include "foundation/settings/build_variant.h"
#include "foundation/settings/version_resource.h"

bool SettingsWritesDisabled() {
  return false;
}

const VersionStringResource::Map VersionStringResource::versionMap =
    MakeVersionResourceMap(VersionResourceProgram::kAgent);
