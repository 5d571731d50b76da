// The vocabulary of the action lock (action_lock.h), in registration order. The lock
// setting and the clock it is judged by change as the agent runs, so nothing here is
// reused by fingerprint.
#include "content/agent_state/action_lock.h"
#include "content/agent_state/result_form.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

using namespace orv::values;
using namespace orv::relevance_engine;

namespace orv::agent_state {

namespace {

using L = action_lock_state;
using S = inspector_string;
using T = moment;
using B = boolean;
constexpr FingerprintFunction unknown = nullptr;

Type<L, FingerprintingChoice::None> actionLockStateType;
GlobalProperty<L> actionLockState("action lock state", "action lock states",
                                  &Tested<L, &ActionLockStateOfWorld>, unknown);
Property<L, B> locked("locked", "lockeds", &Locked, unknown);
Property<L, T> expirationDate("expiration date", "expiration dates",
                              &TestedOf<T, L, &ExpirationDate>, unknown);
Property<L, T> effectiveDate("effective date", "effective dates", &TestedOf<T, L, &EffectiveDate>,
                             unknown);
Property<L, S> controller("controller", "controllers", &Controller, unknown);
Property<L, S> lockString("lock string", "lock strings", &LockString, unknown);
Cast<L, S> asString("string", &AsString, unknown);

}  // namespace

}  // namespace orv::agent_state
