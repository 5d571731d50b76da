// Locating images and repositories in trees of the test's own, and reading their
// configuration files as an image leaves them.
#include "inspectors/packages/ips_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/base/errors/no_such_object.h"
#include "testing/foundation/test_support.h"

namespace orv::packages {

using namespace orv::base;

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Hands over pointer and length. The temporary strings passed in below live until the end of the
// full expression, which covers the constructor call that reads them.
ConstData Bytes(const std::string& s) {
  return ConstData(s.data(), s.size());
}

// GoogleTest makes a new fixture for each test, so every test starts with an empty folder and may
// reuse names such as "img" or "r".
class IpsImage : public ::testing::Test {
 protected:
  std::string Tree(const std::string& name) { return dir_.File(name); }
  // Creates the parent folders first, since opening a file for writing does not create them.
  // Writing to a path again replaces the text, which the read-once test depends on.
  void Write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    WriteFile(path, text);
  }
  // Tests the reading of settings without locating an image. The file is read in the constructor,
  // so a later call may overwrite it without changing settings returned before.
  ips_image_settings_storage Read(const std::string& text) {
    Write(Tree("conf/pkg5.image"), text);
    return ips_image_settings_storage(Tree("conf/pkg5.image"));
  }
  TempFolder dir_;
};

// Goes from nothing, to a folder without the file, to a folder in the file's place, to a real
// file; only the last is an image.
TEST_F(IpsImage, ImageFoundOnlyWithARegularConfigurationFile) {
  EXPECT_THROW(ips_image(Bytes(Tree("none"))), NoSuchObject);
  fs::create_directories(Tree("img"));
  EXPECT_THROW(ips_image(Bytes(Tree("img"))), NoSuchObject);
  fs::create_directories(Tree("img/pkg5.image"));
  EXPECT_THROW(ips_image(Bytes(Tree("img"))), NoSuchObject);
  // The folder has to go first, as a file of the same name cannot be created beside it.
  fs::remove(Tree("img/pkg5.image"));
  Write(Tree("img/pkg5.image"), "");
  // The catalog folder is recorded whether it exists or not.
  ips_image image(Bytes(Tree("img") + "/"));
  // The path was given with its "/" and gets no second one; the link below is given without it and
  // has one added.
  EXPECT_EQ(image.Root(), Tree("img") + "/");
  ASSERT_EQ(image.CatalogDirectories().size(), 1u);
  EXPECT_EQ(image.CatalogDirectories()[0].path, Tree("img") + "/state/known/");
  EXPECT_EQ(image.CatalogDirectories()[0].type, CatalogSubdirectoryType::KnownState);
  // A link to the folder is the folder; a file named like the folder is not.
  fs::create_directory_symlink(Tree("img"), Tree("link"));
  EXPECT_EQ(ips_image(Bytes(Tree("link"))).Root(), Tree("link") + "/");
  Write(Tree("plain"), "x");
  EXPECT_THROW(ips_image(Bytes(Tree("plain"))), NoSuchObject);
}

TEST_F(IpsImage, DefaultImageIsTheConfiguredFolder) {
  // A copy, not a reference: the call below changes the very string that IpsImageFolder() refers
  // to. The folder is shared by the whole process and must be put back for other tests.
  const std::string saved = IpsImageFolder();
  SetIpsImageFolder(Tree("var/pkg"));
  EXPECT_THROW(ips_image{ConstData()}, NoSuchObject);
  Write(Tree("var/pkg/pkg5.image"), "[image]\nversion = 3\n");
  ips_image image{ConstData()};
  SetIpsImageFolder(saved);
  EXPECT_EQ(image.Root(), Tree("var/pkg") + "/");
  // The file is read only here, after the default folder was put back. The value 3 shows that the
  // image keeps the root found at construction.
  EXPECT_EQ(image.ImageVersion(), "3");
}

