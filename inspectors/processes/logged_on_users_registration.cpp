// The vocabulary of logged-on users and the run level (logged_on_users.h), in registration
// order. The lists read the machine at every evaluation, so they have no fingerprint.
#include "inspectors/processes/logged_on_users.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

using namespace orv::network;
using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::types;

namespace orv::processes {

namespace {

using L = logged_on_user;
using R = runlevel;
using S = inspector_string;
constexpr FingerprintFunction NoFingerprint = nullptr;

Type<L, FingerprintingChoice::None> loggedOnUserType;
IteratedPropertyOfWorld<LoggedOnUsers, L> loggedOnUsers("logged on user", "logged on users",
                                                        &LoggedOnUsers::First, &LoggedOnUsers::Next,
                                                        NoFingerprint);
GlobalProperty<L> currentUser("current user", "current users", &CurrentUser, NoFingerprint);
Property<L, boolean> active("active", "actives", &Active, NoFingerprint);
Property<L, boolean> remote("remote", "remotes", &Remote, NoFingerprint);
Property<L, tem_user> user("user", "users", &MakeThisAUser, NoFingerprint);
Property<L, integer> processId("process id", "process ids", &LoggedOnUserProcessID, NoFingerprint);
Property<L, S> name("name", "names", &LoggedOnUserName, NoFingerprint);
Property<L, S> tty("tty", "ttys", &LoggedOnUserTTY, DependsOnlyOnParameters);

Type<R, FingerprintingChoice::None> runlevelType;
GlobalProperty<R> level("runlevel", "runlevels", &Runlevel_of_world, NoFingerprint);
Property<R, S> value("value", "values", &Value_of_runlevel, NoFingerprint);
Property<R, moment> effectiveTime("effective time", "effective times", &EffectiveTime_of_runlevel,
                                  NoFingerprint);
Cast<R, S> asString("string", &RunlevelAsString, DependsOnlyOnParameters);

}  // namespace

}  // namespace orv::processes
