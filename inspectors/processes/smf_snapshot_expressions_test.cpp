// Snapshots and their parts through the engine, over a repository tree of the test's own
// with snapshots of no, one, two and three levels; the parts cache; the library failing.
#include <gtest/gtest.h>

#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/processes/smf_snapshot.h"
#include "inspectors/system/smf_api.h"
#include "inspectors/system/smf_repository.h"
#include "relevance/engine/as_inspector_string.h"
#include "testing/foundation/test_support.h"
#include "testing/inspectors/smf_fixtures.h"
#include "testing/relevance/expression_table.h"

using namespace orv::system;

namespace orv::processes {

using namespace orv::evaluation;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

using namespace expression_table;
namespace R = SmfRepository;

// One instance with a snapshot for each case. The first level of a snapshot is its instance part,
// the second its service part. Within a snapshot no group name occurs in two levels, so a list of
// names shows which level it came from. The group "general" also sits on the service and on the
// instance themselves, for the rows about groups outside a snapshot.
const char kTree[] = R"(service site/web
pg general framework
instance default
pg general framework
snapshot empty
snapshot one
level
pg start method
property exec astring "/usr/sbin/web -n"
pg config application
snapshot two
level
pg start method
level
pg general framework
pg extra other
snapshot three
level
pg a t
level
pg b t
level
pg c t
snapshot bare
level
level
)";

class SMFSnapshots : public ::testing::Test {
 protected:
  // Runs after the locals of the test body are destroyed, so a handle still counted here has
  // outlived the values that used it.
  void TearDown() override { EXPECT_EQ(SolSCF::Handle::s_refcount, 0); }
  void Check(const Row* rows, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
      EXPECT_EQ(Evaluate(rows[i].expression, {}), rows[i].answer) << rows[i].id;
  }
  // Goes through the C++ functions and not the engine, so a test can hold the value and look at
  // its cache. web and def end with this call; the snapshot returned has to stay usable without
  // them.
  static smf_snapshot Snapshot(const char* name) {
    smf_service web = named_service_of_smf(AsInspectorString(U8("site/web")), smf());
    smf_instance def = named_instance_of_smf_service(AsInspectorString(U8("default")), web);
    return named_snapshot_of_smf_instance(
        AsInspectorString(
            UStringRef<UTF8>(reinterpret_cast<const std::uint8_t*>(name),
                             reinterpret_cast<const std::uint8_t*>(name) + std::strlen(name))),
        def);
  }
  InstalledSmfTree dir{kTree};
};

// Adjacent string literals join, so n must be a literal: SNAP("two") reads snapshot "two" of
// instance "default" of service "site/web" of smf.
#define DEFAULT "instance \"default\" of service \"site/web\" of smf"
#define SNAP(n) "snapshot \"" n "\" of " DEFAULT

TEST_F(SMFSnapshots, SnapshotsOfAnInstance) {
  // In named-nul the name continues after a NUL. Cut at that byte it would be "two", which exists,
  // so False shows that SMFName refused the name before the library saw it.
  const Row rows[] = {
      {"names", "names of snapshots of " DEFAULT,
       "plural string: empty | one | two | three | bare"},
      {"as-string", "snapshots of " DEFAULT " as string",
       "plural string: empty | one | two | three | bare"},
      {"named", "name of " SNAP("two"), "string: two"},
      {"named-none", "exists snapshot \"initial\" of " DEFAULT, "boolean: False"},
      {"named-nul", "exists snapshot \"two%00x\" of " DEFAULT, "boolean: False"},
      {"parent-instance", "fmri of parent instance of " SNAP("one") " as string",
       "string: svc:/site/web:default"},
      {"parents-of-listed", "names of parent instances of snapshots of " DEFAULT,
       "plural string: default | default | default | default | default"},
      {"all-instances", "number of snapshots of instances of services of smf", "integer: 5"},
  };
  Check(rows, std::size(rows));
}

