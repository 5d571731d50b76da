// The file-by-file update against the test relay: a new site, a changed site with a removed
// file, files that arrive damaged, cut short or longer than listed, and message files that
// reach the message index.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "content/evaluation/notation_cache.h"
#include "content/evaluation/notation_holder.h"
#include "exchange/gather/held_files.h"
#include "foundation/base_services/client_file_retry_log.h"
#include "exchange/gather/internal/update_transfer.h"
#include "foundation/files/retry.h"
#include "net/http/threaded_request.h"
#include "runtime/control/client_log.h"
#include "runtime/control/options_manager.h"
#include "testing/foundation/file_system_faults.h"
#include "testing/exchange/update_test_fixture.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/notation_files_only.h"

using namespace orv::filelist;
using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::gather {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

namespace {

const bool sigpipeIgnored = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

using Files = std::map<std::string, std::string>;

const std::string kMessage =
    "content-type: text/plain\r\nx-pragle-id: 4242\r\nsubject: first\r\n\r\nbody\r\n";

// A digest message file of one message of each id.
std::string DigestOf(const std::vector<int>& ids, const std::string& subject = "message ") {
  std::string s = "content-type: multipart/digest; boundary=\"part\"\r\n\r\n";
  for (int id : ids)
    s += "--part\r\ncontent-type: text/plain\r\nx-pragle-id: " + std::to_string(id) +
         "\r\nsubject: " + subject + std::to_string(id) + "\r\n\r\nbody\r\n\r\n";
  return s + "--part--\r\n";
}

// A site whose next version moves ids between files, removes files and adds some: g and h swap
// their messages; k keeps 13 and passes 23 to the new file n; f loses 31; the removed d passes
// 7 to e and loses 25; the removed q passes 17 to n; g loses 22. The version after that
// changes every message file again, each keeping its ids. Every changed file changes its size:
// the versions are made within a second, and a site's load knows a file put in place after its
// last save by its size and time alone.
struct MovingIdsSite {
  MovingIdsSite() : after(before) {
    after.erase("d.zqf");
    after.erase("q.zqf");
    for (const auto& [name, bytes] : changes)
      after[name] = bytes;
    newer = after;
    for (const auto& [name, bytes] : again)
      newer[name] = bytes;
  }
  const Files before = {
      {"a.txt", "alpha\n"},          {"d.zqf", DigestOf({7, 25})},  {"e.zqf", DigestOf({16})},
      {"f.zqf", DigestOf({31, 15})}, {"g.zqf", DigestOf({11, 22})}, {"h.zqf", DigestOf({12})},
      {"k.zqf", DigestOf({13, 23})}, {"q.zqf", DigestOf({17})},     {"s.zqf", DigestOf({18})}};
  const Files changes = {{"e.zqf", DigestOf({16, 7})},
                         {"f.zqf", DigestOf({15})},
                         {"g.zqf", DigestOf({12})},
                         {"h.zqf", DigestOf({11}, "moved ")},
                         {"k.zqf", DigestOf({13, 14}, "kept ")},
                         {"m.zqf", DigestOf({20})},
                         {"n.zqf", DigestOf({17, 19, 23})}};
  const std::vector<std::string> removed = {"d.zqf", "q.zqf"};
  const Files again = {
      {"e.zqf", DigestOf({16, 7}, "again ")},      {"f.zqf", DigestOf({15}, "again ")},
      {"g.zqf", DigestOf({12}, "again ")},         {"h.zqf", DigestOf({11}, "again ")},
      {"k.zqf", DigestOf({13, 14}, "again ")},     {"m.zqf", DigestOf({20}, "again ")},
      {"n.zqf", DigestOf({17, 19, 23}, "again ")}, {"s.zqf", DigestOf({18}, "again ")}};
  Files after;
  Files newer;
};

class FileByFile : public GatherUpdateFixture {
 protected:
  // Calls `visit` with each leaf's file, ordinal and notation.
  template <class Visit>
  void EachLeaf(const Visit& visit) {
    for (MessageFile* f = site->FirstMessageFile(); f != nullptr; f = f->Next())
      for (uint32_t i = 0; i < f->GetNotationFile().Count(); ++i) {
        Notation n;
        ReadNotation(*f, n, i);
        if ((n.Flags() & MessageFlag::leaf) != 0)
          visit(*f, i, n);
      }
  }
  // Each message's state says where it came from: relevant (marked for the next report when
  // odd), false since a date, or neither; its report sequence and action word name it.
  void GiveStates() {
    EachLeaf([](MessageFile& f, uint32_t i, Notation& n) {
      const unsigned long long id = n.ContentId();
      const bool relevant = id % 3 != 0 && id % 5 != 0;
      n.SetRelevant(relevant);
      n.SetUserNotify(relevant && id % 2 == 1);
      n.SetDateTrue(relevant ? Instant(900000000ll * 1000000) : Instant());
      n.SetDateFalse(id % 3 == 0 ? Instant(900000100ll * 1000000) : Instant());
      n.SetReportSequence(static_cast<unsigned>(500 + id));
      n.GetActionState().word = static_cast<uint32_t>(7000 + id);
      WriteNotation(f, n, i);
    });
  }
  // The file-by-file stage of a re-gather from `old` to `list`, the ids the deletion notifier
  // hears of added to `told`.
  TransportStatus Regather(const STDFileList& list, const STDFileList& old,
                           std::vector<std::uint64_t>& told) {
    gather->CleanupSite(list, auth);
    ListedItems fresh, changedFiles;
    gather->SyncSiteByFileCost(list, old, true, fresh, changedFiles, auth);
    bool changed = false;
    return gather->SyncSiteByFile(
        list, changed, Gather::Checker(), U8("Velkor ORVClient"),
        [&told](std::uint64_t id, const Site&) { told.push_back(id); }, auth, false, fresh,
        changedFiles);
  }
  // A gather's status with the client log so far, which names what was fetched and what
  // failed, for a failure's message.
  std::string Explained(const TransportStatus& status) {
    return StringOf(status.GetText()) + "\nthe client log:\n" + ClientLogSoFar();
  }
  FileLocation ClientLogs() { return LocationAt(root.Path() + "/__ORVData/__Global/Logs"); }
  // A client log of the run that follows alone.
  void FreshClientLog() {
    const FileLocation logs = ClientLogs();
    if (Exists(logs))
      ForceDeleteRecursiveWithRetry(logs, base_services::ClientFileRetryLog::The());
    StoragePath::SetExecutableLocation(LocationAt(root.Path() + "/ORVClient"));
    StoragePath::CreateGlobalLocation();
    StoragePath::CreateLogLocation();
    client_log_internal::ResetForTesting();
  }
  std::string ClientLogSoFar() {
    Log::Close();
    std::string text;
    const FileLocation logs = ClientLogs();
    if (Exists(logs))
      for (FileLoop loop(logs, U8(""), false); loop.Unfinished(); ++loop)
        if (loop->IsFile())
          text += ReadFile(StringOf(loop->Location().PathRef()));
    return text;
  }
  // The run's whole client log; the next run starts one of its own.
  std::string TakeClientLog() {
    std::string text = ClientLogSoFar();
    client_log_internal::ResetForTesting();
    return text;
  }
  // Every leaf's notation by file and id.
  std::map<std::string, std::string> Notations() {
    std::map<std::string, std::string> all;
    EachLeaf([&all](MessageFile& f, uint32_t, Notation& n) {
      std::ostringstream state;
      state << n.Flags() << " " << n.DateTrue().Microseconds() << " "
            << n.DateFalse().Microseconds() << " " << n.ReportSequence() << " "
            << n.GetActionState().word;
      all[StringOf(f.Location().Name().NameURef()) + ":" + std::to_string(n.ContentId())] =
          state.str();
    });
    return all;
  }
};

TEST_F(FileByFile, ANewSiteArrivesWholeAndDecoded) {
  TestRelay relay;
  const Files plain = {{"a.txt", "alpha\n"},
                       {"b.txt", std::string(30000, 'b')},
                       {"c.bin", std::string(5000, 'c') + "end"},
                       {"news.zqf", kMessage}};
  TestSite served(relay, "example", plain, {"--compress", "b.txt", "--encrypt", "c.bin"});
  relay.SetPlan(SitesPlan({served.PlanEntry()}));

  auto list = ServedList(served);
  ASSERT_EQ(list->Count(), 4u);
  const TransportStatus s = ByFile(*list);
  ASSERT_TRUE(s.GetSuccess()) << StringOf(s.GetText());
  EXPECT_EQ(SiteFiles(), plain);
  EXPECT_TRUE(Staged().empty());
  // The message file is registered and its message is in the index.
  EXPECT_NE(site->FindMessageFile(site->SiteFolder().Child(U8("news.zqf"))), nullptr);
  EXPECT_NE(AdviceList::TheAdviceList().FindContentId(4242), AdviceList::kNone);
}

TEST_F(FileByFile, AChangedSiteGetsOnlyWhatChangedAndLosesWhatWasRemoved) {
  TestRelay relay;
  TestSite served(relay, "example",
                  {{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}, {"news.zqf", kMessage}});
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  auto first = ServedList(served);
  ASSERT_TRUE(ByFile(*first).GetSuccess());
  const int before = relay.Requests();

  const std::string changedMessage =
      "content-type: text/plain\r\nx-pragle-id: 4343\r\nsubject: second\r\n\r\nbody\r\n";
  served.Change({{"a.txt", "alpha, changed\n"}, {"news.zqf", changedMessage}}, {"b.txt"});
  auto second = ServedList(served);
  const TransportStatus s = ByFile(*second, first.get());
  ASSERT_TRUE(s.GetSuccess()) << StringOf(s.GetText());
  EXPECT_EQ(SiteFiles(), (Files{{"a.txt", "alpha, changed\n"}, {"news.zqf", changedMessage}}));
  // Two files fetched: the unchanged one stays, the removed one is gone.
  EXPECT_EQ(relay.Requests() - before, 2);
  EXPECT_EQ(AdviceList::TheAdviceList().FindContentId(4242), AdviceList::kNone);
  EXPECT_NE(AdviceList::TheAdviceList().FindContentId(4343), AdviceList::kNone);
}

// A site file whose next version is of the same length with other bytes (a plain file and a
// message file) is fetched: of the length alone it is never taken as already at the new
// version, as a restart after a merge takes the files it finds whole.
TEST_F(FileByFile, AFileOfTheNewLengthWithOtherBytesIsFetchedNotTakenAsItIs) {
  TestRelay relay;
  TestSite served(relay, "example", {{"a.txt", "alpha\n"}, {"news.zqf", kMessage}});
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  auto first = ServedList(served);
  ASSERT_TRUE(ByFile(*first).GetSuccess());
  std::string message = kMessage;
  message.replace(message.find("first"), 5, "fixed");
  const Files next = {{"a.txt", "gamma\n"}, {"news.zqf", message}};
  served.Change(next);
  auto second = ServedList(served);
  ListedItems fresh, changedFiles;
  gather->SyncSiteByFileCost(*second, *first, true, fresh, changedFiles, auth);
  EXPECT_TRUE(fresh.empty());
  EXPECT_EQ(changedFiles.size(), 2u);
  EXPECT_TRUE(Staged().empty());
  const int before = relay.Requests();
  const TransportStatus s = ByFile(*second, first.get());
  ASSERT_TRUE(s.GetSuccess()) << StringOf(s.GetText());
  EXPECT_EQ(SiteFiles(), next);
  EXPECT_EQ(relay.Requests() - before, 2);
}

TEST_F(FileByFile, TheLocalNotationFileOfAMessageFileSurvivesAnUpdate) {
  NotationFilesOnly filesOnly;  // it looks at the local notation files
  TestRelay relay;
  TestSite served(relay, "example", {{"a.txt", "alpha\n"}, {"news.zqf", kMessage}});
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  auto first = ServedList(served);
  ASSERT_TRUE(ByFile(*first).GetSuccess());
  MessageFile* news = site->FindMessageFile(site->SiteFolder().Child(U8("news.zqf")));
  ASSERT_NE(news, nullptr);
  const FileLocation notations = news->GetNotationFileLocation();
  ASSERT_TRUE(Exists(notations)) << "the merge writes the message's notation";
  const std::string held = ReadFile(StringOf(notations.PathRef()));

  served.Change({{"a.txt", "alpha, changed\n"}});
  auto second = ServedList(served);
  ASSERT_TRUE(ByFile(*second, first.get()).GetSuccess());
  ASSERT_TRUE(Exists(notations));
  EXPECT_EQ(ReadFile(StringOf(notations.PathRef())), held);
}

// Many message files in one update: each removed, changed or kept file is matched with its
// own record, and the local notation files of the kept ones stay.
TEST_F(FileByFile, AmongManyMessageFilesEachOneMeetsItsOwnRecord) {
  NotationFilesOnly filesOnly;  // it looks at the local notation files
  const auto message = [](int id) {
    return "content-type: text/plain\r\nx-pragle-id: " + std::to_string(id) +
           "\r\nsubject: m\r\n\r\nbody\r\n";
  };
  const auto name = [](int i) { return "m" + std::to_string(i) + ".zqf"; };
  constexpr int kFiles = 60;
  Files first;
  for (int i = 0; i < kFiles; ++i)
    first[name(i)] = message(1000 + i);
  TestRelay relay;
  TestSite served(relay, "example", first);
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  auto firstList = ServedList(served);
  ASSERT_TRUE(ByFile(*firstList).GetSuccess());
  std::map<std::string, std::string> notations;  // kept file: its notation file's bytes
  for (int i = 0; i < kFiles; ++i) {
    MessageFile* file = site->FindMessageFile(site->SiteFolder().Child(TextRef(name(i))));
    ASSERT_NE(file, nullptr) << name(i);
    const FileLocation held = file->GetNotationFileLocation();
    if (i % 3 != 0 && i % 5 != 0 && Exists(held))
      notations[StringOf(held.PathRef())] = ReadFile(StringOf(held.PathRef()));
  }
  ASSERT_FALSE(notations.empty());

  Files changes, expected;
  std::vector<std::string> removed;
  for (int i = 0; i < kFiles; ++i) {
    if (i % 3 == 0) {
      removed.push_back(name(i));
    } else if (i % 5 == 0) {
      changes[name(i)] = expected[name(i)] = message(2000 + i);
    } else {
      expected[name(i)] = first[name(i)];
    }
  }
  served.Change(changes, removed);
  auto secondList = ServedList(served);
  const TransportStatus s = ByFile(*secondList, firstList.get());
  ASSERT_TRUE(s.GetSuccess()) << StringOf(s.GetText());

  EXPECT_EQ(SiteFiles(), expected);
  const AdviceList& index = AdviceList::TheAdviceList();
  for (int i = 0; i < kFiles; ++i) {
    SCOPED_TRACE(name(i));
    const bool gone = i % 3 == 0, changed = !gone && i % 5 == 0;
    EXPECT_EQ(site->FindMessageFile(site->SiteFolder().Child(TextRef(name(i)))) == nullptr, gone);
    EXPECT_EQ(index.FindContentId(1000 + i) != AdviceList::kNone, !gone && !changed);
    EXPECT_EQ(index.FindContentId(2000 + i) != AdviceList::kNone, changed);
  }
  for (const auto& [path, bytes] : notations)
    EXPECT_EQ(ReadFile(path), bytes) << path;
}

TEST_F(FileByFile, AFileThatArrivesWrongNeverEntersTheSite) {
  struct Case {
    const char* what;
    const char* fault;
    TransportStatusCode code;
  } cases[] = {
      {"a byte changed", R"({"kind": "body_corrupt", "match": "site-file", "times": 0})",
       TransportStatusCode::ContentChecksumError},
      {"cut short with a matching length",
       R"({"kind": "body_truncate", "match": "site-file", "keep": 100, "times": 0})",
       TransportStatusCode::ContentChecksumError},
      {"longer than listed",
       R"({"kind": "body_extend", "match": "site-file", "extra": 100000, "times": 0})",
       TransportStatusCode::ContentLengthError},
  };
  TestRelay relay;
  TestSite served(relay, "example", {{"big.txt", std::string(20000, 'x')}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    relay.SetPlan(SitesPlan({served.PlanEntry()}, std::string("\"faults\": [") + c.fault + "]"));
    auto list = ServedList(served);
    const TransportStatus s = ByFile(*list);
    EXPECT_EQ(s.Code(), c.code) << StringOf(s.GetText());
    EXPECT_TRUE(SiteFiles().empty());
    EXPECT_TRUE(Staged().empty());
  }
}

TEST_F(FileByFile, AnEmptyFileThatArrivesWithBytesIsRefusedWhileItArrives) {
  TestRelay relay;
  TestSite served(relay, "example", {{"empty.txt", ""}});
  relay.SetPlan(
      SitesPlan({served.PlanEntry()},
                R"("faults": [{"kind": "body_extend", "match": "site-file", "extra": 5000000}])"));
  auto list = ServedList(served);
  const TransportStatus s = ByFile(*list);
  EXPECT_EQ(s.Code(), TransportStatusCode::ContentLengthError) << StringOf(s.GetText());
  EXPECT_TRUE(SiteFiles().empty());
  EXPECT_TRUE(Staged().empty());
}

TEST_F(FileByFile, AConnectionCutMidFileFailsAndKeepsWhatWasFetchedBefore) {
  TestRelay relay;
  TestSite served(relay, "example",
                  {{"a.txt", std::string(4000, 'a')}, {"b.txt", std::string(40000, 'b')}});
  // The second file's answer stops half way.
  relay.SetPlan(SitesPlan({served.PlanEntry()},
                          R"("faults": [{"kind": "close", "match": "site-file", "times": 1}])"));
  auto list = ServedList(served);
  TransportStatus s = ByFile(*list);
  EXPECT_FALSE(s.GetSuccess());
  EXPECT_TRUE(SiteFiles().empty());
  // The next update fetches only what is missing and completes the site.
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  s = ByFile(*list);
  ASSERT_TRUE(s.GetSuccess()) << StringOf(s.GetText());
  EXPECT_EQ(SiteFiles(),
            (Files{{"a.txt", std::string(4000, 'a')}, {"b.txt", std::string(40000, 'b')}}));
}

TEST_F(FileByFile, PricesWhatIsMissingAndCopiesMatchingFilesIntoTheStage) {
  TestRelay relay;
  TestSite served(relay, "example",
                  {{"a.txt", std::string(8192, 'a')},
                   {"b.txt", std::string(4096, 'b')},
                   {"c.txt", "c"},
                   {"d.txt", "d"}});
  auto list = ServedList(served);
  ListedItems fresh, changedFiles;
  // Every file missing: the highest price, so a full archive always wins.
  EXPECT_EQ(gather->SyncSiteByFileCost(*list, *list, false, fresh, changedFiles, auth), UINT64_MAX);
  EXPECT_EQ(fresh.size(), 4u);
  // Two of them in place with the right bytes, one with wrong bytes: those are not fetched.
  WriteFile(StringOf(site->SiteFolder().Child(U8("c.txt")).PathRef()), "c");
  WriteFile(StringOf(site->SiteFolder().Child(U8("d.txt")).PathRef()), "d");
  WriteFile(StringOf(site->SiteFolder().Child(U8("b.txt")).PathRef()), std::string(4096, 'x'));
  EXPECT_EQ(gather->SyncSiteByFileCost(*list, *list, false, fresh, changedFiles, auth),
            Gather::SyncCost(2, 8192 + 4096));
  EXPECT_EQ(fresh.size(), 1u);
  EXPECT_EQ(changedFiles.size(), 1u);
  EXPECT_EQ(Staged(), (Files{{"c.txt", "c"}, {"d.txt", "d"}}));
}

// A changed list priced against the held one, once with the held list itself and once with
// only what HeldFiles kept of it after the list's entries were given back: each case is
// classed alike (an entry with encrypted metadata is opened when compared).
TEST_F(FileByFile, ChangedFilesArePricedAlikeAgainstTheHeldListAndWhatWasKeptOfIt) {
  TestRelay relay;
  const Files plain = {{"gone.txt", "gone\n"},     {"hash.txt", "hash\n"},
                       {"missing.txt", "miss\n"},  {"removed.txt", "removed\n"},
                       {"sealed.bin", "sealed\n"}, {"size.txt", "size\n"},
                       {"time.txt", "time\n"},     {"unchanged.txt", "same\n"}};
  // sealed.bin's metadata is encrypted to the agent's key.
  OpensslFolder keys;
  const std::string agentKey = keys.MakeKey("agent", 2048);
  Openssl("pkey -in " + ShellQuote(agentKey) + " -pubout -out " +
          ShellQuote(keys.File("agent-public.pem")));
  auth.credentials.privateKey = ReadKeyFile(agentKey);
  TestSite served(relay, "example", plain,
                  {"--encrypt", "sealed.bin", "--metadata-for", keys.File("agent-public.pem")});
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  const auto first = ServedList(served);
  ASSERT_TRUE(ByFile(*first).GetSuccess());
  served.Change({{"new.txt", "new\n"}}, {"removed.txt", "gone.txt"});
  const Instant later =
      first->LookupByName(FileName(U8("time.txt")))->modified + TimeInterval::Hour();

  enum Class { kKept, kNew, kChanged, kAbsent };
  struct Case {
    const char* name;
    Class expected;
  };
  const Case cases[] = {
      {"unchanged.txt", kKept}, {"sealed.bin", kKept},    {"time.txt", kKept},
      {"size.txt", kChanged},   {"hash.txt", kChanged},   {"new.txt", kNew},
      {"missing.txt", kNew},    {"removed.txt", kAbsent}, {"gone.txt", kAbsent},
  };
  for (const bool keptOnly : {false, true}) {
    SCOPED_TRACE(keptOnly ? "what was kept of the held list" : "the held list");
    // The site as the first list left it, and the changed list with its entries altered.
    ASSERT_TRUE(ByFile(*first).GetSuccess());
    ForceNonexistence(site->SiteFolder().Child(U8("missing.txt")));
    FileItem(site->SiteFolder().Child(U8("time.txt")))
        .SetModificationTime(first->LookupByName(FileName(U8("time.txt")))->modified);
    auto second = ServedList(served);
    for (std::size_t i = 0; i < second->Count(); ++i) {
      STDFileItem& item = second->Set(i);
      const std::string name = StringOf(item.Name().NameURef());
      if (name == "size.txt")
        item.size += 1;  // the digest stays: only the size tells
      if (name == "hash.txt") {
        for (crypto::OpenSSLHashValue& hash : item.hashes) {
          std::vector<unsigned char> digest(hash.Digest().begin(), hash.Digest().end());
          digest[0] ^= 0xff;
          hash.SetData(ConstData(digest.data(), digest.size()));
        }
      }
      if (name == "time.txt")
        item.modified = later;
    }
    // The held list as the synchronisation reads it, its encrypted metadata still sealed.
    auto held = ServedList(served, 1);
    ASSERT_FALSE(held->LookupByName(FileName(U8("sealed.bin")))->encryptedData.empty());
    gather->CleanupSite(*second, auth);
    ForceDeleteContents(gather->gatherFolder);
    ListedItems fresh, changedFiles;
    if (keptOnly) {
      const HeldFiles kept(*held, hashes);
      held->ReleaseItems();
      EXPECT_EQ(kept.Count(), plain.size());
      gather->SyncSiteByFileCost(*second, kept, fresh, changedFiles, auth);
    } else {
      gather->SyncSiteByFileCost(*second, *held, true, fresh, changedFiles, auth);
    }
    const auto in = [](const ListedItems& items, const std::string& name) {
      return std::any_of(items.begin(), items.end(), [&name](const STDFileItem& item) {
        return StringOf(item.Name().NameURef()) == name;
      });
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(in(fresh, c.name), c.expected == kNew);
      EXPECT_EQ(in(changedFiles, c.name), c.expected == kChanged);
      EXPECT_EQ(second->LookupByName(FileName(TextRef(c.name))) != nullptr, c.expected != kAbsent);
    }
    EXPECT_EQ(fresh.size() + changedFiles.size(), 4u);
    // Only the time differed: the file stays and takes the new list's time.
    EXPECT_TRUE(FileItem::RoundToFileSystem(
                    FileItem(site->SiteFolder().Child(U8("time.txt"))).ModificationTime()) ==
                FileItem::RoundToFileSystem(later));
    std::string staged;
    for (const auto& [name, bytes] : Staged())
      staged += name + " ";
    EXPECT_EQ(staged, "");
  }
}

// After a kill between moving message files in and saving the site's records: a whole
// unrecorded file is taken from the folder, one of the listed size with other bytes is
// fetched again, and only that one is priced, once.
TEST_F(FileByFile, UnrecordedMessageFilesAreTakenWhenWholeAndFetchedWhenNot) {
  const auto message = [](int id) {
    return "content-type: text/plain\r\nx-pragle-id: " + std::to_string(id) +
           "\r\nsubject: m\r\n\r\nbody\r\n";
  };
  const Files plain = {{"a.txt", "alpha\n"}, {"m1.zqf", message(101)}, {"m2.zqf", message(102)}};
  TestRelay relay;
  TestSite served(relay, "example", plain);
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  auto list = ServedList(served);
  ASSERT_TRUE(ByFile(*list).GetSuccess());
  for (const char* name : {"m1.zqf", "m2.zqf"}) {
    ForgetMessageFile(name);
    ASSERT_FALSE(HasFatalFailure());
  }
  const std::string m2 = StringOf(site->SiteFolder().Child(U8("m2.zqf")).PathRef());
  std::string other = message(102);
  other[other.size() - 3] = 'X';
  WriteFile(m2, other);

  ListedItems fresh, changedFiles;
  EXPECT_EQ(gather->SyncSiteByFileCost(*list, *list, true, fresh, changedFiles, auth),
            Gather::SyncCost(1, message(102).size()));
  std::vector<std::string> names;
  for (const STDFileItem& item : fresh)
    names.push_back(StringOf(item.Name().NameURef()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"m1.zqf", "m2.zqf"}));
  EXPECT_TRUE(changedFiles.empty());
  EXPECT_EQ(Staged(), (Files{{"m1.zqf", message(101)}}));

  const TransportStatus s = ByFile(*list, list.get());
  ASSERT_TRUE(s.GetSuccess()) << StringOf(s.GetText());
  EXPECT_EQ(SiteFiles(), plain);
  for (const char* name : {"m1.zqf", "m2.zqf"})
    EXPECT_NE(site->FindMessageFile(site->SiteFolder().Child(TextRef(name))), nullptr) << name;
  EXPECT_NE(AdviceList::TheAdviceList().FindContentId(102), AdviceList::kNone);
}

TEST_F(FileByFile, WithALocalAddressFilesComeFromItByTheirRelayNames) {
  TestRelay relay;
  const Files plain = {{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}};
  TestSite served(relay, "example", plain, {"--haurlname"});
  relay.SetPlan(SitesPlan({served.PlanEntry(R"("local_address": "/local/example/")")}));
  auto list = ServedList(served);
  gather->relayLocalAddress = CopiedURLPath(TextRef(relay.Url("http", "/local/example/")));
  for (const bool archiveHeaders : {true, false}) {
    SCOPED_TRACE(archiveHeaders ? "by relay name" : "by the URL's last component");
    const int before = relay.Requests();
    ListedItems fresh, changedFiles;
    gather->SyncSiteByFileCost(*list, *list, false, fresh, changedFiles, auth);
    bool changed = false;
    const TransportStatus s = gather->SyncSiteByFile(
        *list, changed, Gather::Checker(), U8("Velkor ORVClient"), Gather::DeletionNotifier(), auth,
        archiveHeaders, fresh, changedFiles);
    ASSERT_TRUE(s.GetSuccess()) << StringOf(s.GetText());
    EXPECT_EQ(SiteFiles(), plain);
    ASSERT_EQ(relay.Requests() - before, 2);
    for (int i = before; i < relay.Requests(); ++i) {
      const std::string record = relay.Record(i);
      EXPECT_NE(record.find("\"path\": \"/local/example/"), std::string::npos) << record;
      const STDFileItem& item = (*list)[i - before];
      const std::string tail =
          archiveHeaders ? StringOf(item.haurlname.Ref()) : StringOf(item.Name().NameURef());
      EXPECT_NE(record.find("/local/example/" + tail), std::string::npos) << record;
    }
    auto none = std::make_unique<STDFileList>(ClientFilesOnly, nullptr);
    ASSERT_TRUE(ByFile(*none).GetSuccess());
  }
}

TEST_F(FileByFile, TheCheckerCanStopTheUpdateBeforeAnythingMoves) {
  TestRelay relay;
  TestSite served(relay, "example", {{"a.txt", "alpha\n"}});
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  auto list = ServedList(served);
  ListedItems fresh, changedFiles;
  gather->SyncSiteByFileCost(*list, *list, false, fresh, changedFiles, auth);
  bool changed = false;
  int asked = 0;
  const Gather::Checker refuse = [&asked](const STDFileList& l, const Site&, bool& processing) {
    ++asked;
    processing = true;
    EXPECT_EQ(l.Count(), 1u);
    return TransportStatus(TransportStatusCode::ActiveActionPreventsGather);
  };
  InstallQuietEvaluation().processing = false;
  const TransportStatus s =
      gather->SyncSiteByFile(*list, changed, refuse, U8("Velkor ORVClient"),
                             Gather::DeletionNotifier(), auth, false, fresh, changedFiles);
  EXPECT_EQ(s.Code(), TransportStatusCode::ActiveActionPreventsGather);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(SiteFiles().empty());
  // What was fetched stays staged for the next update, and action processing is on.
  EXPECT_EQ(Staged(), (Files{{"a.txt", "alpha\n"}}));
  EXPECT_TRUE(InstallQuietEvaluation().processing);
}

TEST_F(FileByFile, TheNotationsOfARemovedMessageFileGoToTheDeletionNotifier) {
  TestRelay relay;
  TestSite served(relay, "example", {{"a.txt", "alpha\n"}, {"news.zqf", kMessage}});
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  auto first = ServedList(served);
  ASSERT_TRUE(ByFile(*first).GetSuccess());
  served.Change({}, {"news.zqf"});
  auto second = ServedList(served);
  gather->CleanupSite(*second, auth);
  ListedItems fresh, changedFiles;
  gather->SyncSiteByFileCost(*second, *first, true, fresh, changedFiles, auth);
  std::vector<std::uint64_t> told;
  bool changed = false;
  const TransportStatus s = gather->SyncSiteByFile(
      *second, changed, Gather::Checker(), U8("Velkor ORVClient"),
      [&told](std::uint64_t id, const Site&) { told.push_back(id); }, auth, false, fresh,
      changedFiles);
  ASSERT_TRUE(s.GetSuccess()) << StringOf(s.GetText());
  EXPECT_TRUE(changed);
  EXPECT_EQ(told, std::vector<std::uint64_t>{4242});
  EXPECT_EQ(SiteFiles(), (Files{{"a.txt", "alpha\n"}}));
  EXPECT_EQ(site->FindMessageFile(site->SiteFolder().Child(U8("news.zqf"))), nullptr);
  EXPECT_EQ(AdviceList::TheAdviceList().FindContentId(4242), AdviceList::kNone);
}

// A re-gather whose list of the items gone cannot be written (a full disk) still succeeds,
// and the deletion notifier still hears of each item, but the next report is a full one:
// without their lines a differential report would leave the relay holding them relevant.
TEST_F(FileByFile, AListOfTheItemsGoneThatCannotBeWrittenAsksForAFullReport) {
  NotationFilesOnly filesOnly;  // as the interrupted re-gather below keeps them
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "the disk full for the list" : "room for the list");
    TearDown();
    SetUp();
    TestRelay relay;
    TestSite served(relay, "example", Files{{"f.zqf", DigestOf({31, 15})}});
    served.Change({{"f.zqf", DigestOf({15})}}, {});
    relay.SetPlan(SitesPlan({served.PlanEntry()}));
    auto first = ServedList(served, 1);
    ASSERT_TRUE(ByFile(*first).GetSuccess());
    GiveStates();  // 31 relevant and marked for the next report
    // Where the agent keeps its mark of a full report to come.
    ForceDirectoryExistenceWithRetry(StoragePath::GetGlobalLocation(),
                                     base_services::ClientFileRetryLog::The());
    OptionsManager::The().SetFullReportNeeded(false);
    const FileLocation store = StoragePath::GetSiteDeletedStoreLocation(site->Name());
    ForceNonexistence(store);
    auto second = ServedList(served);
    std::vector<std::uint64_t> told;
    TransportStatus s;
    {
      std::optional<DescriptorFault> noRoom;
      if (full)
        noRoom.emplace(DescriptorFault::Call::write, ENOSPC, StringOf(store.PathRef()));
      s = Regather(*second, *first, told);
      if (full) {
        EXPECT_GT(noRoom->Failed(), 0);
      }
    }
    ASSERT_TRUE(s.GetSuccess()) << StringOf(s.GetText());
    EXPECT_EQ(told, std::vector<std::uint64_t>{31});
    EXPECT_EQ(OptionsManager::The().GetFullReportNeeded(), full);
    if (!full) {
      EXPECT_EQ(ReadFile(StringOf(store.PathRef())), "-31\r\n");
    }
  }
  OptionsManager::The().SetFullReportNeeded(false);
}

