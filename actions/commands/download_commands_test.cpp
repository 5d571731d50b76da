#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "actions/commands/action_shell_command.h"
#include "actions/commands/download_list.h"
#include "actions/commands/mirror_download_action_parser.h"
#include "foundation/base/threads/main_thread.h"
#include "testing/actions/action_log_services.h"
#include "testing/actions/fake_evaluation_context.h"
#include "testing/actions/script_runner.h"
#include "testing/agent/client_log_fixture.h"
#include "testing/net/loopback_peers.h"
#include "testing/relevance/expression_table.h"

using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::commands {

using namespace orv::downloads;
using namespace orv::base;

namespace {

using Strings = std::vector<std::string>;

bool Present(const std::string& path) {
  struct stat s;
  return ::lstat(path.c_str(), &s) == 0;
}
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The download list the pre-pass makes of the script, every branch taken.
DownloadList PrePass(const std::string& script) {
  MirrorDownloadActionParser parser;
  DownloadList list;
  WinVersion minimum;
  bool has = false;
  parser.BuildMirrorDownloadList(ScriptText(script), list, minimum, has, {.syntaxCheck = true});
  return list;
}

class DownloadCommandsTest : public ClientLogFixture {
 protected:
  void SetUp() override {
    ClientLogFixture::SetUp();
    RequireMainThread();
    site = root.Path() + "/site";
    downloads = site + "/__Download";
    ::mkdir(site.c_str(), 0777);
    ::mkdir(downloads.c_str(), 0777);
  }
  ScriptRun Run(const std::string& script, const DownloadList& list) {
    client_log_internal::ResetForTesting();
    ::unlink(DayFile("20261215").c_str());
    ActionShellCommand exec(context, 9001, 1, 0, nullptr, &list, 0);
    exec.SetWorkingFolder(LocationAt(site));
    exec.SetDownloadFolder(LocationAt(downloads));
    return RunScript(exec, script);
  }
  ScriptRun Run(const std::string& script) { return Run(script, PrePass(script)); }

  std::string site;
  std::string downloads;
  ActionLogServices services;
  FakeEvaluationContext context;
};

struct Case {
  const char* name;
  std::function<void(const std::string& downloads)> prepare;
  std::string script;
  bool completed;
  Strings echoes;
};

void Nothing(const std::string&) {}

const std::string missingPrefetch =
    "Command failed (Missing <name> <hashalgorithm>:<value> size:<value> <url> for prefetch) ";
const std::string sha1 = "0123456789abcdef0123456789abcdef01234567";

TEST_F(DownloadCommandsTest, CollectedDownloadsAndPrefetches) {
  const Case cases[] = {
      {"collected file",
       [](const std::string& d) { Write(d + "/setup.bin", "12345"); },
       "download http://relay/a/setup.bin\n",
       true,
       {"Command succeeded (Using download manager collected file) download "
        "http://relay/a/setup.bin (action:4701)"}},
      {"collected file with options",
       [](const std::string& d) { Write(d + "/setup.bin", "1"); },
       "download save open http://relay/a/setup.bin\n",
       true,
       {"Command succeeded (Using download manager collected file) download save open "
        "http://relay/a/setup.bin (action:4701)"}},
      {"named collected file",
       [](const std::string& d) { Write(d + "/tool.sh", "#"); },
       "download as tool.sh http://relay/a/other\n",
       true,
       {"Command succeeded (Using download manager collected file) download as tool.sh "
        "http://relay/a/other (action:4701)"}},
      {"collected file missing",
       Nothing,
       "download http://relay/a/setup.bin\nfolder create x\n",
       false,
       {"Command failed (Download manager collected file is missing '" + std::string() +
        "DOWNLOADS/setup.bin') download http://relay/a/setup.bin (action:4701)"}},
      {"local file",
       Nothing,
       "download file:///etc/passwd\n",
       false,
       {"Command failed (Can't download local file 'file:///etc/passwd') download "
        "file:///etc/passwd (action:4701)"}},
      {"download without url",
       Nothing,
       "download now\n",
       false,
       {"Command failed (No URL to download) download now (action:4701)"}},
      {"download now as without arguments",
       Nothing,
       "download now as\n",
       false,
       {"Command failed (No name for download) download now as  (action:4701)"}},
      {"download now as names a parent",
       Nothing,
       "download now as .. http://127.0.0.1:1/x\n",
       false,
       {"Command failed (Invalid download file name '..') download now as .. "
        "http://127.0.0.1:1/x (action:4701)"}},
      {"download now as names a path",
       Nothing,
       "download now as ../../escape http://127.0.0.1:1/x\n",
       false,
       {"Command failed (Invalid download file name '../../escape') download now as "
        "../../escape http://127.0.0.1:1/x (action:4701)"}},
      {"url names a folder",
       Nothing,
       "download now http://127.0.0.1:1/dir/\n",
       false,
       {"Command failed (download now can't make a proper filename from "
        "'http://127.0.0.1:1/dir/'', use 'download now as' instead) download now "
        "http://127.0.0.1:1/dir/ (action:4701)"}},
      {"url name decodes to a path",
       Nothing,
       "download now http://127.0.0.1:1/a%2F..%2Fb\n",
       false,
       {"Command failed (download now can't make a proper filename from "
        "'http://127.0.0.1:1/a%2F..%2Fb'', use 'download now as' instead) download now "
        "http://127.0.0.1:1/a%2F..%2Fb (action:4701)"}},
      {"url name is dot-dot",
       Nothing,
       "download now http://127.0.0.1:1/a/%2E%2E\n",
       false,
       {"Command failed (download now can't make a proper filename from "
        "'http://127.0.0.1:1/a/%2E%2E'', use 'download now as' instead) download now "
        "http://127.0.0.1:1/a/%2E%2E (action:4701)"}},
      {"prefetch",
       Nothing,
       "prefetch f.bin sha1:" + sha1 + " size:10 http://relay/f\n",
       true,
       {"Command succeeded (Prefetch download manager collected file) prefetch f.bin sha1:" + sha1 +
        " size:10 http://relay/f (action:4701)"}},
      {"prefetch of a local file",
       Nothing,
       "prefetch f.bin sha1:" + sha1 + " 10 file:///f\n",
       false,
       {"Command failed (Can't download local file 'file:///f') prefetch f.bin sha1:" + sha1 +
        " 10 file:///f (action:4701)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::system(("rm -rf '" + downloads + "' && mkdir '" + downloads + "'").c_str());
    c.prepare(downloads);
    ScriptRun run = Run(c.script);
    EXPECT_EQ(run.completed, c.completed);
    Strings expected;
    for (std::string e : c.echoes) {
      size_t at = e.find("DOWNLOADS");
      if (at != std::string::npos)
        e.replace(at, 9, downloads);
      expected.push_back(e);
    }
    EXPECT_EQ(EntryTexts(), expected);
  }
}

TEST_F(DownloadCommandsTest, PrefetchWithoutItsArguments) {
  DownloadList list;
  list.AddOrdinal(U8("http://relay/f"), U8("10"), U8(""), U8("f"), true, false);
  ScriptRun run = Run("prefetch f.bin 10 http://relay/f\n", list);
  EXPECT_FALSE(run.completed);
  EXPECT_EQ(EntryTexts(),
            Strings{missingPrefetch + "prefetch f.bin 10 http://relay/f (action:4701)"});
}

TEST_F(DownloadCommandsTest, LinesThePrePassDidNotMarkFail) {
  // The pre-pass found the second download in a branch it did not take; now it is taken.
  DownloadList list;
  list.AddOrdinal(U8("http://relay/one"), U8(""), U8(""), U8(""), true, false);
  list.AddOrdinal(U8("http://relay/two"), U8(""), U8(""), U8(""), false, false);
  Write(downloads + "/one", "1");
  Write(downloads + "/two", "2");
  ScriptRun run = Run("download http://relay/one\ndownload http://relay/two\n", list);
  EXPECT_FALSE(run.completed);
  EXPECT_EQ(run.failedLine, 2);
  EXPECT_EQ(EntryTexts(),
            (Strings{"Command succeeded (Using download manager collected file) download "
                     "http://relay/one (action:4701)",
                     "Command failed (File was not marked for prefetch in download pre-pass "
                     "'http://relay/two') download http://relay/two (action:4701)"}));

  DownloadList none;
  ScriptRun prefetch = Run("prefetch f.bin sha1:" + sha1 + " 10 http://relay/f\n", none);
  EXPECT_FALSE(prefetch.completed);
}

TEST_F(DownloadCommandsTest, OrdinalsCountDownloadLinesInBranchesNotTaken) {
  const std::string script =
      "if {\"a\" = \"b\"}\ndownload http://relay/skipped\nendif\ndownload http://relay/taken\n";
  DownloadList list;
  list.AddOrdinal(U8("http://relay/skipped"), U8(""), U8(""), U8(""), false, false);
  list.AddOrdinal(U8("http://relay/taken"), U8(""), U8(""), U8(""), true, false);
  Write(downloads + "/taken", "t");
  ScriptRun run = Run(script, list);
  EXPECT_TRUE(run.completed) << ::testing::PrintToString(EntryTexts());
}

class DownloadNowTest : public DownloadCommandsTest {
 protected:
  void SetUp() override {
    DownloadCommandsTest::SetUp();
    ORV_REQUIRE_TOOL("python3");
  }
};

TEST_F(DownloadNowTest, FetchesIntoTheDownloadFolder) {
  ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [
      {"status": 200, "headers": [["Content-Length", "5"]], "body": "hello", "close": true}]}]})");
  Write(downloads + "/setup.bin", "older file");
  const std::string url = peer.Url("/a/setup.bin");
  ScriptRun run = Run("download now save " + url + "\n");
  EXPECT_TRUE(run.completed);
  EXPECT_EQ(Contents(downloads + "/setup.bin"), "hello");
  EXPECT_EQ(EntryTexts(),
            (Strings{"Command started - download now save " + url + " (action:4701)",
                     "Command succeeded download now save " + url + " (action:4701)"}));
  EXPECT_NE(std::find(context.debugMessages.begin(), context.debugMessages.end(),
                      "DownloadCommandCleanup: Success. bytes: 5"),
            context.debugMessages.end())
      << ::testing::PrintToString(context.debugMessages);
}

