/*
 * Checks the omitted file list against real files in a temporary folder. The helpers build the
 * expected file bytes by hand, without the production writer, so loading and saving are each
 * compared with an independent picture of the format. Load tests write such bytes and look at the
 * names and the changed mark; save tests read the file back and compare it whole. Failures are
 * provoked with damaged bytes, a name too long to store, or a directory standing in the file's
 * place.
 */
#include "trust/registry/omitted_file_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/files/file_location.h"
#include "foundation/files/file_operations.h"
#include "trust/registry/site_services.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/fake_site_services.h"

namespace orv::registry {

using namespace orv::base;
using namespace orv::files;

namespace {

// Builds one string record; its count includes the final 0x00. "a" gives "[", 02 00 00 00, "]",
// "a", 00, which is 8 bytes. The count is copied in host order, so the tests expect a
// little-endian host.
std::string Record(const std::string& text) {
  uint32_t n = static_cast<uint32_t>(text.size() + 1);
  std::string r("[");
  r.append(reinterpret_cast<const char*>(&n), 4);
  r += "]";
  r += text;
  r.push_back('\0');
  return r;
}

std::string Le(uint64_t v, int bytes) {
  std::string r;
  for (int i = 0; i < bytes; ++i)
    r.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return r;
}

// The count is given apart from the names, so that a test can make the two disagree.
std::string ListFile(uint64_t check, uint32_t count, const std::vector<std::string>& names,
                     const std::string& title = cOMITTED_FILE_LIST_TITLE,
                     const std::string& version = cOMITTED_FILE_LIST_VERSION) {
  std::string f = Record(title) + Record(version) + Le(check, 8) + Le(count, 4);
  for (const std::string& n : names)
    f += Record(n);
  return f;
}

// A record of count 1023 without the final 0x00: the longest text the reader takes, one
// byte longer than the writer writes.
std::string LongestReadableRecord(char fill) {
  return "[" + Le(1023, 4) + "]" + std::string(1023, fill);
}

// Installs itself for its own lifetime, so the list's failure messages land in its debug lines.
// The destructor uninstalls it, so no pointer to a dead object stays behind.
class RecordingServices : public FakeSiteServices {
 public:
  RecordingServices() { SiteServices::Install(this); }
  ~RecordingServices() override { SiteServices::Install(nullptr); }
};

// Keeps the set's order, so comparing the result checks the order as well as the names.
std::vector<std::string> NamesOf(const OmittedFileList& list) {
  std::vector<std::string> names;
  for (const auto& n : list.Names())
    names.push_back(StringOf(n));
  return names;
}

class OmittedFileListTest : public ::testing::Test {
 protected:
  std::string FilePath() const { return dir.File(cOMITTED_FILE_LIST_NAME); }
  FileLocation Folder() const { return LocationAt(dir.Path()); }
  TempFolder dir;
};

TEST_F(OmittedFileListTest, LoadsWhatTheFileHolds) {
  // The cut cases below are measured from this file: one keeps 3 bytes of the last record, another
  // the 8-byte check value and 2 of the 4 count bytes. The first still yields two names, the
  // second none.
  const std::string full = ListFile(7, 3, {"Alpha.msg", "Beta.msg", "Gamma.msg"});
  const std::string third = Record("Gamma.msg");
  struct Case {
    const char* what;
    std::string bytes;
    uint64_t check;
    std::vector<std::string> names;
  } cases[] = {
      {"matching check value", full, 7, {"Alpha.msg", "Beta.msg", "Gamma.msg"}},
      {"stale check value", full, 8, {}},
      {"count 0 with records after it", ListFile(7, 0, {"Alpha.msg"}), 7, {}},
      {"foreign title", ListFile(7, 1, {"Alpha.msg"}, ">Other Files"), 7, {}},
      {"foreign version",
       ListFile(7, 1, {"Alpha.msg"}, cOMITTED_FILE_LIST_TITLE, ">Version 1"),
       7,
       {}},
      {"cut in the third record",
       full.substr(0, full.size() - third.size() + 3),
       7,
       {"Alpha.msg", "Beta.msg"}},
      {"count beyond the records", ListFile(7, 5, {"Alpha.msg"}), 7, {"Alpha.msg"}},
      {"cut in the count",
       full.substr(0, Record(cOMITTED_FILE_LIST_TITLE).size() +
                          Record(cOMITTED_FILE_LIST_VERSION).size() + 10),
       7,
       {}},
      {"empty file", "", 7, {}},
      {"a name longer than a record can be written with",
       ListFile(7, 3, {"Alpha.msg"}) + LongestReadableRecord('n') + Record("Gamma.msg"),
       7,
       {"Alpha.msg"}},
      {"the longest name that can be written",
       ListFile(7, 1, {std::string(1022, 'w')}),
       7,
       {std::string(1022, 'w')}},
  };
  for (const Case& c : cases) {
    WriteFile(FilePath(), c.bytes);
    OmittedFileList list(Folder());
    // Gives Load a name to drop and a changed mark to clear, even where it returns early.
    list.AddOmittedFile(FileName(U8("stale.msg")));
    list.Load(c.check);
    EXPECT_EQ(NamesOf(list), c.names) << c.what;
    EXPECT_FALSE(list.Changed()) << c.what;
  }
}

TEST_F(OmittedFileListTest, MissingFileGivesAnEmptyList) {
  OmittedFileList list(Folder());
  list.AddOmittedFile(FileName(U8("x")));
  list.Load(1);
  EXPECT_TRUE(list.Names().empty());
  EXPECT_FALSE(list.Changed());
}

TEST_F(OmittedFileListTest, SavesInByteOrderAndReadsBack) {
  OmittedFileList list(Folder());
  // Five adds leave four names, as "a" comes twice. "B" (0x42) sorts before "a" (0x61), and "a"
  // before "ab" as its prefix.
  for (const char* n : {"b", "a", "B", "ab", "a"})
    list.AddOmittedFile(FileName(TextRef(n)));
  list.Save(0x1122334455667788ull);
  EXPECT_FALSE(list.Changed());
  EXPECT_EQ(ReadFile(FilePath()), ListFile(0x1122334455667788ull, 4, {"B", "a", "ab", "b"}));

  OmittedFileList back(Folder());
  back.Load(0x1122334455667788ull);
  EXPECT_EQ(NamesOf(back), (std::vector<std::string>{"B", "a", "ab", "b"}));
  EXPECT_TRUE(back.IsOmittedFile(FileName(U8("B"))));
  EXPECT_FALSE(back.IsOmittedFile(FileName(U8("A"))));  // exact bytes only
}

TEST_F(OmittedFileListTest, SaveWithoutChangeTouchesNothing) {
  OmittedFileList list(Folder());
  // With no file there, Load leaves the list unchanged, so Save returns before it would create
  // one.
  list.Load(3);
  list.Save(3);
  EXPECT_FALSE(Exists(LocationAt(FilePath())));
}

TEST_F(OmittedFileListTest, AddingAListedNameStillRewrites) {
  OmittedFileList list(Folder());
  list.AddOmittedFile(FileName(U8("a")));
  list.Save(3);
  // With the file gone, only a real second write can bring it back.
  ASSERT_EQ(::unlink(FilePath().c_str()), 0);
  list.AddOmittedFile(FileName(U8("a")));
  EXPECT_TRUE(list.Changed());
  list.Save(3);
  EXPECT_EQ(ReadFile(FilePath()), ListFile(3, 1, {"a"}));
}

// What loads can be saved again: a file holding a name one byte too long to write does not
// leave the list unsaveable for ever.
TEST_F(OmittedFileListTest, WhatLoadsSavesAgain) {
  WriteFile(FilePath(), ListFile(7, 2, {"Alpha.msg"}) + LongestReadableRecord('n'));
  RecordingServices services;
  OmittedFileList list(Folder());
  list.Load(7);
  // Load kept "Alpha.msg" and stopped at the long name. This add sets the changed mark, without
  // which Save would write nothing and the test would prove nothing.
  list.AddOmittedFile(FileName(U8("New.msg")));
  list.Save(7);
  EXPECT_FALSE(list.Changed());
  EXPECT_TRUE(services.debug.empty());
  OmittedFileList back(Folder());
  back.Load(7);
  EXPECT_EQ(NamesOf(back), (std::vector<std::string>{"Alpha.msg", "New.msg"}));
}

TEST_F(OmittedFileListTest, FailedSaveKeepsTheChangedMark) {
  RecordingServices services;
  OmittedFileList list(Folder());
  list.AddOmittedFile(FileName(U8("a")));
  ASSERT_EQ(::mkdir(FilePath().c_str(), 0755), 0);  // the file cannot be opened
  list.Save(3);
  EXPECT_TRUE(list.Changed());
  ASSERT_EQ(services.debug.size(), 1u);
  // A find at position 0 only, so the message must begin with this text.
  EXPECT_EQ(services.debug[0].rfind("OmittedFileList: could not save ", 0), 0u)
      << services.debug[0];
  EXPECT_NE(services.debug[0].find(cOMITTED_FILE_LIST_NAME), std::string::npos);
  ASSERT_EQ(::rmdir(FilePath().c_str()), 0);
  // No name is added in between: the mark left by the failed save is what makes this one write.
  list.Save(3);
  EXPECT_FALSE(list.Changed());
  EXPECT_EQ(ReadFile(FilePath()), ListFile(3, 1, {"a"}));
}

TEST_F(OmittedFileListTest, NameTooLongToStoreLeavesTheOldFile) {
  OmittedFileList list(Folder());
  list.AddOmittedFile(FileName(U8("a")));
  list.Save(3);
  // With its final 0x00 this name needs a count of 1024, one more than the longest that can be
  // written. Formatting fails before the file is opened, so the content of the first save
  // survives.
  list.AddOmittedFile(FileName(TextRef(std::string(1023, 'n'))));
  list.Save(3);
  EXPECT_TRUE(list.Changed());
  EXPECT_EQ(ReadFile(FilePath()), ListFile(3, 1, {"a"}));
}

}  // namespace

}  // namespace orv::registry
