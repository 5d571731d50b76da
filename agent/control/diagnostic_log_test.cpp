#include "agent/control/diagnostic_log.h"

#include <gtest/gtest.h>
