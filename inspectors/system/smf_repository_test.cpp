/*
 * Checks the text parser, the folder reader and the C-style calls of the repository, from the
 * inside out. The first tests feed strings straight to the pure parsing functions and look at the
 * resulting structs. The next ones write small files into a temporary folder and read them as one
 * tree. The last group binds a handle to such a folder and goes through handle, scope, service and
 * instance, in that order, because each object is looked up through the one before. Failing calls
 * are checked twice: for their result and for the code left in scf_error().
 */
#include "inspectors/system/smf_repository.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/foundation/test_support.h"

namespace orv::system {

namespace {

using namespace SmfRepository;

// Opens the file in binary mode so the bytes reach the disk as given. The stream is a temporary
// that closes at the end of the statement, so the text is complete before a following call reads
// the folder.
void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Each row is a whole tree text and whether it must parse. Rows that need context carry the lines
// before it, such as a service line before a pg line, so that a refusal comes from the one line
// under test.
TEST(SmfRepositoryText, LinesAcceptedAndRefused) {
  // The table below keeps only a pointer from c_str(), so this string has to live as long as the
  // table. 119 bytes is kMaxNameLength, the longest name accepted.
  const std::string atLimit = "service " + std::string(119, 'n') + "\n";
  struct Case {
    const char* id;
    const char* text;
    bool good;
  } cases[] = {
      {"empty", "", true},
      {"comment", "# service x\n\n   \n", true},
      {"service", "service a/b/c\n", true},
      {"service-colon", "service a:b\n", false},
      {"service-two-names", "service a b\n", false},
      {"service-twice", "service a\nservice a\n", false},
      {"instance-first", "instance default\n", false},
      {"instance-slash", "service a\ninstance x/y\n", false},
      {"instance-twice", "service a\ninstance i\ninstance i\n", false},
      {"pg-of-service", "service a\npg general framework\n", true},
      {"pg-flags", "service a\npg general framework 1\n", true},
      {"pg-flags-too-big", "service a\npg general framework 4294967296\n", false},
      {"pg-flags-not-decimal", "service a\npg general framework x1\n", false},
      {"pg-without-type", "service a\npg general\n", false},
      {"pg-before-service", "pg general framework\n", false},
      {"pg-right-after-snapshot", "service a\ninstance i\nsnapshot s\npg p t\n", false},
      {"pg-of-level", "service a\ninstance i\nsnapshot s\nlevel\npg p t\n", true},
      {"level-without-snapshot", "service a\ninstance i\nlevel\n", false},
      {"pg-twice", "service a\npg p t\npg p u\n", false},
      {"same-pg-in-service-and-instance", "service a\npg p t\ninstance i\npg p t\n", true},
      {"property", "service a\npg p t\nproperty x count 1 2 3\n", true},
      {"property-no-values", "service a\npg p t\nproperty x astring\n", true},
      {"property-before-pg", "service a\nproperty x count 1\n", false},
      {"property-after-instance", "service a\npg p t\ninstance i\nproperty x count 1\n", false},
      {"property-unknown-type", "service a\npg p t\nproperty x text 1\n", false},
      {"property-bad-value", "service a\npg p t\nproperty x count -1\n", false},
      {"property-twice", "service a\npg p t\nproperty x count 1\nproperty x count 2\n", false},
      {"quoted", "service a\npg p t\nproperty x astring \"a b\" \"\\\"\\\\\\n\\t\"\n", true},
      {"quote-unterminated", "service a\npg p t\nproperty x astring \"a b\n", false},
      {"quote-bad-escape", "service a\npg p t\nproperty x astring \"\\q\"\n", false},
      {"quote-glued", "service a\npg p t\nproperty x astring \"a\"b\n", false},
      {"hash-inside", "service a\npg p t\nproperty x astring a#b\n", false},
      {"quoted-hash", "service a\npg p t\nproperty x astring \"#b\"\n", true},
      {"empty-name", "service a\npg \"\" t\n", true},
      {"control-in-name", "service \"a\\tb\"\n", false},
      {"name-at-limit", atLimit.c_str(), true},
      {"unknown-word", "services a\n", false},
      {"crlf", "service a\r\npg p t\r\n", true},
  };
  // A new repository for each row: a refused text leaves its repository partly filled, and names
  // left from an earlier row would count as duplicates.
  for (const Case& c : cases) {
    Repository repository;
    std::string error;
    EXPECT_EQ(ParseRepositoryText(c.text, repository, &error), c.good) << c.id << " " << error;
  }
  Repository repository;
  std::string error;
  // One byte over the limit: 120 against 119. The message names the line, counted from 1, and the
  // kind of line that was refused.
  EXPECT_FALSE(ParseRepositoryText("service " + std::string(120, 'n') + "\n", repository, &error));
  EXPECT_EQ(error, "line 1: bad service line");
}

// Follows how each line attaches to the latest line that can hold it. The first "general" goes to
// the service, the second to the instance, and "start" and "stop" to one level each. "instance
// second" comes after a level but still belongs to net/web, the last service.
TEST(SmfRepositoryText, TreeShape) {
  Repository r;
  // The error pointer is null here, which is allowed when the caller wants no message.
  ASSERT_TRUE(
      ParseRepositoryText("service net/web\n"
                          "pg general framework\n"
                          "property enabled boolean false\n"
                          "instance default\n"
                          "pg general framework 1\n"
                          "property enabled boolean true\n"
                          "snapshot running\n"
                          "level\n"
                          "pg start method\n"
                          "level\n"
                          "pg stop method\n"
                          "property exec astring \"/bin/stop now\"\n"
                          "instance second\n"
                          "service other\n",
                          r, nullptr));
  ASSERT_EQ(r.services.size(), 2u);
  const Service& web = r.services[0];
  EXPECT_EQ(web.name, "net/web");
  ASSERT_EQ(web.pgs.size(), 1u);
  // A boolean is held in count, so false reads as 0. This is the service's "enabled"; the instance
  // has its own, set to true, and neither replaces the other.
  EXPECT_EQ(web.pgs[0].properties[0].values[0].count, 0u);
  ASSERT_EQ(web.instances.size(), 2u);
  const Instance& def = web.instances[0];
  EXPECT_EQ(def.pgs[0].flags, 1u);
  ASSERT_EQ(def.snapshots.size(), 1u);
  ASSERT_EQ(def.snapshots[0].levels.size(), 2u);
  EXPECT_EQ(def.snapshots[0].levels[0].pgs[0].name, "start");
  // The quotes are gone and the space is kept: a quoted token is one value, not two.
  EXPECT_EQ(def.snapshots[0].levels[1].pgs[0].properties[0].values[0].text, "/bin/stop now");
  EXPECT_EQ(web.instances[1].name, "second");
  EXPECT_TRUE(r.services[1].pgs.empty());
}

// Pairs each text with what it reads back as, which need not be the same text: opaque digits come
// back in lower case and "-0" comes back as "0". Number rows sit on both sides of the 64-bit
// limits.
TEST(SmfRepositoryText, ValueTexts) {
  struct Case {
    scf_type_t type;
    const char* text;
    bool good;
    const char* asText;  // what the value reads back as
  } cases[] = {
      {SCF_TYPE_BOOLEAN, "true", true, "true"},
      {SCF_TYPE_BOOLEAN, "false", true, "false"},
      {SCF_TYPE_BOOLEAN, "1", false, ""},
      {SCF_TYPE_BOOLEAN, "TRUE", false, ""},
      {SCF_TYPE_COUNT, "0", true, "0"},
      {SCF_TYPE_COUNT, "18446744073709551615", true, "18446744073709551615"},
      {SCF_TYPE_COUNT, "18446744073709551616", false, ""},
      {SCF_TYPE_COUNT, "", false, ""},
      {SCF_TYPE_COUNT, "+1", false, ""},
      {SCF_TYPE_INTEGER, "-9223372036854775808", true, "-9223372036854775808"},
      {SCF_TYPE_INTEGER, "9223372036854775807", true, "9223372036854775807"},
      {SCF_TYPE_INTEGER, "9223372036854775808", false, ""},
      {SCF_TYPE_INTEGER, "-9223372036854775809", false, ""},
      {SCF_TYPE_INTEGER, "-", false, ""},
      {SCF_TYPE_TIME, "1700000000", true, "1700000000"},
      {SCF_TYPE_TIME, "1700000000.5", true, "1700000000.5"},
      {SCF_TYPE_TIME, "-5.000000001", true, "-5.000000001"},
      {SCF_TYPE_TIME, "99999999999", true, "99999999999"},
      {SCF_TYPE_TIME, "-0.5", true, "-0.5"},
      {SCF_TYPE_TIME, "-0", true, "0"},
      {SCF_TYPE_TIME, "-9223372036854775808", true, "-9223372036854775808"},
      {SCF_TYPE_TIME, "-9223372036854775807.5", true, "-9223372036854775807.5"},
      {SCF_TYPE_TIME, "-9223372036854775808.5", false, ""},
      {SCF_TYPE_TIME, "9223372036854775808", false, ""},
      {SCF_TYPE_TIME, "1.1234567890", false, ""},
      {SCF_TYPE_TIME, "1.", false, ""},
      {SCF_TYPE_TIME, ".5", false, ""},
      {SCF_TYPE_OPAQUE, "00ff10", true, "00ff10"},
      {SCF_TYPE_OPAQUE, "ABcd", true, "abcd"},
      {SCF_TYPE_OPAQUE, "abc", false, ""},
      {SCF_TYPE_OPAQUE, "zz", false, ""},
      {SCF_TYPE_ASTRING, "", true, ""},
      {SCF_TYPE_FMRI, "svc:/a:b", true, "svc:/a:b"},
      {SCF_TYPE_NET_ADDR_V4, "192.0.2.1", true, "192.0.2.1"},
      {SCF_TYPE_INVALID, "x", false, ""},
  };
  for (const Case& c : cases) {
    Value v;
    // The assert ends the test at the first mismatch, so the read-back below runs only on a value
    // that was parsed.
    ASSERT_EQ(ParseValueText(c.type, c.text, v), c.good) << c.type << " " << c.text;
    if (c.good) {
      EXPECT_EQ(ValueAsText(v), c.asText) << c.text;
    }
  }
  Value t;
  ASSERT_TRUE(ParseValueText(SCF_TYPE_TIME, "-5.25", t));
  // Seconds are rounded down, not towards zero: -5.25 is -6 plus 0.75, so the nanoseconds stay
  // positive. For the same reason -9223372036854775808.5 is refused above, as it would need a
  // second below the 64-bit minimum.
  EXPECT_EQ(t.integer, -6);
  EXPECT_EQ(t.nanoseconds, 750000000);
  Value big;
  // 4095 bytes are accepted and 4096 refused.
  EXPECT_TRUE(ParseValueText(SCF_TYPE_ASTRING, std::string(kMaxValueLength, 'v'), big));
  EXPECT_FALSE(ParseValueText(SCF_TYPE_ASTRING, std::string(kMaxValueLength + 1, 'v'), big));
}

// The files are written in the order b, a, so getting "first" before "second" shows that names
// decide the order and not creation.
TEST(SmfRepositoryTree, FilesInNameOrderHiddenAndFoldersSkipped) {
  TempFolder root;
  Write(root.File("b"), "service second\n");
  Write(root.File("a"), "service first\n");
  // This text would make the whole tree unreadable if the file were read, so a successful read
  // proves it was skipped.
  Write(root.File(".hidden"), "not a tree line\n");
  ASSERT_EQ(RunCommand("mkdir " + root.File("c")), 0);
  Repository r;
  scf_error_t code = SCF_ERROR_NONE;
  ASSERT_TRUE(ReadRepositoryTree(root.Path(), r, &code));
  ASSERT_EQ(r.services.size(), 2u);
  EXPECT_EQ(r.services[0].name, "first");
  EXPECT_EQ(r.services[1].name, "second");
}

TEST(SmfRepositoryTree, MissingFolderAndBadFile) {
  TempFolder root;
  Repository r;
  scf_error_t code = SCF_ERROR_NONE;
  // The root itself exists but "none" in it does not, which gives a different code from a folder
  // that opens and holds a bad file.
  EXPECT_FALSE(ReadRepositoryTree(root.File("none"), r, &code));
  EXPECT_EQ(code, SCF_ERROR_NO_SERVER);
  Write(root.File("a"), "service kept\n");
  Write(root.File("b"), "service broken:name\n");
  // Marks the repository so the check below can tell an untouched one from one that was emptied or
  // had "kept" added from the good file a.
  r.services.push_back(Service{"before", {}, {}});
  EXPECT_FALSE(ReadRepositoryTree(root.Path(), r, &code));
  EXPECT_EQ(code, SCF_ERROR_BACKEND_ACCESS);
  // Nothing of a broken tree is served, and what was held stays.
  ASSERT_EQ(r.services.size(), 1u);
  EXPECT_EQ(r.services[0].name, "before");
}

// The same service named in two files is one name twice.
TEST(SmfRepositoryTree, ServiceInTwoFilesIsRefused) {
  // Either file would parse alone. The clash shows only because names are checked over the whole
  // tree rather than per file.
  TempFolder root;
  Write(root.File("a"), "service same\n");
  Write(root.File("b"), "service same\n");
  Repository r;
  scf_error_t code = SCF_ERROR_NONE;
  EXPECT_FALSE(ReadRepositoryTree(root.Path(), r, &code));
  EXPECT_EQ(code, SCF_ERROR_BACKEND_ACCESS);
}

}  // namespace

namespace {

// The calls themselves, on a handle of the test's own.
class SmfRepositoryCalls : public ::testing::Test {
 protected:
  // The tree is laid out so each group name tells where a lookup went: "general" is in the
  // service, the instance and both levels, "shared" in the service and the first level, "own" only
  // in the instance, "late" only in the second level.
  void SetUp() override {
    Write(root_.File("tree"),
          "service net/web\n"
          "pg general framework\n"
          "pg shared application\n"
          "property p astring service\n"
          "instance default\n"
          "pg general framework\n"
          "pg own application\n"
          "property p fmri svc:/net/web\n"
          "snapshot running\n"
          "level\n"
          "pg general framework\n"
          "pg shared application\n"
          "level\n"
          "pg general framework\n"
          "pg late application\n");
    // Must be set before the bind, which reads the tree from this folder and holds it until the
    // handle unbinds.
    BoundRoot() = root_.Path();
    h_ = scf_handle_create(SCF_VERSION);
    ASSERT_NE(h_, nullptr);
    ASSERT_EQ(scf_handle_bind(h_), 0);
    scope_ = scf_scope_create(h_);
    ASSERT_EQ(scf_handle_get_scope(h_, SCF_SCOPE_LOCAL, scope_), 0);
    service_ = scf_service_create(h_);
    instance_ = scf_instance_create(h_);
    ASSERT_EQ(scf_scope_get_service(scope_, "net/web", service_), 0);
    ASSERT_EQ(scf_service_get_instance(service_, "default", instance_), 0);
  }
  // Objects go before their handle, as the calls require. The root is shared beyond this fixture,
  // so it is cleared to keep a later bind from using this test's folder.
  void TearDown() override {
    scf_instance_destroy(instance_);
    scf_service_destroy(service_);
    scf_scope_destroy(scope_);
    scf_handle_destroy(h_);
    BoundRoot().clear();
  }

