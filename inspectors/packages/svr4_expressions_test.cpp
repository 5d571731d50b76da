// The SVR4 package vocabulary through the engine, over a package directory of the test's own
// written as installed packages leave it: one folder per package instance, each with its
// "pkginfo" text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "inspectors/packages/svr4_packages.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"

namespace orv::packages {

using namespace orv::evaluation;

namespace {

using namespace expression_table;  // Evaluate, Row, kNone

const std::string& Database() {
  static TempFolder dir;
  static const std::string root = [] {
    namespace fs = std::filesystem;
    std::string r = dir.File("pkg");
    auto package = [&](const std::string& name, const std::string& pkginfo) {
      fs::create_directories(r + "/" + name);
      WriteFile(r + "/" + name + "/pkginfo", pkginfo);
    };
    package("ORVagent",
            "PKG=ORVagent\nNAME=first name\nNAME=\"the agent\"\nARCH=sparc\nVERSION=1.0\n"
            "VERSION=10.0.7,REV=2026.12.28\nVENDOR=ORV Software\nCATEGORY=application\n"
            "BASEDIR=/opt\nCLASSES=none a=b\nPATCHLIST=100001-02 100001-01 100002-01\n");
    package("ORVtools",
            "NAME= tools\r\nVERSION=2.0\t\r\nVENDOR=ORV\r\n"
            "PATCHLIST=  100003-10 100003-9  100001-01 100003-9  \r\n");
    package("ORVnovendor", "NAME=no vendor\nVERSION=3\n");
    package("ORVonlypatch", "PATCHLIST=200000 200000-01 tab\tid\n");
    package("ORVnokeys", "PKG=ORVnokeys\n NAME=a\nname=b\nNAME =c\nPATCHLIST=   \n");
    package("ORVempty", "");
    package(".hidden", "NAME=hidden\n");
    package("ORVeq", "NAME=a=b=c\n");
    package("ORVbytes", "NAME=caf\xff\nVERSION=1\n");
    std::string line = "NAME=exact\n";
    package("ORVexact", line + std::string(kSvr4PkginfoMaxBytes - line.size(), '#'));
    package("ORVbig", line + std::string(kSvr4PkginfoMaxBytes + 1 - line.size(), '#'));
    fs::create_directories(r + "/ORVnofile");
    return r;
  }();
  return root;
}

std::string InDatabase(const std::string& text, const std::vector<std::size_t>& cuts) {
  SetSvr4PackageDirectory(Database());
  std::string answer = Evaluate(text, cuts);
  SetSvr4PackageDirectory("/var/sadm/pkg");
  return answer;
}

const Row kDatabaseRows[] = {
    {"db-1", "exists pkgdb", "boolean: True"},
    {"db-2", "number of pkginfos of pkgdb", "integer: 7"},
    // The packages come in the order the directory listing gives, which differs between
    // file systems: the two are compared as a set, each once.
    {"db-3",
     "(it, multiplicity of it) of unique values of pkginsts of pkginfos whose (pkginst of it "
     "starts with \"ORVe\") of pkgdb",
     "plural ( string with multiplicity, integer ): ORVeq, 1 | ORVexact, 1"},
    {"db-4", "patch ids of pkgdb",
     "plural string:  | 100001-01 | 100001-02 | 100002-01 | 100003-9 | 100003-10 | 200000 | "
     "200000-01 | tab\tid"},
    {"db-5", "bases of patches of pkgdb",
     "plural string:  | 100001 | 100002 | 100003 | 200000 | tab\tid"},
    {"db-6", "patch id \"100003-9\" of pkgdb", "string: 100003-9"},
    {"db-7", "exists patch id \"100003\" of pkgdb", "boolean: False"},
    // By name, case-sensitive and whole.
    {"name-1", "exists pkginfo \"ORVagent\" of pkgdb", "boolean: True"},
    {"name-2", "exists pkginfo \"orvagent\" of pkgdb", "boolean: False"},
    {"name-3", "exists pkginfo \"ORVagen\" of pkgdb", "boolean: False"},
    {"name-4", "exists pkginfo \"ORVagentX\" of pkgdb", "boolean: False"},
    // Left out: no key, empty, hidden, too large, no file.
    {"out-1", "exists pkginfo \"ORVnokeys\" of pkgdb", "boolean: False"},
    {"out-2", "exists pkginfo \"ORVempty\" of pkgdb", "boolean: False"},
    {"out-3", "exists pkginfo \".hidden\" of pkgdb", "boolean: False"},
    {"out-4", "exists pkginfo \"ORVbig\" of pkgdb", "boolean: False"},
    {"out-5", "name of pkginfo \"ORVexact\" of pkgdb", "string: exact"},
    {"out-6", "exists pkginfo \"ORVnofile\" of pkgdb", "boolean: False"},
    // Values: the last line wins, quotes and leading spaces stay, every "=" after the first.
    {"value-1", "name of pkginfo \"ORVagent\" of pkgdb", "string: \"the agent\""},
    {"value-2", "version of pkginfo \"ORVagent\" of pkgdb", "string: 10.0.7,REV=2026.12.28"},
    {"value-3", "arch of pkginfo \"ORVagent\" of pkgdb", "string: sparc"},
    {"value-4", "vendor of pkginfo \"ORVagent\" of pkgdb", "string: ORV Software"},
    {"value-5", "category of pkginfo \"ORVagent\" of pkgdb", "string: application"},
    {"value-6", "name of pkginfo \"ORVtools\" of pkgdb", "string:  tools"},
    {"value-7", "version of pkginfo \"ORVtools\" of pkgdb = \"2.0%09\"", "boolean: True"},
    {"value-8", "name of pkginfo \"ORVeq\" of pkgdb", "string: a=b=c"},
    {"value-9", "name of pkginfo \"ORVonlypatch\" of pkgdb", kNone},
    {"value-10", "pkginst of pkginfo \"ORVonlypatch\" of pkgdb", "string: ORVonlypatch"},
    {"value-11", "category of pkginfo \"ORVtools\" of pkgdb", kNone},
    // Bytes that are no text are no value; the package's other values stay.
    {"value-12", "exists name of pkginfo \"ORVbytes\" of pkgdb", "boolean: False"},
    {"value-13", "version of pkginfo \"ORVbytes\" of pkgdb", "string: 1"},
    {"value-14", "exists param \"NAME\" of pkginfo \"ORVbytes\" of pkgdb", "boolean: False"},
    {"value-15", "exists pkginfo \"ORVbytes%00\" of pkgdb", "boolean: False"},
    {"value-16", "exists param \"NAME%00\" of pkginfo \"ORVbytes\" of pkgdb", "boolean: False"},
    {"value-17", "exists patch id \"100001-01%00\" of pkgdb", "boolean: False"},
    // Parameters: read anew, the first line wins, exact case at the line's start.
    {"param-1", "param \"NAME\" of pkginfo \"ORVagent\" of pkgdb", "string: first name"},
    {"param-2", "param \"BASEDIR\" of pkginfo \"ORVagent\" of pkgdb", "string: /opt"},
    {"param-3", "param \"CLASSES\" of pkginfo \"ORVagent\" of pkgdb", "string: none a=b"},
    {"param-4", "param \"basedir\" of pkginfo \"ORVagent\" of pkgdb", kNone},
    {"param-5", "param \"ASEDIR\" of pkginfo \"ORVagent\" of pkgdb", kNone},
    {"param-6", "param \"VERSION\" of pkginfo \"ORVtools\" of pkgdb = \"2.0%09\"", "boolean: True"},
    // The string form: instance, version, name, vendor; none without a vendor.
    {"string-1", "pkginfo \"ORVagent\" of pkgdb as string",
     "string: \"ORVagent\" \"10.0.7,REV=2026.12.28\" \"\"the agent\"\" \"ORV Software\""},
    {"string-2", "exists (pkginfo \"ORVnovendor\" of pkgdb as string)", "boolean: False"},
    // A package's list keeps duplicates; the empty identifier sorts first.
    {"list-1", "patch ids of pkginfo \"ORVtools\" of pkgdb",
     "plural string:  | 100001-01 | 100003-9 | 100003-9 | 100003-10"},
    {"list-2", "patch id \"100003-10\" of pkginfo \"ORVtools\" of pkgdb", "string: 100003-10"},
    {"list-3", "exists patch id \"100002-01\" of pkginfo \"ORVtools\" of pkgdb", "boolean: False"},
    {"list-4", "number of patch ids of pkginfo \"ORVnovendor\" of pkgdb", "integer: 0"},
    {"list-5", "exists patch \"100001\" of pkginfo \"ORVnovendor\" of pkgdb", "boolean: False"},
    // Revisions compare as numbers: 9 before 10.
    {"rev-1", "revisions of patch \"100003\" of pkginfo \"ORVtools\" of pkgdb",
     "plural string: 9 | 9 | 10"},
    {"rev-2", "greatest revision of patch \"100003\" of pkginfo \"ORVtools\" of pkgdb",
     "string: 10"},
    {"rev-3", "least revision of patch \"100003\" of pkgdb", "string: 9"},
    {"rev-4", "revisions of patch \"100001-02\" of pkgdb", "plural string: 01 | 02"},
    {"rev-5", "greatest revision of patch \"100001\" of pkgdb", "string: 02"},
    {"rev-6", "exists patch \"100001-03\" of pkgdb", "boolean: False"},
    {"rev-7", "exists patch \"10000\" of pkgdb", "boolean: False"},
    {"rev-8", "revision \"02\" of patch \"100001\" of pkgdb", "string: 02"},
    {"rev-9", "exists revision \"02\" of patch \"100002\" of pkgdb", "boolean: False"},
    {"rev-10", "revision \"01\" of patch \"100002\" of pkgdb", "string: 01"},
    // A base without revision takes in the revisions after it, and has none itself.
    {"bare-1", "number of revisions of patches whose (base of it = \"200000\") of pkgdb",
     "integer: 0"},
    {"bare-2", "exists greatest revision of patches whose (base of it = \"200000\") of pkgdb",
     "boolean: False"},
    {"bare-3", "revisions of patch \"200000\" of pkgdb", "plural string: 01"},
    {"bare-4", "exists patch \"tab%09id\" of pkgdb", "boolean: False"},
    {"bare-5", "number of revisions of patches of pkginfo \"ORVonlypatch\" of pkgdb", "integer: 0"},
    {"runs-1", "number of patches of pkgdb", "integer: 6"},
    {"runs-2",
     "(base of it, number of revisions of it) of patches of pkginfo \"ORVagent\" of "
     "pkgdb",
     "plural ( string, integer ): 100001, 2 | 100002, 1"},
};
ORV_EXPRESSION_TABLE_WITH(Svr4Database, kDatabaseRows, &InDatabase);

// A database that does not hold the agent's own package is still read.
TEST(Svr4Expressions, WithoutTheAgentsOwnPackage) {
  TempFolder dir;
  std::filesystem::create_directories(dir.File("other"));
  WriteFile(dir.File("other/pkginfo"), "VERSION=1\n");
  SetSvr4PackageDirectory(dir.Path());
  EXPECT_EQ(Evaluate("versions of pkginfos of pkgdb", {}), "plural string: 1");
  SetSvr4PackageDirectory("/var/sadm/pkg");
}

TEST(Svr4Expressions, EmptyAndMissingDirectories) {
  TempFolder dir;
  SetSvr4PackageDirectory(dir.Path());
  EXPECT_EQ(Evaluate("number of pkginfos of pkgdb", {}), "integer: 0");
  EXPECT_EQ(Evaluate("number of patch ids of pkgdb", {}), "integer: 0");
  EXPECT_EQ(Evaluate("number of patches of pkgdb", {}), "integer: 0");
  SetSvr4PackageDirectory(dir.File("missing"));
  EXPECT_EQ(Evaluate("exists pkgdb", {}), "boolean: False");
  // On this Linux machine there is no package database.
  SetSvr4PackageDirectory("/var/sadm/pkg");
  if (!std::filesystem::exists("/var/sadm/pkg")) {
    EXPECT_EQ(Evaluate("exists pkgdb", {}), "boolean: False");
  }
}

}  // namespace

}  // namespace orv::packages