TEST_F(DownloadNowTest, AShortBodyFailsAndLeavesNoPartialFile) {
  ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [
      {"status": 200, "headers": [["Content-Length", "10"]], "body": "abc", "close": true}]}]})");
  const std::string url = peer.Url("/x");
  ScriptRun run = Run("download now as part.bin " + url + "\n");
  EXPECT_FALSE(run.completed);
  EXPECT_FALSE(Present(downloads + "/part.bin"));
  Strings echoes = EntryTexts();
  ASSERT_EQ(echoes.size(), 2u) << ::testing::PrintToString(echoes);
  EXPECT_EQ(echoes[1].rfind("Command failed (Can't download file '", 0), 0u) << echoes[1];
}

TEST_F(DownloadNowTest, APortBeyondSixteenBitsIsRefused) {
  // Cut to 16 bits, the port would be the peer's own and the fetch would succeed.
  ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [
      {"status": 200, "headers": [["Content-Length", "2"]], "body": "no", "close": true}]}]})");
  const std::string url =
      "http://127.0.0.1:" + std::to_string(65536 + peer.Port()) + "/wrapped.bin";
  ScriptRun run = Run("download now " + url + "\n");
  EXPECT_FALSE(run.completed);
  EXPECT_FALSE(Present(downloads + "/wrapped.bin"));
  EXPECT_EQ(EntryTexts(),
            (Strings{"Command failed (Can't download '" + url +
                     "'. The port is not valid.) download now " + url + " (action:4701)"}));
  EXPECT_EQ(peer.Accepted(), 0);
}