// Unlike an image, a repository has no default folder, so empty data throws at once.
TEST_F(IpsImage, RepositoryInTheFolderOrItsRepoSubfolderOnly) {
  EXPECT_THROW(ips_repo{ConstData()}, NoSuchObject);
  // Writes the least that counts as a repository: the configuration file and one publisher with a
  // catalog folder.
  auto repo = [&](const std::string& root) {
    Write(root + "/pkg5.repository", "[repository]\nversion=4\n");
    fs::create_directories(root + "/publisher/pubA/catalog");
  };
  repo(Tree("r1"));
  ips_repo one(Bytes(Tree("r1")));
  EXPECT_EQ(one.Root(), Tree("r1") + "/");
  ASSERT_EQ(one.CatalogDirectories().size(), 1u);
  EXPECT_EQ(one.CatalogDirectories()[0].path, Tree("r1") + "/publisher/pubA/catalog/");
  EXPECT_EQ(one.RepoVersion(), "4");

  repo(Tree("r2/repo"));
  // The root becomes the subfolder where the file was found, not the folder that was named, so the
  // catalog paths start from there.
  EXPECT_EQ(ips_repo(Bytes(Tree("r2"))).Root(), Tree("r2/repo") + "/");
  repo(Tree("r3/repo/repo"));
  // The search does not repeat itself inside "repo", so a second "repo" below it is not found.
  EXPECT_THROW(ips_repo(Bytes(Tree("r3"))), NoSuchObject);
}

// Starts from a configuration file with no "publisher" folder at all and adds entries until the
// repository is accepted.
TEST_F(IpsImage, RepositoryNeedsAPublisherWithACatalogFolder) {
  Write(Tree("r/pkg5.repository"), "");
  EXPECT_THROW(ips_repo(Bytes(Tree("r"))), NoSuchObject);
  // Three entries that do not count: a publisher without "catalog", a plain file among the
  // publishers, and a "catalog" that is a file.
  fs::create_directories(Tree("r/publisher/nocat"));
  Write(Tree("r/publisher/file"), "");
  Write(Tree("r/publisher/plain/catalog"), "");
  EXPECT_THROW(ips_repo(Bytes(Tree("r"))), NoSuchObject);
  fs::create_directories(Tree("r/publisher/pubB/catalog"));
  fs::create_directories(Tree("r/publisher/pubA/catalog"));
  std::vector<std::string> paths;
  const ips_repo repo(Bytes(Tree("r")));
  // The three useless entries are still on disk, and the two paths expected below show that they
  // are passed over without spoiling the good ones.
  for (const auto& c : repo.CatalogDirectories()) {
    EXPECT_EQ(c.type, CatalogSubdirectoryType::PublisherCatalog);
    paths.push_back(c.path);
  }
  // Directory listings come in no fixed order, so the paths are sorted before they are compared.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (Strings{Tree("r/publisher/pubA/catalog/"), Tree("r/publisher/pubB/catalog/")}));
}

// Finding an image only checks that the file is there; its content is read by the first accessor.
// The test uses that gap to swap the file for other things in between.
TEST_F(IpsImage, ConfigurationThatIsNoRegularFileIsNoValueAndRetried) {
  Write(Tree("img/pkg5.image"), "");
  ips_image image(Bytes(Tree("img")));
  fs::remove(Tree("img/pkg5.image"));
  fs::create_directory(Tree("img/pkg5.image"));
  EXPECT_THROW(image.ImageVersion(), NoSuchObject);
  fs::remove(Tree("img/pkg5.image"));
  // The link points at nothing. Links are followed, so it counts as a missing file.
  fs::create_symlink(Tree("img/gone"), Tree("img/pkg5.image"));
  EXPECT_THROW(image.FileVariables(), NoSuchObject);
  fs::remove(Tree("img/pkg5.image"));
  Write(Tree("img/pkg5.image"), "[image]\nversion=5\n");
  // The two failed reads left nothing behind in the value, so this call reads the file again and
  // succeeds.
  EXPECT_EQ(image.ImageVersion(), "5");
  // Read once: a later change of the file is not seen by the same value.
  Write(Tree("img/pkg5.image"), "[image]\nversion=6\n");
  EXPECT_EQ(image.ImageVersion(), "5");
  // The copy shares the settings already read; had it read the file itself it would give 6.
  ips_image copy = image;
  EXPECT_EQ(copy.ImageVersion(), "5");
}

