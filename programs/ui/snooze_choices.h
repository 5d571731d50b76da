#pragma once

// The snooze choices of the action request dialog and the one it preselects.
//
// A positive number of minutes counts from now; zero or a negative number counts minutes
// before the earliest deadline, so those choices are offered only when a request has one.
// The preselected choice is the one nearest the remind interval, the earlier on a tie.
//
// Example:
//   std::vector<SnoozeChoice> choices = SnoozeChoices(false);   // "in 1 minute" first
//   PreselectedSnoozeChoice(choices, TimeInterval::Minute() * 5);  // 1: "in 5 minutes"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/base/time/instant.h"

namespace orv::xorvclientui {

struct SnoozeChoice {
  const char* text;  // the English text, its own translation key
  int32_t minutes;
};

std::vector<SnoozeChoice> SnoozeChoices(bool hasDeadline);

// The index of the choice nearest the interval; 0 for no choices.
size_t PreselectedSnoozeChoice(const std::vector<SnoozeChoice>& choices,
                               base::TimeInterval interval);

}  // namespace orv::xorvclientui
