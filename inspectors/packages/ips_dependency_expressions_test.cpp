// The dependency, summary, setting and variant vocabulary of IPS package versions, and the
// relations of versions and identifiers with strings in every written form, through the
// engine over image trees of the test's own (catalog parts checked with Python's json).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/inspectors/images_test_trees.h"
#include "inspectors/packages/internal/ips_versions_action_parts.h"
#include "inspectors/packages/ips_catalog.h"
#include "inspectors/packages/ips_dependency.h"
#include "inspectors/packages/ips_fmri.h"
#include "inspectors/packages/ips_summary.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"

namespace orv::packages {

using namespace orv::evaluation;
using namespace orv::relevance_engine;

namespace {

using namespace expression_table;  // Evaluate, Row, kNone

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Nothing of the product yields identifier values, so the test makes its own to reach
// their relations through the engine.
ips_fmri<false> TestFmri(const inspector_string& text) {
  // The false argument selects the full identifier. Rows rel-35 to rel-39 use it with texts that
  // name publisher, package and version, and rel-38 expects it to differ from
  // "pkg:/library/zlib@11", which has no publisher.
  return ips_fmri<false>(MakeString(text.Bytes()));
}
ips_fmri<true> TestPartialFmri(const inspector_string& text) {
  return ips_fmri<true>(MakeString(text.Bytes()));
}
NamedGlobalProperty<ips_fmri<false>, inspector_string> testFmri("test ips fmri", "test ips fmris",
                                                                &TestFmri, DependsOnlyOnParameters);
NamedGlobalProperty<ips_fmri<true>, inspector_string> testPartialFmri("test partial fmri",
                                                                      "test partial fmris",
                                                                      &TestPartialFmri,
                                                                      DependsOnlyOnParameters);

const auto& Quoted = JsonQuoted;
const auto& ActionPart = IpsActionPart;
using Entry = IpsActionEntry;

// Builds a base catalog with one publisher, pubA, and one version under each name. The actions of
// an entry are left out here, as they belong to the parts that ActionPart writes. For "plain/one"
// it gives "plain/one": [{..., "version": "1.0:20200101T000000Z", ...}]. Names should be distinct,
// since each becomes a key of the same JSON object.
std::string BasePart(const std::vector<Entry>& entries) {
  std::string json = "{\"pubA\": {";
  // The comma goes in front of each entry except the first, because JSON takes no comma after the
  // last one. An empty list still gives a valid object, {"pubA": {}}.
  for (std::size_t i = 0; i < entries.size(); ++i)
    json += (i ? ", " : "") + Quoted(entries[i].name) +
            ": [{\"signature-sha-1\": \"s\", \"version\": " + Quoted(entries[i].version) +
            ", \"metadata\": {\"states\": [0, 2]}}]";
  return json + "}}";
}

// Writes a part and lets Python's parser confirm that it is JSON, so that a slip in the test's own
// text shows up here and not as a puzzling answer from a row. Deliberately broken text has to go
// through WriteTreeFile instead.
void WriteJson(const std::string& path, const std::string& json) {
  WriteTreeFile(path, json);
  // ASSERT_EQ returns from this helper alone, so the caller carries on building its tree after a
  // failure. The path stands in single quotes for the shell and so must not hold one itself.
  // Python's own message is dropped; the JSON is printed in its place.
  ASSERT_EQ(RunCommand("python3 -c 'import json,sys; json.load(open(sys.argv[1]))' '" + path +
                       "' 2>/dev/null"),
            0)
      << json;
}

// Base and action parts have to carry the same version text, time stamp included, or the actions
// reach no package. The last test also builds the identifiers it looks up from this text.
const char kStamp[] = "1.0:20200101T000000Z";

// The entries behind the dependency part of both the image and the last test. Order and repeats
// matter: dep-1 and dep-4 expect the recorded order, with system/library@11-175 twice. "custom"
// and "Require" are there because no typed list takes them. The odd versions of web/server, such
// as "11-", "11:" and ",5.11", each leave one piece empty for the part rows. A depend action added
// here changes the counts 5 and 6 in the last test.
const std::vector<Entry>& Dependencies() {
  static const std::vector<Entry> entries = {
      {"library/zlib",
       kStamp,
       {"depend fmri=pkg:/system/library@11-175 type=require",
        "depend fmri=pkg:/x/custom type=custom",
        "depend fmri=pkg://pubA/library/zlib@12,511-1:20180814T202436Z type=optional",
        "depend fmri=pkg:/system/library@11-175 type=require",
        "depend fmri=library/zlib type=Require", "set name=pkg.obsolete value=true",
        "set name=variant.arch value=i386 value=sparc"}},
      {"web/server",
       kStamp,
       {"depend fmri=pkg:/zlib type=require", "depend fmri=pkg:/a@11- type=group",
        "depend fmri=pkg:/a@11: type=parent", "depend fmri=pkg:/a@,5.11 type=exclude",
        "depend fmri=pkg:/c@0.5.11 type=incorporate",
        "depend fmri=pkg:/library/zlib@11,5.11-0.1:20180814T202436Z type=conditional",
        "set name=pkg.renamed value=true"}},
      {"plain/one", kStamp, {"depend fmri=pkg:/x@1 type=require"}},
  };
  return entries;
}

// Builds both images on the first call and gives the same root afterwards, so all rows share one
// set of files and must not change them. The folder object is static and declared before the root
// that is made from it, so it exists when the lambda runs and lasts until the program ends.
const std::string& Trees() {
  static TempFolder dir;
  static const std::string root = [] {
    const std::string r = dir.Path();
    std::vector<Entry> base = Dependencies();
    // Added to the copy for the base part alone. The image thus lists four packages while its
    // dependency part knows three, which lets rows tell a package without data from a part that
    // cannot be read.
    base.push_back({"no/entry", kStamp, {}});
    // The full image.
    WriteTreeFile(r + "/img/pkg5.image", "[image]\nversion = 3\n");
    WriteJson(r + "/img/state/known/catalog.base.C", BasePart(base));
    WriteJson(r + "/img/state/known/catalog.dependency.C", ActionPart(Dependencies()));
    // Two of the four packages appear here, so plain/one and no/entry have empty summaries in
    // sum-8. The values try the splitting of an action: quotes around a whole value go away, while
    // in value=k="v w" they begin after the value has started and stay. Two value= pieces make two
    // settings.
    WriteJson(r + "/img/state/known/catalog.summary.C",
              ActionPart({{"library/zlib",
                           kStamp,
                           {"set name=pkg.summary value=\"The zlib library\"",
                            "set name=info.classification value=a value=b",
                            "set name=pkg.description value=\"x = y\"",
                            "set name=info.url value=http://h/?a=b=c",
                            "set name=info.quoted value=k=\"v w\""}},
                          {"web/server", kStamp, {"set name=pkg.summary value=web"}}}));
    // An image whose dependency and summary parts are missing or broken.
    WriteTreeFile(r + "/broken/pkg5.image", "[image]\nversion = 3\n");
    // This part is whole, so the packages can still be found, and what the broken rows show comes
    // from the other two parts alone.
    WriteJson(r + "/broken/state/known/catalog.base.C", BasePart(base));
    // The text stops after the publisher's colon, so it is not JSON, and WriteJson would reject
    // it. The summary part is never written, which gives the missing case beside the broken one.
    WriteTreeFile(r + "/broken/state/known/catalog.dependency.C", "{\"pubA\": ");
    return r;
  }();
  return root;
}

// Has the shape that the table macro calls: the expression and its cuts, which are passed on as
// they come. The first row evaluated also builds the trees.
std::string InImage(const std::string& text, const std::vector<std::size_t>& cuts) {
  return EvaluateInImageFolder(Trees() + "/img", text, cuts);
}
// The same evaluation against the image with unreadable parts. The rows can thus use the same
// phrases as the other tables, and the folder is the one thing that differs.
std::string InBrokenImage(const std::string& text, const std::vector<std::size_t>& cuts) {
  return EvaluateInImageFolder(Trees() + "/broken", text, cuts);
}

// A macro and not a constant, since adjacent string literals join at compile time: "dependencies
// of " ZLIB becomes dependencies of package "library/zlib" of ips image. The literal in front has
// to end with a space.
#define ZLIB "package \"library/zlib\" of ips image"
#define WEB "package \"web/server\" of ips image"

// Expected in dep-6, where the singular form meets two require dependencies. Their texts are the
// same, yet they still count as two objects.
constexpr const char* kNotUnique = "error: Singular expression refers to non-unique object.";

// Counts and parts follow from the entries above. In dep-5 two require and one optional dependency
// make 3, as "custom" and "Require" match no typed list. In part-2 "pkg:/system/library@11-175"
// splits into category system, name library, component version 11 and branch version 175, with an
// empty publisher. A text that holds a comma is shown in parentheses inside a tuple, as in part-6.
// With no match, a singular form has no value while the count is 0.
const Row kDependencyRows[] = {
    // Every dependency in recorded order, duplicates kept; a list of one type takes only
    // the type text written exactly so.
    {"dep-1", "dependencies of " ZLIB,
     "plural ips version dependency: pkg:/system/library@11-175 | pkg:/x/custom | "
     "pkg://pubA/library/zlib@12,511-1:20180814T202436Z | pkg:/system/library@11-175 | "
     "library/zlib"},
    {"dep-2", "require dependencies of " ZLIB,
     "plural ips version dependency: pkg:/system/library@11-175 | pkg:/system/library@11-175"},
    {"dep-3", "optional dependencies of " ZLIB,
     "plural ips version dependency: pkg://pubA/library/zlib@12,511-1:20180814T202436Z"},
    {"dep-4", "types of dependencies of " ZLIB,
     "plural string: require | custom | optional | require | Require"},
    {"dep-5",
     "number of (require dependencies of it; optional dependencies of it; exclude dependencies "
     "of it; incorporate dependencies of it; conditional dependencies of it; group dependencies "
     "of it; parent dependencies of it) of " ZLIB,
     "integer: 3"},
    {"dep-6", "require dependency of " ZLIB, kNotUnique},
    {"dep-7", "require dependency of package \"plain/one\" of ips image",
     "ips version dependency: pkg:/x@1"},
    // Listed in the base catalog only: no dependencies, neither flag.
    {"dep-8", "require dependency of package \"no/entry\" of ips image", kNone},
    {"dep-9", "number of dependencies of package \"no/entry\" of ips image", "integer: 0"},
    {"dep-10", "(renamed pkg of it, obsolete pkg of it) of package \"no/entry\" of ips image",
     "( boolean, boolean ): False, False"},
    {"dep-11", "(renamed pkg of it, obsolete pkg of it) of " ZLIB,
     "( boolean, boolean ): False, True"},
    {"dep-12", "(renamed pkg of it, obsolete pkg of it) of " WEB,
     "( boolean, boolean ): True, False"},
    {"dep-13", "group dependency of " WEB, "ips version dependency: pkg:/a@11-"},
    {"dep-14", "parent dependency of " WEB, "ips version dependency: pkg:/a@11:"},
    {"dep-15", "exclude dependency of " WEB, "ips version dependency: pkg:/a@,5.11"},
    {"dep-16", "incorporate dependency of " WEB, "ips version dependency: pkg:/c@0.5.11"},
    {"dep-17", "conditional dependency of " WEB,
     "ips version dependency: pkg:/library/zlib@11,5.11-0.1:20180814T202436Z"},
    // The parts of a target identifier.
    {"part-1", "fmri of require dependency of package \"plain/one\" of ips image",
     "string: pkg:/x@1"},
    {"part-2",
     "(fmri of it, publisher of it, category of it, name of it, full name of it, version of it, "
     "component version of it as string, branch version of it as string, version with time of "
     "it as string) of require dependencies of " ZLIB,
     "plural ( string, string, string, string, string, string, string, string, string ): "
     "pkg:/system/library@11-175, , system, library, system/library, 11-175, 11, 175, 11-175 | "
     "pkg:/system/library@11-175, , system, library, system/library, 11-175, 11, 175, 11-175"},
    // Asking whether an absent part exists consults the target.
    {"part-3",
     "(exists build version of it, exists time stamp of it) of require dependencies of " ZLIB,
     "plural ( boolean, boolean ): False, False | False, False"},
    {"part-4", "time stamps of require dependencies of " ZLIB, "plural string:"},
    {"part-5", "build versions of require dependencies of " ZLIB, "plural ips build version:"},
    {"part-6",
     "(publisher of it, version of it, build version of it as string, time stamp of it) of "
     "optional dependency of " ZLIB,
     "( string, string, string, string ): pubA, ( 12,511-1 ), 511, 20180814T202436Z"},
    // Without "@": no version, no parts.
    {"part-7",
     "(version of it, version with time of it as string, exists component version of it, "
     "exists build version of it, exists branch version of it, exists time stamp of it) of "
     "dependency whose (type of it = \"Require\") of " ZLIB,
     "( string, string, boolean, boolean, boolean, boolean ): , , False, False, False, False"},
    {"part-8", "(category of it, name of it, full name of it) of require dependency of " WEB,
     "( string, string, string ): , zlib, zlib"},
    // A branch after a final "-" is there with an empty text; a ":" without a stamp is none.
    {"part-9",
     "(exists branch version of it, branch version of it as string) of group "
     "dependency of " WEB,
     "( boolean, string ): True, "},
    {"part-10", "exists build version of group dependency of " WEB, "boolean: False"},
    {"part-11",
     "(exists time stamp of it, version with time of it as string) of parent "
     "dependency of " WEB,
     "( boolean, string ): False, 11:"},
    {"part-12",
     "(exists component version of it, build version of it as string) of exclude "
     "dependency of " WEB,
     "( boolean, string ): False, 5.11"},
    {"part-13", "component version of exclude dependency of " WEB, kNone},
};
// The third argument chooses the image for the whole table, so a row that needs unreadable parts
// belongs in the table run with InBrokenImage.
ORV_EXPRESSION_TABLE_WITH(IpsDependencies, kDependencyRows, &InImage);

// Settings come from the summary part and variants from the set actions of the dependency part,
// which is why pkg.obsolete is listed in var-1. A readable part without the wanted setting gives
// an empty text that does exist: sum-7 is True though web/server has no description. In sum-8
// "web" comes last although web/server is written second, so the expected order is that of the
// package list and not of the file.
const Row kSummaryRows[] = {
    {"sum-1", "summary of " ZLIB, "string: The zlib library"},
    {"sum-2", "description of " ZLIB, "string: x = y"},
    {"sum-3", "fullsettings of settings of " ZLIB,
     "plural string: pkg.summary=The zlib library | info.classification=a | "
     "info.classification=b | pkg.description=x = y | info.url=http://h/?a=b=c | "
     "info.quoted=k=\"v w\""},
    // A value keeps every "=" after the first, and its quotes inside.
    {"sum-4", "value of setting whose (name of it = \"info.url\") of " ZLIB,
     "string: http://h/?a=b=c"},
    {"sum-5", "value of setting whose (name of it = \"info.quoted\") of " ZLIB,
     "string: k=\"v w\""},
    {"sum-6",
     "(summary of it, description of it, number of settings of it) of package "
     "\"no/entry\" of ips image",
     "( string, string, integer ): , , 0"},
    {"sum-7", "exists description of " WEB, "boolean: True"},
    {"sum-8", "summaries of packages of ips image", "plural string: The zlib library |  |  | web"},
    {"var-1", "fullsettings of variants of " ZLIB,
     "plural string: pkg.obsolete=true | variant.arch=i386 | variant.arch=sparc"},
    {"var-2", "(name of it, value of it) of variants of " WEB,
     "plural ( string, string ): pkg.renamed, true"},
    {"var-3", "number of variants of package \"no/entry\" of ips image", "integer: 0"},
    {"var-4", "number of settings of " WEB, "integer: 1"},
};
ORV_EXPRESSION_TABLE_WITH(IpsSummaries, kSummaryRows, &InImage);

// Missing or broken parts: no value, no list, and the base catalog still answers.
const Row kBrokenRows[] = {
    {"broken-1", "number of dependencies of " ZLIB, "integer: 0"},
    {"broken-2", "exists renamed pkg of " ZLIB, "boolean: False"},
    {"broken-3", "obsolete pkg of " ZLIB, kNone},
    {"broken-4", "number of variants of " ZLIB, "integer: 0"},
    {"broken-5", "exists summary of " ZLIB, "boolean: False"},
    {"broken-6", "description of " ZLIB, kNone},
    {"broken-7", "number of settings of " ZLIB, "integer: 0"},
    {"broken-8", "number of packages of ips image", "integer: 4"},
};
// Compare with no/entry in the tables above: there the part is readable, so the flags are False
// and the summary is an empty text. Here the same questions have no value, because the lookup
// itself ends in NoSuchObject. Counts are 0 in both cases, so a count cannot tell them apart.
ORV_EXPRESSION_TABLE_WITH(IpsBrokenParts, kBrokenRows, &InBrokenImage);

// Stands for 12,511-1:20180814T202436Z. The singular form needs library/zlib to keep exactly one
// optional dependency; a second one would turn the rows built on it into the non-unique error.
#define OPT "version with time of optional dependency of " ZLIB
// Stands for 0.5.11, from the single incorporate dependency of web/server. It is a component
// version alone, so a text with a branch, as in rel-30, has no equality answer.
#define COMP "component version of incorporate dependency of " WEB

// Every written relation form reaches one of the three relations, in either operand order.
const Row kRelationRows[] = {
    {"rel-1", OPT " = \"12,511-1:20180814T202436Z\"", "boolean: True"},
    {"rel-2", "\"12,511-1:20180814T202436Z\" = " OPT, "boolean: True"},
    {"rel-3", OPT " is \"12.0,511-1:20180814T202436Z\"", "boolean: True"},
    {"rel-4", OPT " != \"12,511-1\"", "boolean: True"},
    {"rel-5", OPT " is not equal to \"12,511-1:20180814T202436Z\"", "boolean: False"},
    {"rel-6", OPT " > \"12,511-1\"", "boolean: True"},
    {"rel-7", OPT " < \"12,511-1\"", "boolean: False"},
    {"rel-8", OPT " >= \"12,511-1:20180814T202436Z\"", "boolean: True"},
    {"rel-9", OPT " <= \"12,511-1\"", "boolean: False"},
    {"rel-10", OPT " is greater than \"12\"", "boolean: True"},
    {"rel-11", OPT " is less than \"13\"", "boolean: True"},
    {"rel-12", OPT " is less than or equal to \"12,511-1:20180814T202436Z\"", "boolean: True"},
    {"rel-13", OPT " is greater than or equal to \"12,512\"", "boolean: False"},
    {"rel-14", OPT " is not less than \"12\"", "boolean: True"},
    {"rel-15", OPT " is not less than or equal to \"12\"", "boolean: True"},
    {"rel-16", OPT " is not greater than \"12\"", "boolean: False"},
    {"rel-17", OPT " is not greater than or equal to \"13\"", "boolean: True"},
    {"rel-18", "\"13\" > " OPT, "boolean: True"},
    {"rel-19", "\"12\" >= " OPT, "boolean: False"},
    {"rel-20", "\"12\" < " OPT, "boolean: True"},
    {"rel-21", "\"13\" <= " OPT, "boolean: False"},
    {"rel-22", OPT " = \"abc\"", kNone},
    {"rel-23", OPT " > \"1:2:3\"", "boolean: True"},
    {"rel-24", COMP " = \"0.5.11.0\"", "boolean: True"},
    {"rel-25", COMP " = \"00.5.11\"", "boolean: True"},
    {"rel-26", COMP " < \"0.5.12\"", "boolean: True"},
    // Pieces compare as numbers: 9 before 11.
    {"rel-27", COMP " > \"0.5.9\"", "boolean: True"},
    {"rel-28", "\"0.5.9\" < " COMP, "boolean: True"},
    {"rel-29", COMP " < \"1.x\"", "boolean: True"},
    {"rel-30", COMP " = \"0.5.11-0.1\"", kNone},
    {"rel-31", "branch version of group dependency of " WEB " = \"0\"", "boolean: True"},
    {"rel-32", "branch version of group dependency of " WEB " = \"\"", "boolean: True"},
    {"rel-33", "build version of exclude dependency of " WEB " >= \"5.11\"", "boolean: True"},
    {"rel-34", "\"5.2\" < build version of exclude dependency of " WEB, "boolean: True"},
    // Identifiers, full and partial.
    {"rel-35",
     "test ips fmri \"pkg://pubA/library/zlib@11,5.11-0.1:20180814T202436Z\" = "
     "\"pkg://pubA/library/zlib@011,5.11-0.1.0:20180814T202436Z\"",
     "boolean: True"},
    {"rel-36",
     "test ips fmri \"pkg://pubA/library/zlib@11,5.11-0.1:20180814T202436Z\" > "
     "\"pkg://pubA/library/zlib@11,5.11-0.1\"",
     "boolean: True"},
    {"rel-37",
     "\"pkg://pubA/library/zlib@12\" > test ips fmri "
     "\"pkg://pubA/library/zlib@11,5.11-0.1:20180814T202436Z\"",
     "boolean: True"},
    {"rel-38",
     "test ips fmri \"pkg://pubA/library/zlib@11,5.11-0.1:20180814T202436Z\" != "
     "\"pkg:/library/zlib@11\"",
     "boolean: True"},
    {"rel-39",
     "test ips fmri \"pkg://pubA/library/zlib@11,5.11-0.1:20180814T202436Z\" is not greater "
     "than \"pkg://pubA/library/zlib@12\"",
     "boolean: True"},
    {"rel-40", "test partial fmri \"pkg:/library/zlib@11\" = \"pkg://pubB/library/zlib@11\"",
     "boolean: True"},
    {"rel-41", "\"library/zlib\" < test partial fmri \"pkg:/library/zlib@11\"", "boolean: True"},
    {"rel-42", "test partial fmri \"pkg:/library/zlib@11\" <= \"pkg://pubA/library/zlib@12\"",
     "boolean: True"},
};
// Zeros that add nothing do not count: 12.0 equals 12 and 00.5.11 equals 0.5.11. A version with a
// time stamp is greater than the same one without, as rel-4 and rel-6 show. In rel-13 build 511 is
// below 512, so "greater than or equal" is False. An unreadable text gives no value for equality
// in rel-22, while the ordering in rel-23 still answers. An empty branch equals both "0" and "" in
// rel-31 and rel-32.
ORV_EXPRESSION_TABLE_WITH(IpsRelationForms, kRelationRows, &InImage);

// The parts are read once per catalog: once one package has its data, the others are
// answered without reading again (a part removed afterwards is not missed).
TEST(IpsPackageParts, ReadOncePerCatalog) {
  TempFolder dir;
  // Ends in a slash because the file names are joined straight onto it.
  const std::string known = dir.Path() + "/state/known/";
  std::vector<Entry> base = Dependencies();
  base.push_back({"no/entry", kStamp, {}});
  WriteJson(known + "catalog.base.C", BasePart(base));
  WriteJson(known + "catalog.dependency.C", ActionPart(Dependencies()));
  WriteJson(known + "catalog.summary.C",
            ActionPart({{"library/zlib", kStamp, {"set name=pkg.summary value=z"}}}));
  // The catalog is built directly, without the engine, so that this one object stays alive across
  // the removal of its files. A new catalog would have to read them again.
  ips_state_catalog_base catalog(dir.Path(), {{CatalogSubdirectoryType::KnownState, known}},
                                 CatalogSubdirectoryType::KnownState);
  auto package = [&](const std::string& name) {
    IpsPackagePtr p = catalog.Find("pkg://pubA/" + name + "@" + kStamp);
    EXPECT_NE(p, nullptr) << name;
    return p;
  };
  // Five of the seven actions of library/zlib are depend actions. This call is also the one that
  // makes the catalog read its dependency part.
  EXPECT_EQ(package("library/zlib")->GetDependencyInfo()->Dependencies().size(), 5u);
  // The summary part is a file of its own and needs its own first read before the files go.
  EXPECT_EQ(package("library/zlib")->GetSummaryInfo()->Summary(), "z");
  // Both removals have to follow the two reads above and precede the packages not asked so far. If
  // a later call went back to the disk, it would end in NoSuchObject.
  fs::remove(known + "catalog.dependency.C");
  fs::remove(known + "catalog.summary.C");
  EXPECT_EQ(package("web/server")->GetDependencyInfo()->Dependencies().size(), 6u);
  EXPECT_TRUE(package("web/server")->GetDependencyInfo()->Renamed());
  // A package without an entry has to be answered from the kept data too, with an empty info and
  // not with another attempt to read.
  EXPECT_TRUE(package("no/entry")->GetDependencyInfo()->Dependencies().empty());
  EXPECT_TRUE(package("no/entry")->GetSummaryInfo()->Settings().empty());
  // In this test's summary part web/server has no entry, unlike in the image, so its summary is
  // empty.
  EXPECT_EQ(package("web/server")->GetSummaryInfo()->Summary(), "");
}

}  // namespace

}  // namespace orv::packages