TEST_F(IpsImage, EmptyOrUnreadableFileGivesEmptySettings) {
  ips_image_settings_storage empty = Read("");
  EXPECT_TRUE(empty.Settings().empty());
  EXPECT_TRUE(empty.Publishers().empty());
  EXPECT_EQ(empty.ConfigurationVersion(), "");
  // The superuser can read a file whatever its permission bits say, so this part would fail when
  // run as root.
  if (geteuid() != 0) {
    // The file holds a real setting, so the empty list below can come only from the failed read
    // and not from an empty file.
    Write(Tree("conf/pkg5.image"), "[image]\nversion=1\n");
    fs::permissions(Tree("conf/pkg5.image"), fs::perms::none);
    ips_image_settings_storage unreadable(Tree("conf/pkg5.image"));
    EXPECT_TRUE(unreadable.Settings().empty());
  }
}

TEST_F(IpsImage, SettingsSortedIntoTheirFields) {
  // Mixes settings that count with near misses: "Version" and "[Image]" differ in case, "#" and
  // ";" lines look like comments, and one line has no "=".
  ips_image_settings_storage s = Read(
      "outside=1\n"
      "[CONFIGURATION]\nversion = 4\n"
      "[image]\nversion=3\nVersion=9\n"
      "[Image]\nversion=8\n"
      "[property]\npublisher-search-order = ['pubB', 'pubA', 'pubB']\n"
      "# note = kept\n"
      "; other = kept\n"
      "no equals sign\n"
      "[publisher]\nprefix=pubC\n"
      "[property]\npublisher-search-order=[]\n"
      "[repository]\nversion=2\ndescription=the repo\nname=main\nname=later\n"
      "[image]\nversion=10\n");
  EXPECT_EQ(s.ConfigurationVersion(), "4");
  // The last exact match wins, so 10 replaces 3; "Version=9" and "[Image]" with version 8 never
  // reach the field.
  EXPECT_EQ(s.ImageVersion(), "10");
  // Lists add up over the file: three names from the first list, then pubC from "prefix", then
  // nothing from "[]", which does not clear what is there.
  EXPECT_EQ(s.OrderedPublishers().Strings(), (Strings{"pubB", "pubA", "pubB", "pubC"}));
  EXPECT_EQ(s.RepoVersion(), "2");
  EXPECT_EQ(s.RepoDescription(), "the repo");
  EXPECT_EQ(s.RepoName(), "later");
  Strings full;
  for (const auto& p : s.Settings())
    full.push_back(p.FullSetting());
  // Fifteen settings in file order. Blanks around the "=" are gone, the "#" and ";" lines are
  // ordinary settings of section "property", and the line without "=" has left no entry.
  EXPECT_EQ(
      full,
      (Strings{".outside=1", "[CONFIGURATION].version=4", "[image].version=3", "[image].Version=9",
               "[Image].version=8", "[property].publisher-search-order=['pubB', 'pubA', 'pubB']",
               "[property].# note=kept", "[property].; other=kept", "[publisher].prefix=pubC",
               "[property].publisher-search-order=[]", "[repository].version=2",
               "[repository].description=the repo", "[repository].name=main",
               "[repository].name=later", "[image].version=10"}));
  // Before any section line: the name becomes the section and the setting has no name.
  EXPECT_EQ(s.Settings()[0].Section(), "outside");
  EXPECT_EQ(s.Settings()[0].SettingName(), "");
}

TEST_F(IpsImage, PublisherSections) {
  // The section "authority_pub_with_parts" comes twice, with others in between, to show that both
  // parts end up in one publisher.
  ips_image_settings_storage s = Read(
      "[authority_pub_with_parts]\n"
      "origins = ['http://a.example/', 'http://b.example/']\n"
      "sticky = True\ndisabled = true\nrepo.registered=True\n"
      "alias = first\nunknown.key = x\n"
      "[authority_other]\n"
      "[authority_plain]\nprefix=plain\nmirrors=m1, m2\n"
      "[authority_pub_with_parts]\n"
      "origins = ['http://b.example/', 'http://c.example/?a=b']\n"
      "alias = second\nuuid=1234\nrepo.refresh_seconds=60\n"
      "[authority]\nprefix=noname\n");
  // Three publishers: pub_with_parts, plain and the nameless one of "[authority]". The repeated
  // section adds no fourth.
  ASSERT_EQ(s.Publishers().size(), 3u);
  const ips_authority_info& a = s.Publishers()[0];
  EXPECT_EQ(a.NameOfAuthority(), "pub_with_parts");
  // The second list repeats b.example, which is skipped, and adds c.example with the "=" of its
  // query intact.
  EXPECT_EQ(a.Origins().Strings(),
            (Strings{"http://a.example/", "http://b.example/", "http://c.example/?a=b"}));
  EXPECT_TRUE(a.Sticky());
  // The file says "true"; the flag is set only by the exact text "True", so it stays false.
  EXPECT_FALSE(a.Disabled());
  EXPECT_TRUE(a.Registered());
  // Plain texts are replaced by a later line, while lists such as the origins grow.
  EXPECT_EQ(a.Alias(), "second");
  EXPECT_EQ(a.Uuid(), "1234");
  EXPECT_EQ(a.RefreshSeconds(), "60");
  // A section without a setting line makes no publisher.
  EXPECT_EQ(s.Publishers()[1].NameOfAuthority(), "plain");
  EXPECT_EQ(s.Publishers()[1].Prefix(), "plain");
  EXPECT_EQ(s.Publishers()[1].Mirrors().Strings(), (Strings{"m1", "m2"}));
  EXPECT_FALSE(s.Publishers()[1].Sticky());
  // "[authority]" has no "_name" part, so the name is empty, yet its settings are still collected.
  EXPECT_EQ(s.Publishers()[2].NameOfAuthority(), "");
  EXPECT_EQ(s.Publishers()[2].Prefix(), "noname");
}

