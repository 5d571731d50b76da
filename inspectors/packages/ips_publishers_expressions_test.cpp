// The publishers of an IPS image through the engine, over image trees of the test's own
// whose configuration holds publisher sections as an installed image leaves them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/inspectors/images_test_trees.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"

namespace orv::packages {

using namespace orv::evaluation;

namespace {

using namespace expression_table;  // Row, kNone

// Writes the three image folders on the first call and hands back the same root on later calls, so
// the tables share one set of files. The rows only read them, which keeps the result of a row
// independent of the order in which rows run. A change to one folder's text touches the rows of
// that folder's table alone.
const std::string& Trees() {
  static TempFolder dir;
  // The initialiser runs once, and dir is declared above it because the path must exist before a
  // file can be written under it.
  static const std::string root = [] {
    const std::string r = dir.Path();
    // Five authority sections give four publishers, since pubA appears twice. Its second section
    // must add uuid and description while alias and origins of the first stay, and its "True" for
    // sticky must take effect over the earlier "true". pubB spells its flags "true" and "TRUE" to
    // show that neither counts as set. The accented name is stored as e plus a combining accent,
    // then t, then a single é. The t also ends the escape before it; a letter from a to f there
    // would be read as part of the hex number.
    WriteTreeFile(r + "/img/pkg5.image",
                  "[image]\nversion = 3\n"
                  "[authority_pubA]\n"
                  "origins = ['http://a1.example/', 'http://a2.example/', 'http://a3.example/']\n"
                  "alias = aka\nprefix = pubA\ndisabled = True\nsticky = true\n"
                  "repo.refresh_seconds = 3600\n"
                  "approved_ca_certs = ['c1']\n"
                  "property.signature-required-names = ['s1', 's2']\n"
                  "unknown.key = ignored\n"
                  "[authority_pubB]\n"
                  "origins = ['http://b.example/']\nmirrors = []\ndisabled = true\n"
                  "repo.registered = TRUE\nprefix =\n"
                  "[authority_pubA]\n"
                  "repo.registered = True\nuuid = 1234-5678\nsticky = True\n"
                  "repo.description = first = best\n"
                  "[authority_]\norigins = []\n"
                  "[authority_e\xCC\x81t\xC3\xA9]\nalias = accents\n"
                  "[publisher]\nprefix = pubA\n");
    // The only section besides [image] is [publisher], which makes no publisher even though it
    // holds a prefix.
    WriteTreeFile(r + "/bare/pkg5.image", "[image]\nversion = 3\n[publisher]\nprefix = pubZ\n");
    // With a single publisher the rows can say "authority of ips image" without a name. This
    // section fills the settings that the img folder leaves out, and has no alias so that one
    // absent text can be asked for too.
    WriteTreeFile(r + "/one/pkg5.image",
                  "[authority_solo]\norigins = ['http://solo.example/']\n"
                  "mirrors = ['http://m1.example/', 'http://m2.example/']\n"
                  "ssl_key = /k\nssl_cert = /c\nrepo.name = Solo\nrepo.sort_policy = priority\n"
                  "repo.collection_type = core\nrepo.registration_uri = http://r.example/\n"
                  "intermediate_certs = ['i1']\nrevoked_ca_certs = ['r1']\n"
                  "repo.related_uris = ['u1']\nsigning_ca_certs = ['g1']\n"
                  "repo.legal_uris = ['l1']\nproperty.proxied-urls = ['p1']\n");
    return r;
  }();
  return root;
}

// Joins the folder to the shared root, so the first evaluation of a run is also what creates the
// trees. The cuts go through unchanged.
std::string In(const std::string& folder, const std::string& expression,
               const std::vector<std::size_t>& cuts) {
  return EvaluateInImageFolder(Trees() + "/" + folder, expression, cuts);
}
// The table macro takes a function of expression and cuts with no place for a folder, hence one
// small function for each tree.
std::string InImage(const std::string& e, const std::vector<std::size_t>& c) {
  return In("img", e, c);
}
std::string InBare(const std::string& e, const std::vector<std::size_t>& c) {
  return In("bare", e, c);
}
std::string InOne(const std::string& e, const std::vector<std::size_t>& c) {
  return In("one", e, c);
}

// Expected values follow from the img text above, so the two must change together. For example,
// pub-19 lists pubA alone because pubB has "disabled = true" in lower case. Rows pub-35 and pub-36
// belong together: the stored accented name is six bytes and the one written in the expression is
// five, so the search by name misses it, while the cast yields the five-byte form and matches. A
// singular phrase over several values is an error, as in pub-3 and pub-28, but over no value it is
// just none, as in pub-31.
const Row kPublisherRows[] = {
    // One record per name, in the order of first appearance; the empty name is a publisher.
    {"pub-1", "authorities of ips image as string",
     "plural string: pubA | pubB |  | \xC3\xA9t\xC3\xA9"},
    {"pub-2", "number of authorities of ips image", "integer: 4"},
    {"pub-3", "authority of ips image", "error: Singular expression refers to non-unique object."},
    {"pub-4", "name of authority \"pubB\" of ips image", "string: pubB"},
    // Byte-for-byte names: no folding, trimming or alias.
    {"pub-5", "exists authority \"pubA\" of ips image", "boolean: True"},
    {"pub-6", "exists authority \"PUBA\" of ips image", "boolean: False"},
    {"pub-7", "exists authority \" pubA\" of ips image", "boolean: False"},
    {"pub-8", "exists authority \"aka\" of ips image", "boolean: False"},
    {"pub-9", "exists authority \"pub\" of ips image", "boolean: False"},
    // A later section of the same name adds to the first.
    {"pub-10", "uuid of authority \"pubA\" of ips image", "string: 1234-5678"},
    {"pub-11", "alias of authority \"pubA\" of ips image", "string: aka"},
    {"pub-12", "repo description of authority \"pubA\" of ips image", "string: first = best"},
    // Flags: exactly "True"; always a value.
    {"pub-13", "disabled of authority \"pubA\" of ips image", "boolean: True"},
    {"pub-14", "disabled of authority \"pubB\" of ips image", "boolean: False"},
    {"pub-15", "repo registered of authority \"pubB\" of ips image", "boolean: False"},
    {"pub-16", "sticky of authority \"pubA\" of ips image", "boolean: True"},
    {"pub-17", "sticky of authority \"pubB\" of ips image", "boolean: False"},
    {"pub-18", "exists repo registered of authority \"\" of ips image", "boolean: True"},
    {"pub-19", "names of authorities whose (disabled of it) of ips image", "plural string: pubA"},
    // Texts: none when empty or absent.
    {"pub-20", "exists prefix of authority \"pubB\" of ips image", "boolean: False"},
    {"pub-21", "exists uuid of authority \"pubB\" of ips image", "boolean: False"},
    {"pub-22", "prefix of authority \"pubB\" of ips image", kNone},
    {"pub-23", "repo refresh seconds of authority \"pubA\" of ips image", "string: 3600"},
    // The empty name: found by the empty string, no "name", the empty string as cast.
    {"pub-24", "exists authority \"\" of ips image", "boolean: True"},
    {"pub-25", "exists name of authority \"\" of ips image", "boolean: False"},
    {"pub-26", "authority \"\" of ips image as string", "string: "},
    // Lists: stored order, none for "[]"; the singular only for one element.
    {"pub-27", "origins of authority \"pubA\" of ips image",
     "plural string: http://a1.example/ | http://a2.example/ | http://a3.example/"},
    {"pub-28", "origin of authority \"pubA\" of ips image",
     "error: Singular expression refers to non-unique object."},
    {"pub-29", "origin of authority \"pubB\" of ips image", "string: http://b.example/"},
    {"pub-30", "number of origins of authority \"\" of ips image", "integer: 0"},
    {"pub-31", "origin of authority \"\" of ips image", kNone},
    {"pub-32", "number of mirrorses of authority \"pubB\" of ips image", "integer: 0"},
    {"pub-33", "approved ca cert of authority \"pubA\" of ips image", "string: c1"},
    {"pub-34", "signature required nameses of authority \"pubA\" of ips image",
     "plural string: s1 | s2"},
    // The cast normalises the name's UTF-8 reading.
    {"pub-35", "alias of authority whose (it as string = \"\xC3\xA9t\xC3\xA9\") of ips image",
     "string: accents"},
    {"pub-36", "exists authority \"\xC3\xA9t\xC3\xA9\" of ips image", "boolean: False"},
    // "name" has none for the empty name.
    {"pub-37", "names of authorities whose (it as string starts with \"pub\") of ips image",
     "plural string: pubA | pubB"},
    {"pub-38", "number of names of authorities whose (alias of it = \"aka\") of ips image",
     "integer: 1"},
};
// The function given here ties the rows to their folder. The same expression has other answers
// elsewhere: "number of authorities of ips image" is 4 here and 0 in the bare folder.
ORV_EXPRESSION_TABLE_WITH(IpsPublishers, kPublisherRows, &InImage);

// An image without publishers is no error: the plural counts 0 and the singular has no value. The
// last row shows that the empty name is found only where a section "[authority_]" exists; it does
// not stand for a default publisher.
const Row kBareRows[] = {
    {"bare-1", "number of authorities of ips image", "integer: 0"},
    {"bare-2", "authority of ips image", kNone},
    {"bare-3", "exists authority \"pubZ\" of ips image", "boolean: False"},
    {"bare-4", "exists authority \"\" of ips image", "boolean: False"},
};
ORV_EXPRESSION_TABLE_WITH(IpsNoPublishers, kBareRows, &InBare);

// Several list settings have a registered singular that already ends in s, so their plural takes a
// further ending: "intermediate certs" asks for one element and "intermediate certss" for all. The
// rows use the plural on one-element lists to check that the answer is still a plural, as in
// "plural string: i1".
const Row kOneRows[] = {
    {"one-1", "name of authority of ips image", "string: solo"},
    {"one-2", "authority of ips image as string", "string: solo"},
    {"one-3", "origin of authority of ips image", "string: http://solo.example/"},
    {"one-4", "mirrorses of authority of ips image",
     "plural string: http://m1.example/ | http://m2.example/"},
    {"one-5", "ssl key of authority of ips image", "string: /k"},
    {"one-6", "ssl cert of authority of ips image", "string: /c"},
    {"one-7", "repo name of authority of ips image", "string: Solo"},
    {"one-8", "repo sort policy of authority of ips image", "string: priority"},
    {"one-9", "repo collection type of authority of ips image", "string: core"},
    {"one-10", "repo registration uri of authority of ips image", "string: http://r.example/"},
    {"one-11", "intermediate certss of authority of ips image", "plural string: i1"},
    {"one-12", "revoked ca certses of authority of ips image", "plural string: r1"},
    {"one-13", "repo related urises of authority of ips image", "plural string: u1"},
    {"one-14", "signing ca certses of authority of ips image", "plural string: g1"},
    {"one-15", "repo legal urises of authority of ips image", "plural string: l1"},
    {"one-16", "proxied urlses of authority of ips image", "plural string: p1"},
    {"one-17", "exists alias of authority of ips image", "boolean: False"},
    // A publisher is a value of its own: its settings outlive the walk over the image.
    {"one-18", "(name of it, origin of it) of authority of ips image",
     "( string, string ): solo, http://solo.example/"},
};
// These rows need exactly one publisher in the folder; a second authority section would turn each
// unnamed "authority of ips image" into the non-unique error.
ORV_EXPRESSION_TABLE_WITH(IpsOnePublisher, kOneRows, &InOne);

}  // namespace

}  // namespace orv::packages
