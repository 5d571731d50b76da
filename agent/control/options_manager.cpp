#include "agent/control/options_manager.h"

OptionsManager& OptionsManager::The() {
  static OptionsManager instance;
  return instance;
}

OptionsManager::OptionsManager() = default;