// A line before any section has its name kept as the section, so "authority_early = x" makes a
// publisher "early". The setting itself has no name, so no field of the publisher receives the x.
TEST_F(IpsImage, PublisherNamedBeforeAnySectionReceivesNothing) {
  ips_image_settings_storage s = Read("authority_early = x\nversion = 2\n[image]\nversion = 3\n");
  ASSERT_EQ(s.Publishers().size(), 1u);
  EXPECT_EQ(s.Publishers()[0].NameOfAuthority(), "early");
  EXPECT_TRUE(s.Publishers()[0].Origins().Strings().empty());
  EXPECT_EQ(s.Publishers()[0].Prefix(), "");
  // No version rule applies to a setting outside every section.
  EXPECT_EQ(s.ImageVersion(), "3");
  EXPECT_EQ(s.ConfigurationVersion(), "");
}

TEST_F(IpsImage, LongLinesAreWholeSettings) {
  // A value of 5000 characters shows that a line is not cut or split at some buffer length; the
  // section after it shows that reading goes on at the right place.
  const std::string value(5000, 'v');
  ips_image_settings_storage s = Read("[image]\nversion=" + value + "\n[x]\ny=1\n");
  EXPECT_EQ(s.ImageVersion(), value);
  EXPECT_EQ(s.Settings().size(), 2u);
}

TEST(IpsStringCollection, ListTexts) {
  struct Case {
    const char* text;
    bool unique;
    Strings expected;
  };
  // Commas split even inside quotes, so 'b,c' gives two pieces. Single quotes and the blanks
  // around and inside them are removed and double quotes stay. Empty pieces are dropped, and one
  // outer pair of brackets is taken off, so "[[x]]" gives "[x]".
  const Case cases[] = {
      {"[]", false, {}},
      {"['a', 'b']", false, {"a", "b"}},
      {"a, b", false, {"a", "b"}},
      {"[ ' a ' ,, 'b' ]", false, {"a", "b"}},
      {"['']", false, {}},
      {"[\"a\", 'b,c']", false, {"\"a\"", "b", "c"}},
      {"['a', 'a', 'b']", false, {"a", "a", "b"}},
      // Only the duplicate is skipped; later new strings still come.
      {"['a', 'a', 'b']", true, {"a", "b"}},
      {"[[x]]", false, {"[x]"}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    ips_string_collection list;
    unsigned n = list.LoadFromString(c.text, c.unique);
    EXPECT_EQ(list.Strings(), c.expected) << c.text;
    // Each list starts empty, so the returned size equals the number of expected pieces.
    EXPECT_EQ(n, c.expected.size()) << c.text;
  }
  ips_string_collection list;
  list.LoadFromString("['a']", false);
  // "[]" returns 0 although the list still holds "a", so the result cannot be used as the size in
  // this case.
  EXPECT_EQ(list.LoadFromString("[]", false), 0u);
  // The result is the size after loading, 2 for "a" and "b", not the one piece just added.
  EXPECT_EQ(list.LoadFromString("b", false), 2u);
}

}  // namespace

}  // namespace orv::packages
