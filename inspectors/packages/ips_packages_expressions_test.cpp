// The package versions of IPS images and repositories through the engine, over trees of
// the test's own whose catalog parts are written as the packaging system leaves them and
// checked with Python's json. "$R" in an expression stands for the folder of the trees.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/base/errors/no_such_object.h"
#include "testing/inspectors/images_test_trees.h"
#include "inspectors/packages/ips_package.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"

namespace orv::packages {

using namespace orv::evaluation;
using namespace orv::base;

namespace {

using namespace expression_table;  // Row, kNone

std::string Version(const std::string& v, const std::string& states) {
  return "{\"signature-sha-1\": \"0123\", \"version\": \"" + v +
         "\", \"metadata\": {\"states\": [" + states + "]}}";
}

// Writes a catalog part and checks that Python's json reads it.
void WritePart(const std::string& folder, const std::string& json) {
  const std::string path = folder + "/catalog.base.C";
  WriteTreeFile(path, json);
  EXPECT_EQ(RunCommand("python3 -c 'import json,sys; json.load(open(sys.argv[1]))' " +
                       ShellQuote(path) + " 2>/dev/null"),
            0)
      << json;
}

const char kImageConfig[] = "[image]\nversion = 3\n";

const std::string& Trees() {
  static TempFolder dir;
  static const std::string root = [] {
    const std::string r = dir.Path();
    WriteTreeFile(r + "/img/pkg5.image", kImageConfig);
    // Versions out of order; 1.2.11 of pubA installed, 2.0 of pubB installed.
    WritePart(r + "/img/state/known",
              "{\"_SIGNATURE\": {\"sha-1\": \"abcd\"},"
              " \"pubB\": {\"library/zlib\": [" +
                  Version("2.0", "0, 2") + ", " + Version("1.2.13", "0") +
                  "]},"
                  " \"pubA\": {\"_SIGNATURE\": {\"sha-1\": \"ef\"},"
                  "  \"library/zlib\": [" +
                  Version("1.2.13", "0") + ", " + Version("1.2.8", "0") + ", " +
                  Version("1.2.11", "0, 2") +
                  "],"
                  "  \"compress/zlib\": [" +
                  Version("1.0", "2, 0") +
                  "],"
                  "  \"web/five\": [" +
                  Version("1.0", "5, 5, 12, 100, -1") +
                  "],"
                  "  \"alt/src\": [" +
                  Version("2.0", "101") +
                  "],"
                  "  \"all/states\": [" +
                  Version("1.0", "11, 10, 9, 8, 7, 6, 4, 3, 1") +
                  "],"
                  "  \"none/states\": [" +
                  Version("4.0", "") +
                  "],"
                  "  \"caf\xC3\xA9/tool\": [" +
                  Version("1.0", "0") + "]}}");
    WriteTreeFile(r + "/noparts/pkg5.image", kImageConfig);
    WriteTreeFile(r + "/repo/pkg5.repository", "[repository]\nversion = 4\n");
    // A repository's part has states too, but a repository never reads them.
    WritePart(r + "/repo/publisher/pubA/catalog",
              "{\"pubA\": {\"library/zlib\": [" + Version("2.0", "0, 2") + ", " +
                  Version("1.0", "0, 2") + "], \"web/app\": [" + Version("0.5", "2") + "]}}");
    return r;
  }();
  return root;
}

std::string In(const std::string& folder, const std::string& text,
               const std::vector<std::size_t>& cuts) {
  std::vector<std::size_t> moved = cuts;
  const std::string expression = WithTreesRoot(Trees(), text, moved);
  return EvaluateInImageFolder(Trees() + "/" + folder, expression, moved);
}
std::string InImage(const std::string& e, const std::vector<std::size_t>& c) {
  return In("img", e, c);
}
std::string InNoParts(const std::string& e, const std::vector<std::size_t>& c) {
  return In("noparts", e, c);
}

const Row kListRows[] = {
    // Publisher, name, then ascending version; each publisher's versions in its place.
    {"list-1", "packages of ips image as string",
     "plural string: all/states | alt/src | caf\xC3\xA9/tool | compress/zlib | library/zlib | "
     "library/zlib | library/zlib | none/states | web/five | library/zlib | library/zlib"},
    {"list-2", "version ordinals of packages \"library/zlib\" of ips image",
     "plural integer: 1 | 2 | 3 | 1 | 2"},
    {"list-3", "version counts of packages \"library/zlib\" of ips image",
     "plural integer: 3 | 3 | 3 | 2 | 2"},
    // Earliest and latest per publisher, measured over every listed version.
    {"list-4", "version ordinals of earliest packages \"library/zlib\" of ips image",
     "plural integer: 1 | 1"},
    {"list-5", "version ordinals of latest packages \"library/zlib\" of ips image",
     "plural integer: 3 | 2"},
    {"list-6", "number of latest packages of ips image", "integer: 8"},
    {"list-7", "number of earliest packages of ips image", "integer: 8"},
    // Installed: pubA's 1.2.11 (neither end of its versions), pubB's 2.0 (the highest).
    {"list-8", "version ordinals of installed packages \"library/zlib\" of ips image",
     "plural integer: 2 | 2"},
    {"list-9", "number of earliest installed packages \"library/zlib\" of ips image", "integer: 0"},
    {"list-10", "version count of latest installed package \"library/zlib\" of ips image",
     "integer: 2"},
    // A single installed version is earliest and latest, installed or not.
    {"list-11", "earliest installed package \"compress/zlib\" of ips image as string",
     "string: compress/zlib"},
    {"list-12", "latest installed package \"compress/zlib\" of ips image as string",
     "string: compress/zlib"},
    {"list-13",
     "(version ordinal of it, version count of it) of package \"compress/zlib\" of "
     "ips image",
     "( integer, integer ): 1, 1"},
    {"list-14", "installed packages of ips image as string",
     "plural string: compress/zlib | library/zlib | library/zlib"},
    {"list-15", "latest installed packages of ips image as string",
     "plural string: compress/zlib | library/zlib"},
    {"list-16", "earliest installed packages of ips image as string",
     "plural string: compress/zlib"},
    // Names: the name or category and name, byte for byte.
    {"list-17", "number of packages \"zlib\" of ips image", "integer: 6"},
    {"list-18", "number of packages \"library/zlib\" of ips image", "integer: 5"},
    {"list-19", "number of packages \"Zlib\" of ips image", "integer: 0"},
    {"list-20", "number of packages \" zlib\" of ips image", "integer: 0"},
    {"list-21", "number of packages \"pkg:/library/zlib\" of ips image", "integer: 0"},
    {"list-22", "number of packages \"zlib@1.2.8\" of ips image", "integer: 0"},
    {"list-23", "number of packages \"library\" of ips image", "integer: 0"},
    {"list-24", "number of packages \"\" of ips image", "integer: 0"},
    {"list-25", "number of packages \"caf\xC3\xA9/tool\" of ips image", "integer: 1"},
    {"list-26", "number of packages \"library/zlib%00\" of ips image", "integer: 0"},
    {"list-27", "package \"zlib\" of ips image",
     "error: Singular expression refers to non-unique object."},
    {"list-28", "package \"nothing\" of ips image", kNone},
    {"list-29", "latest installed package \"zlib\" of ips image",
     "error: Singular expression refers to non-unique object."},
};
ORV_EXPRESSION_TABLE_WITH(IpsPackageLists, kListRows, &InImage);

const Row kStateRows[] = {
    // The state list in any order, repeated: known and installed, nothing else.
    {"state-1",
     "(known of it, installed of it, unknown of it, uninstalled of it, upgradable of it, v0 of "
     "it, v1 of it, obsolete of it, renamed of it, unsupported of it, frozen of it, alt source "
     "of it) of package \"compress/zlib\" of ips image",
     "( boolean, boolean, boolean, boolean, boolean, boolean, boolean, boolean, boolean, "
     "boolean, boolean, boolean ): True, True, False, False, False, False, False, False, "
     "False, False, False, False"},
    {"state-2",
     "(known of it, installed of it, unknown of it, uninstalled of it, upgradable of it, v0 of "
     "it, v1 of it, obsolete of it, renamed of it, unsupported of it, frozen of it, alt source "
     "of it) of package \"all/states\" of ips image",
     "( boolean, boolean, boolean, boolean, boolean, boolean, boolean, boolean, boolean, "
     "boolean, boolean, boolean ): False, False, True, True, True, True, True, True, True, "
     "True, True, False"},
    // 5 and values outside the table set nothing; 101 is "alt source".
    {"state-3",
     "(known of it or unknown of it or installed of it or uninstalled of it or "
     "upgradable of it or v0 of it or v1 of it or obsolete of it or renamed of it or "
     "unsupported of it or frozen of it or alt source of it) of package \"web/five\" "
     "of ips image",
     "boolean: False"},
    {"state-5", "alt source of package \"src\" of ips image", "boolean: True"},
    {"state-6", "known of package \"src\" of ips image", "boolean: False"},
    // No states at all: every flag false.
    {"state-7", "installed of package \"none/states\" of ips image", "boolean: False"},
    {"state-8", "known of package \"none/states\" of ips image", "boolean: False"},
    {"state-9", "number of packages whose (installed of it) of ips image", "integer: 3"},
    {"state-10", "exists known of package \"web/five\" of ips image", "boolean: True"},
};
ORV_EXPRESSION_TABLE_WITH(IpsPackageStates, kStateRows, &InImage);

const Row kRepoRows[] = {
    {"repo-1", "packages of ips repo \"$R/repo\" as string",
     "plural string: library/zlib | library/zlib | web/app"},
    {"repo-2", "version ordinals of packages \"zlib\" of ips repo \"$R/repo\"",
     "plural integer: 1 | 2"},
    {"repo-3", "earliest packages of ips repo \"$R/repo\" as string",
     "plural string: library/zlib | web/app"},
    {"repo-4", "version ordinal of latest package \"library/zlib\" of ips repo \"$R/repo\"",
     "integer: 2"},
    {"repo-5", "number of earliest packages \"web/app\" of ips repo \"$R/repo\"", "integer: 1"},
    // A repository's versions have no states.
    {"repo-6",
     "number of packages whose (known of it or unknown of it or installed of it or uninstalled "
     "of it or upgradable of it or v0 of it or v1 of it or obsolete of it or renamed of it or "
     "unsupported of it or frozen of it or alt source of it) of ips repo \"$R/repo\"",
     "integer: 0"},
    {"repo-7", "installed packages of ips repo \"$R/repo\"",
     "error: The operator \"installed packages\" is not defined."},
};
ORV_EXPRESSION_TABLE_WITH(IpsRepoPackages, kRepoRows, &InImage);

// A missing base part: an empty list, no value for one of it.
const Row kNoPartRows[] = {
    {"noparts-1", "exists ips image", "boolean: True"},
    {"noparts-2", "number of packages of ips image", "integer: 0"},
    {"noparts-3", "package \"zlib\" of ips image", kNone},
    {"noparts-4", "exists installed package of ips image", "boolean: False"},
};
ORV_EXPRESSION_TABLE_WITH(IpsNoCatalog, kNoPartRows, &InNoParts);

// Each evaluation reads the image afresh: a part rewritten between two sees the new one.
TEST(IpsPackageListsOverTime, EachEvaluationReadsThePartAgain) {
  TempFolder dir;
  const std::string image = dir.Path() + "/img";
  WriteTreeFile(image + "/pkg5.image", kImageConfig);
  WritePart(image + "/state/known", "{\"pubA\": {\"a/b\": [" + Version("1", "2") + "]}}");
  EXPECT_EQ(EvaluateInImageFolder(image, "number of installed packages of ips image", {}),
            "integer: 1");
  WritePart(image + "/state/known", "{\"pubA\": {\"a/b\": [" + Version("1", "0") + ", " +
                                        Version("2", "2") + ", " + Version("3", "2") + "]}}");
  EXPECT_EQ(EvaluateInImageFolder(image, "number of installed packages of ips image", {}),
            "integer: 2");
  EXPECT_EQ(EvaluateInImageFolder(image, "version ordinals of latest packages of ips image", {}),
            "plural integer: 3");
}

// A package value keeps its catalog: it is read after the image and its list are gone.
TEST(IpsPackageValue, OutlivesTheImageThatListedIt) {
  TempFolder dir;
  const std::string image = dir.Path() + "/img";
  WriteTreeFile(image + "/pkg5.image", kImageConfig);
  WritePart(image + "/state/known", "{\"pubA\": {\"library/zlib\": [" + Version("1.2", "0, 2") +
                                        ", " + Version("1.1", "0") + "]}}");
  std::optional<ips_versioned_package_insp> kept;
  {
    ips_image img{ConstData(image.data(), image.size())};
    std::shared_ptr<const ips_state_catalog_base> catalog =
        img.StateCatalog(CatalogSubdirectoryType::KnownState);
    kept.emplace(catalog, *catalog->Packages().back());
  }
  ips_versioned_package_insp copy = *kept;
  kept.reset();
  EXPECT_EQ(copy.FmriConstRef().FmriString(), "pkg://pubA/library/zlib@1.2");
  EXPECT_TRUE(copy.Installed());
  EXPECT_EQ(copy.VersionOrdinal(), 2u);
  EXPECT_EQ(copy.VersionCount(), 2u);
  EXPECT_EQ(MakeString(copy.PackageCategoryAndName()), "library/zlib");
  EXPECT_EQ(&copy.Catalog(), copy.Package().Catalog());
  // The catalog itself is asked, and answers that the part is not there.
  EXPECT_THROW(copy.GetDependencyInfo(), NoSuchObject);
}

// The filters as a table over every combination of installed, ordinal and count.
TEST(IpsPackageFilters, AcceptByStateAndPlace) {
  struct Case {
    bool installed;
    std::uint32_t ordinal, count;
    bool all, inst, earliest, latest, earliestInst, latestInst;
  };
  const Case cases[] = {
      {false, 1, 1, true, false, true, true, false, false},
      {true, 1, 1, true, true, true, true, true, true},
      {true, 1, 3, true, true, true, false, true, false},
      {true, 2, 3, true, true, false, false, false, false},
      {true, 3, 3, true, true, false, true, false, true},
      {false, 3, 3, true, false, false, true, false, false},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    std::string part = "{\"p\": {\"n\": [";
    for (std::uint32_t i = 1; i <= c.count; ++i)
      part += (i > 1 ? ", " : "") +
              Version(std::to_string(i), i == c.ordinal && c.installed ? "2" : "0");
    WritePart(dir.Path() + "/known", part + "]}}");
    ips_state_catalog_base catalog(dir.Path() + "/",
                                   {{CatalogSubdirectoryType::KnownState, dir.Path() + "/known/"}},
                                   CatalogSubdirectoryType::KnownState);
    const ips_versioned_package& p = *catalog.Packages().at(c.ordinal - 1);
    SCOPED_TRACE(std::to_string(c.ordinal) + "/" + std::to_string(c.count));
    ASSERT_EQ(p.VersionOrdinal(), c.ordinal);
    EXPECT_EQ(IpsPackageAccepted<CatalogFilterState::All>(p), c.all);
    EXPECT_EQ(IpsPackageAccepted<CatalogFilterState::Installed>(p), c.inst);
    EXPECT_EQ(IpsPackageAccepted<CatalogFilterState::Earliest>(p), c.earliest);
    EXPECT_EQ(IpsPackageAccepted<CatalogFilterState::Latest>(p), c.latest);
    EXPECT_EQ(IpsPackageAccepted<CatalogFilterState::EarliestInstalled>(p), c.earliestInst);
    EXPECT_EQ(IpsPackageAccepted<CatalogFilterState::LatestInstalled>(p), c.latestInst);
  }
}

}  // namespace

}  // namespace orv::packages
