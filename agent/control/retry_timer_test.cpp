#include "agent/control/retry_timer.h"

#include <gtest/gtest.h>
