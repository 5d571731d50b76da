// Three agents, each in a network namespace of the test's own, on one bridge: real
// multicast requests, the election and the availability notice between processes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/foundation/private_run_folder.h"
#include "testing/foundation/test_support.h"

namespace orv::peercache {

namespace {

namespace fs = std::filesystem;

// The command's exit status (-1 when it did not exit); what it wrote, both streams, in *said.
int Shell(const std::string& command, std::string* said = nullptr) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr)
    return -1;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    if (said != nullptr)
      said->append(buffer, n);
  const int rc = pclose(pipe);
  return rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// One helper process, spoken to over two pipes.
struct AgentProcess {
  pid_t pid = -1;
  FILE* in = nullptr;
  FILE* out = nullptr;

  bool Start(const std::vector<std::string>& args, const char* expect = "ready") {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0)
      return false;
    pid = fork();
    if (pid == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      close(toChild[1]);
      close(fromChild[0]);
      std::vector<char*> argv;
      for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    in = fdopen(toChild[1], "w");
    out = fdopen(fromChild[0], "r");
    return Line() == expect;
  }
  std::string Line() {
    char buf[512];
    if (!fgets(buf, sizeof buf, out))
      return "";
    std::string s(buf);
    while (!s.empty() && s.back() == '\n')
      s.pop_back();
    return s;
  }
  std::string Ask(const std::string& command) {
    fprintf(in, "%s\n", command.c_str());
    fflush(in);
    return Line();
  }
  ~AgentProcess() {
    if (in) {
      fprintf(in, "quit\n");
      fclose(in);
    }
    if (pid > 0)
      waitpid(pid, nullptr, 0);
    if (out)
      fclose(out);
  }
};

class PeerCacheNamespaces : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix = "orvpc" + std::to_string(getpid());
    folder.emplace();
    root = folder->Path();
    std::string refusal;
    // The namespaces' names in the test's folder, not the machine's /run/netns.
    if (geteuid() == 0) {
      run.emplace(folder->File("run"));
      refusal = run->Why();
    }
    if (geteuid() != 0 || !run->Made() || Shell("ip netns add " + prefix + "s", &refusal) != 0) {
      if (std::getenv("CI"))
        FAIL() << "network namespaces are needed in CI: " << refusal;
      GTEST_SKIP() << "this machine does not allow network namespaces: " << refusal;
    }
    made = true;
    std::string sw = prefix + "s";
    std::string script =
        "set -e; ip -n " + sw + " link add br0 type bridge; ip -n " + sw + " link set br0 up;";
    for (int i = 1; i <= 3; ++i) {
      std::string ns = Ns(i), v = "v" + std::to_string(i);
      script += "ip netns add " + ns + "; ip -n " + ns + " link set lo up;";
      script += "ip -n " + ns + " link add eth0 type veth peer name " + v + " netns " + sw + ";";
      script += "ip -n " + sw + " link set " + v + " master br0 up;";
      script += "ip -n " + ns + " addr add 10.77.0." + std::to_string(i) + "/24 dev eth0;";
      script += "ip -n " + ns + " link set eth0 up;";
    }
    std::string said;
    ASSERT_EQ(Shell("bash -xc '" + script + "'", &said), 0) << said;
  }
  void TearDown() override {
    agents.clear();
    if (made)
      for (int i = 0; i <= 3; ++i)
        Shell("ip netns del " + (i == 0 ? prefix + "s" : Ns(i)));
    run.reset();
    if (!root.empty())
      fs::remove_all(root);
  }
  std::string Ns(int i) const { return prefix + "a" + std::to_string(i); }

  std::optional<TempFolder> folder;
  std::optional<PrivateRunFolder> run;
  std::string prefix, root;
  bool made = false;
  std::vector<std::unique_ptr<AgentProcess>> agents;
};

template <class F>
bool PollFor(F ok) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    if (ok())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ok();
}

TEST_F(PeerCacheNamespaces, OneDownloadsTheOthersTakeItFromIt) {
  const std::string port = "52311";
  const char* priorities[] = {"100", "100", "100"};
  for (int i = 1; i <= 3; ++i) {
    std::string folder = root + "/" + std::to_string(i);
    fs::create_directories(folder);
    auto a = std::make_unique<AgentProcess>();
    ASSERT_TRUE(
        a->Start({"ip", "netns", "exec", Ns(i), PEER_AGENT_HELPER, "10.77.0." + std::to_string(i),
                  std::to_string(i), priorities[i - 1], port, folder}))
        << i;
    agents.push_back(std::move(a));
  }
  // The agents ask in turn; the lowest client id wins the election.
  for (auto& a : agents) {
    ASSERT_EQ(a->Ask("ask"), "0");
  }
  ASSERT_TRUE(
      PollFor([&] { return agents[1]->Ask("status") == "2" && agents[2]->Ask("status") == "2"; }));
  EXPECT_EQ(agents[0]->Ask("status"), "1");

  for (auto& a : agents)
    a->Ask("advance 31");
  EXPECT_EQ(agents[0]->Ask("ask"), "0");  // the eligibility time-out: it fetches the file
  EXPECT_EQ(agents[0]->Ask("ask"), "1");
  EXPECT_EQ(agents[0]->Ask("status"), "3");
  EXPECT_EQ(agents[0]->Ask("complete"), "ok");
  ASSERT_TRUE(
      PollFor([&] { return agents[1]->Ask("status") == "4" && agents[2]->Ask("status") == "4"; }));
  for (int i : {1, 2}) {
    EXPECT_EQ(agents[i]->Ask("ask"), "1");
    EXPECT_EQ(agents[i]->Ask("url"), "https://10.77.0.1:" + port + "/" + std::string(64, 'b'));
  }
}

}  // namespace

namespace {

TEST_F(PeerCacheNamespaces, AnExcludedSubnetTurnsTheCacheOff) {
  std::string folder = root + "/x";
  fs::create_directories(folder);
  AgentProcess other, excluded;
  // The selected interface's subnet is 10.77.0.0/24; only an exact item excludes it.
  ASSERT_TRUE(other.Start({"ip", "netns", "exec", Ns(1), PEER_AGENT_HELPER, "10.77.0.1", "1", "100",
                           "52311", folder, "10.77.0.0/16;10.77.0.1/24"}));
  ASSERT_TRUE(excluded.Start({"ip", "netns", "exec", Ns(2), PEER_AGENT_HELPER, "10.77.0.2", "2",
                              "100", "52311", folder, " 10.1.2.0/24 ;  10.77.0.0/24 "},
                             "disabled"));
}

}  // namespace

}  // namespace orv::peercache