TEST_F(SMFSnapshots, PartsByNumberOfLevels) {
  // The snapshot "bare" tells a part from its groups: two levels without groups are still two
  // parts. "three" has a third level, whose group c must stay out of the answer.
  const Row rows[] = {
      {"empty-parts", "number of parts of " SNAP("empty"), "integer: 0"},
      {"empty-instance", "exists instance part of " SNAP("empty"), "boolean: False"},
      {"empty-service", "exists service part of " SNAP("empty"), "boolean: False"},
      {"one-parts", "number of parts of " SNAP("one"), "integer: 1"},
      {"one-same-as-instance", "names of property groups of parts of " SNAP("one"),
       "plural string: start | config"},
      {"one-instance", "names of property groups of instance part of " SNAP("one"),
       "plural string: start | config"},
      {"one-service", "exists service part of " SNAP("one"), "boolean: False"},
      {"two-parts", "number of parts of " SNAP("two"), "integer: 2"},
      {"two-order", "(names of property groups of it) of parts of " SNAP("two"),
       "plural string: start | general | extra"},
      {"two-service", "names of property groups of service part of " SNAP("two"),
       "plural string: general | extra"},
      {"three-only-two", "(names of property groups of it) of parts of " SNAP("three"),
       "plural string: a | b"},
      {"levels-without-groups", "number of property groups of parts of " SNAP("bare"),
       "integer: 0"},
      {"bare-parts", "number of parts of " SNAP("bare"), "integer: 2"},
  };
  Check(rows, std::size(rows));
}

TEST_F(SMFSnapshots, GroupsOfPartsAndTheWayBack) {
  // parent-part-groups starts from extra and must get general and extra back: a way back that led
  // to the base level would list start. In the no-part rows the group general does exist, so False
  // comes from the absent parent part.
  const Row rows[] = {
      {"named", "type of property group \"start\" of instance part of " SNAP("one"),
       "string: method"},
      {"named-none", "exists property group \"general\" of instance part of " SNAP("one"),
       "boolean: False"},
      {"value",
       "values of property \"exec\" of property group \"start\" of instance part of " SNAP(
           "one") " as string",
       "plural string: /usr/sbin/web -n"},
      {"types-of-every-kind", "types of property groups of service part of " SNAP("two"),
       "plural string: framework | other"},
      {"parent-snapshot", "names of parent snapshots of parts of " SNAP("two"),
       "plural string: two | two"},
      {"parent-part",
       "name of parent snapshot of parent snapshot part of property group "
       "\"extra\" of service part of " SNAP("two"),
       "string: two"},
      {"parent-part-groups",
       "names of property groups of parent snapshot part of property "
       "group \"extra\" of service part of " SNAP("two"),
       "plural string: general | extra"},
      {"no-part-of-instance-group",
       "exists parent snapshot part of property group \"general\" of " DEFAULT, "boolean: False"},
      {"no-part-of-service-group",
       "exists parent snapshot part of property group \"general\" of service \"site/web\" of smf",
       "boolean: False"},
      {"no-instance-of-level-group",
       "exists parent instance of property group \"start\" of instance part of " SNAP("one"),
       "boolean: False"},
      {"no-service-of-level-group",
       "exists parent service of property group \"start\" of instance part of " SNAP("one"),
       "boolean: False"},
  };
  Check(rows, std::size(rows));
}

TEST_F(SMFSnapshots, NoTreeNoSnapshots) {
  // Points the repository at a path where the test creates nothing. The list is then empty and the
  // named snapshot absent, with no error as the answer.
  SetSmfRepositoryRoot(dir.File("none"));
  EXPECT_EQ(Evaluate("number of snapshots of instances of services of smf", {}), "integer: 0");
  EXPECT_EQ(Evaluate("exists snapshot \"one\" of instances of services of smf", {}),
            "boolean: False");
}

// Global because the replacement has to be a plain function pointer: a lambda converts to one only
// if it captures nothing.
int g_baseCalls = 0;

