// The pkginfo reader and the patch order as tables; the process-wide cache over package
// directories of the test's own, as installing and removing packages change them.
#include "inspectors/packages/svr4_packages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/evaluation_interface.h"
#include "testing/foundation/test_support.h"

namespace orv::packages {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

std::string Show(const std::optional<std::string>& value) {
  return value ? "[" + *value + "]" : "-";
}

std::string Show(const Svr4Package& p) {
  std::string text =
      Show(p.name) + Show(p.arch) + Show(p.version) + Show(p.vendor) + Show(p.category) + " ";
  if (!p.patches)
    return text + "-";
  for (const std::string& id : *p.patches)
    text += "<" + id + ">";
  return text;
}

TEST(Svr4Pkginfo, ReaderTable) {
  struct Case {
    const char* text;
    bool kept;
    const char* shown;  // name arch version vendor category, then the patch list
  };
  const Case cases[] = {
      {"VERSION=1.2\n", true, "--[1.2]-- -"},
      {"NAME=x\nVERSION=1.2", true, "[x]-[1.2]-- -"},
      {"VERSION=\n", true, "--[]-- -"},
      {" VERSION=1\nVERSIONS=2\n", false, "----- -"},
      {"NAME=VERSION=1\n", true, "[VERSION=1]---- -"},
      {"VERSION=a\nVERSION=b\n", true, "--[b]-- -"},
      {"", false, "----- -"},
      {"PKG=x\nname=y\nNAME =z\n", false, "----- -"},
      {"NAME=a=b=c\nARCH=x=\n", true, "[a=b=c][x=]--- -"},
      {"NAME=\"q\"\r\nVENDOR= v\t \r\n", true, "[\"q\"]--[ v\t]- -"},
      {"CATEGORY=system,application\n", true, "----[system,application] -"},
      {"PATCHLIST=\nPATCHLIST=   \n", false, "----- -"},
      {"PATCHLIST=   b-2 a-1\n", true, "----- <a-1><b-2>"},
      {"PATCHLIST=a-1  b-1\n", true, "----- <><a-1><b-1>"},
      {"PATCHLIST=a-1\tb-1\n", true, "----- <a-1\tb-1>"},
      {"PATCHLIST=x-1 x-1\n", true, "----- <x-1><x-1>"},
      {"PATCHLIST=x-1\nPATCHLIST=\nPATCHLIST=y-1 x-10 x-9\n", true, "----- <x-9><x-10><y-1>"},
      {"PATCHLIST=x-1\nNAME=n\n", true, "[n]---- <x-1>"},
  };
  for (const Case& c : cases) {
    Svr4Package p;
    std::vector<std::string> all;
    EXPECT_EQ(ReadSvr4Pkginfo(c.text, p, all), c.kept) << c.text;
    EXPECT_EQ(Show(p), c.shown) << c.text;
  }
}

// A replaced list leaves what it added to the database-wide list.
TEST(Svr4Pkginfo, ReplacedListsStayInTheDatabaseList) {
  Svr4Package p;
  std::vector<std::string> all;
  ReadSvr4Pkginfo("PATCHLIST=a-1 b-1\nPATCHLIST=c-1\n", p, all);
  EXPECT_EQ(all, (std::vector<std::string>{"a-1", "b-1", "c-1"}));
  EXPECT_EQ(*p.patches, std::vector<std::string>{"c-1"});
}

TEST(Svr4Pkginfo, PatchOrder) {
  const std::vector<std::string> sorted = {"",    "-1",     "1",    "1-0",    "1-01",   "1-1",
                                           "1-2", "1-9",    "1-10", "1-10-2", "1-10a",  "1-10b",
                                           "1-a", "1+",     "10",   "10-1",   "2",      "a",
                                           "a-",  "a-0001", "a-1",  "a-2.9",  "a-2.10", "ab"};
  // Every pair in the order, and a shuffled copy sorts back into it.
  for (std::size_t i = 0; i < sorted.size(); ++i)
    for (std::size_t j = 0; j < sorted.size(); ++j)
      EXPECT_EQ(Svr4PatchIdLess(sorted[i], sorted[j]), i < j)
          << "[" << sorted[i] << "] [" << sorted[j] << "]";
  std::vector<std::string> shuffled(sorted.rbegin(), sorted.rend());
  std::rotate(shuffled.begin(), shuffled.begin() + 7, shuffled.end());
  std::sort(shuffled.begin(), shuffled.end(),
            [](const std::string& a, const std::string& b) { return Svr4PatchIdLess(a, b); });
  EXPECT_EQ(shuffled, sorted);
}

std::int64_t ChangeTimeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0);
  return static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
}

// The file system's clock is coarse: a change may keep the directory's change time. A hidden
// entry, which the reader skips, is made and removed until the time has moved.
void UntilChangeTimeMoves(const std::string& dir, std::int64_t before) {
  for (int i = 0; i < 100000 && ChangeTimeOf(dir) == before; ++i) {
    WriteFile(dir + "/.tick", "");
    std::filesystem::remove(dir + "/.tick");
  }
  ASSERT_NE(ChangeTimeOf(dir), before);
}

class Svr4Cache : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSvr4PackageCacheForTesting();
    std::filesystem::create_directories(db_);
    Install("ORVone", "VERSION=1\nPATCHLIST=p-1\n");
    SetSvr4PackageDirectory(db_);
  }
  void TearDown() override {
    SetSvr4PackageDirectory("/var/sadm/pkg");
    ResetSvr4PackageCacheForTesting();
  }
  void Install(const std::string& name, const std::string& pkginfo) {
    std::filesystem::create_directories(db_ + "/" + name);
    WriteFile(db_ + "/" + name + "/pkginfo", pkginfo);
  }
  static std::string VersionOf(const std::string& name) {
    const Svr4Package& p = *package_of_packagedb(name, packagedb_of_world()).item;
    return p.version.value_or("-");
  }

  TempFolder dir_;
  std::string db_ = dir_.File("pkg");
};

