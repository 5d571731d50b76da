// Archives made by hand (entries written here, compressed by Python's zlib) unpacked
// against a list: entries no item names, names that try to leave the gather folder,
// entries larger than their item, and kinds a difference archive does not take.
#include <gtest/gtest.h>

#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/threads/main_thread.h"
#include "foundation/files/file_loop.h"
#include "foundation/files/storage_path.h"
#include "trust/crypto/digest_table.h"
#include "testing/exchange/update_test_fixture.h"

using namespace orv::filelist;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::gather {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

using Files = std::map<std::string, std::string>;

std::string Entry(const std::string& name, const std::string& data, char kind = '_') {
  std::string e(1, kind);
  e += static_cast<char>(name.size());
  e += name;
  e += '\x04';
  e += "date";
  const std::uint64_t n = data.size();
  for (int i = 0; i < (kind == '1' ? 8 : 4); ++i)
    e += static_cast<char>((n >> (8 * i)) & 0xFF);
  return e + data;
}

class HandMadeArchive : public GatherUpdateFixture {
 protected:
  // The content in the compressed-file format, as Python's zlib writes it.
  FileLocation Archive(const std::string& content) {
    const std::string raw = lists_.File("raw"), out = lists_.File("archive");
    WriteFile(raw, content + std::string("_\0", 2));
    CheckedOutput(
        "python3 -c " +
        ShellQuote("import sys, zlib\n"
                   "d = open(sys.argv[1], 'rb').read()\n"
                   "open(sys.argv[2], 'wb').write(b'##SC001\\0' + bytes(4) + zlib.compress(d))\n") +
        " " + ShellQuote(raw) + " " + ShellQuote(out));
    return LocationAt(out);
  }
  void Add(const std::string& name, const std::string& content) {
    list.AddItem(STDFileItem(STDFileItem::ClientFileType(), URL(U8("http://relay/none")),
                             TextRef(name), Instant(), content.size(),
                             {HashData(ConstData(content.data(), content.size()), NID_sha256)},
                             ManyVersionOfSize<128>(), ManyVersionOfSize<128>(), U8("")));
  }
  STDFileList list{ClientFilesOnly, nullptr};
};

TEST_F(HandMadeArchive, KeepsOnlyListedEntriesThatMatchAndNeverWritesOutsideTheStage) {
  Add("a.txt", "alpha");
  Add("b.txt", "beta");
  Add("passwd", "listed");
  const FileLocation archive =
      Archive(Entry("a.txt", "alpha") + Entry("b.txt", "BETA") + Entry("unlisted.txt", "x") +
              Entry("../../passwd", "listed"));
  gather->ExtractFiles(archive, list, auth);
  // b.txt does not match its digest; the unlisted entry is never written; the name that
  // tried to climb out lands in the stage as its last component.
  EXPECT_EQ(Staged(), (Files{{"a.txt", "alpha"}, {"passwd", "listed"}}));
  EXPECT_FALSE(Exists(gather->gatherFolder.Parent().Child(U8("passwd"))));
}

// A name changed to stay inside, or refused, is logged with the name as it came.
TEST_F(HandMadeArchive, NamesKeptInsideOrRefusedAreLogged) {
  RequireMainThread();
  StoragePath::SetExecutableLocation(LocationAt(root.Path() + "/ORVClient"));
  StoragePath::CreateGlobalLocation();
  StoragePath::CreateLogLocation();
  auto logText = [] {
    std::string text;
    for (FileLoop loop(StoragePath::GetLogLocation(), U8(""), false); loop.Unfinished(); ++loop)
      text += ReadFile(StringOf(loop->Location().PathRef()));
    return text;
  };
  Add("passwd", "listed");
  gather->ExtractFiles(Archive(Entry("../../passwd", "listed") + Entry("/etc/passwd", "listed")),
                       list, auth);
  EXPECT_NE(logText().find("   Site archive file name kept inside the site folder: ../../passwd\n"),
            std::string::npos)
      << logText();
  EXPECT_NE(logText().find("   Site archive file name kept inside the site folder: /etc/passwd\n"),
            std::string::npos);
  EXPECT_ANY_THROW(gather->ExtractFiles(Archive(Entry("..", "listed")), list, auth));
  EXPECT_NE(logText().find("   Site archive file name refused: ..\n"), std::string::npos);
}

TEST_F(HandMadeArchive, AnEntryLargerThanItsItemFailsTheArchiveAndLeavesNothing) {
  Add("a.txt", "alpha");
  Add("b.txt", "beta");
  const FileLocation archive =
      Archive(Entry("a.txt", "alpha") + Entry("b.txt", std::string(100000, 'b')));
  EXPECT_THROW(gather->ExtractFiles(archive, list, auth), FormatError);
  EXPECT_TRUE(Staged().empty());
}

TEST_F(HandMadeArchive, ADifferenceArchiveTakesNeither64BitEntriesNorCommandsPastTheirCount) {
  Add("a.txt", "0123456789xyz");
  WriteFile(StringOf(site->SiteFolder().Child(U8("a.txt")).PathRef()), "0123456789abcdefghij");
  const std::string commands = std::string("\x41\x0A\x21\x05\x11\x03xyz", 9);
  // Whole: the example's commands build the listed file.
  gather->ApplyDiffFile(Archive(Entry("__dif_a.txt", commands)), site->SiteFolder(), list, auth);
  EXPECT_EQ(Staged(), (Files{{"a.txt", "0123456789xyz"}}));
  ForceNonexistence(gather->gatherFolder.Child(U8("a.txt")));

  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"a 64-bit entry", Entry("a.txt", "0123456789xyz", '1')},
      // The entry says 8 bytes: the insert runs one past it into the end mark.
      {"commands past their count", Entry("__dif_a.txt", commands).replace(18, 1, "\x08")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(gather->ApplyDiffFile(Archive(c.content), site->SiteFolder(), list, auth),
                 FormatError);
    EXPECT_TRUE(Staged().empty());
  }
}

}  // namespace

}  // namespace orv::gather
