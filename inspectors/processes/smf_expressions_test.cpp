// The service inspectors through the engine, over a repository tree of the test's own:
// the root and its services, instances, property groups, properties and their values,
// with the ways back; a machine without the tree; and the library failing underneath.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/processes/smf.h"
#include "inspectors/system/smf_api.h"
#include "inspectors/system/smf_repository.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_context.h"
#include "foundation/settings/setting_value.h"
#include "foundation/settings/subsection_store.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"
#include "testing/foundation/settings_test_support.h"

using namespace orv::system;

namespace orv::processes {

using namespace orv::evaluation;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::settings;

namespace {

using namespace expression_table;  // Evaluate, Row, kNone

// The services come in file order (web before alpha), not sorted.
const char kTree[] = R"(# a repository of the test's own
service site/web
pg general framework
property entity_stability astring Unstable
pg empty application
instance default
pg general framework 1
property enabled boolean true
property restarter fmri svc:/site/restarter:default
pg limits application 3
property count_max count 9223372036854775807
property count_over count 9223372036854775808
property negative integer -42
property started time 12.0000005
property blob opaque 00ff
property digits astring 12345
property many astring one two three
property none astring
property state ustring "on line"
property off boolean false
pg settings application 2
snapshot running
level
pg start method
property exec astring "/usr/sbin/web -n"
instance backup
service site/alpha
)";

const char kNotConverted[] = "error: Could not convert value to required type.";

class SMFTree : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir.File("repository"), kTree);
    SetSmfRepositoryRoot(dir.Path());
  }
  void TearDown() override { SetSmfRepositoryRoot(""); }
  void Check(const Row* rows, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
      EXPECT_EQ(Evaluate(rows[i].expression, {}), rows[i].answer) << rows[i].id;
  }
  TempFolder dir;
};

#define WEB "service \"site/web\" of smf"
#define DEFAULT "instance \"default\" of " WEB
#define LIMITS "property group \"limits\" of " DEFAULT
#define GENERAL "property group \"general\" of " DEFAULT

TEST_F(SMFTree, RootAndServices) {
  const Row rows[] = {
      {"root", "exists smf", "boolean: True"},
      {"services", "names of services of smf", "plural string: site/web | site/alpha"},
      {"count", "number of services of smf", "integer: 2"},
      {"as-string", "services of smf as string", "plural string: site/web | site/alpha"},
      {"named", "name of " WEB, "string: site/web"},
      {"named-none", "exists service \"site/none\" of smf", "boolean: False"},
      {"named-fmri-text", "exists service \"svc:/site/web\" of smf", "boolean: False"},
      {"named-nul", "exists service \"site/web%00x\" of smf", "boolean: False"},
      {"fmri", "fmri of " WEB " as string", "string: svc:/site/web"},
      {"instances", "names of instances of " WEB, "plural string: default | backup"},
      {"instances-none", "number of instances of service \"site/alpha\" of smf", "integer: 0"},
      {"instance-none", "exists instance \"default\" of service \"site/alpha\" of smf",
       "boolean: False"},
      {"own-groups", "names of property groups of " WEB, "plural string: general | empty"},
      {"group-by-name", "type of property group \"empty\" of " WEB, "string: application"},
      {"group-of-instance-only", "exists property group \"limits\" of " WEB, "boolean: False"},
      {"parent-of-instance", "fmri of parent service of " DEFAULT " as string",
       "string: svc:/site/web"},
      {"parent-of-own-group", "name of parent service of property group \"general\" of " WEB,
       "string: site/web"},
      {"parent-of-instance-group", "exists parent service of " GENERAL, "boolean: False"},
      {"two-walks", "number of services of smf + number of services of smf", "integer: 4"},
      {"nested-walks", "names of instances of services of smf", "plural string: default | backup"},
      {"nested-deep",
       "number of values of properties of property groups of instances of "
       "services of smf",
       "integer: 13"},
      {"nested-fmris", "fmris of properties of property groups of services of smf as string",
       "plural string: svc:/site/web/:properties/general/entity_stability"},
  };
  Check(rows, std::size(rows));
}

