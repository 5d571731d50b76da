// Full and difference archive updates against the test relay (archives written by the site
// maker with Python's zlib), and the archive reader on hand-made entries.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>

#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/files/file_loop.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/storage_path.h"
#include "runtime/control/client_log.h"
#include "exchange/gather/internal/update_archive.h"
#include "testing/exchange/update_test_fixture.h"
#include "testing/exchange/file_list_bytes.h"

using namespace orv::filelist;
using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace orv::gather {

namespace {

const bool sigpipeIgnored = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

using Files = std::map<std::string, std::string>;

class ArchiveUpdate : public GatherUpdateFixture {
 protected:
  // A full archive update as the synchronisation runs it: clean, unpack, then the rest file
  // by file; the site's version is recorded on success.
  TransportStatus Full(const STDFileList& list, const STDFileList* old = nullptr) {
    gather->CleanupSite(list, auth);
    const TransportStatus s =
        gather->SyncSiteFull(list, U8("Velkor ORVClient"), list.GetFullSiteURL(), auth);
    if (!s.GetSuccess() && !s.Recoverable())
      return s;
    const TransportStatus rest = ByFile(list, old);
    if (rest.GetSuccess())
      site->SetVersionInfo(list.version, list.sourceVersions);
    return s.GetSuccess() ? rest : s;
  }
  TransportStatus Diff(const STDFileList& list, const STDFileList& old) {
    gather->CleanupSite(list, auth);
    const TransportStatus s =
        gather->SyncSiteDiff(list, U8("Velkor ORVClient"), list.GetDiffURL(), auth);
    if (!s.GetSuccess())
      return s;
    const TransportStatus rest = ByFile(list, &old);
    if (rest.GetSuccess())
      site->SetVersionInfo(list.version, list.sourceVersions);
    return rest;
  }
  // Requests for single files since index `from`.
  static int FileRequests(const TestRelay& relay, int from) {
    int n = 0;
    for (int i = from; i < relay.Requests(); ++i)
      if (relay.Record(i).find("/files/") != std::string::npos)
        ++n;
    return n;
  }
};

TEST_F(ArchiveUpdate, ANewSiteComesWholeFromItsFullArchiveWithoutSingleFetches) {
  TestRelay relay;
  const Files plain = {{"a.txt", "alpha\n"},
                       {"b.txt", std::string(30000, 'b')},
                       {"news.zqf", "content-type: text/plain\r\nx-pragle-id: 77\r\n\r\nbody\r\n"}};
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "64-bit sizes" : "32-bit sizes");
    std::vector<std::string> options = {"--compress", "b.txt"};
    if (wide)
      options.push_back("--wide-sizes");
    TestSite served(relay, wide ? "wide" : "narrow", plain, options);
    relay.SetPlan(SitesPlan({served.PlanEntry()}));
    const int before = relay.Requests();
    auto list = ServedList(served);
    ASSERT_FALSE(list->GetFullSiteURL().Text().SizeInUnits() == 0);
    const TransportStatus s = Full(*list);
    ASSERT_TRUE(s.GetSuccess()) << StringOf(s.GetText());
    // The compressed file's stored form is decoded on the way in.
    EXPECT_EQ(SiteFiles(), plain);
    EXPECT_EQ(FileRequests(relay, before), 0);
    EXPECT_FALSE(Exists(gather->gatherFolder.Child(U8("__TempUpdateFilename"))));
    EXPECT_NE(AdviceList::TheAdviceList().FindContentId(77), AdviceList::kNone);
    // The next round starts from an empty site folder.
    auto none = std::make_unique<STDFileList>(ClientFilesOnly, nullptr);
    ASSERT_TRUE(ByFile(*none).GetSuccess());
    ASSERT_TRUE(SiteFiles().empty());
  }
}