TEST_F(Svr4Cache, RewrittenInPlaceIsNotSeenUntilTheDirectoryChanges) {
  EXPECT_EQ(VersionOf("ORVone"), "1");
  Install("ORVone", "VERSION=2\n");
  EXPECT_EQ(VersionOf("ORVone"), "1");
  Clear_Inspector_Caches(nullptr, false);
  EXPECT_EQ(VersionOf("ORVone"), "1");  // the directory's change time is the same
  std::int64_t before = packagedb_of_world().snapshot->changeTime;
  UntilChangeTimeMoves(db_, before);
  EXPECT_EQ(VersionOf("ORVone"), "2");
}

TEST_F(Svr4Cache, InstallingIsSeenAfterTheCachesAreCleared) {
  packagedb first = packagedb_of_world();
  EXPECT_EQ(first.snapshot->packages.size(), 1u);
  Install("ORVtwo", "VERSION=2\nPATCHLIST=p-2\n");
  UntilChangeTimeMoves(db_, first.snapshot->changeTime);
  // Checks are off until the engine clears its caches.
  EXPECT_THROW(package_of_packagedb("ORVtwo", packagedb_of_world()), NoSuchObject);
  Clear_Inspector_Caches(nullptr, false);
  packagedb second = packagedb_of_world();
  EXPECT_EQ(VersionOf("ORVtwo"), "2");
  EXPECT_EQ(second.snapshot->patchIds, (std::vector<std::string>{"p-1", "p-2"}));
}

// A value made before a rebuild still reads its own snapshot (the sanitizer sees any use of
// freed memory).
TEST_F(Svr4Cache, ValuesOutliveARebuild) {
  packageinfo old = package_of_packagedb("ORVone", packagedb_of_world());
  patch oldPatch = patch_of_packagedb(inspector_string(MakeUString(U8("p"))), packagedb_of_world());
  std::filesystem::remove_all(db_ + "/ORVone");
  Install("ORVthree", "VERSION=3\n");
  UntilChangeTimeMoves(db_, old.snapshot->changeTime);
  Clear_Inspector_Caches(nullptr, false);
  packagedb now = packagedb_of_world();
  EXPECT_EQ(now.snapshot->packages.size(), 1u);
  EXPECT_THROW(package_of_packagedb("ORVone", now), NoSuchObject);
  EXPECT_EQ(old.item->pkginst, "ORVone");
  EXPECT_EQ(*old.item->version, "1");
  EXPECT_EQ(Show(std::optional<std::string>((*oldPatch.list)[oldPatch.first])), "[p-1]");
}

TEST_F(Svr4Cache, ARemovedDirectoryServesUntilTheCachesAreCleared) {
  EXPECT_EQ(VersionOf("ORVone"), "1");
  std::filesystem::remove_all(db_);
  EXPECT_EQ(VersionOf("ORVone"), "1");
  Clear_Inspector_Caches(nullptr, false);
  EXPECT_THROW(packagedb_of_world(), NoSuchObject);
  EXPECT_THROW(packagedb_of_world(), NoSuchObject);
  std::filesystem::create_directories(db_ + "/ORVfour");
  WriteFile(db_ + "/ORVfour/pkginfo", "VERSION=4\n");
  EXPECT_EQ(VersionOf("ORVfour"), "4");
}

std::uint32_t FingerprintOf(const packagedb& db) {
  Fingerprinter f;
  f << db;
  return f.sum;
}

// A database value is fingerprinted by its directory and that directory's change time.
TEST_F(Svr4Cache, FingerprintFollowsTheDirectory) {
  packagedb first = packagedb_of_world();
  EXPECT_EQ(FingerprintOf(first), FingerprintOf(packagedb_of_world()));
  Install("ORVsix", "VERSION=6\n");
  UntilChangeTimeMoves(db_, first.snapshot->changeTime);
  Clear_Inspector_Caches(nullptr, false);
  packagedb second = packagedb_of_world();
  EXPECT_NE(FingerprintOf(first), FingerprintOf(second));
  TempFolder other;
  SetSvr4PackageDirectory(other.Path());
  EXPECT_NE(FingerprintOf(packagedb_of_world()), FingerprintOf(second));
}

// Another directory is another database, whatever the state of the checks.
TEST_F(Svr4Cache, AnotherDirectoryIsReadAtOnce) {
  EXPECT_EQ(VersionOf("ORVone"), "1");
  TempFolder other;
  std::filesystem::create_directories(other.File("ORVfive"));
  WriteFile(other.File("ORVfive/pkginfo"), "VERSION=5\n");
  SetSvr4PackageDirectory(other.Path());
  EXPECT_EQ(VersionOf("ORVfive"), "5");
  SetSvr4PackageDirectory(db_);
  EXPECT_EQ(VersionOf("ORVone"), "1");
}

// A path that names a file cannot be listed: no database, and nothing of the cache changes.
TEST_F(Svr4Cache, AFileIsNoDatabase) {
  WriteFile(dir_.File("plain"), "VERSION=1\n");
  SetSvr4PackageDirectory(dir_.File("plain"));
  EXPECT_THROW(packagedb_of_world(), NoSuchObject);
  EXPECT_THROW(ReadSvr4Snapshot(dir_.File("plain")), NoSuchObject);
}

}  // namespace

}  // namespace orv::packages
