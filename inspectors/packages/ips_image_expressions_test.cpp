// The IPS image and repository vocabulary through the engine, over image and repository
// trees of the test's own written as an installed image and a repository leave them. "$R"
// in an expression stands for the folder that holds the trees.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/inspectors/images_test_trees.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"

namespace orv::packages {

using namespace orv::evaluation;

namespace {

using namespace expression_table;  // Evaluate, Row, kNone

namespace fs = std::filesystem;

// Binds the shared helper to the short name that the tree builder below uses for every file; the
// folders that hold no file are made with create_directories.
const auto& Write = WriteTreeFile;

// The trees are built once, on the first call, and shared by all rows, so rows must not change
// them. dir is declared before root because the initializer of root asks it for its path; both are
// static, so the folder stays for rows that run later. The path returned has no "/" at its end,
// and callers add their own.
const std::string& Trees() {
  static TempFolder dir;
  static const std::string root = [] {
    const std::string r = dir.Path();
    // These lines make 13 settings, the number that img-5 and img-14 expect: a line with "=" added
    // here changes both. The near misses "[Facet]" and "[facet_more]" are there to be left out by
    // the facet rows.
    Write(r + "/img/pkg5.image",
          "outside=1\n"
          "[CONFIGURATION]\nversion = 4\n"
          "[image]\nversion = 3\n"
          "[property]\npublisher-search-order = ['pubB', 'pubA', 'pubB']\n"
          "publisher-search-order = []\n"
          "[publisher]\nprefix = pubC\n"
          "[facet]\nfacet.doc.man = False\nfacet.locale.* = True\n"
          "[Facet]\nfacet.upper = 1\n"
          "[facet_more]\nfacet.more = 2\n"
          "[variant]\nvariant.arch = i386\n"
          "[authority_pubA]\norigins = ['http://a.example/?x=y']\n"
          "[property]\nempty =\n");
    // A file of no bytes still makes an image, one whose properties have no values.
    Write(r + "/empty/pkg5.image", "");
    // The description holds a second "=", which repo-4 expects to find in the value.
    Write(r + "/r1/pkg5.repository",
          "[CONFIGURATION]\nversion = 4\n"
          "[repository]\nversion = 4\nname = main repo\ndescription = all = one\n"
          "[publisher]\nprefix = pubA\n");
    // An empty catalog folder is enough for a repository to be found; the repository rows read no
    // packages.
    fs::create_directories(r + "/r1/publisher/pubA/catalog");
    // The configuration lies one level down, in "repo", where the search still reaches.
    Write(r + "/r2/repo/pkg5.repository", "[repository]\nname = inner\n");
    fs::create_directories(r + "/r2/repo/publisher/pubA/catalog");
    // Two levels down is out of reach, so r3 does not exist although its inner folder is complete.
    Write(r + "/r3/repo/repo/pkg5.repository", "[repository]\nname = deep\n");
    fs::create_directories(r + "/r3/repo/repo/publisher/pubA/catalog");
    Write(r + "/r4/pkg5.repository", "[repository]\nname = no catalogs\n");
    // The publisher has no "catalog" folder, and that alone keeps r4 from being a repository.
    fs::create_directories(r + "/r4/publisher/pubA");
    // A section line without settings: r5 exists but its name is empty, which the property turns
    // into no value.
    Write(r + "/r5/pkg5.repository", "[repository]\n");
    fs::create_directories(r + "/r5/publisher/pubA/catalog");
    return r;
  }();
  return root;
}

// "$R" becomes the trees' folder; the cuts move with the text after it.
std::string WithImage(const std::string& folder, const std::string& text,
                      const std::vector<std::size_t>& cuts) {
  // The cuts are positions in the text, and replacing "$R" by a longer path shifts them. The
  // caller's vector is const, so a copy is adjusted, and it must be adjusted before the evaluation
  // uses it.
  std::vector<std::size_t> moved = cuts;
  const std::string expression = WithTreesRoot(Trees(), text, moved);
  return EvaluateInImageFolder(Trees() + "/" + folder, expression, moved);
}

// The repository rows run through this function too; they name their folder themselves and need
// "img" for nothing.
std::string InImage(const std::string& text, const std::vector<std::size_t>& cuts) {
  return WithImage("img", text, cuts);
}
std::string InEmptyImage(const std::string& text, const std::vector<std::size_t>& cuts) {
  return WithImage("empty", text, cuts);
}
// No tree called "none" is ever written, so the image folder points at a path that does not exist.
std::string WithoutImage(const std::string& text, const std::vector<std::size_t>& cuts) {
  return WithImage("none", text, cuts);
}

// A row is an identifier, an expression and the expected result with its type in front; the values
// of a plural result are joined by " | ". In img-4 the list gives pubB, pubA, pubB and the later
// "prefix" of section "publisher" appends pubC.
const Row kImageRows[] = {
    {"img-1", "exists ips image", "boolean: True"},
    {"img-2", "configuration version of ips image", "string: 4"},
    {"img-3", "image version of ips image", "string: 3"},
    // Duplicates and file order kept; both sections feed the list; "[]" adds nothing.
    {"img-4", "ordered catalogs of ips image", "plural string: pubB | pubA | pubB | pubC"},
    {"img-5", "number of settings of ips image", "integer: 13"},
    // Only the section named exactly "facet".
    {"img-6", "fullsettings of facets of ips image",
     "plural string: [facet].facet.doc.man=False | [facet].facet.locale.*=True"},
    {"img-7", "names of variants of ips image", "plural string: variant.arch"},
    {"img-8", "values of properties whose (name of it = \"publisher-search-order\") of ips image",
     "plural string: ['pubB', 'pubA', 'pubB'] | []"},
    {"img-9", "sections of settings whose (name of it = \"version\") of ips image",
     "plural string: CONFIGURATION | image"},
    // A setting before any section line: its name is the section, it has no name.
    {"img-10", "section of setting whose (fullsetting of it = \".outside=1\") of ips image",
     "string: outside"},
    {"img-11", "exists name of setting whose (fullsetting of it = \".outside=1\") of ips image",
     "boolean: False"},
    // Every "=" after the first stays in the value.
    {"img-12", "value of setting whose (name of it = \"origins\") of ips image",
     "string: ['http://a.example/?x=y']"},
    {"img-13", "exists value of setting whose (name of it = \"empty\") of ips image",
     "boolean: False"},
    {"img-14", "number of settings whose (it as string = fullsetting of it) of ips image",
     "integer: 13"},
    {"img-15", "(it as string) of setting whose (section of it = \"variant\") of ips image",
     "string: [variant].variant.arch=i386"},
    {"img-16", "section of variant of ips image", "string: variant"},
    {"img-17", "facet of ips image", "error: Singular expression refers to non-unique object."},
};
ORV_EXPRESSION_TABLE_WITH(IpsImageSettings, kImageRows, &InImage);

// The image exists while its texts are empty. An empty text counts as no value, so "exists"
// answers False and asking for the value itself gives kNone.
const Row kEmptyImageRows[] = {
    {"empty-1", "exists ips image", "boolean: True"},
    {"empty-2", "number of settings of ips image", "integer: 0"},
    {"empty-3", "exists image version of ips image", "boolean: False"},
    {"empty-4", "exists configuration version of ips image", "boolean: False"},
    {"empty-5", "number of ordered catalogs of ips image", "integer: 0"},
    {"empty-6", "image version of ips image", kNone},
};
ORV_EXPRESSION_TABLE_WITH(IpsEmptyImage, kEmptyImageRows, &InEmptyImage);

// A missing image is no error for "exists" or for the plural: they give False and 0, and only the
// singular access ends in kNone.
const Row kNoImageRows[] = {
    {"none-1", "exists ips image", "boolean: False"},
    {"none-2", "image version of ips image", kNone},
    {"none-3", "number of ips images", "integer: 0"},
};
ORV_EXPRESSION_TABLE_WITH(IpsNoImage, kNoImageRows, &WithoutImage);

// In repo-14 "%00" puts a zero byte after the path of r1, which does exist. The result is False
// because the lookup refuses such a path; taken as a C string it would end at the zero and name
// r1.
const Row kRepoRows[] = {
    {"repo-1", "exists ips repo \"$R/r1\"", "boolean: True"},
    {"repo-2", "version of ips repo \"$R/r1\"", "string: 4"},
    {"repo-3", "name of ips repo \"$R/r1\"", "string: main repo"},
    {"repo-4", "description of ips repo \"$R/r1\"", "string: all = one"},
    {"repo-5", "configuration version of ips repo \"$R/r1\"", "string: 4"},
    {"repo-6", "ordered catalogs of ips repo \"$R/r1\"", "plural string: pubA"},
    // The configuration in the subfolder "repo" is found, one level only.
    {"repo-7", "name of ips repo \"$R/r2\"", "string: inner"},
    {"repo-8", "exists ips repo \"$R/r3\"", "boolean: False"},
    {"repo-9", "exists ips repo \"\"", "boolean: False"},
    {"repo-10", "exists ips repo \"$R/r4\"", "boolean: False"},
    {"repo-11", "exists ips repo \"$R/r5\"", "boolean: True"},
    {"repo-12", "exists name of ips repo \"$R/r5\"", "boolean: False"},
    {"repo-13", "exists ips repo \"$R/none\"", "boolean: False"},
    {"repo-14", "exists ips repo \"$R/r1%00\"", "boolean: False"},
};
ORV_EXPRESSION_TABLE_WITH(IpsRepo, kRepoRows, &InImage);

}  // namespace

}  // namespace orv::packages
