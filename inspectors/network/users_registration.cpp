// The vocabulary of logged-in users and local accounts (users.h), in registration order.
// The lists read the machine at every evaluation, so they have no fingerprint; a user's
// properties depend on the value alone.
#include "inspectors/network/users.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace orv::network {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using U = tem_user;
using S = inspector_string;
constexpr FingerprintFunction NoFingerprint = nullptr;

Type<U, FingerprintingChoice::None> userType;
IteratedPropertyOfWorld<user_iterator, U> users("user", "users", &user_iterator::First,
                                                &user_iterator::Next, NoFingerprint);
IteratedPropertyByIndexOfWorld<nameduser_iterator, U, S> namedUsers("user", "users",
                                                                    &nameduser_iterator::First,
                                                                    &nameduser_iterator::Next,
                                                                    NoFingerprint);
IteratedPropertyOfWorld<LocalUserIterWrapper, U> localUsers("local user", "local users",
                                                            &LocalUserIterWrapper::First,
                                                            &LocalUserIterWrapper::Next,
                                                            NoFingerprint);
IteratedPropertyByIndexOfWorld<NamedLocalUserIterWrapper, U, S> namedLocalUsers(
    "local user", "local users", &NamedLocalUserIterWrapper::First,
    &NamedLocalUserIterWrapper::Next, NoFingerprint);
Property<U, S> name("name", "names", &name_of_user, DependsOnlyOnParameters);
Property<U, S> tty("tty", "ttys", &tty_of_user, DependsOnlyOnParameters);
Property<U, integer> id("id", "ids", &uid_of_user, DependsOnlyOnParameters);
Property<U, integer> userId("user id", "user ids", &uid_of_user, DependsOnlyOnParameters);

}  // namespace

}  // namespace orv::network
