// The dependency and summary parts of an image's state catalog, written by the test beside
// its base part and checked to be JSON by Python's json: their actions, their matching to
// the base catalog's packages, and parts that are missing or broken.
#include "inspectors/packages/ips_dependency.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "inspectors/packages/internal/ips_versions_action_parts.h"
#include "inspectors/packages/ips_summary.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_interruption.h"
#include "testing/foundation/test_support.h"

namespace orv::packages {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using Kind = CatalogSubdirectoryType;

// Shared by the base part, the action parts and the lookups. The first test shifts it by one
// second for no/entry to show that a differing time stamp keeps the actions from the package.
const char kStamp[] = "1.0:20200101T000000Z";

const auto& Quoted = JsonQuoted;
const auto& ActionPart = IpsActionPart;
using Entry = IpsActionEntry;

// Each test starts with a new folder that holds the base part alone and writes the other parts it
// needs. A test that writes none therefore has the missing-part case without further work.
class IpsActionParts : public ::testing::Test {
 protected:
  void SetUp() override {
    // The closing slash is needed, as Write appends the file name directly. The folders must exist
    // before the first write.
    known_ = dir_.File("state/known/");
    fs::create_directories(known_);
    std::string base = "{\"pubA\": {";
    const char* names[] = {"library/zlib", "web/server", "empty/actions", "no/entry"};
    // The bound is the length of the list above, and the same 4 is expected from Packages()
    // further down.
    for (std::size_t i = 0; i < 4; ++i)
      base += std::string(i ? ", " : "") + Quoted(names[i]) +
              ": [{\"signature-sha-1\": \"s\", \"version\": " + Quoted(kStamp) +
              ", \"metadata\": {\"states\": [2]}}]";
    Write("catalog.base.C", base + "}}");
  }
  // Writing the same file name again replaces the part, which is how a test changes a catalog
  // under a living package. Text that is not JSON fails the check here, so such a case calls
  // WriteFile itself.
  void Write(const std::string& file, const std::string& json) {
    WriteFile(known_ + file, json);
    ASSERT_EQ(RunCommand("python3 -c 'import json,sys; json.load(open(sys.argv[1]))' '" + known_ +
                         file + "' 2>/dev/null"),
              0)
        << json;
  }
  // Gives a new catalog with nothing read from the action parts yet. Tests keep it in a variable
  // for as long as they use its packages.
  std::unique_ptr<ips_state_catalog_base> Catalog() {
    return std::make_unique<ips_state_catalog_base>(
        dir_.Path(), std::vector<ips_catalog_directory>{{Kind::KnownState, known_}},
        Kind::KnownState);
  }
  static IpsPackagePtr Package(const ips_state_catalog_base& c, const std::string& name) {
    IpsPackagePtr p = c.Find("pkg://pubA/" + name + "@" + kStamp);
    EXPECT_NE(p, nullptr) << name;
    return p;
  }
  // Flattens the settings to name=value texts, so that one comparison covers their number, order
  // and content.
  static Strings Full(const std::vector<ips_setting_pieces>& settings) {
    Strings out;
    for (const auto& s : settings)
      out.push_back(s.FullSetting());
    return out;
  }
  TempFolder dir_;
  std::string known_;
};

TEST_F(IpsActionParts, DependActionsAndSettings) {
  // The actions mix usable and unusable forms. A depend action needs both an fmri and a type that
  // is not empty, the word "depend" is taken in lower case only, and other pieces such as extra=1
  // do no harm.
  Write("catalog.dependency.C",
        ActionPart({{"library/zlib",
                     kStamp,
                     {"depend fmri=pkg:/library/zlib@11 type=require", "depend fmri=pkg:/no/type",
                      "depend fmri=pkg:/empty/type type=", "depend type=require",
                      "depend fmri=pkg:/first fmri=pkg:/second type=group",
                      "Depend fmri=pkg:/upper type=require", "license x=1",
                      "depend fmri=\"pkg:/quoted@1\" type=optional extra=1",
                      "set name=pkg.obsolete value=true", "set name=pkg.renamed value=True",
                      "set name=variant.arch value=i386 value=sparc", "set value=nameless",
                      "set name=valueless"}},
                    {"web/server", kStamp, {"set name=pkg.renamed value=true"}},
                    {"empty/actions", kStamp, {}},
                    // Another time stamp: reaches no package.
                    {"no/entry", "1.0:20200101T000001Z", {"depend fmri=pkg:/x type=require"}}}));
  auto c = Catalog();
  auto zlib = Package(*c, "library/zlib")->GetDependencyInfo();
  Strings deps;
  for (const auto& d : zlib->Dependencies())
    deps.push_back(d.DependenceString() + " " + d.DependenceType());
  // Three of the eight depend-like actions remain. Of two fmri pieces the first wins, giving
  // pkg:/first, and the quotes around pkg:/quoted@1 are gone.
  EXPECT_EQ(deps, (Strings{"pkg:/library/zlib@11 require", "pkg:/first group",
                           "pkg:/quoted@1 optional"}));
  const ips_fmri<true>& target = zlib->Dependencies()[0].FmriConstRef();
  EXPECT_TRUE(target.IsPartialMatching());
  EXPECT_EQ(MakeString(target.PackageCategoryAndName()), "library/zlib");
  // The same address on a second call shows that the parsed target is kept inside the dependency
  // and not made anew.
  EXPECT_EQ(&zlib->Dependencies()[0].FmriConstRef(), &target);
  // Settings without a name or without any value are dropped, and each further value makes its own
  // setting. "True" is kept as a setting, although the flag check below does not count it as
  // renamed.
  EXPECT_EQ(Full(zlib->Settings()), (Strings{"pkg.obsolete=true", "pkg.renamed=True",
                                             "variant.arch=i386", "variant.arch=sparc"}));
  EXPECT_EQ(zlib->Settings()[0].Section(), "");
  EXPECT_TRUE(zlib->Obsolete());
  EXPECT_FALSE(zlib->Renamed());
  auto web = Package(*c, "web/server")->GetDependencyInfo();
  EXPECT_TRUE(web->Renamed());
  EXPECT_FALSE(web->Obsolete());
  auto empty = Package(*c, "empty/actions")->GetDependencyInfo();
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->Dependencies().empty());
  // An entry with no actions and no matching entry at all give the same result: an info that is
  // there and empty, not an exception.
  auto none = Package(*c, "no/entry")->GetDependencyInfo();
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(none->Dependencies().empty());
  // Built once for the catalog: the same info again.
  EXPECT_EQ(Package(*c, "library/zlib")->GetDependencyInfo(), zlib);
}

