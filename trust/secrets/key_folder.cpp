#include "trust/secrets/key_folder.h"

#include "foundation/settings/system_root.h"

namespace orv::secrets {

using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace CommonKeyFolder {

FileLocation Location() {
  return SettingsSystemRoot::Under(cCommonKeyFolderPath);
}

FileLocation Child(const UStringRef<UTF8>& name) {
  return Location().Child(name);
}

}  // namespace CommonKeyFolder

}  // namespace orv::secrets
