#include "programs/ui/snooze_choices.h"

namespace orv::xorvclientui {

using namespace orv::base;

std::vector<SnoozeChoice> SnoozeChoices(bool hasDeadline) {
  static const SnoozeChoice kBeforeDeadline[] = {{"15 minutes before deadline", -15},
                                                 {"5 minutes before deadline", -5}};
  static const SnoozeChoice kFromNow[] = {
      {"in 1 minute", 1},    {"in 5 minutes", 5},   {"in 10 minutes", 10}, {"in 15 minutes", 15},
      {"in 30 minutes", 30}, {"in 45 minutes", 45}, {"in 1 hour", 60},     {"in 2 hours", 120},
      {"in 4 hours", 240},   {"in 6 hours", 360},   {"in 8 hours", 480},   {"in 16 hours", 960},
      {"in 1 day", 1440},    {"in 2 days", 2880},   {"in 3 days", 4320},   {"in 4 days", 5760},
      {"in 5 days", 7200},
  };
  std::vector<SnoozeChoice> choices;
  if (hasDeadline)
    choices.assign(std::begin(kBeforeDeadline), std::end(kBeforeDeadline));
  choices.insert(choices.end(), std::begin(kFromNow), std::end(kFromNow));
  return choices;
}

size_t PreselectedSnoozeChoice(const std::vector<SnoozeChoice>& choices, TimeInterval interval) {
  // The minutes ascend: the walk stops at the first choice that is no nearer.
  int64_t best = INT64_MAX;
  size_t chosen = 0;
  for (size_t i = 0; i < choices.size(); ++i) {
    int64_t distance = interval.Microseconds() - int64_t(choices[i].minutes) * 60000000;
    if (distance < 0)
      distance = -distance;
    if (distance >= best)
      break;
    best = distance;
    chosen = i;
  }
  return chosen;
}

}  // namespace orv::xorvclientui