// A re-gather of a site whose messages move between files, stopped at each of its stop
// points (the removals, the merge of the changed files, the adding of the new ones), once or
// twice, then gathered to the end: every message keeps the state that one uninterrupted
// gather passes on, the deletion notifier and the deleted store hear of each message that
// went once, and the stopped gather changed no site file but by whole versions.
TEST_F(FileByFile, AReGatherStoppedAtAnyFileEndsAsOneUninterruptedGather) {
  NotationFilesOnly filesOnly;  // the holder's records as the agent keeps them past its budget
  const MovingIdsSite moving;
  const Files& before = moving.before;
  const Files& after = moving.after;
  struct Result {
    std::map<std::string, std::string> notations;
    std::vector<std::uint64_t> told;
    std::vector<std::string> deletedStore;
    int calls = 0;    // of the stop test by the first re-gather
    std::string log;  // the client log
  };
  // The site as `before`, then gathered again to `after`: the re-gather stopped at the
  // stop test's call stops[0], the next one at stops[1], and so on; 0 never stops.
  // Both versions served once, the first one still fetched by its own list.
  TestRelay relay;
  TestSite served(relay, "example", before);
  served.Change(moving.changes, moving.removed);
  served.Change(moving.again, {});
  // With `midFile` the agent's stop comes while the file reached at that call is read into
  // the index, which asks it first; the stage's own stop test sees it at its next call. With
  // `kill` each interrupted gather runs in a child killed with SIGKILL at that call, the site
  // saved as the agent's last save before it left it; the next one runs over the site loaded
  // again from its database, as the agent started again does. With `killAfterStop` the child
  // is stopped at that call instead, and killed once the stop has carried, before the save
  // that follows a gather; with `savedFirst` just after that save.
  // With `carryFails` the stop finds the disk full for the carry's index. With `killAtEnd` the
  // first re-gather runs to its end in a child killed before the save that follows it (with
  // `savedFirst` just after that save, before the save's end lets the journal go); what the
  // child told the notifier counts as told. With `instalments` the stage saves the site after
  // every file it deals with, as the agent does every so many. With `noRoom` nothing stops: from
  // the stop test's call stops[0] on, every write under the site folder finds the disk full,
  // and the next gather has room again. With `firstStopped` the first interruption is a stop
  // whatever `kill` and `killAfterStop` ask of the later ones (`killAtEnd` then kills the
  // gather after the stops). With `newer` the gathers after the first one's interruption (or
  // end) are of the version after, which changes every message file again. With `stopFull`
  // every write under the site folder finds the disk full from the first gather's stop on,
  // which writes out the batched notations first.
  const auto run = [&](const std::vector<int>& stops, bool midFile = false, bool kill = false,
                       bool carryFails = false, bool killAfterStop = false, bool savedFirst = false,
                       bool killAtEnd = false, bool instalments = false, bool noRoom = false,
                       bool firstStopped = false, bool newer = false, bool stopFull = false) {
    Result result;
    TearDown();
    SetUp();
    FreshClientLog();
    // The deleted store lies under the site's name, which the next site takes again.
    const FileLocation store = StoragePath::GetSiteDeletedStoreLocation(site->Name());
    ForceNonexistence(store);
    const FileLocation carry = StoragePath::SiteCarriedNotationsLocation(
        StoragePath::SiteDataLocation(site->SiteFolder()));
    relay.SetPlan(SitesPlan({served.PlanEntry()}));
    auto first = ServedList(served, 1);
    const TransportStatus firstGathered = ByFile(*first);
    EXPECT_TRUE(firstGathered.GetSuccess()) << Explained(firstGathered);
    GiveStates();
    const std::map<std::string, std::string> given = Notations();
    auto next = ServedList(served, 2);
    auto third = ServedList(served, 3);
    // The list the site holds: the first until a gather ends.
    const STDFileList* held = first.get();
    const Files* target = &after;
    TransportStatus s;
    const std::size_t rounds = stops.size() + (killAtEnd ? 1 : 0) + (newer && stops.empty());
    for (std::size_t round = 0; round <= rounds; ++round) {
      SCOPED_TRACE("gather " + std::to_string(round + 2));
      const STDFileList* second = newer && round > 0 ? third.get() : next.get();
      if (newer && round > 0)
        target = &moving.newer;
      if (instalments) {
        gather->saveSite = [](Site& saved) { saved.Save(kComputerId); };
        gather->filesBetweenSaves = 1;
      }
      gather->CleanupSite(*second, auth);
      ListedItems fresh, changedFiles;
      gather->SyncSiteByFileCost(*second, *held, true, fresh, changedFiles, auth);
      int calls = 0;
      const int stopAt = round < stops.size() ? stops[round] : 0;
      if (killAtEnd && round == stops.size()) {
        site->Save(kComputerId);
        const std::string toldFile = StringOf(carry.PathRef()) + ".told";
        const pid_t child = ::fork();
        if (child == 0) {
          std::vector<std::uint64_t> told;
          bool changed = false;
          const TransportStatus ended = gather->SyncSiteByFile(
              *second, changed, Gather::Checker(), U8("Velkor ORVClient"),
              [&told](std::uint64_t id, const Site&) { told.push_back(id); }, auth, false, fresh,
              changedFiles);
          std::ofstream out(toldFile);
          for (std::uint64_t id : told)
            out << id << "\n";
          out.close();
          if (ended.GetSuccess() && savedFirst)
            site->Save(kComputerId);
          ::kill(::getpid(), SIGKILL);
          ::_exit(0);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status));
        std::ifstream in(toldFile);
        for (std::uint64_t id = 0; in >> id;)
          result.told.push_back(id);
        in.close();
        std::remove(toldFile.c_str());
        Restart();
        gather = std::make_unique<Gather>(AdviceList::TheAdviceList(), *site, hashes);
        continue;
      }
      if (kill && stopAt != 0 && !(firstStopped && round == 0)) {
        site->Save(kComputerId);
        const pid_t child = ::fork();
        if (child == 0) {
          gather->stopRequested = [&calls, stopAt, killAfterStop] {
            if (++calls == stopAt && !killAfterStop)
              ::kill(::getpid(), SIGKILL);
            return calls >= stopAt;
          };
          bool changed = false;
          const TransportStatus stopped =
              gather->SyncSiteByFile(*second, changed, Gather::Checker(), U8("Velkor ORVClient"),
                                     Gather::DeletionNotifier(), auth, false, fresh, changedFiles);
          if (stopped.GetUserCanceled()) {
            if (savedFirst)
              site->Save(kComputerId);
            ::kill(::getpid(), SIGKILL);
          }
          ::_exit(0);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        if (!WIFSIGNALED(status)) {
          // Past the gather's last call (a gather after a kill has less to do): nothing to
          // tell.
          result.calls = -1;
          return result;
        }
        Restart();
        gather = std::make_unique<Gather>(AdviceList::TheAdviceList(), *site, hashes);
        continue;
      }
      const int stopsAt = stopAt + (midFile ? 1 : 0);
      std::unique_ptr<DescriptorFault> full;
      const std::string index = StringOf(carry.PathRef()) + "/index";
      const std::string siteFolder = StringOf(site->SiteFolder().PathRef());
      int stageCalls = 0;
      gather->stopRequested = [&, stopAt, stopsAt] {
        if (++calls == stopAt && midFile)
          recorder.stopping = true;
        if (noRoom) {
          // Counted from the stage's start, which the journal shows: the fetch has a test of
          // its own.
          if (!full && Exists(LocationAt(index)) && ++stageCalls == stopAt)
            full =
                std::make_unique<DescriptorFault>(DescriptorFault::Call::write, ENOSPC, siteFolder);
          return false;
        }
        const bool stopping = calls >= stopsAt && stopAt != 0;
        if (stopping && carryFails && round == 0 && !full)
          full = std::make_unique<DescriptorFault>(DescriptorFault::Call::write, ENOSPC, index);
        if (stopping && stopFull && round == 0 && !full)
          full =
              std::make_unique<DescriptorFault>(DescriptorFault::Call::write, ENOSPC, siteFolder);
        return stopping;
      };
      bool changed = false;
      s = gather->SyncSiteByFile(
          *second, changed, Gather::Checker(), U8("Velkor ORVClient"),
          [&result](std::uint64_t id, const Site&) { result.told.push_back(id); }, auth, false,
          fresh, changedFiles);
      gather->stopRequested = nullptr;
      recorder.stopping = false;
      if (round == 0)
        result.calls = calls;
      // A stage that outlived the full disk (a write it may do without, or none after the
      // call) ends as an uninterrupted one; one that did not fails as a sync whose file
      // operation failed, for the retry once there is room, and never as a damaged site.
      const bool noRoomEnded = noRoom && (s.GetSuccess() || !full || full->Failed() == 0);
      if (noRoom)
        full.reset();
      if (noRoomEnded || (!noRoom && (stopAt == 0 || calls < stopsAt))) {
        EXPECT_TRUE(s.GetSuccess()) << Explained(s);
        // The agent's save after a gather, and what its end lets go.
        site->Save(kComputerId);
        gather->SiteSaved();
        if (!newer || second == third.get())
          break;
        held = second;
        continue;
      }
      if (noRoom) {
        EXPECT_EQ(s.Code(), TransportStatusCode::SiteSyncFileOperationFailed) << Explained(s);
      } else if (full && full->Failed() != 0) {
        // Not a stop that carried all: a failed sync, whose journal the next one takes.
        EXPECT_EQ(s.Code(), TransportStatusCode::SiteSyncFileOperationFailed) << Explained(s);
        full.reset();
      } else {
        EXPECT_TRUE(s.GetUserCanceled()) << Explained(s);
      }
      // Each site file is one version or the other, whole; a message file not reached
      // keeps its notations meanwhile.
      const std::map<std::string, std::string> now = Notations();
      for (const auto& [name, bytes] : FilesIn(site->SiteFolder())) {
        if (name.size() > 4 && name.substr(name.size() - 4) == ".dat")
          continue;
        const bool old = before.count(name) != 0 && before.at(name) == bytes;
        const bool current = (after.count(name) != 0 && after.at(name) == bytes) ||
                             (target->count(name) != 0 && target->at(name) == bytes);
        EXPECT_TRUE(old || current) << name;
        if (!old || current)
          continue;
        for (const auto& [id, state] : given) {
          if (id.rfind(name + ":", 0) != 0)
            continue;
          EXPECT_EQ(now.count(id) ? now.at(id) : "none", state) << id;
        }
      }
    }
    EXPECT_EQ(SiteFiles(), *target);
    // What a journal or carry left names itself.
    std::string left;
    for (const auto& entry : FilesIn(carry))
      left += entry.first + " ";
    EXPECT_FALSE(Exists(carry)) << left;
    result.notations = Notations();
    std::sort(result.told.begin(), result.told.end());
    if (Exists(store)) {
      std::istringstream lines(ReadFile(StringOf(store.PathRef())));
      for (std::string line; std::getline(lines, line);)
        result.deletedStore.push_back(line);
      std::sort(result.deletedStore.begin(), result.deletedStore.end());
    }
    result.log = TakeClientLog();
    return result;
  };
  // Whether the log merges again what a stopped (or a killed) update merged.
  const auto mergedAgainAfter = [](const Result& result, const char* what) {
    return result.log.find(std::string("merging again files a ") + what + " update merged") !=
           std::string::npos;
  };

  const Result whole = run({});
  ASSERT_FALSE(HasFailure());
  // What the uninterrupted gather passes on, as a check of the case itself.
  EXPECT_EQ(whole.told, (std::vector<std::uint64_t>{22, 25, 31}));
  EXPECT_EQ(whole.deletedStore, (std::vector<std::string>{"!22\r", "-31\r"}));
  for (const char* moved :
       {"h.zqf:11", "g.zqf:12", "e.zqf:7", "n.zqf:17", "n.zqf:23", "k.zqf:13"}) {
    const int id = std::stoi(std::string(moved).substr(6));
    EXPECT_NE(whole.notations.at(moved).find(" " + std::to_string(500 + id) + " " +
                                             std::to_string(7000 + id)),
              std::string::npos)
        << moved;
  }
  ASSERT_GT(whole.calls, 10);
  bool sawStopped = false;
  // Each kind of interruption, with the site saved only after the gather, then after each file.
  for (const int kind : {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 14, 15}) {
    const int way = kind % 8;
    const bool twice = way == 1 || way == 4, midFile = way == 2,
               kill = way == 3 || way == 4 || way >= 6, instalments = kind >= 8;
    for (int stop = 1; stop <= whole.calls; ++stop) {
      SCOPED_TRACE(std::string(instalments ? "saved after each file, " : "") +
                   (way == 0   ? "stopped at call "
                    : way == 1 ? "stopped twice at call "
                    : way == 2 ? "stopped in the file of call "
                    : way == 3 ? "killed at call "
                    : way == 4 ? "killed twice at call "
                    : way == 5 ? "stopped with the disk full for the carry at call "
                    : way == 6 ? "stopped, then killed before its save, at call "
                               : "stopped, saved, then killed at call ") +
                   std::to_string(stop));
      const Result stopped = run(twice ? std::vector<int>{stop, stop} : std::vector<int>{stop},
                                 midFile, kill, way == 5, way >= 6, way == 7, false, instalments);
      if (stopped.calls < 0)
        continue;
      EXPECT_EQ(stopped.notations, whole.notations);
      EXPECT_EQ(stopped.told, whole.told);
      EXPECT_EQ(stopped.deletedStore, whole.deletedStore);
      // The log says which cut left the files it merges again.
      EXPECT_FALSE(mergedAgainAfter(stopped, way == 3 || way == 4 ? "stopped" : "killed"))
          << stopped.log;
      sawStopped = sawStopped || mergedAgainAfter(stopped, "stopped");
      if (HasFailure())
        return;
    }
  }
  EXPECT_TRUE(sawStopped);
  // A gather resumed after a stop and cut again, at any call of each: stopped again, killed,
  // stopped then killed before its save, or ended then killed before its save. The ids the
  // first one's merged files took over from files it had not reached live on in them.
  struct Again {
    const char* what;
    bool kill, killAfterStop, killAtEnd, instalments;
  };
  const Again again[] = {{"stopped again", false, false, false, false},
                         {"killed", true, false, false, false},
                         {"killed, saved after each file,", true, false, false, true},
                         {"stopped and killed before its save", true, true, false, false},
                         {"ended and killed before its save", false, false, true, false}};
  for (const Again& cut : again)
    for (int stop = 1; stop <= whole.calls; ++stop)
      for (int second = 1; second <= (cut.killAtEnd ? 1 : whole.calls); ++second) {
        SCOPED_TRACE(std::string("stopped at call ") + std::to_string(stop) + ", then " + cut.what +
                     (cut.killAtEnd ? "" : " at call " + std::to_string(second)));
        const Result cutAgain = run(
            cut.killAtEnd ? std::vector<int>{stop} : std::vector<int>{stop, second}, false,
            cut.kill, false, cut.killAfterStop, false, cut.killAtEnd, cut.instalments, false, true);
        if (cutAgain.calls < 0)
          continue;
        EXPECT_EQ(cutAgain.notations, whole.notations);
        EXPECT_EQ(cutAgain.told, whole.told);
        EXPECT_EQ(cutAgain.deletedStore, whole.deletedStore);
        const bool killedLast = (cut.kill && !cut.killAfterStop) || cut.killAtEnd;
        EXPECT_FALSE(mergedAgainAfter(cutAgain, killedLast ? "stopped" : "killed")) << cutAgain.log;
        if (HasFailure())
          return;
      }
  // A gather cut at any call with the version after it current at the restart: the next gather
  // is of that version, over what the cut one left, as one after the whole of it would be.
  const Result newer = run({}, false, false, false, false, false, false, false, false, false, true);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(newer.told, whole.told);
  for (const Again& cut :
       {Again{"stopped", false, false, false, false}, Again{"killed", true, false, false, false},
        Again{"killed, saved after each file,", true, false, false, true},
        Again{"stopped and killed before its save", true, true, false, false}})
    for (int stop = 1; stop <= whole.calls; ++stop) {
      SCOPED_TRACE(std::string(cut.what) + " at call " + std::to_string(stop) +
                   ", the version after current at the restart");
      const Result overtaken = run({stop}, false, cut.kill, false, cut.killAfterStop, false, false,
                                   cut.instalments, false, false, true);
      if (overtaken.calls < 0)
        continue;
      EXPECT_EQ(overtaken.notations, newer.notations);
      EXPECT_EQ(overtaken.told, newer.told);
      EXPECT_EQ(overtaken.deletedStore, newer.deletedStore);
      if (HasFailure())
        return;
    }
  // A stop at any call that finds the disk full as it writes out what is batched.
  for (const bool instalments : {false, true})
    for (int stop = 1; stop <= whole.calls; ++stop) {
      SCOPED_TRACE(std::string(instalments ? "saved after each file, " : "") +
                   "stopped with the disk full at call " + std::to_string(stop));
      const Result full = run({stop}, false, false, false, false, false, false, instalments, false,
                              false, false, true);
      EXPECT_EQ(full.notations, whole.notations);
      EXPECT_EQ(full.told, whole.told);
      EXPECT_EQ(full.deletedStore, whole.deletedStore);
      if (HasFailure())
        return;
    }
  // A disk that fills at any point of the removals, the merge, the adding or the end.
  for (const bool instalments : {false, true})
    for (int from = 1; from <= whole.calls; ++from) {
      SCOPED_TRACE(std::string(instalments ? "saved after each file, " : "") +
                   "the disk full from call " + std::to_string(from));
      const Result full = run({from}, false, false, false, false, false, false, instalments, true);
      EXPECT_EQ(full.notations, whole.notations);
      EXPECT_EQ(full.told, whole.told);
      EXPECT_EQ(full.deletedStore, whole.deletedStore);
      if (HasFailure())
        return;
    }
  for (const bool savedFirst : {false, true}) {
    SCOPED_TRACE(savedFirst ? "ended, saved, then killed before the journal went"
                            : "ended, then killed before its save");
    const Result ended = run({}, false, false, false, false, savedFirst, true);
    EXPECT_EQ(ended.notations, whole.notations);
    EXPECT_EQ(ended.told, whole.told);
    EXPECT_EQ(ended.deletedStore, whole.deletedStore);
  }
}