  std::string PgName(const scf_propertygroup_t* pg) {
    // Room for the longest name, 119 bytes, and its terminator, so the name is not cut.
    char buf[128];
    EXPECT_GE(scf_pg_get_name(pg, buf, sizeof buf), 0);
    return buf;
  }
  // Uses up an iterator the caller has already started and returns FMRIs instead of names, because
  // the FMRI also shows whether a group came from the service or the instance. The loop stops on 0
  // and on -1 alike, so a failing step shows up as a shorter list.
  std::vector<std::string> Walk(scf_iter_t* iter) {
    std::vector<std::string> names;
    scf_propertygroup_t* pg = scf_pg_create(h_);
    while (scf_iter_next_pg(iter, pg) == 1) {
      char fmri[1024];
      EXPECT_GE(scf_pg_to_fmri(pg, fmri, sizeof fmri), 0);
      names.push_back(fmri);
    }
    scf_pg_destroy(pg);
    return names;
  }

  TempFolder root_;
  scf_handle_t* h_ = nullptr;
  scf_scope_t* scope_ = nullptr;
  scf_service_t* service_ = nullptr;
  scf_instance_t* instance_ = nullptr;
};

TEST_F(SmfRepositoryCalls, UnbindResetsObjects) {
  char buf[64];
  // The result is the length without the terminator: "net/web" has 7 characters.
  ASSERT_EQ(scf_service_get_name(service_, buf, sizeof buf), 7);
  ASSERT_EQ(scf_handle_unbind(h_), 0);
  EXPECT_EQ(scf_service_get_name(service_, buf, sizeof buf), -1);
  EXPECT_EQ(scf_error(), SCF_ERROR_NOT_BOUND);
  ASSERT_EQ(scf_handle_bind(h_), 0);
  // Binding again does not refill old objects. The code changes from NOT_BOUND to NOT_SET, and the
  // service would have to be fetched again before use.
  EXPECT_EQ(scf_service_get_name(service_, buf, sizeof buf), -1);
  EXPECT_EQ(scf_error(), SCF_ERROR_NOT_SET);
  // The handle is already bound by the call above, and a second bind is refused instead of reading
  // the tree anew.
  EXPECT_EQ(scf_handle_bind(h_), -1);
  EXPECT_EQ(scf_error(), SCF_ERROR_IN_USE);
}

TEST_F(SmfRepositoryCalls, ComposedAndTypedWalks) {
  scf_iter_t* iter = scf_iter_create(h_);
  // Without a snapshot the walk joins the instance's current groups with the service's. "general"
  // exists in both and appears once, as the instance's; "shared" is only in the service, so its
  // FMRI has no instance part.
  ASSERT_EQ(scf_iter_instance_pgs_composed(iter, instance_, nullptr), 0);
  EXPECT_EQ(Walk(iter), (std::vector<std::string>{"svc:/net/web:default/:properties/general",
                                                  "svc:/net/web:default/:properties/own",
                                                  "svc:/net/web/:properties/shared"}));
  scf_snapshot_t* snap = scf_snapshot_create(h_);
  ASSERT_EQ(scf_instance_get_snapshot(instance_, "running", snap), 0);
  // With a snapshot the groups come from its levels instead: "own" is missing, and "shared" now
  // carries the instance's FMRI. "late" comes before "shared" although the file lists them the
  // other way round.
  ASSERT_EQ(scf_iter_instance_pgs_typed_composed(iter, instance_, snap, "application"), 0);
  EXPECT_EQ(Walk(iter), (std::vector<std::string>{"svc:/net/web:default/:properties/late",
                                                  "svc:/net/web:default/:properties/shared"}));
  // The same iterator is started again on another walk, with no reset in between.
  ASSERT_EQ(scf_iter_service_pgs_typed(iter, service_, "framework"), 0);
  EXPECT_EQ(Walk(iter), (std::vector<std::string>{"svc:/net/web/:properties/general"}));
  scf_propertygroup_t* pg = scf_pg_create(h_);
  scf_propertygroup_t* under = scf_pg_create(h_);
  ASSERT_EQ(scf_instance_get_pg_composed(instance_, nullptr, "shared", pg), 0);
  // instance_ is the output here and the input of the next lookup, so the test also relies on a
  // failed call leaving its output as it was.
  EXPECT_EQ(scf_pg_get_parent_instance(pg, instance_), -1);  // the service's own
  ASSERT_EQ(scf_instance_get_pg(instance_, "general", pg), 0);
  // The underlying group is the service's group of the same name. The name alone cannot tell the
  // two apart, so the failing parent lookup below shows that it is not the instance's.
  ASSERT_EQ(scf_pg_get_underlying_pg(pg, under), 0);
  EXPECT_EQ(PgName(under), "general");
  EXPECT_EQ(scf_pg_get_parent_instance(under, instance_), -1);
  EXPECT_EQ(scf_error(), SCF_ERROR_CONSTRAINT_VIOLATED);
  ASSERT_EQ(scf_instance_get_pg(instance_, "own", pg), 0);
  // The service has no group called "own", so nothing lies under it.
  EXPECT_EQ(scf_pg_get_underlying_pg(pg, under), -1);
  EXPECT_EQ(scf_error(), SCF_ERROR_NOT_FOUND);
  scf_pg_destroy(under);
  scf_pg_destroy(pg);
  scf_snapshot_destroy(snap);
  scf_iter_destroy(iter);
}

// Null outputs stand for parts the caller does not want. A wanted part that the FMRI does not name
// is a constraint error, while a named part that is not in the tree is NOT_FOUND.
TEST_F(SmfRepositoryCalls, DecodeFMRI) {
  struct Case {
    const char* fmri;
    bool wantProperty;
    int result;
    scf_error_t code;
  } cases[] = {
      {"svc:/net/web:default/:properties/own/p", true, 0, SCF_ERROR_NONE},
      {"svc:/net/web/:properties/shared/p", true, 0, SCF_ERROR_NONE},
      {"svc:/net/web:default", false, 0, SCF_ERROR_NONE},
      {"svc:/net/web", true, -1, SCF_ERROR_CONSTRAINT_VIOLATED},
      {"svc:/net/none", false, -1, SCF_ERROR_NOT_FOUND},
      {"svc:/net/web:other", false, -1, SCF_ERROR_NOT_FOUND},
      {"svc:/net/web:default/:properties/own/q", true, -1, SCF_ERROR_NOT_FOUND},
      {"net/web", false, -1, SCF_ERROR_INVALID_ARGUMENT},
  };
  for (const Case& c : cases) {
    scf_property_t* p = scf_property_create(h_);
    // Clears the code left by an earlier row, since the successful rows expect to find NONE
    // afterwards.
    SetError(SCF_ERROR_NONE);
    EXPECT_EQ(scf_handle_decode_fmri(h_, c.fmri, nullptr, service_, nullptr, nullptr,
                                     c.wantProperty ? p : nullptr, 0),
              c.result)
        << c.fmri;
    EXPECT_EQ(scf_error(), c.code) << c.fmri;
    if (c.result == 0 && c.wantProperty) {
      char buf[1024];
      ASSERT_GE(scf_property_to_fmri(p, buf, sizeof buf), 0);
      // A round trip: the FMRI built from the decoded property must equal the text it was decoded
      // from, with or without an instance part.
      EXPECT_STREQ(buf, c.fmri);
    }
    scf_property_destroy(p);
  }
}

TEST_F(SmfRepositoryCalls, ValuesAsTextAndTypes) {
  scf_propertygroup_t* pg = scf_pg_create(h_);
  scf_property_t* p = scf_property_create(h_);
  scf_value_t* v = scf_value_create(h_);
  ASSERT_EQ(scf_instance_get_pg(instance_, "own", pg), 0);
  ASSERT_EQ(scf_pg_get_property(pg, "p", p), 0);
  ASSERT_EQ(scf_property_get_value(p, v), 0);
  // The is_type calls answer 0 for yes and -1 for no, not true and false. An fmri also counts as a
  // uri, but not as a host.
  EXPECT_EQ(scf_property_is_type(p, SCF_TYPE_URI), 0);
  EXPECT_EQ(scf_property_is_type(p, SCF_TYPE_HOST), -1);
  EXPECT_EQ(scf_error(), SCF_ERROR_TYPE_MISMATCH);
  // The base type is the end of the chain, so an fmri goes all the way down to astring and does
  // not stop at uri.
  EXPECT_EQ(scf_value_base_type(v), SCF_TYPE_ASTRING);
  EXPECT_EQ(scf_value_is_type(v, SCF_TYPE_USTRING), 0);
  // Kept too small on purpose: "svc:/net/web" has 12 characters, and 8 bytes hold 7 of them and
  // the terminator.
  char buf[8];
  // Cut to the buffer, the whole length answered.
  EXPECT_EQ(scf_value_get_as_string(v, buf, sizeof buf), 12);
  EXPECT_STREQ(buf, "svc:/ne");
  EXPECT_EQ(scf_value_get_as_string_typed(v, SCF_TYPE_COUNT, buf, sizeof buf), -1);
  EXPECT_EQ(scf_error(), SCF_ERROR_TYPE_MISMATCH);
  // A code that is none of the known limits gives -1.
  EXPECT_EQ(scf_limit(12345), -1);
  // The test process is not running as a service instance, so it has no FMRI of its own to report.
  EXPECT_EQ(scf_myname(h_, buf, sizeof buf), -1);
  EXPECT_EQ(scf_error(), SCF_ERROR_NOT_SET);
  scf_value_destroy(v);
  scf_property_destroy(p);
  scf_pg_destroy(pg);
}

}  // namespace

}  // namespace orv::system