TEST_F(SMFTree, Instances) {
  const Row rows[] = {
      {"name", "name of " DEFAULT, "string: default"},
      {"as-string", "instances of " WEB " as string", "plural string: default | backup"},
      {"fmri", "fmri of " DEFAULT " as string", "string: svc:/site/web:default"},
      {"own-groups", "names of property groups of " DEFAULT,
       "plural string: general | limits | settings"},
      {"no-groups", "number of property groups of instance \"backup\" of " WEB, "integer: 0"},
      {"service-group", "exists property group \"empty\" of " DEFAULT, "boolean: False"},
      {"snapshot-group", "exists property group \"start\" of " DEFAULT, "boolean: False"},
      {"parent-of-group", "name of parent instance of " GENERAL, "string: default"},
      {"parent-of-service-group", "exists parent instance of property group \"general\" of " WEB,
       "boolean: False"},
      {"parents-of-listed", "names of parent instances of property groups of " DEFAULT,
       "plural string: default | default | default"},
  };
  Check(rows, std::size(rows));
}

TEST_F(SMFTree, PropertyGroupsAndProperties) {
  const Row rows[] = {
      {"empty", "number of properties of property group \"empty\" of " WEB, "integer: 0"},
      {"list", "names of properties of " GENERAL, "plural string: enabled | restarter"},
      {"as-string", "properties of " GENERAL " as string", "plural string: enabled | restarter"},
      {"group-as-string", "property groups of " DEFAULT " as string",
       "plural string: general | limits | settings"},
      {"named", "name of property \"enabled\" of " GENERAL, "string: enabled"},
      {"named-none", "exists property \"missing\" of " GENERAL, "boolean: False"},
      {"flags-1", "nonpersistent flag of " GENERAL, "boolean: True"},
      {"flags-3", "nonpersistent flag of " LIMITS, "boolean: True"},
      {"flags-2", "nonpersistent flag of property group \"settings\" of " DEFAULT,
       "boolean: False"},
      {"flags-0", "nonpersistent flag of property group \"general\" of " WEB, "boolean: False"},
      {"type", "type of " GENERAL, "string: framework"},
      {"fmri", "fmri of " GENERAL " as string",
       "string: svc:/site/web:default/:properties/general"},
      {"property-fmri", "fmri of property \"enabled\" of " GENERAL " as string",
       "string: svc:/site/web:default/:properties/general/enabled"},
      {"property-type", "type of property \"enabled\" of " GENERAL, "string: SCF_TYPE_BOOLEAN"},
      {"type-without-values", "type of property \"none\" of " LIMITS, "string: SCF_TYPE_ASTRING"},
      {"no-values", "number of values of property \"none\" of " LIMITS, "integer: 0"},
      {"values-in-order", "values of property \"many\" of " LIMITS " as string",
       "plural string: one | two | three"},
  };
  Check(rows, std::size(rows));
}

#define VALUE(p) "value of property \"" p "\" of " LIMITS