// A full disk as a re-gather reaches a replaced file whose records are kept in memory and must
// be written out to be moved aside: the sync fails as a file operation, with the file still
// of the old version and its notations as they were, and the retry once there is room ends
// as one uninterrupted gather would have.
TEST_F(FileByFile, AFullDiskAsAReplacedFileIsReachedFailsTheSyncForItsRetry) {
  const std::string two =
      "content-type: multipart/digest; boundary=\"part\"\r\n\r\n--part\r\ncontent-type: "
      "text/plain\r\nx-pragle-id: 11\r\n\r\nbody\r\n\r\n--part\r\ncontent-type: "
      "text/plain\r\nx-pragle-id: 22\r\n\r\nbody\r\n\r\n--part--\r\n";
  const std::string one =
      "content-type: multipart/digest; boundary=\"part\"\r\n\r\n--part\r\ncontent-type: "
      "text/plain\r\nx-pragle-id: 11\r\n\r\nother body\r\n\r\n--part--\r\n";
  TestRelay relay;
  TestSite served(relay, "example", Files{{"g.zqf", two}});
  served.Change({{"g.zqf", one}}, {});
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  auto first = ServedList(served, 1);
  ASSERT_TRUE(ByFile(*first).GetSuccess());
  MessageFile* g = site->FirstMessageFile();
  ASSERT_NE(g, nullptr);
  // Both relevant, with a report sequence that says it is their old state; the merge's new
  // notations written first.
  NotationCache::TheNotationCache()->ReleaseAll();
  for (uint32_t i = 0; i < g->GetNotationFile().Count(); ++i) {
    Notation n;
    ReadNotation(*g, n, i);
    if ((n.Flags() & MessageFlag::leaf) == 0)
      continue;
    n.SetRelevant(true);
    n.SetDateTrue(Instant(900000000ll * 1000000));
    n.SetReportSequence(static_cast<unsigned>(500 + n.ContentId()));
    WriteNotation(*g, n, i);
  }
  ASSERT_FALSE(Exists(g->GetNotationFileLocation()));  // kept in memory
  auto second = ServedList(served);
  std::vector<std::uint64_t> told;
  const auto regather = [&] { return Regather(*second, *first, told); };
  {
    DescriptorFault full(DescriptorFault::Call::write, ENOSPC,
                         StringOf(g->GetNotationFileLocation().PathRef()));
    const TransportStatus s = regather();
    EXPECT_GT(full.Failed(), 0);
    EXPECT_EQ(s.Code(), TransportStatusCode::SiteSyncFileOperationFailed) << StringOf(s.GetText());
  }
  EXPECT_EQ(SiteFiles(), (Files{{"g.zqf", two}}));
  EXPECT_TRUE(told.empty());
  const TransportStatus s = regather();
  ASSERT_TRUE(s.GetSuccess()) << StringOf(s.GetText());
  EXPECT_EQ(SiteFiles(), (Files{{"g.zqf", one}}));
  bool kept = false;
  for (uint32_t i = 0; i < g->GetNotationFile().Count(); ++i) {
    Notation n;
    ReadNotation(*g, n, i);
    if (n.ContentId() == 11) {
      kept = true;
      EXPECT_EQ(n.ReportSequence(), 511u);
      EXPECT_TRUE((n.Flags() & MessageFlag::relevant) != 0);
    }
  }
  EXPECT_TRUE(kept);
  EXPECT_EQ(told, (std::vector<std::uint64_t>{22}));
}

