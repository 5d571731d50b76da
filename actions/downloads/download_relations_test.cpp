#include "actions/downloads/download_relations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/files/file_location.h"
#include "testing/foundation/kill_during_rounds.h"
#include "testing/foundation/test_support.h"

using namespace orv::commands;
using namespace orv::base;
using namespace orv::files;

namespace orv::downloads {

namespace {

const std::string kH = "0123456789abcdef0123456789abcdef01234567";
const std::string kG = "fedcba9876543210fedcba9876543210fedcba98";

std::vector<std::string> NamesOf(const RelatedFilenameInfo& r) {
  std::vector<std::string> out;
  for (const auto& n : r.Names())
    out.push_back(StringOf(n.name) + "#" + std::to_string(n.downloadIndex));
  return out;
}

bool There(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

class Folders : public ::testing::Test {
 protected:
  void SetUp() override {
    relations_ = dir_.File("action");
    targets_ = relations_ + "/named";
    ASSERT_EQ(::mkdir(relations_.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(targets_.c_str(), 0700), 0);
  }
  FileLocation F() const { return LocationAt(relations_); }
  FileLocation T() const { return LocationAt(targets_); }
  std::string Target(const std::string& n) const { return targets_ + "/" + n; }
  std::string Relation(const std::string& n) const { return relations_ + "/" + n; }

  TempFolder dir_;
  std::string relations_, targets_;
};

// Entries by hash: (name, hash text, required).
struct Entry {
  std::string name, hash;
  bool required;
};
DownloadList ListOf(const std::vector<Entry>& entries) {
  DownloadList list;
  for (const Entry& e : entries)
    list.AddHashItem(TextRef("http://relay/x/" + e.name), TextRef("size:5"), TextRef(e.hash),
                     TextRef(e.name), e.required, false);
  return list;
}

TEST(DownloadListRelator, FoldsDuplicatesAndSynonyms) {
  struct Case {
    const char* id;
    std::vector<Entry> entries;
    std::vector<std::string> names0;
    std::vector<bool> work;
  };
  const std::string h = "sha256:" + kH;
  const Case cases[] = {
      {"same-name", {{"A", h, true}, {"A", "sha256:" + kG, true}}, {"A#0"}, {true, false}},
      {"synonym", {{"A", h, true}, {"B", h, true}}, {"A#0", "B#1"}, {true, false}},
      {"later-outside-true-block", {{"A", h, true}, {"B", h, false}}, {"A#0"}, {true, true}},
      {"first-outside-true-block", {{"A", h, false}, {"B", h, true}}, {"A#0"}, {true, true}},
      {"other-algorithm", {{"A", "sha1:" + kH, true}, {"B", h, true}}, {"A#0"}, {true, true}},
      {"null-hash",
       {{"A", "sha256:null", true}, {"B", "sha256:null", true}},
       {"A#0"},
       {true, true}},
      {"three-way",
       {{"A", h, true}, {"B", h, true}, {"A", h, true}},
       {"A#0", "B#1"},
       {true, false, false}},
      {"unsafe-name", {{"../A", h, true}}, {}, {true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    DownloadList list = ListOf(c.entries);
    DownloadListRelator relator(list);
    ASSERT_EQ(relator.Count(), c.entries.size());
    EXPECT_EQ(NamesOf(relator[0]), c.names0);
    for (size_t i = 0; i < c.work.size(); ++i)
      EXPECT_EQ(relator[i].ProducesWork(), c.work[i]) << i;
  }
  DownloadList dup = ListOf({{"A", h, true}, {"A", h, true}});
  DownloadListRelator relator(dup);
  EXPECT_EQ(relator[0].SameNameIndices(), std::vector<uint32_t>{1});
  EXPECT_TRUE(relator[1].IsDuplicate());
  relator.SetHashVerified(0, dup);
  EXPECT_TRUE(dup.GetDownloadFileInfo(0).HashVerified());
  EXPECT_TRUE(dup.GetDownloadFileInfo(1).HashVerified());
}

TEST(RelatedFilenameInfo, TextRoundTripAndRefusals) {
  DownloadList list = ListOf({{"a.bin", "sha256:" + kH, true}, {"b.bin", "sha256:" + kH, true}});
  DownloadListRelator relator(list);
  std::string text = StringOf(relator[0].ToJSONText());
  EXPECT_EQ(text, R"({"Verno":1716,"IsSyn":false,"Names":[{"Name":"a.bin","DLIndex":0},)"
                  R"({"Name":"b.bin","DLIndex":1}]})");
  EXPECT_EQ(NamesOf(RelatedFilenameInfo::FromJSONText(TextRef(text))), NamesOf(relator[0]));

  const char* refused[] = {
      R"({"Verno":1715,"IsSyn":false,"Names":[{"Name":"a","DLIndex":0}]})",
      R"({"Verno":-1,"IsSyn":false,"Names":[]})",
      R"({"Verno":4294967296,"IsSyn":false,"Names":[]})",
      R"({"Verno":"1716","IsSyn":false,"Names":[]})",
      R"({"Verno":1716,"Names":[]})",
      R"({"Verno":1716,"IsSyn":false})",
      R"({"Verno":1716,"IsSyn":false,"Names":[{"Name":"../x","DLIndex":0}]})",
      R"({"Verno":1716,"IsSyn":false,"Names":[{"Name":"a/b","DLIndex":0}]})",
      R"({"Verno":1716,"IsSyn":false,"Names":[{"Name":"..","DLIndex":0}]})",
      R"({"Verno":1716,"IsSyn":false,"Names":[{"Name":"a"}]})",
      R"([1716])",
      R"({"Verno":1716,"IsSyn":false,"Names":[{"Name":"a","DLIndex":0}])",
  };
  for (const char* bad : refused)
    EXPECT_ANY_THROW(RelatedFilenameInfo::FromJSONText(TextRef(bad))) << bad;
}

TEST_F(Folders, InvalidFilesReadAsAbsentAndAreRemovedWhenAsked) {
  WriteFile(Relation("sha1_old"),
            R"({"Verno":1715,"IsSyn":false,"Names":[{"Name":"a","DLIndex":0}]})");
  WriteFile(Relation("sha1_none"), R"({"Verno":1716,"IsSyn":false,"Names":[]})");
  EXPECT_EQ(RelatedFilenameInfo::ReadDownloadInfoFileListFromFile(F(), U8("sha1_old"), false)
                ->NameCount(),
            0u);
  EXPECT_TRUE(There(Relation("sha1_old")));
  RelatedFilenameInfo::ReadDownloadInfoFileListFromFile(F(), U8("sha1_old"), true);
  RelatedFilenameInfo::ReadDownloadInfoFileListFromFile(F(), U8("sha1_none"), true);
  EXPECT_FALSE(There(Relation("sha1_old")));
  EXPECT_FALSE(There(Relation("sha1_none")));
  EXPECT_EQ(
      RelatedFilenameInfo::ReadDownloadInfoFileListFromFile(F(), U8("missing"), true)->NameCount(),
      0u);

  RelatedFilenameInfo empty;
  WriteFile(Relation("sha1_x"), "{}");
  EXPECT_FALSE(SaveDownloadInfoFileListToFile(empty, F(), U8("sha1_x")));
  EXPECT_FALSE(There(Relation("sha1_x")));
  // A name with a slash is never joined, so nothing outside the folder is touched.
  WriteFile(dir_.File("outside"), "keep");
  EXPECT_FALSE(SaveDownloadInfoFileListToFile(empty, F(), U8("../outside")));
  EXPECT_TRUE(There(dir_.File("outside")));
}

TEST_F(Folders, PlacingWithASourceMovesItToTheLastName) {
  const std::string h = "sha256:" + kH;
  DownloadList list = ListOf({{"A", h, true}, {"B", h, true}, {"C", h, true}});
  DownloadListRelator relator(list);
  std::string source = dir_.File("downloaded");
  WriteFile(source, "bytes");
  struct stat before;
  ASSERT_EQ(::stat(source.c_str(), &before), 0);
  EXPECT_EQ(relator[0].PushTargetFilesIntoPlace(F(), T(), LocationAt(source), false, true), 0u);
  EXPECT_FALSE(There(source));
  for (const char* n : {"A", "B", "C"})
    EXPECT_EQ(ReadFile(Target(n)), "bytes") << n;
  struct stat last;
  ASSERT_EQ(::stat(Target("C").c_str(), &last), 0);
  EXPECT_EQ(last.st_ino, before.st_ino);
  std::string first = StringOf(relator[0].GetRedirectNameAt(0));
  EXPECT_EQ(
      NamesOf(*RelatedFilenameInfo::ReadDownloadInfoFileListFromFile(F(), TextRef(first), false)),
      (std::vector<std::string>{"A#0", "B#1", "C#2"}));
  EXPECT_EQ(relator[0].RedirectNames().size(), 1u);  // the same hash gives one redirect name
}

TEST_F(Folders, SourceAlreadyUnderOneOfTheNamesIsKept) {
  const std::string h = "sha256:" + kH;
  DownloadList list = ListOf({{"A", h, true}, {"B", h, true}});
  DownloadListRelator relator(list);
  WriteFile(Target("A"), "bytes");
  EXPECT_EQ(relator[0].PushTargetFilesIntoPlace(F(), T(), LocationAt(Target("A")), false, false),
            0u);
  EXPECT_EQ(ReadFile(Target("A")), "bytes");
  EXPECT_EQ(ReadFile(Target("B")), "bytes");
}

TEST_F(Folders, PlacingWithoutASourceReusesWhatIsRecorded) {
  const std::string h = "sha256:" + kH;
  // Recorded: X and Y; X present, Y missing. Wanted now: X and Z.
  DownloadList before = ListOf({{"X", h, true}, {"Y", h, true}});
  DownloadListRelator old(before);
  ASSERT_TRUE(SaveDownloadInfoFileListToFile(old[0], F(), old[0].RedirectNames()));
  WriteFile(Target("X"), "bytes");
  DownloadList now = ListOf({{"X", h, true}, {"Z", h, true}});
  DownloadListRelator relator(now);
  EXPECT_EQ(relator[0].PushTargetFilesIntoPlace(F(), T(), FileLocation(), true, false), 0u);
  EXPECT_EQ(ReadFile(Target("Z")), "bytes");
  EXPECT_EQ(NamesOf(*RelatedFilenameInfo::ReadDownloadInfoFileListFromFile(
                F(), relator[0].GetRedirectNameAt(0), false)),
            (std::vector<std::string>{"X#0", "Z#1"}));

  // Everything recorded and present: nothing to do.
  EXPECT_EQ(relator[0].PushTargetFilesIntoPlace(F(), T(), FileLocation(), true, false), 0u);
}

TEST_F(Folders, PlacingWithoutASourceWhenNothingExists) {
  // Ordinal entries of one hash under two names: two redirect names.
  DownloadList list;
  list.AddOrdinal(TextRef("http://relay/a"), TextRef("size:5"), TextRef("sha1:" + kH), TextRef("A"),
                  true, false);
  list.AddOrdinal(TextRef("http://relay/b"), TextRef("size:5"), TextRef("sha1:" + kH), TextRef("B"),
                  true, false);
  DownloadListRelator relator(list);
  ASSERT_EQ(relator[0].RedirectNames().size(), 2u);
  for (const auto& r : relator[0].RedirectNames())
    WriteFile(Relation(StringOf(r)), StringOf(relator[0].ToJSONText()));
  EXPECT_EQ(relator[0].PushTargetFilesIntoPlace(F(), T(), FileLocation(), true, false), 1u);
  EXPECT_FALSE(There(Relation(StringOf(relator[0].GetRedirectNameAt(1)))));
}

TEST_F(Folders, AnotherContentLosesTheNamesThisOneTakes) {
  // Another content recorded "A" and "Q"; this one now wants "A".
  DownloadList others = ListOf({{"A", "sha256:" + kG, true}, {"Q", "sha256:" + kG, true}});
  DownloadListRelator other(others);
  std::string otherFile = Relation(StringOf(other[0].GetRedirectNameAt(0)));
  ASSERT_TRUE(SaveDownloadInfoFileListToFile(other[0], F(), other[0].RedirectNames()));
  WriteFile(Target("A"), "other content");
  WriteFile(Target("Q"), "other content");
  DownloadList mine = ListOf({{"A", "sha256:" + kH, true}});
  DownloadListRelator relator(mine);
  EXPECT_EQ(relator[0].PushTargetFilesIntoPlace(F(), T(), FileLocation(), true, false), 1u);
  EXPECT_FALSE(There(Target("A")));
  EXPECT_EQ(ReadFile(Target("Q")), "other content");
  EXPECT_EQ(NamesOf(*RelatedFilenameInfo::ReadDownloadInfoFileListFromFile(LocationAt(otherFile),
                                                                           U8(""), false)),
            std::vector<std::string>{"Q#1"});
}

TEST_F(Folders, ATamperedRelationFileNeverReachesOutsideTheTargetFolder) {
  const std::string h = "sha256:" + kH;
  DownloadList list = ListOf({{"A", h, true}});
  DownloadListRelator relator(list);
  std::string own = StringOf(relator[0].GetRedirectNameAt(0));
  WriteFile(dir_.File("victim"), "keep");
  WriteFile(Relation(own),
            R"({"Verno":1716,"IsSyn":false,"Names":[{"Name":"../../victim","DLIndex":0}]})");
  WriteFile(
      Relation("sha1_" + kG),
      R"({"Verno":1716,"IsSyn":false,"Names":[{"Name":"A","DLIndex":0},{"Name":"../../victim","DLIndex":1}]})");
  std::string source = dir_.File("downloaded");
  WriteFile(source, "bytes");
  EXPECT_EQ(relator[0].PushTargetFilesIntoPlace(F(), T(), LocationAt(source), false, true), 0u);
  EXPECT_EQ(ReadFile(dir_.File("victim")), "keep");
  EXPECT_EQ(ReadFile(Target("A")), "bytes");
  EXPECT_FALSE(There(Relation("sha1_" + kG)));  // invalid, so removed
}

TEST_F(Folders, AnInterruptedSaveLeavesNoClaimOnItsOwnNames) {
  const std::string h = "sha256:" + kH;
  DownloadList list = ListOf({{"A", h, true}, {"B", h, true}});
  DownloadListRelator relator(list);
  std::string source = dir_.File("downloaded");
  WriteFile(source, "bytes");
  ASSERT_EQ(relator[0].PushTargetFilesIntoPlace(F(), T(), LocationAt(source), false, true), 0u);
  // What a save killed after its write and before its rename leaves behind.
  std::string own = Relation(StringOf(relator[0].GetRedirectNameAt(0)));
  WriteFile(own + "_", ReadFile(own));
  EXPECT_EQ(relator[0].PushTargetFilesIntoPlace(F(), T(), FileLocation(), true, false), 0u);
  EXPECT_EQ(ReadFile(Target("A")), "bytes");
  EXPECT_EQ(ReadFile(Target("B")), "bytes");
  EXPECT_FALSE(There(own + "_"));
}

TEST_F(Folders, KilledMidSaveLeavesTheWholeOldOrNewFile) {
  for (int rounds : {1, 3, 7, 20, 50}) {
    SCOPED_TRACE(rounds);
    ASSERT_NO_FATAL_FAILURE(KillDuringRounds(rounds, [&](const RoundDone& roundDone) {
      for (uint32_t round = 1;; ++round) {
        RelatedFilenameInfo r;
        for (uint32_t k = 0; k < 1 + round % 40; ++k)
          r.Add(TextRef("file-" + std::to_string(round) + "-" + std::to_string(k)), k);
        if (!SaveDownloadInfoFileListToFile(r, F(), U8("sha1_target")))
          throw std::runtime_error("save failed");
        if (!roundDone())
          return;
      }
    }));
    std::string bytes = ReadFile(Relation("sha1_target"));
    RelatedFilenameInfo read;
    ASSERT_NO_THROW(read = RelatedFilenameInfo::FromJSONText(TextRef(bytes))) << bytes;
    ASSERT_GE(read.NameCount(), 1u);
    // Every name of one file comes from one round.
    std::string round = StringOf(read.GetAt(0).name);
    round = round.substr(0, round.rfind('-'));
    for (const auto& n : read.Names())
      EXPECT_EQ(StringOf(n.name).rfind(round + "-", 0), 0u);
  }
}

}  // namespace

}  // namespace orv::downloads