TEST_F(SMFTree, ValueCasts) {
  const Row rows[] = {
      {"bool-type", "type of value of property \"enabled\" of " GENERAL,
       "string: SCF_TYPE_BOOLEAN"},
      {"bool-string", "value of property \"enabled\" of " GENERAL " as string", "string: True"},
      {"bool-false", VALUE("off") " as boolean", "boolean: False"},
      {"bool-integer", "value of property \"enabled\" of " GENERAL " as integer", kNotConverted},
      {"count-max", VALUE("count_max") " as integer", "integer: 9223372036854775807"},
      {"count-max-string", VALUE("count_max") " as string", "string: 9223372036854775807"},
      {"count-over", VALUE("count_over") " as integer", "error: RequiredValueWouldOverflow"},
      {"count-over-string", VALUE("count_over") " as string", "string: "},
      {"count-type", "type of " VALUE("count_over"), "string: SCF_TYPE_COUNT"},
      {"negative", VALUE("negative") " as integer", "integer: -42"},
      {"negative-string", VALUE("negative") " as string", "string: -42"},
      {"negative-boolean", VALUE("negative") " as boolean", kNotConverted},
      {"time", VALUE("started") " as smf time as string", "string: 12 seconds 500 nanoseconds"},
      {"time-string", VALUE("started") " as string", "string: 12 seconds 500 nanoseconds"},
      {"time-seconds", "seconds value of (" VALUE("started") " as smf time)", "integer: 12"},
      {"time-nanoseconds", "nanoseconds value of (" VALUE("started") " as smf time)",
       "integer: 500"},
      {"time-integer", VALUE("started") " as integer", kNotConverted},
      {"opaque-type", "type of " VALUE("blob"), "string: SCF_TYPE_OPAQUE"},
      {"opaque-string", VALUE("blob") " as string", "string: "},
      {"opaque-integer", VALUE("blob") " as integer", kNotConverted},
      {"opaque-boolean", VALUE("blob") " as boolean", kNotConverted},
      {"opaque-time", VALUE("blob") " as smf time", kNotConverted},
      {"digits-string", VALUE("digits") " as string", "string: 12345"},
      {"digits-integer", VALUE("digits") " as integer", kNotConverted},
      {"ustring", VALUE("state") " as string", "string: on line"},
      {"ustring-type", "type of " VALUE("state"), "string: SCF_TYPE_USTRING"},
      {"fmri-value", "value of property \"restarter\" of " GENERAL " as string",
       "string: svc:/site/restarter:default"},
      {"fmri-type", "type of value of property \"restarter\" of " GENERAL, "string: SCF_TYPE_FMRI"},
  };
  Check(rows, std::size(rows));
}

// The example of smf.h.
TEST_F(SMFTree, HeaderExample) {
  smf_service web = named_service_of_smf(AsInspectorString(U8("site/web")), smf());
  const inspector_string name = name_of_smf_service(web);
  EXPECT_EQ(std::string(name.Begin(), name.End()), "site/web");
}

// The values of a walk stay usable after the walk has ended: each holds its own object.
TEST_F(SMFTree, ValuesOutliveTheirWalk) {
  smf root;
  smf_service_iterator services;
  smf_service web = services.First(root);
  smf_instance_of_service_iterator instances;
  smf_instance instance = instances.First(web);
  smf_property_group group =
      named_property_group_of_smf_instance(AsInspectorString(ConstData("limits")), instance);
  smf_property many =
      named_property_of_smf_property_group(AsInspectorString(ConstData("many")), group);
  std::vector<smf_value> values;
  {
    smf_value_of_property_iterator walk;
    values.push_back(walk.First(many));
    for (;;) {
      try {
        values.push_back(walk.Next(many));
      } catch (const NoSuchObject&) {
        break;
      }
    }
  }
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(SolSCF::getAString(values[0].Object()), "one");
  EXPECT_EQ(SolSCF::getAString(values[2].Object()), "three");
}

// Two walks open a scope each on one bound handle; the values keep it bound until the last
// of them goes.
TEST_F(SMFTree, WalksShareOneHandleWhileValuesLive) {
  smf root;
  {
    smf_service_iterator first;
    smf_service_iterator second;
    smf_service web = first.First(root);
    smf_service again = second.First(root);
    EXPECT_EQ(SolSCF::Handle::s_refcount, 2);
    EXPECT_NE(SolSCF::Handle::s_handle, nullptr);
    {
      smf_service_iterator gone;
      smf_service kept = gone.First(root);
      EXPECT_EQ(SolSCF::Handle::s_refcount, 3);
      web = kept;  // outlives its walk
    }
    EXPECT_EQ(SolSCF::Handle::s_refcount, 3);
    EXPECT_EQ(SolSCF::getName(web.Object()), "site/web");
  }
  EXPECT_EQ(SolSCF::Handle::s_refcount, 0);
  EXPECT_EQ(SolSCF::Handle::s_handle, nullptr);
}