// Two replaced files, a merged before g, which a's new version takes 11 from while g's records
// still lie in place (kept in memory), and a removed file d whose 25 waits to be reported:
// g's records cannot be written out as the merge reaches it. The sync fails for its retry
// with g put back whole and the rest carried, and the retry, with room, reports 25 gone but
// never 11, and a keeps the state it took over.
TEST_F(FileByFile, AFileWhoseHeldRecordsCannotBeWrittenIsPutBackForTheRetry) {
  TestRelay relay;
  TestSite served(
      relay, "example",
      Files{{"a.zqf", DigestOf({5})}, {"d.zqf", DigestOf({25})}, {"g.zqf", DigestOf({11, 22})}});
  served.Change({{"a.zqf", DigestOf({5, 11})}, {"g.zqf", DigestOf({22})}}, {"d.zqf"});
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  auto first = ServedList(served, 1);
  ASSERT_TRUE(ByFile(*first).GetSuccess());
  NotationCache::TheNotationCache()->ReleaseAll();
  GiveStates();
  MessageFile* g = site->FindMessageFile(site->SiteFolder().Child(U8("g.zqf")));
  ASSERT_NE(g, nullptr);
  ASSERT_FALSE(Exists(g->GetNotationFileLocation()));  // kept in memory
  const std::map<std::string, std::string> given = Notations();
  auto second = ServedList(served);
  std::vector<std::uint64_t> told;
  {
    DescriptorFault full(DescriptorFault::Call::write, ENOSPC,
                         StringOf(g->GetNotationFileLocation().PathRef()));
    const TransportStatus s = Regather(*second, *first, told);
    EXPECT_GT(full.Failed(), 0);
    EXPECT_EQ(s.Code(), TransportStatusCode::SiteSyncFileOperationFailed) << StringOf(s.GetText());
  }
  EXPECT_EQ(SiteFiles()["g.zqf"], DigestOf({11, 22}));
  EXPECT_TRUE(told.empty());
  EXPECT_TRUE(Exists(LocationAt(StringOf(StoragePath::SiteCarriedNotationsLocation(
                                             StoragePath::SiteDataLocation(site->SiteFolder()))
                                             .PathRef()) +
                                "/index")));
  const TransportStatus s = Regather(*second, *first, told);
  ASSERT_TRUE(s.GetSuccess()) << StringOf(s.GetText());
  site->Save(kComputerId);
  gather->SiteSaved();
  EXPECT_EQ(SiteFiles(), (Files{{"a.zqf", DigestOf({5, 11})}, {"g.zqf", DigestOf({22})}}));
  EXPECT_EQ(told, (std::vector<std::uint64_t>{25}));
  const std::map<std::string, std::string> now = Notations();
  EXPECT_EQ(now.at("a.zqf:11"), given.at("g.zqf:11"));
  EXPECT_EQ(now.at("g.zqf:22"), given.at("g.zqf:22"));
  EXPECT_FALSE(Exists(StoragePath::SiteCarriedNotationsLocation(
      StoragePath::SiteDataLocation(site->SiteFolder()))));
}