TEST_F(DownloadNowTest, ATargetThatCannotBeReplacedFailsWithoutTransfer) {
  ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [
      {"status": 200, "headers": [["Content-Length", "2"]], "body": "no", "close": true}]}]})");
  ::mkdir((downloads + "/busy").c_str(), 0777);
  Write(downloads + "/busy/inside", "x");
  const std::string url = peer.Url("/busy");
  ScriptRun run = Run("download now as busy " + url + "\n");
  EXPECT_FALSE(run.completed);
  Strings echoes = EntryTexts();
  ASSERT_EQ(echoes.size(), 2u) << ::testing::PrintToString(echoes);
  EXPECT_EQ(echoes[1], "Command failed (Can't remove local file '" + downloads +
                           "/busy') download now as busy " + url + " (action:4701)");
  EXPECT_EQ(peer.Accepted(), 0);
}

TEST_F(DownloadNowTest, TheUrlOfADownloadNowIsSubstituted) {
  ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [
      {"status": 200, "headers": [["Content-Length", "3"]], "body": "sub", "close": true}]}]})");
  const std::string script = "download now as sub.bin {\"" + peer.Url("/s") + "\"}\n";
  ScriptRun run = Run(script);
  EXPECT_TRUE(run.completed) << ::testing::PrintToString(EntryTexts());
  EXPECT_EQ(Contents(downloads + "/sub.bin"), "sub");
  EXPECT_EQ(peer.Head(0, 0).rfind("GET /s HTTP/", 0), 0u) << peer.Head(0, 0);
}

}  // namespace

}  // namespace orv::commands