namespace types {
SmfRepository::scf_type_t answer = SmfRepository::SCF_TYPE_INVALID;
SmfRepository::scf_type_t ValueType(const SmfRepository::scf_value_t*) {
  return answer;
}
}  // namespace types

// Type codes the repository may give that the casts do not know, and the invalid one.
TEST_F(SMFTree, TypeCodesOutsideTheTable) {
  ScopedScfSymbol replaced(SCF_API::scf_value_type, reinterpret_cast<void*>(&types::ValueType));
  const Row unknown[] = {
      {"type", "type of " VALUE("negative"), "string: UNKNOWN"},
      {"string", VALUE("negative") " as string", "string: "},
      {"integer", VALUE("negative") " as integer", kNotConverted},
      {"boolean", VALUE("negative") " as boolean", kNotConverted},
      {"time", VALUE("negative") " as smf time", kNotConverted},
  };
  for (int code : {7, 99, 202, 304, -1}) {
    types::answer = static_cast<SmfRepository::scf_type_t>(code);
    for (const Row& row : unknown)
      EXPECT_EQ(Evaluate(row.expression, {}), row.answer) << row.id << " " << code;
  }
  types::answer = SmfRepository::SCF_TYPE_INVALID;
  EXPECT_EQ(Evaluate("number of values of property \"many\" of " LIMITS, {}),
            "error: Error in SCF library call scf_value_type()");
}

// The repository folder named by the client setting wins over the program's, and a change
// of the setting takes effect at the next evaluation.
TEST(SMFSettings, TheRepositoryFolderComesFromTheClientSetting) {
  TemporarySettingsRoot settings;
  struct SettingsContext : InspectorContext, ORVSettingsContext {
  } context;
  TempFolder named, other;
  WriteFile(named.File("repository"), kTree);
  WriteFile(other.File("repository"), "# nothing yet\n");
  SetSmfRepositoryRoot(other.Path());
  const char* web = "exists service \"site/web\" of smf";
  EXPECT_EQ(Evaluate(web, {}, &context), "boolean: False");
  ASSERT_TRUE(
      SetSettingValueString(U8("_ORVClient_Inspector_SMFRepository"), TextRef<UTF8>(named.Path())));
  EXPECT_EQ(Evaluate(web, {}, &context), "boolean: True");
  ASSERT_TRUE(
      SetSettingValueString(U8("_ORVClient_Inspector_SMFRepository"), TextRef<UTF8>(other.Path())));
  EXPECT_EQ(Evaluate(web, {}, &context), "boolean: False");
  SetSmfRepositoryRoot("");
}

