// The parts of IPS package identifiers and versions through the engine: on identifier
// values of both kinds (made by a property of this test's own, as nothing of the vocabulary
// yields one) and on the packages of an image tree whose catalog part Python's json reads.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "testing/inspectors/images_test_trees.h"
#include "inspectors/packages/ips_fmri.h"
#include "inspectors/packages/ips_package.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/registration.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/engine/type_registry.h"
#include "relevance/types/reflection_support.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"

namespace orv::packages {

using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;

namespace {

using namespace expression_table;  // Row, kNone

// Turns the text of an expression into an identifier value; the template argument picks the kind,
// so both test properties below share this one getter.
template <bool Partial>
ips_fmri<Partial> FmriOfText(const inspector_string& text) {
  return ips_fmri<Partial>(MakeString(text.Bytes()));
}
// The phrase has to stay the same as the one OnExact puts in place of "$R", or the rows no longer
// find this property.
NamedGlobalProperty<ips_fmri<false>, inspector_string> testExactFmri("exact test fmri",
                                                                     "exact test fmris",
                                                                     &FmriOfText<false>, nullptr);
NamedGlobalProperty<ips_fmri<true>, inspector_string> testPartialFmri("partial test fmri",
                                                                      "partial test fmris",
                                                                      &FmriOfText<true>, nullptr);

// "$R" stands for the test's property that makes an identifier of either kind.
std::string OnExact(const std::string& text, const std::vector<std::size_t>& cuts) {
  // The caller's cuts are const, so WithTreesRoot works on a copy, and Evaluate gets that same
  // copy along with the rewritten text. The text changes length: "$R" has 2 characters and "exact
  // test fmri" has 15, so each replacement adds 13.
  std::vector<std::size_t> moved = cuts;
  return Evaluate(WithTreesRoot("exact test fmri", text, moved), moved);
}
std::string OnPartial(const std::string& text, const std::vector<std::size_t>& cuts) {
  // As in OnExact, only with the longer phrase: 17 characters in place of 2.
  std::vector<std::size_t> moved = cuts;
  return Evaluate(WithTreesRoot("partial test fmri", text, moved), moved);
}

// A macro and not a constant, because the rows join it to their text by literal concatenation. The
// inner quotes make it a string of the expression. It has every part: publisher "pubA", category
// "library", name "zlib", component "11", build "5.11" after the comma, branch "0.1" after the "-"
// and the time stamp after the ":".
#define FULL "\"pkg://pubA/library/zlib@11,5.11-0.1:20180814T202436Z\""

// Both kinds give the same results.
const Row kFmriRows[] = {
    {"full-1", "category of $R " FULL, "string: library"},
    {"full-2", "name of $R " FULL, "string: zlib"},
    {"full-3", "publisher of $R " FULL, "string: pubA"},
    {"full-4", "full name of $R " FULL, "string: library/zlib"},
    {"full-5", "fmri of $R " FULL, "string: pkg://pubA/library/zlib@11,5.11-0.1:20180814T202436Z"},
    {"full-6", "version of $R " FULL, "string: 11,5.11-0.1"},
    {"full-7", "time stamp of $R " FULL, "string: 20180814T202436Z"},
    {"full-8", "version with time of $R " FULL " as string",
     "string: 11,5.11-0.1:20180814T202436Z"},
    {"full-9", "component version of $R " FULL " as string", "string: 11"},
    {"full-10", "build version of $R " FULL " as string", "string: 5.11"},
    {"full-11", "branch version of $R " FULL " as string", "string: 0.1"},
    // No publisher is the empty text; absent parts have no value and do not exist.
    {"short-1", "publisher of $R \"pkg:/library/zlib@11\"", "string: "},
    {"short-2", "exists publisher of $R \"pkg:/library/zlib@11\"", "boolean: True"},
    {"short-3", "time stamp of $R \"pkg:/library/zlib@11\"", kNone},
    {"short-4", "exists time stamp of $R \"pkg:/library/zlib@11\"", "boolean: False"},
    {"short-5", "exists build version of $R \"pkg:/library/zlib@11\"", "boolean: False"},
    {"short-6", "branch version of $R \"pkg:/library/zlib@11\"", kNone},
    {"short-7", "exists branch version of $R \"pkg:/library/zlib@11\"", "boolean: False"},
    {"short-8", "component version of $R \"pkg:/library/zlib@11\" as string", "string: 11"},
    {"short-9", "exists component version of $R \"pkg:/library/zlib@11\"", "boolean: True"},
    {"short-10", "version of $R \"pkg:/library/zlib@11\"", "string: 11"},
    {"comp-1", "exists component version of $R \"pkg:/library/zlib@,5.11\"", "boolean: False"},
    {"comp-2", "component version of $R \"pkg:/library/zlib@,5.11\"", kNone},
    {"comp-3", "build version of $R \"pkg:/library/zlib@,5.11\" as string", "string: 5.11"},
    // A branch after a final "-" is there, with empty text.
    {"branch-1", "branch version of $R \"pkg:/library/zlib@11-\" as string", "string: "},
    {"branch-2", "exists branch version of $R \"pkg:/library/zlib@11-\"", "boolean: True"},
    {"branch-3", "exists build version of $R \"pkg:/library/zlib@11-\"", "boolean: False"},
    {"time-1", "exists time stamp of $R \"pkg:/library/zlib@11:\"", "boolean: False"},
    {"time-2", "version with time of $R \"pkg:/library/zlib@11:\" as string", "string: 11:"},
    {"bare-1", "category of $R \"pkg:/zlib\"", "string: "},
    {"bare-2", "name of $R \"pkg:/zlib\"", "string: zlib"},
    {"bare-3", "full name of $R \"pkg:/zlib\"", "string: zlib"},
    {"bare-4", "version of $R \"pkg:/zlib\"", "string: "},
    {"bare-5", "version with time of $R \"pkg:/zlib\" as string", "string: "},
    {"bare-6", "exists component version of $R \"pkg:/zlib\"", "boolean: False"},
    {"bare-7", "exists version with time of $R \"pkg:/zlib\"", "boolean: True"},
    // Parts are read as UTF-8 and normalised.
    {"nfc-1", "category of $R \"pkg:/cafe\xCC\x81/x@1\"", "string: caf\xC3\xA9"},
    {"nfc-3",
     "(component version of it as string, build version of it as string, branch "
     "version of it as string) of $R \"pkg:/a/b@1.2.3,5.11-0.175.3.1:20180101T010101Z\"",
     "( string, string, string ): 1.2.3, 5.11, 0.175.3.1"},
};
// The same rows run once for each kind, so a kind that departs from the shared expectations fails
// under its own table name.
ORV_EXPRESSION_TABLE_WITH(IpsExactFmri, kFmriRows, &OnExact);
ORV_EXPRESSION_TABLE_WITH(IpsPartialFmri, kFmriRows, &OnPartial);

// Builds the image on the first call and gives the same folder to every later one. Both statics
// last until the program ends, so the returned reference stays valid for all tests, and the folder
// is declared first because the lambda that fills the image needs its path.
const std::string& ImageFolder() {
  static TempFolder dir;
  static const std::string image = [] {
    const std::string r = dir.Path() + "/img";
    WriteTreeFile(r + "/pkg5.image", "[image]\nversion = 3\n");
    const std::string part = r + "/state/known/catalog.base.C";
    // Makes the version list of one package, always with a single element, so each package of the
    // image has exactly one version.
    auto v = [](const std::string& version) {
      return "[{\"signature-sha-1\": \"1\", \"version\": \"" + version +
             "\", \"metadata\": {\"states\": [0, 2]}}]";
    };
    // The three packages cover different cases: "library/zlib" has every part, "gzip" has only a
    // component and no category, and the third has an empty branch after its "-". The third name
    // is written as "e" followed by a combining accent, while the rows expect the single composed
    // letter, so they show that the text is normalised.
    WriteTreeFile(part, "{\"pubA\": {\"library/zlib\": " + v("11,5.11-0.1:20180814T202436Z") +
                            ", \"gzip\": " + v("2") + ", \"cafe\xCC\x81/x\": " + v("1-") + "}}");
    // Python exits with a non-zero status when the text is not JSON, so a slip in the
    // concatenation above shows up here and not as puzzling row failures. It is an EXPECT because
    // an ASSERT returns without a value, which this lambda, returning a string, can't do.
    EXPECT_EQ(RunCommand("python3 -c 'import json,sys; json.load(open(sys.argv[1]))' " +
                         ShellQuote(part)),
              0);
    return r;
  }();
  return image;
}

// These rows name the image in their own words and have no "$R", so text and cuts go on as they
// came.
std::string InImage(const std::string& text, const std::vector<std::size_t>& cuts) {
  return EvaluateInImageFolder(ImageFolder(), text, cuts);
}

// In the expected tuples a text that itself contains a comma stands in parentheses, as "(
// 11,5.11-0.1 )" does, while "zlib" stands bare. An empty text leaves nothing before its comma, as
// the category of "gzip" does in pkg-3. The versions in pkg-10 come in the reverse of the order in
// which the catalog part lists their packages.
const Row kPackageRows[] = {
    {"pkg-1",
     "(category of it, name of it, publisher of it, full name of it, fmri of it, version of "
     "it, time stamp of it) of package \"library/zlib\" of ips image",
     "( string, string, string, string, string, string, string ): library, zlib, pubA, "
     "library/zlib, ( pkg://pubA/library/zlib@11,5.11-0.1:20180814T202436Z ), ( 11,5.11-0.1 ), "
     "20180814T202436Z"},
    {"pkg-2",
     "(version with time of it as string, component version of it as string, build version "
     "of it as string, branch version of it as string) of package \"library/zlib\" of ips "
     "image",
     "( string, string, string, string ): ( 11,5.11-0.1:20180814T202436Z ), 11, 5.11, 0.1"},
    {"pkg-3", "(category of it, full name of it, version of it) of package \"gzip\" of ips image",
     "( string, string, string ): , gzip, 2"},
    {"pkg-4", "exists time stamp of package \"gzip\" of ips image", "boolean: False"},
    {"pkg-5", "exists build version of package \"gzip\" of ips image", "boolean: False"},
    {"pkg-6", "time stamp of package \"gzip\" of ips image", kNone},
    // A package's identifier text is read as UTF-8 and normalised.
    {"pkg-7", "fmri of package \"x\" of ips image", "string: pkg://pubA/caf\xC3\xA9/x@1-"},
    {"pkg-8", "branch version of package \"x\" of ips image as string", "string: "},
    {"pkg-9", "exists branch version of package \"x\" of ips image", "boolean: True"},
    {"pkg-10", "versions of packages of ips image", "plural string: 1- | 2 | 11,5.11-0.1"},
    {"pkg-11", "names of packages whose (exists time stamp of it) of ips image",
     "plural string: zlib"},
};
ORV_EXPRESSION_TABLE_WITH(IpsPackageParts, kPackageRows, &InImage);

// Asked only whether a part exists (no place for the value), the getters of the four
// parts that may be absent look at the part itself, on every type that has them.
const PropertyRegistration& Registered(const char* objectType, const char* phrase) {
  RegistrationCursor<PropertyRegistration> cursor;
  cursor.Start(&TypeRegistry::properties);
  // Both names must match, since a phrase such as "time stamp" is registered on several types. The
  // comparison is exact and uses the singular, so a plural phrase finds nothing.
  cursor.SkipTo([&](const PropertyRegistration& r) {
    return std::strcmp(r.objectTypeName, objectType) == 0 &&
           std::strcmp(r.singularName, phrase) == 0;
  });
  return cursor.Current();
}

// The object travels as an untyped pointer, so objectType must name its real type: the getter
// found by that name reads the memory as that type, and the compiler can't check it.
bool ExistsWithoutPlace(const char* objectType, const char* phrase, const void* object) {
  const PropertyRegistration& r = Registered(objectType, phrase);
  // The null first argument is the missing place for the value. The getter's return alone then
  // tells whether the part exists, which the table rows that print a value can't show.
  return r.accessor.first(nullptr, object, nullptr, nullptr, r.accessor.data);
}

// Calls the registered getters directly, first on both identifier kinds for each text, then on a
// package of the image.
TEST(IpsFmriPartExistence, ConsultsThePartWhenNoValueIsWanted) {
  struct Case {
    const char* fmri;
    bool timeStamp, component, build, branch;
  };
  // The flags follow the separators. "@11-" has a branch, though an empty one, while "@11:" has no
  // time stamp although the ":" is there; "@,5.11" has a build but no component.
  const Case cases[] = {
      {"pkg://pubA/library/zlib@11,5.11-0.1:20180814T202436Z", true, true, true, true},
      {"pkg:/library/zlib@11", false, true, false, false},
      {"pkg:/library/zlib@,5.11", false, false, true, false},
      {"pkg:/library/zlib@11-", false, true, false, true},
      {"pkg:/library/zlib@11:", false, true, false, false},
      {"pkg:/zlib", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fmri);
    const ips_fmri<false> exact(c.fmri);
    const ips_fmri<true> partial(c.fmri);
    // The two kinds are different types, so their addresses go through the loop as untyped
    // pointers.
    for (const void* object :
         {static_cast<const void*>(&exact), static_cast<const void*>(&partial)}) {
      // The address tells which of the two objects is in hand and so which registered type name
      // fits it.
      const char* type = object == &exact ? "ips fmri" : "ips partial matching fmri";
      EXPECT_EQ(ExistsWithoutPlace(type, "time stamp", object), c.timeStamp) << type;
      EXPECT_EQ(ExistsWithoutPlace(type, "component version", object), c.component) << type;
      EXPECT_EQ(ExistsWithoutPlace(type, "build version", object), c.build) << type;
      EXPECT_EQ(ExistsWithoutPlace(type, "branch version", object), c.branch) << type;
      // The category is not one of the parts that may be absent: it exists even for "pkg:/zlib",
      // where its text is empty.
      EXPECT_TRUE(ExistsWithoutPlace(type, "category", object)) << type;
    }
  }
  // A package of the image: "gzip" at version "2".
  const ips_image image{ConstData(ImageFolder().data(), ImageFolder().size())};
  // The catalog is kept in a variable because both the lookup and the package value below need it.
  std::shared_ptr<const ips_state_catalog_base> catalog =
      image.StateCatalog(CatalogSubdirectoryType::KnownState);
  // The identifier is put together from what ImageFolder writes: publisher "pubA", name "gzip",
  // version "2". A change to that entry must be made here too.
  const IpsPackagePtr gzip = catalog->Find("pkg://pubA/gzip@2");
  // An ASSERT, so that the test ends here when the lookup fails and the null pointer is not
  // dereferenced below.
  ASSERT_NE(gzip, nullptr);
  const ips_versioned_package_insp package(catalog, *gzip);
  // Version "2" has no ",", "-" or ":", so the component is the only one of the four parts that
  // exists.
  EXPECT_FALSE(ExistsWithoutPlace("ips package", "time stamp", &package));
  EXPECT_TRUE(ExistsWithoutPlace("ips package", "component version", &package));
  EXPECT_FALSE(ExistsWithoutPlace("ips package", "build version", &package));
  EXPECT_FALSE(ExistsWithoutPlace("ips package", "branch version", &package));
}

}  // namespace

}  // namespace orv::packages