TEST_F(ArchiveUpdate, AChangedSiteComesFromItsDifferenceArchive) {
  TestRelay relay;
  const std::string longText = std::string(10000, 'l') + "middle" + std::string(10000, 'm');
  TestSite served(relay, "example",
                  {{"a.txt", longText}, {"b.txt", "beta\n"}, {"c.txt", "gamma\n"}});
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  auto first = ServedList(served);
  ASSERT_TRUE(Full(*first).GetSuccess());

  std::string changedText = longText;
  changedText.replace(10000, 6, "CHANGED, and longer");
  served.Change({{"a.txt", changedText}, {"d.txt", "delta\n"}}, {"b.txt"});
  auto second = ServedList(served);
  ASSERT_FALSE(second->GetDiffURL().Text().SizeInUnits() == 0);
  const int before = relay.Requests();
  const TransportStatus s = Diff(*second, *first);
  ASSERT_TRUE(s.GetSuccess()) << StringOf(s.GetText());
  EXPECT_EQ(SiteFiles(),
            (Files{{"a.txt", changedText}, {"c.txt", "gamma\n"}, {"d.txt", "delta\n"}}));
  EXPECT_EQ(FileRequests(relay, before), 0);
}

// A gather after one stopped in the middle of its merge resumes from what the files are: the
// files that merge moved in are at the new version already, so the difference archive, made
// from the version the site still holds, passes over them and the file-by-file stage takes
// each as it is (the same file, no copy of it), fetching nothing; the client log says so.
TEST_F(ArchiveUpdate, AGatherAfterAStopInTheMergeTakesTheFilesMovedInAsTheyAre) {
  StoragePath::SetExecutableLocation(LocationAt(root.Path() + "/ORVClient"));
  StoragePath::CreateGlobalLocation();
  StoragePath::CreateLogLocation();
  client_log_internal::ResetForTesting();
  constexpr int kFiles = 24;
  const auto [before, after] = OneMessageFiles(kFiles);
  TestRelay relay;
  TestSite served(relay, "example", before);
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  auto first = ServedList(served);
  ASSERT_TRUE(Full(*first).GetSuccess());
  served.Change(after, {});
  auto second = ServedList(served);
  ASSERT_FALSE(second->GetDiffURL().Text().SizeInUnits() == 0);

  // Stopped once half the files are merged.
  const auto merged = [&] {
    std::set<std::string> names;
    for (const auto& [name, bytes] : FilesIn(site->SiteFolder()))
      if (after.count(name) != 0 && after.at(name) == bytes)
        names.insert(name);
    return names;
  };
  gather->stopRequested = [&] { return merged().size() >= kFiles / 2; };
  EXPECT_TRUE(Diff(*second, *first).GetUserCanceled());
  gather->stopRequested = nullptr;
  const std::set<std::string> moved = merged();
  ASSERT_EQ(moved.size(), static_cast<std::size_t>(kFiles / 2));
  const auto inode = [](const FileLocation& folder, const std::string& name) {
    struct stat status {};
    EXPECT_EQ(::stat((StringOf(folder.PathRef()) + "/" + name).c_str(), &status), 0) << name;
    return status.st_ino;
  };

  // A file the merge did not reach has the new version's length and other bytes: of its
  // length alone it is not taken as at the new version, and it comes on its own.
  std::string other;
  for (const auto& [name, bytes] : after)
    if (moved.count(name) == 0 && other.empty())
      other = name;
  ASSERT_FALSE(other.empty());
  std::string otherBytes = after.at(other);
  otherBytes[otherBytes.size() - 3] ^= 1;
  WriteFile(StringOf(site->SiteFolder().PathRef()) + "/" + other, otherBytes);
  // Its staged copy, where the stopped gather left one, is damaged alike, so that neither the
  // stage nor the site folder holds it whole.
  const std::string staged = StringOf(gather->gatherFolder.PathRef()) + "/" + other;
  if (::access(staged.c_str(), F_OK) == 0)
    WriteFile(staged, otherBytes);

  // Gathered again, the site still at the first version: nothing else fetched, each moved
  // file staged as the very file it is (a second name of it, not a copy flushed to the disk).
  const int requests = relay.Requests();
  const TransportStatus s = Diff(*second, *first);
  ASSERT_TRUE(s.GetSuccess()) << StringOf(s.GetText());
  EXPECT_EQ(SiteFiles(), after);
  EXPECT_EQ(FileRequests(relay, requests), 1);
  for (const std::string& name : moved)
    EXPECT_EQ(inode(gather->gatherFolder, name), inode(site->SiteFolder(), name))
        << name << " copied, not taken as it is";
  Log::Close();
  std::string log;
  for (FileLoop loop(LocationAt(root.Path() + "/__ORVData/__Global/Logs"), U8(""), false);
       loop.Unfinished(); ++loop)
    if (loop->IsFile())
      log += ReadFile(StringOf(loop->Location().PathRef()));
  const std::string count = "taken as they are - count: " + std::to_string(kFiles / 2);
  EXPECT_NE(log.find("files of the difference archive already at the new version, " + count),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("files already at the new version in the site folder, " + count),
            std::string::npos)
      << log;
  client_log_internal::ResetForTesting();
}

