#include "agent/control/skip_for_child_ui.h"

#include "agent/control/diagnostic_log.h"

namespace {

UStringRef<UTF8> Text(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

}  // namespace

bool SkipForChildUI::Skip(Instant now) {
  if (skips_ == 0) {
    firstSkip_ = now;
    Log(Text("Skipping " + name_ + " processing for child UI acceleration."), 10);
  }
  const bool longEnough =
      now < firstSkip_ || now - firstSkip_ >= TimeInterval::Minute() * minimumMinutes_;
  if (skips_ >= minimumSkips_ && longEnough) {
    Log(Text("Resuming normal " + name_ + " processing (child UI driving too hard)."), 10);
    skips_ = 0;
    return false;
  }
  ++skips_;
  return true;
}
