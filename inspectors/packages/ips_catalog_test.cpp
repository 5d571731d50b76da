// Catalog parts in folders of the test's own, each checked to be JSON by Python's json
// before it is read: the order of versions, states, absent and odd members, and parts of
// two folders.
#include "inspectors/packages/ips_catalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/foundation/test_support.h"

namespace orv::packages {

using namespace orv::base;

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using Kind = CatalogSubdirectoryType;

// Part writes a part and names its folder, Read builds a catalog from such folders, and Version
// supplies the JSON of one version. The kinds given to Part and Read must agree, or ReadCatalogs
// skips the folder.
class IpsCatalog : public ::testing::Test {
 protected:
  // Writes a catalog part into folder (made as needed) and checks it with Python's json.
  ips_catalog_directory Part(const std::string& folder, const std::string& json,
                             Kind kind = Kind::KnownState) {
    // The slash belongs to the value: ReadCatalogs joins folder path and file name as they are.
    const std::string path = dir_.File(folder) + "/";
    fs::create_directories(path);
    WriteFile(path + "catalog.base.C", json);
    // Guards the test data: a case meant to fail for its shape must not fail for a slip in its
    // syntax.
    EXPECT_EQ(RunCommand("python3 -c 'import json,sys; json.load(open(sys.argv[1]))' '" + path +
                         "catalog.base.C' 2>/dev/null"),
              0)
        << json;
    return {kind, path};
  }
  ips_state_catalog_base Read(const std::vector<ips_catalog_directory>& folders,
                              Kind kind = Kind::KnownState) {
    // The catalog cannot be copied; returning the constructor call itself builds it in the
    // caller's variable, so the address its packages hold stays right.
    return ips_state_catalog_base(dir_.Path(), folders, kind);
  }
  static std::string Version(const std::string& v, const std::string& states,
                             const std::string& sig = "s") {
    // The states go between the brackets as they are, so an empty text gives an empty array and a
    // quoted 2 gives a string where an integer is due.
    return "{\"signature-sha-1\": \"" + sig + "\", \"version\": \"" + v +
           "\", \"metadata\": {\"states\": [" + states + "]}}";
  }
  TempFolder dir_;
};

Strings Fmris(const std::vector<IpsPackagePtr>& packages) {
  Strings out;
  for (const IpsPackagePtr& p : packages)
    out.push_back(p->Fmri().FmriString());
  return out;
}

TEST_F(IpsCatalog, VersionsSortedWithOrdinalsAndCounts) {
  // The part is out of order at every level: pubB before pubA, zlib before gzip, and 1.10 before
  // 1.9, which is also how plain text comparison would place them.
  const std::string json =
      "{\"_SIGNATURE\": {\"sha-1\": \"abc\"},"
      " \"pubB\": {\"web/server\": [" +
      Version("2.0", "0") +
      "]},"
      " \"pubA\": {\"_SIGNATURE\": {\"sha-1\": \"def\"},"
      "   \"library/zlib\": [" +
      Version("1.10", "0") + ", " + Version("1.9", "2") + ", " + Version("1.9.1", "0, 4") +
      "],"
      "   \"compress/gzip\": [" +
      Version("1.0:20200101T000000Z", "2", "g") + "]}}";
  ips_state_catalog_base c = Read({Part("known", json)});
  EXPECT_EQ(Fmris(c.Packages()),
            (Strings{"pkg://pubA/compress/gzip@1.0:20200101T000000Z", "pkg://pubA/library/zlib@1.9",
                     "pkg://pubA/library/zlib@1.9.1", "pkg://pubA/library/zlib@1.10",
                     "pkg://pubB/web/server@2.0"}));
  const auto& zlib = c.Publishers().at("pubA").Versions().at("library/zlib");
  ASSERT_EQ(zlib.size(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(zlib[i]->VersionOrdinal(), i + 1);
    EXPECT_EQ(zlib[i]->VersionCount(), 3u);
    EXPECT_EQ(zlib[i]->Catalog(), &c);
  }
  EXPECT_EQ(zlib[0]->VersionText(), "1.9");
  // The states follow their version through the sort: 2 belongs to 1.9, and 4 to 1.9.1.
  EXPECT_TRUE(zlib[0]->Meta().installed);
  EXPECT_TRUE(zlib[1]->Meta().upgradable);
  EXPECT_EQ(c.Publishers().at("pubA").Packages().size(), 4u);
  EXPECT_EQ(c.Publishers().at("pubA").Publisher(), "pubA");
  IpsPackagePtr gzip = c.Find("pkg://pubA/compress/gzip@1.0:20200101T000000Z");
  ASSERT_NE(gzip, nullptr);
  EXPECT_EQ(gzip->Signature(), "g");
  // The time stamp is part of the index text, so the shorter identifier finds nothing.
  EXPECT_EQ(c.Find("pkg://pubA/compress/gzip@1.0"), nullptr);
}

TEST(IpsCatalogStates, FlagsOfStateValues) {
  struct Case {
    std::vector<std::int64_t> states;
    Strings flags;
  };
  // The expected flags stand in the order of the table in the loop, not of the states, so {101, 2,
  // 2} lists installed first, and once. The values 5, 12 and -1 set nothing.
  const Case cases[] = {
      {{2, 8}, {"installed", "obsolete"}},
      {{5}, {}},
      {{}, {}},
      {{101, 2, 2}, {"installed", "altSource"}},
      {{0, 1, 3, 4, 6, 7, 9, 10, 11, 12, -1},
       {"known", "unknown", "uninstalled", "upgradable", "v0", "v1", "renamed", "unsupported",
        "frozen"}},
  };
  for (const Case& c : cases) {
    ips_versioned_package::MetaData m;
    m.states = c.states;
    m.UpdateStates();
    Strings set;
    const std::pair<const char*, bool> all[] = {{"known", m.known},
                                                {"unknown", m.unknown},
                                                {"installed", m.installed},
                                                {"uninstalled", m.uninstalled},
                                                {"upgradable", m.upgradable},
                                                {"v0", m.v0},
                                                {"v1", m.v1},
                                                {"obsolete", m.obsolete},
                                                {"renamed", m.renamed},
                                                {"unsupported", m.unsupported},
                                                {"frozen", m.frozen},
                                                {"altSource", m.altSource}};
    for (const auto& [name, on] : all)
      if (on)
        set.push_back(name);
    EXPECT_EQ(set, c.flags) << testing::PrintToString(c.states);
  }
}

TEST_F(IpsCatalog, MetadataRequiredOnlyInTheImageCatalog) {
  // One text serves both kinds: for KnownState the lookup of "metadata" throws, while for
  // PublisherCatalog Fill does not look for it and the flags keep their false defaults.
  const std::string json =
      "{\"pubA\": {\"x\": [{\"signature-sha-1\": \"s\", \"version\": \"1\"}]}}";
  EXPECT_THROW(Read({Part("known", json)}), NoSuchObject);
  ips_state_catalog_base repo =
      Read({Part("pubA/catalog", json, Kind::PublisherCatalog)}, Kind::PublisherCatalog);
  ASSERT_EQ(repo.Packages().size(), 1u);
  EXPECT_FALSE(repo.Packages()[0]->Meta().installed);
}

TEST_F(IpsCatalog, PartsOfAWrongShapeAreNoValue) {
  // The cases stop at different stages. JSON null is turned down before Fill, and the wrong shapes
  // after it fail while the part is parsed or filled; 18446744073709551615 is 2^64 - 1, above the
  // range of int64_t. The last case has two versions because sorting a list of one compares
  // nothing.
  const Strings bad = {
      "null",
      "[]",
      "{\"_SIGNATURE\": \"abc\"}",
      "{\"_SIGNATURE\": {\"sha-1\": 1}}",
      "{\"pubA\": []}",
      "{\"pubA\": {\"x\": {}}}",
      "{\"pubA\": {\"x\": [{\"version\": \"1\", \"metadata\": {\"states\": []}}]}}",
      "{\"pubA\": {\"x\": [{\"signature-sha-1\": \"s\", \"version\": 1,"
      " \"metadata\": {\"states\": []}}]}}",
      "{\"pubA\": {\"x\": [" + Version("1", "\"2\"") + "]}}",
      "{\"pubA\": {\"x\": [" + Version("1", "18446744073709551615") + "]}}",
      "{\"pubA\": {\"x\": [{\"signature-sha-1\": \"s\", \"version\": \"1\","
      " \"metadata\": {}}]}}",
      // A version part that is no decimal number cannot be ordered.
      "{\"pubA\": {\"x\": [" + Version("1.a", "2") + ", " + Version("1.0", "2") + "]}}",
  };
  for (std::size_t i = 0; i < bad.size(); ++i)
    EXPECT_THROW(Read({Part("bad" + std::to_string(i), bad[i])}), NoSuchObject) << bad[i];
  // Missing, unreadable or not JSON at all.
  EXPECT_THROW(Read({{Kind::KnownState, dir_.File("none") + "/"}}), NoSuchObject);
  fs::create_directories(dir_.File("broken"));
  // Written without Part, whose syntax check would fail on this cut-off text.
  WriteFile(dir_.File("broken/catalog.base.C"), "{\"pubA\": ");
  EXPECT_THROW(Read({{Kind::KnownState, dir_.File("broken") + "/"}}), NoSuchObject);
  // Members nobody asks for are ignored.
  ips_state_catalog_base fine = Read(
      {Part("fine",
            "{\"pubA\": {\"x\": [{\"signature-sha-1\": \"s\", \"version\": \"1\", \"extra\": 7,"
            " \"metadata\": {\"states\": [2], \"other\": null}}]}}")});
  EXPECT_EQ(fine.Packages().size(), 1u);
}

TEST_F(IpsCatalog, EqualVersionsBothStayAndTheIndexKeepsTheLast) {
  // Both versions are "1", so the stable sort leaves them in array order, and the later one
  // overwrites the index entry while both stay in the list.
  ips_state_catalog_base c =
      Read({Part("known", "{\"pubA\": {\"x\": [" + Version("1", "2", "first") + ", " +
                              Version("1", "3", "second") + "]}}")});
  ASSERT_EQ(c.Packages().size(), 2u);
  EXPECT_EQ(c.Find("pkg://pubA/x@1")->Signature(), "second");
  EXPECT_EQ(c.Packages()[1]->Signature(), "second");
}

TEST_F(IpsCatalog, FoldersOfTheKindOnlyAndTheLastPublisherWins) {
  // This folder does not exist. When PublisherCatalog is asked for, it is skipped before any file
  // is opened, and a catalog made from no parts is empty, not an error.
  const std::vector<ips_catalog_directory> none = {{Kind::KnownState, dir_.File("missing") + "/"}};
  EXPECT_TRUE(Read(none, Kind::PublisherCatalog).Packages().empty());
  const std::string first = "{\"pubA\": {\"x\": [" + Version("1", "", "one") +
                            "]},"
                            " \"pubB\": {\"y\": [" +
                            Version("1", "") + "]}}";
  // This pubA replaces the first folder's whole, so x is gone rather than merged with z, while
  // pubB, found only in the first folder, stays.
  const std::string second = "{\"pubA\": {\"z\": [" + Version("2", "", "two") + "]}}";
  ips_state_catalog_base c = Read({Part("a/catalog", first, Kind::PublisherCatalog),
                                   Part("b/catalog", second, Kind::PublisherCatalog)},
                                  Kind::PublisherCatalog);
  EXPECT_EQ(Fmris(c.Packages()), (Strings{"pkg://pubA/z@2", "pkg://pubB/y@1"}));
}

TEST_F(IpsCatalog, AnImageReadsItsStateCatalogOnce) {
  fs::create_directories(dir_.File("img"));
  WriteFile(dir_.File("img/pkg5.image"), "");
  ips_image image(ConstData(dir_.File("img").data(), dir_.File("img").size()));
  // No part is there yet, and the failure must not stick: the same image succeeds once the part is
  // written.
  EXPECT_THROW(image.GetStateCatalogBase(Kind::KnownState), NoSuchObject);
  Part("img/state/known", "{\"pubA\": {\"x\": [" + Version("1", "2") + "]}}");
  const ips_state_catalog_base& c = image.GetStateCatalogBase(Kind::KnownState);
  EXPECT_EQ(Fmris(c.Packages()), (Strings{"pkg://pubA/x@1"}));
  // The changed part would show up in a second read: the image must still give the catalog it
  // holds, here even when asked for the other kind.
  Part("img/state/known", "{}");
  EXPECT_EQ(&image.GetStateCatalogBase(Kind::PublisherCatalog), &c);
  // A package kept with its catalog outlives the image value.
  std::shared_ptr<const ips_state_catalog_base> kept;
  {
    // A new image value reads the changed part, so kept is the catalog of {}, which is valid and
    // has no publishers. Using it after the block shows that it does not need the image.
    ips_image again(ConstData(dir_.File("img").data(), dir_.File("img").size()));
    kept = again.StateCatalog(Kind::KnownState);
  }
  EXPECT_TRUE(kept->Packages().empty());
}

}  // namespace

}  // namespace orv::packages