// A re-gather whose journal cannot be written (the disk full under the carry folder) changes
// nothing of the site: it fails for its retry, which ends as an uninterrupted gather.
TEST_F(FileByFile, AJournalThatCannotBeWrittenEndsTheUpdateBeforeAnythingChanges) {
  NotationFilesOnly filesOnly;
  const MovingIdsSite moving;
  TestRelay relay;
  TestSite served(relay, "example", moving.before);
  served.Change(moving.changes, moving.removed);
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  auto first = ServedList(served, 1);
  ASSERT_TRUE(ByFile(*first).GetSuccess());
  GiveStates();
  const std::map<std::string, std::string> given = Notations();
  auto second = ServedList(served);
  const FileLocation carry =
      StoragePath::SiteCarriedNotationsLocation(StoragePath::SiteDataLocation(site->SiteFolder()));
  std::vector<std::uint64_t> told;
  {
    DescriptorFault full(DescriptorFault::Call::write, ENOSPC, StringOf(carry.PathRef()));
    const TransportStatus s = Regather(*second, *first, told);
    EXPECT_GT(full.Failed(), 0);
    EXPECT_EQ(s.Code(), TransportStatusCode::SiteSyncFileOperationFailed) << StringOf(s.GetText());
  }
  EXPECT_EQ(SiteFiles(), moving.before);
  EXPECT_EQ(Notations(), given);
  EXPECT_TRUE(told.empty());
  const TransportStatus s = Regather(*second, *first, told);
  ASSERT_TRUE(s.GetSuccess()) << StringOf(s.GetText());
  EXPECT_EQ(SiteFiles(), moving.after);
  std::sort(told.begin(), told.end());
  EXPECT_EQ(told, (std::vector<std::uint64_t>{22, 25, 31}));
}