// The difference archive unpacked after a stop in the merge passes over each file staged
// already at its listed version (its size, then its digest): written again, each would be
// flushed to the disk once more. A staged file of the right length with other bytes is
// written anew from the archive; the client log counts the files taken as they are.
TEST_F(ArchiveUpdate, AnArchiveUnpackedAgainPassesOverWhatIsStagedWholeAndNothingElse) {
  StoragePath::SetExecutableLocation(LocationAt(root.Path() + "/ORVClient"));
  StoragePath::CreateGlobalLocation();
  StoragePath::CreateLogLocation();
  client_log_internal::ResetForTesting();
  constexpr int kFiles = 24;
  const auto [before, after] = OneMessageFiles(kFiles);
  TestRelay relay;
  TestSite served(relay, "example", before);
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  auto first = ServedList(served);
  ASSERT_TRUE(Full(*first).GetSuccess());
  served.Change(after, {});
  auto second = ServedList(served);
  int merged = 0;
  gather->stopRequested = [&, &after = after] {
    merged = 0;
    for (const auto& [name, bytes] : FilesIn(site->SiteFolder()))
      merged += after.count(name) != 0 && after.at(name) == bytes;
    return merged >= kFiles / 2;
  };
  EXPECT_TRUE(Diff(*second, *first).GetUserCanceled());
  gather->stopRequested = nullptr;
  const Files staged = Staged();
  ASSERT_EQ(staged.size(), static_cast<std::size_t>(kFiles / 2));

  // Unpacked again over the stage, one of whose files has one byte changed since the cleanup.
  gather->CleanupSite(*second, auth);
  std::string bytes = staged.begin()->second;
  bytes[bytes.size() - 3] ^= 1;
  WriteFile(StringOf(gather->gatherFolder.PathRef()) + "/" + staged.begin()->first, bytes);
  ASSERT_TRUE(gather->SyncSiteDiff(*second, U8("Velkor ORVClient"), second->GetDiffURL(), auth)
                  .GetSuccess());
  EXPECT_EQ(Staged(), staged);
  ASSERT_TRUE(ByFile(*second, first.get()).GetSuccess());
  EXPECT_EQ(SiteFiles(), after);
  Log::Close();
  std::string log;
  for (FileLoop loop(LocationAt(root.Path() + "/__ORVData/__Global/Logs"), U8(""), false);
       loop.Unfinished(); ++loop)
    if (loop->IsFile())
      log += ReadFile(StringOf(loop->Location().PathRef()));
  EXPECT_NE(log.find("files of the archive staged already, taken as they are - count: " +
                     std::to_string(kFiles / 2 - 1)),
            std::string::npos)
      << log;
  client_log_internal::ResetForTesting();
}

