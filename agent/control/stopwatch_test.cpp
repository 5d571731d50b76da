#include "agent/control/stopwatch.h"

#include <gtest/gtest.h>
