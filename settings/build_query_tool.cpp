#include "settings/build_variant.h"

bool SettingsWritesDisabled() {
  return true;
}