// A full disk at any point of a re-gather's merge ends it for the retry, which merges again
// the files it had merged: the retry's log says so, naming the full disk, never a kill, and
// it ends as an uninterrupted gather would.
TEST_F(FileByFile, TheRetryAfterAFullDiskSaysTheFullDiskEndedTheMergeItMergesAgain) {
  NotationFilesOnly filesOnly;
  const MovingIdsSite moving;
  TestRelay relay;
  TestSite served(relay, "example", moving.before);
  served.Change(moving.changes, moving.removed);
  bool sawMergedAgain = false;
  for (int from = 1;; ++from) {
    SCOPED_TRACE("the disk full from call " + std::to_string(from) + " of the stage");
    ASSERT_LT(from, 100);
    TearDown();
    SetUp();
    FreshClientLog();
    relay.SetPlan(SitesPlan({served.PlanEntry()}));
    auto first = ServedList(served, 1);
    ASSERT_TRUE(ByFile(*first).GetSuccess());
    auto second = ServedList(served, 2);
    const std::string index = StringOf(StoragePath::SiteCarriedNotationsLocation(
                                           StoragePath::SiteDataLocation(site->SiteFolder()))
                                           .PathRef()) +
                              "/index";
    std::unique_ptr<DescriptorFault> full;
    int calls = 0;
    gather->stopRequested = [&] {
      // Counted from the journal's writing, which the stage's first change follows.
      if (!full && Exists(LocationAt(index)) && ++calls == from)
        full = std::make_unique<DescriptorFault>(DescriptorFault::Call::write, ENOSPC,
                                                 StringOf(site->SiteFolder().PathRef()));
      return false;
    };
    std::vector<std::uint64_t> told;
    const TransportStatus cut = Regather(*second, *first, told);
    const bool failed = full && full->Failed() != 0;
    full.reset();
    gather->stopRequested = nullptr;
    if (!failed) {
      // Past the merge's last write: the gather outlived the full disk.
      ASSERT_TRUE(cut.GetSuccess()) << StringOf(cut.GetText());
      break;
    }
    ASSERT_EQ(cut.Code(), TransportStatusCode::SiteSyncFileOperationFailed)
        << StringOf(cut.GetText());
    const TransportStatus retry = Regather(*second, *first, told);
    ASSERT_TRUE(retry.GetSuccess()) << StringOf(retry.GetText());
    site->Save(kComputerId);
    gather->SiteSaved();
    EXPECT_EQ(SiteFiles(), moving.after);
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, (std::vector<std::uint64_t>{22, 25, 31}));
    const std::string log = TakeClientLog();
    EXPECT_EQ(log.find("merging again files a killed update merged"), std::string::npos) << log;
    EXPECT_EQ(log.find("merging again files a stopped update merged"), std::string::npos) << log;
    sawMergedAgain =
        sawMergedAgain ||
        log.find("merging again files an update ended for want of room merged - count: ") !=
            std::string::npos;
    if (HasFailure())
      return;
  }
  EXPECT_TRUE(sawMergedAgain);
}

// A re-gather whose site is saved every two files it deals with, killed at any call: the next
// start merges again only the files merged since the last of those saves, the others staying
// as their saves left them with the ids they took over, and it ends as an uninterrupted
// gather would.
TEST_F(FileByFile, AKilledReGatherMergesAgainOnlyTheFilesItsLastSaveMissed) {
  NotationFilesOnly filesOnly;
  const MovingIdsSite moving;
  TestRelay relay;
  TestSite served(relay, "example", moving.before);
  served.Change(moving.changes, moving.removed);
  struct Result {
    std::map<std::string, std::string> notations;
    std::vector<std::uint64_t> told;
    std::string log;
    bool killed = false;
  };
  // Killed at the stop test's call `at` (0: never), then started again over the site loaded
  // from its database.
  const auto run = [&](int at) {
    Result result;
    TearDown();
    SetUp();
    FreshClientLog();
    relay.SetPlan(SitesPlan({served.PlanEntry()}));
    auto first = ServedList(served, 1);
    EXPECT_TRUE(ByFile(*first).GetSuccess());
    GiveStates();
    auto second = ServedList(served, 2);
    site->Save(kComputerId);
    if (at != 0) {
      const pid_t child = ::fork();
      if (child == 0) {
        gather->saveSite = [](Site& saved) { saved.Save(kComputerId); };
        gather->filesBetweenSaves = 2;
        int calls = 0;
        gather->stopRequested = [&calls, at] {
          if (++calls == at)
            ::kill(::getpid(), SIGKILL);
          return false;
        };
        std::vector<std::uint64_t> told;
        Regather(*second, *first, told);
        ::_exit(0);
      }
      int status = 0;
      EXPECT_EQ(::waitpid(child, &status, 0), child);
      result.killed = WIFSIGNALED(status);
      if (!result.killed)
        return result;
      Restart();
      gather = std::make_unique<Gather>(AdviceList::TheAdviceList(), *site, hashes);
    }
    EXPECT_TRUE(Regather(*second, *first, result.told).GetSuccess());
    site->Save(kComputerId);
    gather->SiteSaved();
    EXPECT_EQ(SiteFiles(), moving.after);
    result.notations = Notations();
    std::sort(result.told.begin(), result.told.end());
    result.log = TakeClientLog();
    return result;
  };
  const Result whole = run(0);
  ASSERT_FALSE(HasFailure());
  const std::string again = "merging again files a killed update merged - count: ";
  bool sawSaved = false;
  for (int at = 1;; ++at) {
    SCOPED_TRACE("killed at call " + std::to_string(at));
    ASSERT_LT(at, 100);
    const Result killed = run(at);
    if (!killed.killed)
      break;
    EXPECT_EQ(killed.notations, whole.notations);
    EXPECT_EQ(killed.told, whole.told);
    // At most the two files since the last save, and the one in hand.
    const std::size_t line = killed.log.find(again);
    if (line != std::string::npos) {
      EXPECT_LE(std::stoi(killed.log.substr(line + again.size())), 3) << killed.log;
    }
    sawSaved = sawSaved || killed.log.find("taken as they are") != std::string::npos;
    if (HasFailure())
      return;
  }
  // Some kills came after saves of merged files.
  EXPECT_TRUE(sawSaved);
}

