#include "agent/control/options_manager.h"