TEST_F(IpsActionParts, SummarySettings) {
  Write("catalog.summary.C",
        ActionPart(
            {{"library/zlib",
              kStamp,
              {"set name=pkg.summary value=\"first summary\"",
               "set name=pkg.summary value=\"the zlib library\"", "set name=pkg.summary value=",
               "set name=pkg.description value=", "depend fmri=pkg:/x type=require",
               "set name=variant.color value=red value=blue"}},
             {"web/server", kStamp, {"set name=pkg.description value=\"a web server\""}}}));
  auto c = Catalog();
  auto zlib = Package(*c, "library/zlib")->GetSummaryInfo();
  // Of the three summaries the second replaces the first, and the empty third does not replace the
  // second. All three still appear in the settings.
  EXPECT_EQ(zlib->Summary(), "the zlib library");
  EXPECT_EQ(zlib->Description(), "");
  EXPECT_EQ(Full(zlib->Settings()),
            (Strings{"pkg.summary=first summary", "pkg.summary=the zlib library", "pkg.summary=",
                     "pkg.description=", "variant.color=red", "variant.color=blue"}));
  EXPECT_EQ(Package(*c, "web/server")->GetSummaryInfo()->Description(), "a web server");
  auto none = Package(*c, "no/entry")->GetSummaryInfo();
  EXPECT_EQ(none->Summary(), "");
  EXPECT_TRUE(none->Settings().empty());
}