TEST_F(SMFSnapshots, PartsAreLookedUpOnce) {
  g_baseCalls = 0;
  auto counted = +[](const R::scf_snapshot_t* s, R::scf_snaplevel_t* out) {
    ++g_baseCalls;
    return R::scf_snapshot_get_base_snaplevel(s, out);
  };
  // Set before the first lookup, so that one is counted too; the replacement still passes the call
  // on to the test repository.
  ScopedScfSymbol swap =
      ScopedScfSymbol::Replace<SCF_API::scf_snapshot_get_base_snaplevel>(counted);
  smf_snapshot two = Snapshot("two");
  EXPECT_FALSE(two.partsResolved());
  smf_snapshot_part first = instance_part_of_smf_snapshot(two);
  smf_snapshot_part again = instance_part_of_smf_snapshot(two);
  // The same address, not just an equal level: both parts share the one kept in the cache.
  EXPECT_EQ(first.Pointer().Get(), again.Pointer().Get());
  service_part_of_smf_snapshot(two);
  EXPECT_EQ(g_baseCalls, 1);
  smf_snapshot copy = two;  // made after resolving: carries the parts
  part_of_snapshot_iterator parts;
  parts.First(copy);
  parts.Next(copy);
  EXPECT_THROW(parts.Next(copy), NoSuchObject);
  EXPECT_EQ(g_baseCalls, 1);
  // The way back starts unresolved.
  smf_snapshot back = parent_snapshot_of_smf_snapshot_part(first);
  EXPECT_FALSE(back.partsResolved());
  instance_part_of_smf_snapshot(back);
  EXPECT_EQ(g_baseCalls, 2);
  // No level at all is resolved too: asked once.
  smf_snapshot empty = Snapshot("empty");
  EXPECT_THROW(instance_part_of_smf_snapshot(empty), NoSuchObject);
  EXPECT_THROW(service_part_of_smf_snapshot(empty), NoSuchObject);
  // One call each for two, back and empty. The second question to empty was answered from the
  // resolved state alone.
  EXPECT_EQ(g_baseCalls, 3);
}

TEST_F(SMFSnapshots, FailedLookupLeavesThePartsUnresolved) {
  smf_snapshot two = Snapshot("two");
  {
    // Lets the base lookup succeed and fails the one after it, so initParts already holds a level
    // when the error comes. That level must not be kept.
    auto broken = +[](R::scf_snaplevel_t*, R::scf_snaplevel_t*) {
      R::SetError(R::SCF_ERROR_CONNECTION_BROKEN);
      return -1;
    };
    ScopedScfSymbol swap =
        ScopedScfSymbol::Replace<SCF_API::scf_snaplevel_get_next_snaplevel>(broken);
    EXPECT_THROW(instance_part_of_smf_snapshot(two), SolSCF::SnaplevelGetNextSnaplevelError);
    EXPECT_FALSE(two.partsResolved());
    EXPECT_EQ(Evaluate("number of parts of " SNAP("two"), {}),
              "error: Error in SCF library call scf_snaplevel_get_next_snaplevel(): "
              "connection to repository broken");
  }
  // The same object as in the block above, now with the symbol restored: the next use tries the
  // lookup again and succeeds.
  EXPECT_NO_THROW(service_part_of_smf_snapshot(two));
  EXPECT_TRUE(two.partsResolved());
}

TEST_F(SMFSnapshots, OutOfMemoryInAWalkOfGroups) {
  // The library's out-of-memory code must surface as std::bad_alloc, not as an error of the call
  // that failed.
  auto noMemory = +[](R::scf_iter_t*, const R::scf_snaplevel_t*) {
    R::SetError(R::SCF_ERROR_NO_MEMORY);
    return -1;
  };
  // The snapshot is a temporary that is gone after this line; the part shares it and keeps its
  // level, so the walk below still has both.
  smf_snapshot_part part = instance_part_of_smf_snapshot(Snapshot("one"));
  ScopedScfSymbol swap = ScopedScfSymbol::Replace<SCF_API::scf_iter_snaplevel_pgs>(noMemory);
  smf_property_group_of_snapshot_part_iterator walk;
  EXPECT_THROW(walk.First(part), std::bad_alloc);
}

// Follows the path of the header's example: from a snapshot to its instance part and back, ending
// at the same name.
TEST_F(SMFSnapshots, Examples) {
  smf_service web = named_service_of_smf(AsInspectorString(U8("site/web")), smf());
  smf_instance instance = named_instance_of_smf_service(AsInspectorString(U8("default")), web);
  smf_snapshot one = named_snapshot_of_smf_instance(AsInspectorString(U8("one")), instance);
  smf_snapshot_part part = instance_part_of_smf_snapshot(one);
  inspector_string name = name_of_smf_snapshot(parent_snapshot_of_smf_snapshot_part(part));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.Begin()),
                        reinterpret_cast<const char*>(name.End())),
            "one");
}

}  // namespace

}  // namespace orv::processes