TEST(SMFWithoutTree, NoServicesAndNoError) {
  TempFolder dir;
  SetSmfRepositoryRoot(dir.File("absent"));
  const Row rows[] = {
      {"root", "exists smf", "boolean: True"},
      {"count", "number of services of smf", "integer: 0"},
      {"named", "exists service \"site/web\" of smf", "boolean: False"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(Evaluate(row.expression, {}), row.answer) << row.id;
  SetSmfRepositoryRoot("");
}

// A tree without services lists none; a tree that breaks its form is the library failing,
// not a machine without the facility.
TEST(SMFOtherTrees, EmptyAndBroken) {
  TempFolder dir;
  WriteFile(dir.File("repository"), "# nothing yet\n");
  SetSmfRepositoryRoot(dir.Path());
  EXPECT_EQ(Evaluate("number of services of smf", {}), "integer: 0");
  EXPECT_EQ(Evaluate("exists service \"site/web\" of smf", {}), "boolean: False");
  WriteFile(dir.File("repository"), "instance orphan\n");
  SetSmfRepositoryRoot(dir.Path());
  std::string bind = std::string("error: Error in SCF library call scf_handle_bind(): ") +
                     SmfRepository::scf_strerror(SmfRepository::SCF_ERROR_BACKEND_ACCESS);
  EXPECT_EQ(Evaluate("number of services of smf", {}), bind);
  EXPECT_EQ(Evaluate("exists service \"site/web\" of smf", {}), bind);
  SetSmfRepositoryRoot("");
}

// The library failing underneath: each call's own error, never "no value".
namespace failing {
using namespace SmfRepository;
scf_error_t code = SCF_ERROR_CONNECTION_BROKEN;
int Flags(const scf_propertygroup_t*, std::uint32_t*) {
  SetError(code);
  return -1;
}
int GetInstance(const scf_service_t*, const char*, scf_instance_t*) {
  SetError(code);
  return -1;
}
int GetProperty(const scf_propertygroup_t*, const char*, scf_property_t*) {
  SetError(code);
  return -1;
}
int ParentService(const scf_propertygroup_t*, scf_service_t*) {
  SetError(code);
  return -1;
}
int ParentInstance(const scf_propertygroup_t*, scf_instance_t*) {
  SetError(code);
  return -1;
}
int NextValue(scf_iter_t*, scf_value_t*) {
  SetError(code);
  return -1;
}
int Count(const scf_value_t*, std::uint64_t*) {
  SetError(code);
  return -1;
}
}  // namespace failing

std::string LibraryError(const char* call) {
  return std::string("error: Error in SCF library call ") + call +
         "(): " + SmfRepository::scf_strerror(failing::code);
}

TEST_F(SMFTree, LibraryFailuresAreErrors) {
  struct Case {
    const char* id;
    SCF_API::SymIndex slot;
    void* call;
    const char* expression;
    const char* failing;
  };
  const Case cases[] = {
      {"flags", SCF_API::scf_pg_get_flags, reinterpret_cast<void*>(&failing::Flags),
       "nonpersistent flag of " GENERAL, "scf_pg_get_flags"},
      {"named-instance", SCF_API::scf_service_get_instance,
       reinterpret_cast<void*>(&failing::GetInstance), "exists instance \"default\" of " WEB,
       "scf_service_get_instance"},
      {"named-property", SCF_API::scf_pg_get_property,
       reinterpret_cast<void*>(&failing::GetProperty), "exists property \"enabled\" of " GENERAL,
       "scf_pg_get_property"},
      {"parent-service", SCF_API::scf_pg_get_parent_service,
       reinterpret_cast<void*>(&failing::ParentService), "exists parent service of " GENERAL,
       "scf_pg_get_parent_service"},
      {"parent-instance", SCF_API::scf_pg_get_parent_instance,
       reinterpret_cast<void*>(&failing::ParentInstance),
       "exists parent instance of property group \"general\" of " WEB,
       "scf_pg_get_parent_instance"},
      {"next-value", SCF_API::scf_iter_next_value, reinterpret_cast<void*>(&failing::NextValue),
       "number of values of property \"many\" of " LIMITS, "scf_iter_next_value"},
      {"count", SCF_API::scf_value_get_count, reinterpret_cast<void*>(&failing::Count),
       VALUE("count_max") " as string", "scf_value_get_count"},
  };
  for (const Case& c : cases) {
    ScopedScfSymbol replaced(c.slot, c.call);
    EXPECT_EQ(Evaluate(c.expression, {}), LibraryError(c.failing)) << c.id;
  }
  // Out of memory leaves as the platform's exception, not as the call's error.
  failing::code = SmfRepository::SCF_ERROR_NO_MEMORY;
  {
    ScopedScfSymbol replaced(SCF_API::scf_value_get_count,
                             reinterpret_cast<void*>(&failing::Count));
    EXPECT_EQ(Evaluate(VALUE("count_max") " as integer", {}), "error: std::bad_alloc");
  }
  failing::code = SmfRepository::SCF_ERROR_CONNECTION_BROKEN;
}

}  // namespace

}  // namespace orv::processes
