#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/control/options_manager.h"
#include "foundation/base/numbers/small_utils.h"
#include "exchange/relay/relay_chain_log.h"
#include "testing/agent/client_log_fixture.h"

using namespace orv::control;
using namespace orv::http;
using namespace orv::base;

namespace orv::relay {

namespace {

class RelayChainLogTest : public ClientLogFixture {
 protected:
  void SetUp() override {
    ClientLogFixture::SetUp();
    OptionsManager::The().SetComputerId(42);
    host = StringOf(ComputerName().Name());
  }

  std::string Folder() const { return root.Path() + "/__ORVData/__Global/RelayChain"; }
  std::string Day(const std::string& yyyymmdd) const { return Folder() + "/" + yyyymmdd + ".txt"; }
  std::vector<std::string> DayLines(const std::string& yyyymmdd) const {
    return Lines(ReadFile(Day(yyyymmdd)));
  }
  std::string Client() const { return "c:42(" + host + ")"; }

  // The diagnostic log at debug level, into a file of the test.
  std::string OpenDiagnosticLog() {
    std::string path = root.Path() + "/emsg.log";
    SetTextSetting("_ORVClient_EMsg_Detail", "10");
    SetTextSetting("_ORVClient_EMsg_File", path);
    EMsg::SetLogDetail();
    return path;
  }

  std::string host;
};

TEST_F(RelayChainLogTest, LinesForEachOutcome) {
  struct Case {
    const char* what;
    std::string chain;
    bool success;
    bool replace;
    std::string expected;  // the line after the time stamp
  } cases[] = {
      {"success", "s:1(root) - r:7(relay1)", true, false,
       "S - s:1(root) - r:7(relay1) - " + Client()},
      {"success as a relay whose id changed", "s:1(root) - r:7(relay1)", true, true,
       "S - s:1(root) - r:42(" + host + ") - " + Client()},
      {"replace on the server node alone", "s:1(root)", true, true,
       "S - r:42(" + host + ") - " + Client()},
      {"empty chain", "", true, false, "S - N/A"},
      {"empty chain with replace", "", true, true, "S - N/A"},
      {"failed request", "GetURL failed", false, false, "F - GetURL failed - " + Client()},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    ManageRelayChain(TextRef(c.chain), c.success, c.replace);
    expected.push_back("At 10:00:00 +0000 - " + c.expected);
  }
  EXPECT_EQ(DayLines("20261215"), expected);
  // One line feed per line, nothing else.
  std::string bytes = ReadFile(Day("20261215"));
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.back(), '\n');
  EXPECT_EQ(bytes.find('\r'), std::string::npos);
}

TEST_F(RelayChainLogTest, ReplaceWithoutNodeWritesNothingAndReports) {
  std::string diagnostics = OpenDiagnosticLog();
  ManageRelayChain(U8("s:1(root)"), true, false);
  ManageRelayChain(U8("no node here"), true, true);
  ManageRelayChain(U8("r:7(relay1)"), false, false);
  EXPECT_EQ(DayLines("20261215"),
            (std::vector<std::string>{"At 10:00:00 +0000 - S - s:1(root) - " + Client(),
                                      "At 10:00:00 +0000 - F - r:7(relay1) - " + Client()}));
  std::string log = ReadFile(diagnostics);
  EXPECT_NE(log.find("RelayChain: Unexpected error:  RelayChainNoNode"), std::string::npos) << log;
}

TEST_F(RelayChainLogTest, FileErrorIsReportedNotRaised) {
  std::string diagnostics = OpenDiagnosticLog();
  std::filesystem::create_directories(Folder());
  // Today's name taken by a folder: the day file cannot be opened.
  std::filesystem::create_directory(Day("20261215"));
  EXPECT_NO_THROW(ManageRelayChain(U8("s:1(root)"), true, false));
  EXPECT_NE(ReadFile(diagnostics).find("RelayChain: Unexpected error:  "), std::string::npos);
}

TEST_F(RelayChainLogTest, NewDayNewFileAndAppendsToExisting) {
  std::filesystem::create_directories(Folder());
  WriteFile(Day("20261215"), "earlier line\n");
  ManageRelayChain(U8("s:1(root)"), true, false);
  Advance(13 * 3600 + 59 * 60 + 59);  // 23:59:59
  ManageRelayChain(U8("s:1(root)"), false, false);
  Advance(1);  // midnight
  ManageRelayChain(U8("s:2(root2)"), true, false);
  EXPECT_EQ(
      DayLines("20261215"),
      (std::vector<std::string>{"earlier line", "At 10:00:00 +0000 - S - s:1(root) - " + Client(),
                                "At 23:59:59 +0000 - F - s:1(root) - " + Client()}));
  EXPECT_EQ(DayLines("20261216"),
            (std::vector<std::string>{"At 00:00:00 +0000 - S - s:2(root2) - " + Client()}));
}

TEST_F(RelayChainLogTest, OldDayFilesRemovedByRetention) {
  std::filesystem::create_directories(Folder());
  struct Case {
    const char* setting;  // empty: default
    std::vector<std::string> kept;
    std::vector<std::string> removed;
  } cases[] = {
      {"",
       {"20261205.txt", "20261214.txt", "notes.txt", "20261101.log"},
       {"20261204.txt", "20251215.txt"}},
      {"0", {"20261215.txt", "notes.txt", "20261101.log"}, {"20261214.txt", "20261205.txt"}},
      {"400", {"20251215.txt", "20261101.txt", "notes.txt"}, {}},
  };
  for (const Case& c : cases) {
    for (const auto& n : c.kept)
      WriteFile(Folder() + "/" + n, "x\n");
    for (const auto& n : c.removed)
      WriteFile(Folder() + "/" + n, "x\n");
    if (*c.setting)
      SetTextSetting("_ORVClient_Relay_Chain_Days", c.setting);
    ManageRelayChain(U8("s:1(root)"), true, false);
    for (const auto& n : c.kept)
      EXPECT_TRUE(std::filesystem::exists(Folder() + "/" + n)) << c.setting << " " << n;
    for (const auto& n : c.removed)
      EXPECT_FALSE(std::filesystem::exists(Folder() + "/" + n)) << c.setting << " " << n;
  }
}

TEST(RelayChainMessageTest, NodeForm) {
  RelayChainMessage message(U8("host-a"));
  EXPECT_EQ(StringOf(message.RelayChainNode(U8("r"), 0)), "r:0(host-a)");
  EXPECT_EQ(StringOf(message.RelayChainNode(U8("c"), 18446744073709551615ull)),
            "c:18446744073709551615(host-a)");
}

}  // namespace

}  // namespace orv::relay