TEST_F(IpsActionParts, MissingOrBrokenPartsAreNoValueAndReadAgain) {
  auto c = Catalog();
  // The same package is asked throughout the test, so each later step also shows that an earlier
  // failure was not remembered.
  IpsPackagePtr zlib = Package(*c, "library/zlib");
  EXPECT_THROW(zlib->GetDependencyInfo(), NoSuchObject);
  EXPECT_THROW(zlib->GetSummaryInfo(), NoSuchObject);
  // The package lists still work.
  EXPECT_EQ(c->Packages().size(), 4u);
  // Each text is valid JSON of the wrong shape: no object, an entry without actions, one without a
  // version, an action that is a number, and a signature with no publisher.
  const Strings broken = {
      "null",
      "{\"pubA\": {\"library/zlib\": [{\"version\": \"1\"}]}}",
      "{\"pubA\": {\"library/zlib\": [{\"actions\": []}]}}",
      "{\"pubA\": {\"library/zlib\": [{\"version\": \"1\", \"actions\": [1]}]}}",
      "{\"_SIGNATURE\": []}",
  };
  for (const std::string& json : broken) {
    Write("catalog.dependency.C", json);
    EXPECT_THROW(zlib->GetDependencyInfo(), NoSuchObject) << json;
  }
  WriteFile(known_ + "catalog.dependency.C", "{\"pubA\": ");
  EXPECT_THROW(zlib->GetDependencyInfo(), NoSuchObject);
  // The good part has to come last, because data once read successfully is kept and would hide any
  // later breakage.
  Write("catalog.dependency.C",
        ActionPart({{"library/zlib", kStamp, {"depend fmri=pkg:/a type=require"}}}));
  EXPECT_EQ(zlib->GetDependencyInfo()->Dependencies().size(), 1u);
}

// Lets the first checks pass (the file's reads), then ends the evaluation.
struct LateInterrupter : InspectorContext, InspectorInterrupter {
  bool TooSoon() const override { return false; }
  // Three calls pass and the fourth throws. The method is const, hence the mutable counter.
  void ThrowInterruptingEvent() const override {
    if (++checks > 3)
      throw InspectorInterruption();
  }
  mutable int checks = 0;
};

// The interruption must get through as itself: taken for NoSuchObject, it would make an unfinished
// read look like a package without data.
TEST_F(IpsActionParts, AnEvaluationOutOfTimeStopsInsteadOfFindingNoData) {
  std::vector<Entry> many;
  for (int i = 0; i < 20; ++i)
    many.push_back({"name/" + std::to_string(i), kStamp, {"set name=pkg.summary value=s"}});
  // Placed after twenty other entries, so that there is enough to go through for the fourth check
  // to come.
  many.push_back({"library/zlib", kStamp, {"depend fmri=pkg:/a type=require"}});
  Write("catalog.dependency.C", ActionPart(many));
  Write("catalog.summary.C", ActionPart(many));
  auto c = Catalog();
  IpsPackagePtr zlib = Package(*c, "library/zlib");
  {
    // Declared before the object that makes it current, so it is destroyed after it.
    LateInterrupter agent;
    InspectorContextMaintainer current(&agent);
    EXPECT_THROW(zlib->GetDependencyInfo(), InspectorInterruption);
    // Without the reset the counter would already be past 3, and the second call would be stopped
    // at its first check.
    agent.checks = 0;
    EXPECT_THROW(zlib->GetSummaryInfo(), InspectorInterruption);
  }
  // Nothing of the attempt was kept.
  EXPECT_EQ(zlib->GetDependencyInfo()->Dependencies().size(), 1u);
}

TEST(IpsActions, DependencyFlagsOnlyForExactlyTrue) {
  struct Case {
    const char* action;
    bool obsolete;
    bool renamed;
  };
  // The value must be exactly true after quotes are removed, and the name must match in case. In
  // value=false value=true the second value is enough to set the flag.
  const Case cases[] = {
      {"set name=pkg.obsolete value=true", true, false},
      {"set name=pkg.obsolete value=True", false, false},
      {"set name=pkg.obsolete value=1", false, false},
      {"set name=pkg.renamed value=false value=true", false, true},
      {"set name=pkg.renamed value=\"true\"", false, true},
      {"set name=Pkg.renamed value=true", false, false},
  };
  for (const Case& c : cases) {
    // A new info for every case, so that a flag set by one action cannot carry over to the next.
    ips_version_dependency_info info;
    ips_dependency_catalog::Apply({c.action}, info);
    EXPECT_EQ(info.Obsolete(), c.obsolete) << c.action;
    EXPECT_EQ(info.Renamed(), c.renamed) << c.action;
  }
}

}  // namespace

}  // namespace orv::packages
