#include "content/agent_state/action_lock.h"

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base/time/time_text.h"
#include "inspectors/agent/agent_state_areas.h"
#include "content/agent_state/servers.h"
#include "content/agent_state/setting.h"
#include "inspectors/agent/system_record.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_context.h"

using namespace orv::network;
using namespace orv::agent_inspectors;
using namespace orv::file_inspectors;
using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::settings;

namespace orv::agent_state {

namespace {

constexpr std::uint32_t kNobody = InspectorSystemData::Nobody;
constexpr std::int64_t kPerSecond = 1000000;

const UnixSetting* FindLock(WrappedSettingIterator<UnixSettingIterator>& found) {
  if (found->AtEnd())
    throw NoSuchObject();
  return &found->Current();
}

void RefuseNobody(const action_lock_state& s) {
  if (s.Controller() == kNobody)
    throw NoSuchObject();
}

bool LockedNow() {
  ActionLockExpiry expiry;
  try {
    expiry = ReadActionLockExpiry();
  } catch (...) {
    // No setting, an unreadable time or no settings area: not locked.
    return false;
  }
  switch (expiry.kind) {
    case ActionLockExpiry::Indefinite:
      return true;
    case ActionLockExpiry::Unlocked:
      return false;
    case ActionLockExpiry::Until:
      break;
  }
  return ActionLockRuns(expiry.until);
}

}  // namespace

ActionLockExpiry ReadActionLockExpiry() {
  WrappedSettingIterator<UnixSettingIterator> found =
      GetSettingStore().FindItem(U8("Client"), U8("__LockState"));
  const UnixSetting* lock = FindLock(found);
  const UStringRef<UTF8> text = lock->Value();
  ActionLockExpiry expiry;
  if (EqualIgnoringCase(text, U8("true"))) {
    expiry.kind = ActionLockExpiry::Indefinite;
  } else if (EqualIgnoringCase(text, U8("false"))) {
    expiry.kind = ActionLockExpiry::Unlocked;
  } else {
    const TimeObject stated = TextToTime(text);
    expiry.kind = ActionLockExpiry::Until;
    expiry.until = Instant((stated - TimeObject()) * kPerSecond);
  }
  return expiry;
}

bool ActionLockRuns(const Instant& until) {
  const Instant apparent = ReadDeployment().apparentServerDate;
  if (apparent.Microseconds() != 0)
    return until.Microseconds() > apparent.Microseconds();
  // Without a server clock, the local one in whole seconds.
  return until.Microseconds() / kPerSecond > Instant::Now().Microseconds() / kPerSecond;
}

action_lock_state ActionLockStateOfWorld() {
  const InspectorSystemContext& area = CurrentContextArea<InspectorSystemContext>();
  if (area.systemData == nullptr)
    throw InspectorSystemContextError();
  InspectorSystemData data;
  if (!area.systemData(&data))
    throw NoSuchObject();
  return action_lock_state(data.actionLockController);
}

boolean Locked(const action_lock_state&) {
  return boolean(LockedNow());
}

moment ExpirationDate(const action_lock_state& s) {
  RefuseNobody(s);
  const ActionLockExpiry expiry = ReadActionLockExpiry();
  if (expiry.kind != ActionLockExpiry::Until)
    throw NoSuchObject();
  return AsMoment(expiry.until);
}

moment EffectiveDate(const action_lock_state& s) {
  RefuseNobody(s);
  WrappedSettingIterator<UnixSettingIterator> found =
      GetSettingStore().FindItem(U8("Client"), U8("__LockState"));
  return AsMoment(FindLock(found)->Date());
}

inspector_string Controller(const action_lock_state& s) {
  switch (s.Controller()) {
    case InspectorSystemData::Client:
      return AsInspectorString(U8("client"));
    case InspectorSystemData::Console:
      return AsInspectorString(U8("console"));
    default:
      return AsInspectorString(U8("nobody"));
  }
}

inspector_string LockString(const action_lock_state&) {
  return AsInspectorString(LockedNow() ? U8("Yes") : U8(""));
}

inspector_string AsString(const action_lock_state& s) {
  RefuseNobody(s);
  const ActionLockExpiry expiry = ReadActionLockExpiry();
  if (expiry.kind == ActionLockExpiry::Until && ActionLockRuns(expiry.until))
    return asString(AsMoment(expiry.until));
  return AsInspectorString(U8(""));
}

}  // namespace orv::agent_state
