// Report posting killed with SIGKILL at random moments while it writes and posts: every
// next start sends the same report or a newer one, the sequence never goes back, and no
// item or analysis result is lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "foundation/files/file_location.h"
#include "foundation/files/file_operations.h"
#include "exchange/reports/report_sequence_data.h"
#include "testing/foundation/test_support.h"
#include "testing/net/loopback_peers.h"
#include "testing/relay/test_relay_peer.h"
#include "testing/foundation/settings_test_support.h"

namespace orv::reports {

namespace {

constexpr char kReportPath[] = "/cgi-bin/vkenterprise/PostResults.exe";

struct Posted {
  uint32_t rangeEnd = 0;
  std::set<uint64_t> items;
  std::set<uint64_t> results;
};

Posted Parse(const std::string& body) {
  Posted p;
  std::smatch m;
  if (std::regex_search(body, m, std::regex("ReportSequenceRangeEnd: (\\d+)\r\n")))
    p.rangeEnd = static_cast<uint32_t>(std::stoul(m[1]));
  std::regex line("(?:^|\n)([+=])(\\d+)\r");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), line); it != std::sregex_iterator();
       ++it)
    p.items.insert(std::stoull((*it)[2]));
  std::regex result("(?:^|\n)(\\d+): result\r");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), result);
       it != std::sregex_iterator(); ++it)
    p.results.insert(std::stoull((*it)[1]));
  return p;
}

TEST(ReportKill, EveryStartSendsTheSameReportOrANewerOneAndLosesNothing) {
  ORV_REQUIRE_TOOL("python3");
  TemporarySettingsRoot settings;
  TempFolder storage;
  ASSERT_EQ(::mkdir(storage.File("actiondata").c_str(), 0755), 0);
  TestRelay relay;
  const std::string url = relay.Url("http", kReportPath);
  const std::vector<std::string> run = {REPORT_KILL_PROGRAM, settings.Path(""), storage.Path(), url,
                                        "run"};
  std::mt19937 random(std::random_device{}());
  for (int start = 0; start < 8; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    PeerProcess agent(run);
    const int rounds = std::uniform_int_distribution<int>(1, 3)(random);
    for (int r = 1; r <= rounds; ++r)
      agent.WaitForLine("round ", 60);
    // Somewhere inside the next round: writing the report, posting it or recording it.
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40000)(random)));
    ::kill(agent.Pid(), SIGKILL);
    agent.Stop();
  }
  const std::string finish = ShellQuote(REPORT_KILL_PROGRAM) + " " + ShellQuote(settings.Path("")) +
                             " " + ShellQuote(storage.Path()) + " " + ShellQuote(url) + " finish";
  const std::string finished = CommandOutput(finish + " 2>&1; echo \"exit $?\"");
  ASSERT_NE(finished.find("exit 0\n"), std::string::npos) << finished;

  // What the relay took, in the order it took it. A post cut short by the kill (the agent
  // died while sending it) is no report: a whole report ends with its boundary line.
  std::vector<Posted> posts;
  for (int i = 0; i < relay.Requests(); ++i) {
    const std::string body = relay.Body(i);
    if (body.size() >= 5 && body.compare(body.size() - 5, 5, "===\r\n") == 0)
      posts.push_back(Parse(body));
  }
  ASSERT_FALSE(posts.empty());
  for (std::size_t i = 1; i < posts.size(); ++i)
    EXPECT_GE(posts[i].rangeEnd, posts[i - 1].rangeEnd) << "post " << i << " went back";

  std::ifstream in(storage.File("items"));
  uint64_t id = 0;
  int changed = 0;
  std::set<uint64_t> items;
  while (in >> id >> changed) {
    items.insert(id);
    EXPECT_EQ(changed, 0) << "item " << id << " still waits after the final report";
  }
  ASSERT_GE(items.size(), 8u);
  for (uint64_t item : items) {
    bool sent = false, resultSent = false;
    for (const Posted& p : posts) {
      sent = sent || p.items.count(item) != 0;
      resultSent = resultSent || p.results.count(item) != 0;
    }
    EXPECT_TRUE(sent) << "item " << item << " was never reported";
    EXPECT_TRUE(resultSent) << "the result of " << item << " was never reported";
    EXPECT_TRUE(Exists(LocationAt(storage.File("actiondata/__" + std::to_string(item) + ".qid"))));
    EXPECT_FALSE(Exists(LocationAt(storage.File("actiondata/__" + std::to_string(item) + ".qtp"))));
  }
}

}  // namespace

}  // namespace orv::reports