// A removed file d whose records are kept in memory, of which the changed a takes 7: d's
// records cannot be written out as the removals reach it. The sync fails for its retry with d
// still recorded and put back whole, never deleted with the holder's other removals, and the
// retry, with room, reports 25 gone and gives a the state of 7 that d held.
TEST_F(FileByFile, ARemovedFileWhoseHeldRecordsCannotBeWrittenIsPutBackForTheRetry) {
  TestRelay relay;
  TestSite served(relay, "example", Files{{"a.zqf", DigestOf({5})}, {"d.zqf", DigestOf({7, 25})}});
  served.Change({{"a.zqf", DigestOf({5, 7})}}, {"d.zqf"});
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  auto first = ServedList(served, 1);
  ASSERT_TRUE(ByFile(*first).GetSuccess());
  NotationCache::TheNotationCache()->ReleaseAll();
  GiveStates();
  const FileLocation dFile = site->SiteFolder().Child(U8("d.zqf"));
  MessageFile* d = site->FindMessageFile(dFile);
  ASSERT_NE(d, nullptr);
  ASSERT_FALSE(Exists(d->GetNotationFileLocation()));  // kept in memory
  const std::map<std::string, std::string> given = Notations();
  auto second = ServedList(served);
  std::vector<std::uint64_t> told;
  {
    DescriptorFault full(DescriptorFault::Call::write, ENOSPC,
                         StringOf(d->GetNotationFileLocation().PathRef()));
    const TransportStatus s = Regather(*second, *first, told);
    EXPECT_GT(full.Failed(), 0);
    EXPECT_EQ(s.Code(), TransportStatusCode::SiteSyncFileOperationFailed) << StringOf(s.GetText());
  }
  EXPECT_EQ(SiteFiles(), (Files{{"a.zqf", DigestOf({5})}, {"d.zqf", DigestOf({7, 25})}}));
  EXPECT_EQ(site->FindMessageFile(dFile), d);
  EXPECT_EQ(Notations(), given);
  EXPECT_TRUE(told.empty());
  const TransportStatus s = Regather(*second, *first, told);
  ASSERT_TRUE(s.GetSuccess()) << StringOf(s.GetText());
  site->Save(kComputerId);
  gather->SiteSaved();
  EXPECT_EQ(SiteFiles(), (Files{{"a.zqf", DigestOf({5, 7})}}));
  EXPECT_EQ(site->FindMessageFile(dFile), nullptr);
  EXPECT_EQ(told, (std::vector<std::uint64_t>{25}));
  EXPECT_EQ(Notations().at("a.zqf:7"), given.at("d.zqf:7"));
}

// A site served by a relay of its own at its versions {before, after}
// (FileByFile::OneMessageFiles).
struct WhollyChangedSite {
  explicit WhollyChangedSite(const std::pair<Files, Files>& versions)
      : before(versions.first), after(versions.second), site(relay, "example", before) {
    site.Change(after, {});
    relay.SetPlan(SitesPlan({site.PlanEntry()}));
  }
  const Files before;
  const Files after;
  TestRelay relay;
  TestSite site;
};

// A stop in the middle of a re-gather's merge has no set-aside notation file of a merged file
// left to remove: each goes as its file is merged, so that the stop's cost does not grow with
// the files merged before it. Every file of the site changes and keeps its one message; the
// stop comes once half of them are merged, and the merge then ends as one uninterrupted.
TEST_F(FileByFile, AStopMidMergeFindsTheMergedFilesSetAsideNotationsGone) {
  NotationFilesOnly filesOnly;  // each file's records in a local notation file, set aside
  constexpr int kFiles = 24;
  WhollyChangedSite served(OneMessageFiles(kFiles));
  const Files& after = served.after;
  auto first = ServedList(served.site, 1);
  ASSERT_TRUE(ByFile(*first).GetSuccess());
  auto second = ServedList(served.site);

  // At each stop test: the files merged so far and the set-aside notation files there are.
  const std::string tmp = cRESERVED_FILE_EXTENSION_NOTATION_TEMP;
  int merged = 0;
  int setAside = -1;
  gather->stopRequested = [&] {
    merged = 0;
    int aside = 0;
    for (const auto& [name, bytes] : FilesIn(site->SiteFolder())) {
      merged += after.count(name) != 0 && after.at(name) == bytes;
      aside += name.size() > tmp.size() && name.substr(name.size() - tmp.size()) == tmp;
    }
    if (merged < kFiles / 2)
      return false;
    setAside = aside;
    return true;
  };
  EXPECT_TRUE(ByFile(*second, first.get()).GetUserCanceled());
  gather->stopRequested = nullptr;
  ASSERT_EQ(merged, kFiles / 2);
  EXPECT_EQ(setAside, 0) << "set-aside notation files left for the stop to remove";
  EXPECT_TRUE(ByFile(*second, first.get()).GetSuccess());
  EXPECT_EQ(SiteFiles(), after);
}

// A stop as the save after a re-gather lets the merge's journal go ends the removal of the
// records of the files the merge reached at once, however many there are: nothing of them
// stays where the next gather looks for a carry, and the next start removes the rest.
TEST_F(FileByFile, AStopEndsTheRemovalOfAMergesRecordsAndTheNextStartRemovesTheRest) {
  NotationFilesOnly filesOnly;  // a records file in the carry for each file merged
  constexpr int kFiles = 24;
  WhollyChangedSite served(OneMessageFiles(kFiles));
  auto first = ServedList(served.site, 1);
  ASSERT_TRUE(ByFile(*first).GetSuccess());
  auto second = ServedList(served.site);
  ASSERT_TRUE(ByFile(*second, first.get()).GetSuccess());
  const FileLocation carry =
      StoragePath::SiteCarriedNotationsLocation(StoragePath::SiteDataLocation(site->SiteFolder()));
  const auto entries = [](const FileLocation& folder) {
    std::size_t n = 0;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(StringOf(folder.PathRef()), ec), end;
         !ec && it != end; it.increment(ec))
      n += it->is_regular_file();
    return n;
  };
  ASSERT_GE(entries(carry), static_cast<std::size_t>(kFiles));
  site->Save(kComputerId);
  int asked = 0;
  gather->stopRequested = [&asked] { return ++asked > 3; };
  gather->SiteSaved();
  gather->stopRequested = nullptr;
  EXPECT_EQ(asked, 4) << "the removal went on past the stop";
  EXPECT_FALSE(Exists(carry));
  const FileLocation aside = StoragePath::SetAsideLocation();
  EXPECT_GE(entries(aside), static_cast<std::size_t>(kFiles - 3));
  {
    NotationHolder holder(Holding::untilReached);
    EXPECT_FALSE(holder.LoadCarried(*site, carry));
  }
  // The next start's removal of what stopped removals left.
  Site::RemoveSetAsideFolders(RemovalStop());
  EXPECT_FALSE(Exists(aside));
  EXPECT_EQ(SiteFiles(), served.after);
}

// A stop in the middle of a re-gather's merge leaves the save after it at most the files merged
// since the stage last saved the site, however many it merged before: every file of the site
// changes, the site is saved after every fifth file dealt with, and the stop comes once half
// the files are merged. The merge then ends as one uninterrupted.
TEST_F(FileByFile, AStopMidMergeLeavesItsSaveOnlyTheFilesSinceTheLastInstalment) {
  NotationFilesOnly filesOnly;
  constexpr int kFiles = 24;
  constexpr std::size_t kBetweenSaves = 5;
  WhollyChangedSite served(OneMessageFiles(kFiles));
  const Files& after = served.after;
  auto first = ServedList(served.site, 1);
  ASSERT_TRUE(ByFile(*first).GetSuccess());
  site->Save(kComputerId);
  auto second = ServedList(served.site);

  int saves = 0;
  gather->saveSite = [&saves](Site& saved) {
    saved.Save(kComputerId);
    ++saves;
  };
  gather->filesBetweenSaves = kBetweenSaves;
  // At the stop: the files merged and those whose rows the site has not saved.
  int merged = 0;
  std::size_t unsaved = 0;
  gather->stopRequested = [&] {
    merged = 0;
    for (const auto& [name, bytes] : FilesIn(site->SiteFolder()))
      merged += after.count(name) != 0 && after.at(name) == bytes;
    if (merged < kFiles / 2)
      return false;
    unsaved = 0;
    for (MessageFile* f = site->FirstMessageFile(); f != nullptr; f = f->Next())
      unsaved += f->Unsaved();
    return true;
  };
  EXPECT_TRUE(ByFile(*second, first.get()).GetUserCanceled());
  gather->stopRequested = nullptr;
  ASSERT_EQ(merged, kFiles / 2);
  EXPECT_EQ(saves, kFiles / 2 / static_cast<int>(kBetweenSaves));
  EXPECT_LT(unsaved, kBetweenSaves) << "files whose rows the stop's save must write";
  EXPECT_TRUE(ByFile(*second, first.get()).GetSuccess());
  EXPECT_EQ(SiteFiles(), after);
}

