// Site updates killed with SIGKILL at random moments and run again: whenever the process
// stops, every file in the site folder is whole, of the old version or the new one, and the
// next update completes the site.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "testing/exchange/update_test_fixture.h"
#include "testing/exchange/file_list_bytes.h"

using namespace orv::filelist;
using namespace orv::evaluation;
using namespace orv::http;
using namespace orv::base;

namespace orv::gather {

namespace {

const bool sigpipeIgnored = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

using Files = std::map<std::string, std::string>;

enum class Way { byFile, fullArchive, differenceArchive };

class KilledUpdate : public GatherUpdateFixture, public ::testing::WithParamInterface<Way> {
 protected:
  TransportStatus Update(const STDFileList& list, const STDFileList* old) {
    gather->CleanupSite(list, auth);
    TransportStatus s = TransportStatus::Success();
    if (GetParam() == Way::fullArchive)
      s = gather->SyncSiteFull(list, U8("Velkor ORVClient"), list.GetFullSiteURL(), auth);
    else if (GetParam() == Way::differenceArchive && old != nullptr)
      s = gather->SyncSiteDiff(list, U8("Velkor ORVClient"), list.GetDiffURL(), auth);
    if (!s.GetSuccess() && !s.Recoverable())
      return s;
    return ByFile(list, old);
  }

  // Runs the update in a child and kills it once the relay has seen `requests` requests
  // and a random few milliseconds more, or lets it end; true when it was killed.
  bool RunAndKill(const TestRelay& relay, const STDFileList& list, const STDFileList* old,
                  int requests, int jitterMs) {
    const pid_t child = ::fork();
    if (child == 0) {
      const TransportStatus s = Update(list, old);
      ::_exit(s.GetSuccess() ? 0 : 1);
    }
    EXPECT_GT(child, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (relay.Requests() < requests && std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(child, &status, WNOHANG) == child)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(jitterMs));
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status);
  }

  // Every file of the site is one of the versions' files, whole.
  void ExpectWholeFiles(const Files& before, const Files& after) {
    for (const auto& [name, bytes] : SiteFiles()) {
      const auto a = after.find(name);
      const auto b = before.find(name);
      const bool whole =
          (a != after.end() && a->second == bytes) || (b != before.end() && b->second == bytes);
      EXPECT_TRUE(whole) << name << " holds " << bytes.size() << " bytes of neither version";
    }
  }
};

TEST_P(KilledUpdate, TheSiteIsAlwaysWholeAndTheNextUpdateCompletesIt) {
  std::mt19937 random(std::random_device{}());
  const unsigned seed = random();
  SCOPED_TRACE("seed " + std::to_string(seed));
  random.seed(seed);

  TestRelay relay;
  Files first, second;
  for (int i = 0; i < 8; ++i)
    first["f" + std::to_string(i) + ".bin"] = RandomContent(20000 + 1000 * i, i + 1);
  second = first;
  second["f1.bin"].replace(100, 50, "changed");
  second["f5.bin"] += "appended";
  second["new.bin"] = RandomContent(30000, 99);
  second.erase("f2.bin");
  const Files none;

  TestSite served(relay, "example", first, {"--compress", "f3.bin"});
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  auto v1 = ServedList(served);
  auto empty = std::make_unique<STDFileList>(ClientFilesOnly, nullptr);
  std::unique_ptr<STDFileList> v2;
  if (GetParam() == Way::differenceArchive) {
    ASSERT_TRUE(ByFile(*v1).GetSuccess());
    site->SetVersionInfo(v1->version, v1->sourceVersions);
    served.Change({{"f1.bin", second["f1.bin"]},
                   {"f5.bin", second["f5.bin"]},
                   {"new.bin", second["new.bin"]}},
                  {"f2.bin"});
    v2 = ServedList(served);
  }
  const STDFileList& target = v2 ? *v2 : *v1;
  const STDFileList* old = v2 ? v1.get() : nullptr;
  const Files& before = v2 ? first : none;
  const Files& after = v2 ? second : first;

  // Kill points: up to the number of requests the update makes (eight files one by one, an
  // archive and a few files otherwise). Rounds go on until two of them were killed, since
  // a round whose child ends before its kill point tests nothing.
  const unsigned points = GetParam() == Way::byFile ? 8 : 2;
  int killed = 0;
  // The few milliseconds after the kill point: halved after each round whose child ended
  // first, so that where the update ends soon after its last request (a fast disk) the
  // rounds still kill it.
  unsigned jitterMs = 30;
  for (int round = 0; round < 30 && (round < 6 || killed < 2); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Back to the starting state; staged files of earlier rounds stay, as they would.
    ASSERT_TRUE(ByFile(v2 ? *v1 : *empty).GetSuccess());
    ASSERT_EQ(SiteFiles(), before);
    const int requests = relay.Requests() + static_cast<int>(random() % points);
    if (RunAndKill(relay, target, old, requests,
                   jitterMs != 0 ? static_cast<int>(random() % jitterMs) : 0))
      ++killed;
    else
      jitterMs /= 2;
    ExpectWholeFiles(before, after);
    const TransportStatus s = Update(target, old);
    ASSERT_TRUE(s.GetSuccess()) << StringOf(s.GetText());
    EXPECT_EQ(SiteFiles(), after);
  }
  EXPECT_GE(killed, 2);
}

INSTANTIATE_TEST_SUITE_P(Ways, KilledUpdate,
                         ::testing::Values(Way::byFile, Way::fullArchive, Way::differenceArchive),
                         [](const ::testing::TestParamInfo<Way>& info) {
                           return info.param == Way::byFile        ? "FileByFile"
                                  : info.param == Way::fullArchive ? "FullArchive"
                                                                   : "DifferenceArchive";
                         });

}  // namespace

}  // namespace orv::gather