// A staged name may be a second name of the site's own file (a file taken as it is goes into
// the stage so). An archive unpacked over such a name writes a file of its own there: the
// site's file keeps its bytes, whether the entry is kept plain or decoded from its stored form.
TEST_F(ArchiveUpdate, AnArchiveUnpackedOverAStagedSecondNameOfASiteFileLeavesTheSiteFile) {
  TestRelay relay;
  const Files first = {{"a.txt", "alpha\n"}, {"b.txt", std::string(9000, 'b')}};
  TestSite served(relay, "example", first, {"--compress", "b.txt"});
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  auto held = ServedList(served);
  ASSERT_TRUE(Full(*held).GetSuccess());
  ASSERT_EQ(SiteFiles(), first);
  const Files second = {{"a.txt", "alpha, the second\n"}, {"b.txt", std::string(9000, 'c')}};
  served.Change(second);
  auto list = ServedList(served);

  // Left by an earlier gather: each site file staged by a second name, one version behind.
  CreateDirectoryTree(gather->gatherFolder);
  for (const auto& [name, bytes] : first) {
    const std::string siteFile = StringOf(site->SiteFolder().PathRef()) + "/" + name;
    const std::string staged = StringOf(gather->gatherFolder.PathRef()) + "/" + name;
    ASSERT_EQ(::link(siteFile.c_str(), staged.c_str()), 0) << name;
  }
  const TransportStatus s =
      gather->SyncSiteFull(*list, U8("Velkor ORVClient"), list->GetFullSiteURL(), auth);
  ASSERT_TRUE(s.GetSuccess()) << StringOf(s.GetText());
  EXPECT_EQ(SiteFiles(), first);
  EXPECT_EQ(Staged(), second);
  ASSERT_TRUE(ByFile(*list, held.get()).GetSuccess());
  EXPECT_EQ(SiteFiles(), second);
}

// An entry whose record is sealed to the agent's key is opened by the unpack itself, which
// may come before anything else has opened it: its local size, digest and decoding are the
// record's, so the file is staged decoded, never as its stored bytes taken as plain.
TEST_F(ArchiveUpdate, AnArchiveEntryWithASealedRecordIsStagedDecoded) {
  TestRelay relay;
  const Files plain = {{"a.txt", "alpha\n"}, {"sealed.bin", std::string(5000, 's')}};
  OpensslFolder keys;
  const std::string agentKey = keys.MakeKey("agent", 2048);
  Openssl("pkey -in " + ShellQuote(agentKey) + " -pubout -out " +
          ShellQuote(keys.File("agent-public.pem")));
  auth.credentials.privateKey = ReadKeyFile(agentKey);
  TestSite served(relay, "example", plain,
                  {"--encrypt", "sealed.bin", "--metadata-for", keys.File("agent-public.pem")});
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  auto list = ServedList(served);
  ASSERT_FALSE(list->LookupByName(FileName(U8("sealed.bin")))->encryptedData.empty());
  const TransportStatus s =
      gather->SyncSiteFull(*list, U8("Velkor ORVClient"), list->GetFullSiteURL(), auth);
  ASSERT_TRUE(s.GetSuccess()) << StringOf(s.GetText());
  EXPECT_EQ(Staged(), plain);
  ASSERT_TRUE(ByFile(*list).GetSuccess());
  EXPECT_EQ(SiteFiles(), plain);
}

TEST_F(ArchiveUpdate, AnArchiveCutOrDamagedLeavesNothingOfItAndTheFilesComeOneByOne) {
  struct Case {
    const char* what;
    const char* fault;
  } cases[] = {
      {"the connection cut half way", R"({"kind": "close", "match": "site-full-archive"})"},
      {"a complete answer cut short",
       R"({"kind": "body_truncate", "match": "site-full-archive", "keep": 300})"},
      {"a byte changed",
       R"({"kind": "body_corrupt", "match": "site-full-archive", "offset": 200})"},
      // The first file whole and verified, the second cut: the first does not stay either.
      {"cut after the first file",
       R"({"kind": "body_truncate", "match": "site-full-archive", "keep": 4500})"},
  };
  TestRelay relay;
  // Bytes that do not compress, so that every fault falls inside the archive's stream.
  const Files plain = {
      {"a.txt", RandomContent(3000, 1)}, {"b.txt", RandomContent(3000, 2)}, {"c.txt", "c"}};
  TestSite served(relay, "example", plain);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    relay.SetPlan(SitesPlan({served.PlanEntry()}, std::string("\"faults\": [") + c.fault + "]"));
    auto list = ServedList(served);
    gather->CleanupSite(*list, auth);
    const TransportStatus s =
        gather->SyncSiteFull(*list, U8("Velkor ORVClient"), list->GetFullSiteURL(), auth);
    EXPECT_FALSE(s.GetSuccess());
    EXPECT_TRUE(Staged().empty());
    EXPECT_TRUE(SiteFiles().empty());
    // The files then come one by one.
    ASSERT_TRUE(ByFile(*list).GetSuccess());
    EXPECT_EQ(SiteFiles(), plain);
    auto none = std::make_unique<STDFileList>(ClientFilesOnly, nullptr);
    ASSERT_TRUE(ByFile(*none).GetSuccess());
  }
}

