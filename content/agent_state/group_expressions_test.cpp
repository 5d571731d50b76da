// Administrators and groups as expressions ask for them, written by the settings store and
// read back in the agent's context and in the query tools' context.

#include <gtest/gtest.h>

#include <memory>

#include "trust/crypto/startup.h"
#include "testing/inspectors/state_test_machine.h"
#include "foundation/settings/setting_store.h"
#include "foundation/charsets/encoding_startup.h"
#include "testing/relevance/expression_table.h"

using namespace orv::system;
using namespace orv::values;

namespace orv::agent_state {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::charsets;

namespace {

using expression_table::Row;

// 2030-01-01 00:00:00 GMT, and a day later.
Instant Day(int n) {
  // Seconds are scaled by 1000000 before they reach Instant, so Day(1) passes 1893542400000000.
  // The LL constants keep the product in 64 bits, which a 32-bit int could not hold.
  return Instant((1893456000LL + 86400LL * n) * 1000000);
}

// Shared by the tables below: built in SetUp and reset in TearDown, so it does not live on into
// static destruction.
std::unique_ptr<state_test::Machine> machine;

// A failed ASSERT_TRUE returns from this helper alone, so the caller goes on with the next write.
// The date is Day(0) even for an empty value, which keeps such a setting distinct from a removed
// one.
void Write(UStringRef<UTF8> section, UStringRef<UTF8> name, UStringRef<UTF8> value) {
  ASSERT_TRUE(settings::UnixPlatform::ORVSettingStore().Set(section, name, value, Day(0), nullptr));
}
// Clearing needs something to clear, hence the write first. The clear is dated Day(1), later than
// the write's Day(0), and leaves a setting with a date but no value.
void Delete(UStringRef<UTF8> section, UStringRef<UTF8> name) {
  Write(section, name, U8("before"));
  ASSERT_TRUE(settings::UnixPlatform::ORVSettingStore().Clear(section, name, Day(1), nullptr));
}

// The order of these writes is the order the list rows expect back, so moving a line here means
// changing the expected text too.
void WriteSettings() {
  // Administrators, in this order; the last ones are not administrators.
  Write(U8("Administrators"), U8("Alice"), U8("allow"));
  // Upper case still grants: Bob is expected in the list, so the value is compared without regard
  // to case.
  Write(U8("Administrators"), U8("Bob"), U8("ALLOW"));
  // The trailing blank is the point of this entry: Carol is expected to be no administrator, so
  // values must not be trimmed before the comparison.
  Write(U8("Administrators"), U8("Carol"), U8("allow "));
  Write(U8("Administrators"), U8("Dave"), U8("deny"));
  Delete(U8("Administrators"), U8("Eve"));
  // Written empty rather than cleared, unlike Eve; both are expected to be absent.
  Write(U8("Administrators"), U8("Frank"), U8(""));
  Write(U8("Administrators"), U8("Grace"),
        U8("\xc3\x80llow"));  // lowers to a letter other than "a"
  // The "value" row reads this back as "Allow", so the comparison may ignore case but the stored
  // text must keep it.
  Write(U8("Administrators"), U8("Heidi"), U8("Allow"));
  Write(U8("Administrators"), U8("Zed"), U8("no"));
  // Groups among other client settings.
  Write(U8("Client"), U8("_ORVClient_First"), U8("1"));
  // In windows-932 the byte 81 opens a two-byte character and 20 cannot complete it, so decoding
  // throws. Standing ahead of the groups, it makes each lookup by name that reaches them rely on
  // Names catching that error. The list walk rejects it by prefix before decoding.
  Write(U8("Client"), U8("_ORVClient_Bad%81%20"), U8("1"));  // no character of the content set
  Write(U8("Client"), U8("__Group_0_Lab"), U8("True"));
  // IsMember compares with "True" byte for byte, so this group exists but answers False.
  Write(U8("Client"), U8("__Group_0_Ops"), U8("true"));
  Write(U8("Client"), U8("__Group_1_Web"), U8("True"));
  Write(U8("Client"), U8("__Group_0_Old"), U8("False"));
  // Nothing follows the prefix, so AsString throws NoSuchObject. The group therefore appears among
  // the listed settings but drops out of the row that filters on (exists (it as string)).
  Write(U8("Client"), U8("__Group_0_"), U8("True"));
  // %5F is an underscore, so the decoded name is __Group_0_Esc and Find matches it, while the
  // stored text fails the prefix test in group_iterator::Next.
  Write(U8("Client"), U8("%5F%5FGroup_0_Esc"), U8("True"));
  // The bytes 83 4A are one windows-932 character, U+30AB, which is E3 82 AB in UTF-8. The group's
  // name shows the decoded form, its setting's name the stored one.
  Write(U8("Client"), U8("__Group_0_Ka%83%4A"), U8("True"));
  // A manual group stays visible after deletion, but its value is empty, so IsMember throws and
  // "exists member" is False.
  Delete(U8("Client"), U8("__Group_0_Dated"));
  // The same state as Dated, yet Considered rejects it for the server-based kind, so neither the
  // list nor the lookup by name yields it.
  Delete(U8("Client"), U8("__Group_1_Gone"));
  // Placed behind the deleted group, so the expected "Web | Db" shows that the walk steps over
  // Gone instead of ending there.
  Write(U8("Client"), U8("__Group_1_Db"), U8("False"));
  // Removed as a client reset removes groups: neither value nor date is left.
  Write(U8("Client"), U8("__Group_0_Removed"), U8("True"));
  // Among the names written here the prefix fits __Group_0_Removed alone, so the other manual
  // groups survive.
  ASSERT_TRUE(settings::UnixPlatform::ORVSettingStore().RemoveSettingsWithPrefix(
      U8("Client"), U8("__Group_0_Rem")));
  Write(U8("Client"), U8("_ORVClient_Last"), U8("2"));
}

// googletest runs SetUp once before the first test and TearDown after the last, so the tables
// share one machine and one set of settings; an expression that changed them would affect later
// rows.
class MachineEnvironment : public ::testing::Environment {
 public:
  // The order matters: the libraries and the content character set are ready before the machine
  // exists, and the settings are written before the contexts that read them are made.
  void SetUp() override {
    InitializeOpenSSL(false);
    (void)InitializeICU();
    // The escaped names written above are chosen for this character set; another one would change
    // which of them decode and to what.
    InitializeEncoding("windows-932", false);
    machine = std::make_unique<state_test::Machine>();
    WriteSettings();
    machine->MakeContexts();
  }
  void TearDown() override { machine.reset(); }
};
// googletest takes ownership of the environment and deletes it. The variable exists so that the
// registration runs during static initialisation, before the tests start.
const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new MachineEnvironment);

using state_test::InAgent;
using state_test::InTool;

// Each row holds a label, an expression and the expected answer as text. The "named" row expects
// "alice" although "Alice" is stored: the lookup ignores case and the answer keeps the spelling
// asked for.
const Row kAdministrators[] = {
    {"listed", "names of administrators of client", "plural string: Alice | Bob | Heidi"},
    {"named", "name of administrator \"alice\" of client", "string: alice"},
    {"any-case", "exists administrator \"Bob\" of client", "boolean: True"},
    {"other-letter", "exists administrator \"Grace\" of client", "boolean: False"},
    {"not-trimmed", "exists administrator \"Carol\" of client", "boolean: False"},
    {"other-word", "exists administrator \"Dave\" of client", "boolean: False"},
    {"deleted", "exists administrator \"Eve\" of client", "boolean: False"},
    {"empty-value", "exists administrator \"Frank\" of client", "boolean: False"},
    {"absent", "exists administrator \"Mallory\" of client", "boolean: False"},
    {"empty-name", "exists administrator \"\" of client", "boolean: False"},
    {"value", "value of administrator \"Heidi\" of client", "string: Allow"},
    {"rights", "enabled of administrative rights of client", "boolean: True"},
};
ORV_EXPRESSION_TABLE_WITH(AdministratorsInTheAgent, kAdministrators, &InAgent);
ORV_EXPRESSION_TABLE_WITH(AdministratorsInTheQueryTools, kAdministrators, &InTool);

// Lookup by name puts the prefix in front unless it is already there, so "Lab" and "__Group_0_Lab"
// reach the same group, and "Web" becomes __Group_0_Web, which does not exist.
const Row kGroups[] = {
    // The list reads the stored prefix; the escaped one is found by name only.
    {"manual-listed", "names of settings of manual groups of client",
     "plural string: __Group_0_Lab | __Group_0_Ops | __Group_0_Old | __Group_0_ | "
     "__Group_0_Ka%83%4A | __Group_0_Dated"},
    {"manual-names", "(it as string) of manual groups whose (exists (it as string)) of client",
     "plural string: Lab | Ops | Old | Ka\xe3\x82\xab | Dated"},
    {"bare-name", "member of manual group \"Lab\" of client", "boolean: True"},
    {"full-name", "member of manual group \"__Group_0_Lab\" of client", "boolean: True"},
    {"case-matters", "exists manual group \"lab\" of client", "boolean: False"},
    {"lower-true", "member of manual group \"Ops\" of client", "boolean: False"},
    {"false", "member of manual group \"Old\" of client", "boolean: False"},
    {"empty-name", "exists manual group \"\" of client", "boolean: False"},
    {"bare-prefix", "exists manual group \"__Group_0_\" of client", "boolean: True"},
    {"bare-prefix-no-name", "exists (manual group \"__Group_0_\" of client as string)",
     "boolean: False"},
    {"escaped-found", "member of manual group \"Esc\" of client", "boolean: True"},
    {"escaped-setting", "name of setting of manual group \"Esc\" of client",
     "string: %5F%5FGroup_0_Esc"},
    {"decoded-name", "member of manual group \"Ka\xe3\x82\xab\" of client", "boolean: True"},
    {"dated-found", "exists manual group \"Dated\" of client", "boolean: True"},
    {"dated-no-member", "exists member of manual group \"Dated\" of client", "boolean: False"},
    {"dated-setting", "exists setting of manual group \"Dated\" of client", "boolean: True"},
    {"removed", "exists manual group \"Removed\" of client", "boolean: False"},
    {"removed-setting", "exists setting \"__Group_0_Removed\" of client", "boolean: False"},
    {"not-manual", "exists manual group \"Web\" of client", "boolean: False"},
    {"server-listed", "server based groups of client as string", "plural string: Web | Db"},
    {"server-member", "member of server based group \"Web\" of client", "boolean: True"},
    {"server-false", "member of server based group \"__Group_1_Db\" of client", "boolean: False"},
    {"server-deleted", "exists server based group \"Gone\" of client", "boolean: False"},
    {"not-server", "exists server based group \"Lab\" of client", "boolean: False"},
    {"server-setting", "value of setting of server based group \"Web\" of client", "string: True"},
};
// The same rows run in both contexts, so a group must answer alike in the agent and in the query
// tools.
ORV_EXPRESSION_TABLE_WITH(GroupsInTheAgent, kGroups, &InAgent);
ORV_EXPRESSION_TABLE_WITH(GroupsInTheQueryTools, kGroups, &InTool);

}  // namespace

}  // namespace orv::agent_state
