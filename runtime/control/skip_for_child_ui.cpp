#include "runtime/control/skip_for_child_ui.h"

#include <algorithm>
#include <vector>

#include "runtime/control/diagnostic_log.h"
#include "foundation/base/threads/checked_locks.h"

namespace orv::control {

using namespace orv::base;

namespace {

// The counters that exist, in the order they were made.
struct Skippers {
  CheckedMutex lock;
  std::vector<SkipForChildUI*> list ORV_GUARDED_BY(lock);
};

Skippers& TheSkippers() {
  static Skippers* skippers = new Skippers;  // lives until the process ends
  return *skippers;
}

void Join(SkipForChildUI* skipper) {
  Skippers& s = TheSkippers();
  CheckedHold hold(s.lock);
  s.list.push_back(skipper);
}

UStringRef<UTF8> Text(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

}  // namespace

SkipForChildUI::SkipForChildUI(const char* name, uint32_t minimumSkips, uint32_t minimumMinutes)
    : name_(name), minimumSkips_(minimumSkips), minimumMinutes_(minimumMinutes) {
  Join(this);
}

SkipForChildUI::SkipForChildUI(const SkipForChildUI& other)
    : name_(other.name_),
      minimumSkips_(other.minimumSkips_),
      minimumMinutes_(other.minimumMinutes_),
      skips_(other.skips_),
      firstSkip_(other.firstSkip_) {
  Join(this);
}

SkipForChildUI::~SkipForChildUI() {
  Skippers& s = TheSkippers();
  CheckedHold hold(s.lock);
  s.list.erase(std::remove(s.list.begin(), s.list.end(), this), s.list.end());
}

void SkipForChildUI::ResetAll() {
  Skippers& s = TheSkippers();
  CheckedHold hold(s.lock);
  for (SkipForChildUI* skipper : s.list)
    skipper->Reset();
}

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

}  // namespace orv::control