// ---- The reader on hand-made entries.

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

TEST(ArchiveReader, UndoesCopySkipAndInsertCommandsThatEndAtTheirCount) {
  TempFolder dir;
  WriteFile(dir.File("a.txt"), "0123456789abcdefghij");
  FileReadingPath path(LocationAt(dir.File("a.txt")), false);
  const std::string commands = std::string("\x41\x0A\x21\x05\x11\x03xyz", 9);
  struct Case {
    const char* what;
    std::string data;
    std::uint64_t count;
    bool fails;
  } cases[] = {
      {"the example: copy 10, skip 5, insert 3", commands, 9, false},
      {"a count one short: the insert overruns it", commands + "zz", 8, true},
      {"five length bytes", std::string("\x15\x01\x00\x00\x00\x00", 6), 6, true},
      {"an unknown operation", std::string("\x81\x01", 2), 2, true},
      {"no length bytes", std::string("\x40", 1), 1, true},
      {"a copy past the end of the file", std::string("\x41\x20", 2), 2, true},
      {"a length of 2^31", std::string("\x24\x00\x00\x00\x80", 5), 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileReader current(path, 0);
    ConstDataReader source(ConstData(c.data.data(), c.data.size()));
    std::string out;
    StringReceiver collect(out);
    collect.Start();
    if (c.fails) {
      EXPECT_THROW(UnDiffFile(c.count, &current, source, collect), FormatError);
    } else {
      UnDiffFile(c.count, &current, source, collect);
      EXPECT_EQ(out, "0123456789xyz");
    }
  }
}

TEST(ArchiveReader, ReadsEntryHeadsOfBothKindsAndTheEndMark) {
  const std::string bytes = Entry("__dif_a.txt", "xy") + Entry("big", "z", '1') + "_" + '\0';
  {
    ConstDataReader source(ConstData(bytes.data(), bytes.size()));
    ArchiveEntryHead head;
    ASSERT_TRUE(ReadArchiveEntryHead(source, true, head));
    EXPECT_EQ(head.name, "__dif_a.txt");  // an ordinary name in a full archive
    EXPECT_FALSE(head.difference);
    CopyArchiveBytes(source, head.size, DataReceiver::Ignore());
    ASSERT_TRUE(ReadArchiveEntryHead(source, true, head));
    EXPECT_EQ(head.size, 1u);
    CopyArchiveBytes(source, head.size, DataReceiver::Ignore());
    EXPECT_FALSE(ReadArchiveEntryHead(source, true, head));
  }
  {
    ConstDataReader source(ConstData(bytes.data(), bytes.size()));
    ArchiveEntryHead head;
    ASSERT_TRUE(ReadArchiveEntryHead(source, false, head));
    EXPECT_EQ(head.name, "a.txt");
    EXPECT_TRUE(head.difference);
    CopyArchiveBytes(source, head.size, DataReceiver::Ignore());
    // A 64-bit entry is no difference archive's.
    EXPECT_THROW(ReadArchiveEntryHead(source, false, head), FormatError);
  }
  const std::string noDate = std::string(
      "_\x01"
      "a"
      "\x00",
      4);
  ConstDataReader source(ConstData(noDate.data(), noDate.size()));
  ArchiveEntryHead head;
  EXPECT_THROW(ReadArchiveEntryHead(source, true, head), FormatError);
}

}  // namespace

}  // namespace orv::gather