// A save of the site in the middle of a re-gather (the stage's instalment) that finds the
// file system of the site database full: the storage root on a small tmpfs of the test's own,
// filled as the stage calls its save, the kth of them. The stage goes on, or ends as a failed
// sync to be tried again, never as a success that left a file's rows behind; once room
// returns, the gather ends and the site is saved, and the site's files, the rows and the
// notations loaded from them again equal those of a twin that met no full disk. A kill right
// after the failed save (the child killed, the site loaded again from its database) loses no
// notation either: the journal of the merge is still there for the next gather.
TEST_F(FileByFile, AReGatherSaveOnAFullDiskLosesNothingTheMergeDealtWith) {
  NotationFilesOnly filesOnly;
  TearDown();
  std::optional<PrivateTmpfs> disk;
  disk.emplace(root.Path(), "8m");
  ORV_REQUIRE_PEER(disk->Mounted(), "a tmpfs of the test's own (root): " + disk->Why());
  // The fetches' workers must see the mount: none started before it may take a transfer.
  http::LetWaitingWorkersGo();
  SetUp();
  const MovingIdsSite moving;
  TestRelay relay;
  TestSite served(relay, "example", moving.before);
  served.Change(moving.changes, moving.removed);
  enum Way { kNone, kRoomAtOnce, kKilled };
  struct Result {
    Files files;
    std::string rows;
    std::map<std::string, std::string> notations;
    std::vector<std::uint64_t> told;
    int saves = 0;  // the stage's saves in its first gather
  };
  const std::string filler = root.Path() + "/filler";
  // The site as before, then gathered again, the stage's kth save on a full disk.
  const auto run = [&](Way way, int k) {
    Result result;
    TearDown();
    SetUp();
    relay.SetPlan(SitesPlan({served.PlanEntry()}));
    auto first = ServedList(served, 1);
    const TransportStatus firstGathered = ByFile(*first);
    EXPECT_TRUE(firstGathered.GetSuccess()) << Explained(firstGathered);
    GiveStates();
    site->Save(kComputerId);
    auto second = ServedList(served);
    const auto regather = [&] { return Regather(*second, *first, result.told); };
    // As the agent's, whose failure the site reports.
    gather->filesBetweenSaves = 1;
    bool failed = false;
    gather->saveSite = [&](Site& saved) {
      if (++result.saves != k || way == kNone) {
        saved.Save(kComputerId);
        return;
      }
      EXPECT_TRUE(FillFileSystem(filler));
      failed = !saved.SaveSome(kComputerId, static_cast<std::size_t>(-1));  // Save(kComputerId)
      if (way == kRoomAtOnce)
        std::remove(filler.c_str());
    };
    TransportStatus s;
    if (way == kKilled) {
      const pid_t child = ::fork();
      if (child == 0) {
        // Killed as the stage goes on from the failed save.
        gather->stopRequested = [&failed] {
          if (failed)
            ::kill(::getpid(), SIGKILL);
          return false;
        };
        regather();
        // The last file's: killed before the save after the gather.
        if (failed)
          ::kill(::getpid(), SIGKILL);
        ::_exit(result.saves >= k ? 3 : 0);  // 3: the kth save was made
      }
      int status = 0;
      EXPECT_EQ(::waitpid(child, &status, 0), child);
      if (!WIFSIGNALED(status)) {
        EXPECT_NE(WEXITSTATUS(status), 3) << "the save on the full disk was made";
        result.saves = -1;  // past the stage's last save
        return result;
      }
      std::remove(filler.c_str());
      Restart();
      gather = std::make_unique<Gather>(AdviceList::TheAdviceList(), *site, hashes);
      gather->saveSite = [](Site& saved) { saved.Save(kComputerId); };
      gather->filesBetweenSaves = 1;
      s = regather();
    } else {
      s = regather();
      if (k > result.saves && way != kNone) {
        result.saves = -1;
        return result;
      }
      EXPECT_TRUE(way == kNone || failed) << "the save on the full disk was made";
      std::remove(filler.c_str());
      if (!s.GetSuccess()) {
        // Only a failed file operation, with its retry once room returns.
        EXPECT_EQ(s.Code(), TransportStatusCode::SiteSyncFileOperationFailed)
            << StringOf(s.GetText());
        s = regather();
      }
    }
    EXPECT_TRUE(s.GetSuccess()) << StringOf(s.GetText());
    // The agent's save after a gather, then its next start.
    site->Save(kComputerId);
    EXPECT_EQ(site->UnsavedFileCount(), 0u);
    gather->SiteSaved();
    result.files = SiteFiles();
    Restart();
    result.notations = Notations();
    result.rows =
        Sql("select File_Name, File_Size, File_Bits, (select count(*) from NOTATION_FILE n where "
            "n.Site_Name = m.Site_Name and n.File_Id = m.File_Id) from MESSAGEFILE_INFO m order by "
            "File_Name;");
    std::sort(result.told.begin(), result.told.end());
    return result;
  };
  const Result twin = run(kNone, 0);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(twin.files, moving.after);
  ASSERT_GT(twin.saves, 3);
  for (const Way way : {kRoomAtOnce, kKilled})
    for (int k = 1; k <= twin.saves; ++k) {
      SCOPED_TRACE(std::string(way == kRoomAtOnce ? "room back after the failed save "
                                                  : "killed after the failed save ") +
                   std::to_string(k));
      const Result full = run(way, k);
      if (full.saves < 0)
        continue;
      EXPECT_EQ(full.files, twin.files);
      EXPECT_EQ(full.rows, twin.rows);
      EXPECT_EQ(full.notations, twin.notations);
      EXPECT_EQ(full.told, twin.told);
      if (HasFailure())
        break;
    }
  // The fixture's own end finds its site off the tmpfs.
  TearDown();
  disk.reset();
  SetUp();
}

// A transfer stopped by a full disk names the cause and the folder, not the writer's code.
// What the system refuses to remove (an immutable mark, EPERM; a mount point, EBUSY): real
// where root and the file system allow the mark, planted (RemovalFault) otherwise. An unlisted
// file that stays ends nothing and the update succeeds; a site file that cannot be replaced
// stays as it was, merged as it is, and the update fails as a sync whose file operation
// failed, to be tried again: the site is never taken for corrupted. The retry, once the
// refusal is gone, completes from what was staged.
TEST_F(FileByFile, AFileTheSystemRefusesToRemoveEndsNoUpdate) {
  const FileRetryPauseFunction pause = SetFileRetryPause([](unsigned) {});
  const std::string changedMessage =
      "content-type: text/plain\r\nx-pragle-id: 4343\r\nsubject: second\r\n\r\nbody\r\n";
  const Files before = {{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}, {"news.zqf", kMessage}};
  const Files after = {{"a.txt", "alpha, changed\n"}, {"news.zqf", changedMessage}};
  struct Case {
    const char* name;
    const char* refused;  // the site file whose removal is refused
    int error;            // planted; 0: the real immutable mark
    bool fails;           // the update fails (code 15) rather than going on
    Files left;           // the site folder after the update, stray.txt aside
  } cases[] = {
      {"an unlisted file refused (EPERM)", "stray.txt", EPERM, false, after},
      {"an unlisted file busy (EBUSY)", "stray.txt", EBUSY, false, after},
      {"an immutable unlisted file", "stray.txt", 0, false, after},
      // A rename over a file calls no removal: only the real mark refuses it.
      {"an immutable changed file",
       "a.txt",
       0,
       true,
       {{"a.txt", "alpha\n"}, {"news.zqf", changedMessage}}},
      {"an immutable changed message file",
       "news.zqf",
       0,
       true,
       {{"a.txt", "alpha, changed\n"}, {"news.zqf", kMessage}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    TestRelay relay;
    TestSite served(relay, "example", before);
    relay.SetPlan(SitesPlan({served.PlanEntry()}));
    auto first = ServedList(served);
    ASSERT_TRUE(ByFile(*first).GetSuccess());
    const std::string folder = StringOf(site->SiteFolder().PathRef());
    WriteFile(folder + "/stray.txt", "not listed\n");
    served.Change({{"a.txt", "alpha, changed\n"}, {"news.zqf", changedMessage}}, {"b.txt"});
    auto second = ServedList(served);
    const std::string refused = folder + "/" + c.refused;
    TransportStatus s;
    {
      const RemovalRefusal refusal(c.error, refused);
      if (!refusal.Planted(c.name))
        continue;
      s = ByFile(*second, first.get());
    }
    EXPECT_NE(s.Code(), TransportStatusCode::SiteDataCorrupted);
    EXPECT_EQ(s.GetSuccess(), !c.fails) << StringOf(s.GetText());
    if (c.fails) {
      EXPECT_EQ(s.Code(), TransportStatusCode::SiteSyncFileOperationFailed);
      EXPECT_NE(StringOf(s.GetText()).find(refused), std::string::npos) << StringOf(s.GetText());
    }
    Files left = SiteFiles();
    EXPECT_EQ(left.erase("stray.txt"), c.fails ? 0u : 1u);
    EXPECT_EQ(left, c.left);
    // A message file that could not be replaced is merged as it is: its message stays.
    const bool oldMessage = c.left.at("news.zqf") == kMessage;
    EXPECT_EQ(AdviceList::TheAdviceList().FindContentId(4242) != AdviceList::kNone, oldMessage);
    EXPECT_EQ(AdviceList::TheAdviceList().FindContentId(4343) != AdviceList::kNone, !oldMessage);
    if (!c.fails)
      continue;
    // Tried again once the refusal is gone: what waited in the staging area goes in, and
    // nothing is fetched again.
    const int requests = relay.Requests();
    const TransportStatus again = ByFile(*second, first.get());
    ASSERT_TRUE(again.GetSuccess()) << StringOf(again.GetText());
    EXPECT_EQ(SiteFiles(), after);
    EXPECT_EQ(relay.Requests(), requests);
    EXPECT_NE(AdviceList::TheAdviceList().FindContentId(4343), AdviceList::kNone);
  }
  SetFileRetryPause(pause);
}

TEST_F(FileByFile, ATransferStoppedByAFullDiskNamesTheCauseAndTheFolder) {
  // A 64 KiB tmpfs of this test process alone, filled to its last byte.
  TempFolder disk;
  PrivateTmpfs mounted(disk.Path(), "64k");
  ORV_REQUIRE_PEER(mounted.Mounted(), "a tmpfs of the test's own (root): " + mounted.Why());
  {
    std::ofstream filler(disk.File("filler"), std::ios::binary);
    const std::string block(4096, 'f');
    for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) {
    }
  }
  ASSERT_EQ(CalculateFreeSpace(LocationAt(disk.Path())), 0u);
  // The transfer's worker must see the mount: none started before it may take the transfer.
  http::LetWaitingWorkersGo();

  TestRelay relay;
  TestSite served(relay, "example", Files{{"big.txt", std::string(100000, 'b')}});
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  auto list = ServedList(served);
  ASSERT_EQ(list->Count(), 1u);
  std::uint64_t bytes = 0;
  const TransportStatus s =
      FetchToGatherFile((*list)[0].url, LocationAt(disk.File("big.txt")), kNoTransferLimit, bytes,
                        U8("Velkor ORVClient"), auth);
  ASSERT_FALSE(s.GetSuccess());
  EXPECT_EQ(s.Code(), TransportStatusCode::LocalFileError);
  EXPECT_NE(StringOf(s.GetText()).find("\nNo space left on device: '" + disk.Path() + "'"),
            std::string::npos)
      << StringOf(s.GetText());
}

}  // namespace

}  // namespace orv::gather
