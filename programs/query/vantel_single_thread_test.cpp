// `vantel` as a running process: it answers on its one thread and holds no watch of the
// kernel's, and a settings file changed while it waits is read again at the next question.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "testing/foundation/process_threads.h"
#include "testing/foundation/client_setting_text.h"
#include "testing/foundation/test_support.h"

namespace orv::vantel {

namespace {

const char kConfig[] = "var/opt/ORVClient/orvclient.config";

// vantel in interactive mode over a temporary system root, its input and output on pipes.
class RunningVantel {
 public:
  explicit RunningVantel(const std::string& root) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
      return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      unsetenv("LC_ALL");
      unsetenv("ORVClientActionMastheadPath");
      setenv("LANG", "C.UTF-8", 1);
      setenv("ORVClientSystemRoot", root.c_str(), 1);
      execl(VANTEL_PATH, VANTEL_PATH, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~RunningVantel() {
    if (input_ >= 0)
      close(input_);
    if (output_ >= 0)
      close(output_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  pid_t Pid() const { return pid_; }

  // Sends the line and reads until the answer line ("A: ..." or "E: ..." after the prompt)
  // has come whole; empty when none came within the limit.
  std::string Ask(const std::string& line) {
    const std::string sent = line + "\n";
    if (write(input_, sent.data(), sent.size()) != ssize_t(sent.size()))
      return std::string();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      for (const char* tag : {"A: ", "E: "}) {
        const std::size_t at = seen_.find(tag);
        const std::size_t end = at == std::string::npos ? at : seen_.find('\n', at);
        if (end != std::string::npos) {
          std::string answer = seen_.substr(at, end - at);
          seen_.erase(0, end + 1);
          return answer;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd one{output_, POLLIN, 0};
      if (left.count() <= 0 || poll(&one, 1, int(left.count())) <= 0)
        return std::string();
      char buffer[4096];
      const ssize_t got = read(output_, buffer, sizeof buffer);
      if (got <= 0)
        return std::string();
      seen_.append(buffer, std::size_t(got));
    }
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string seen_;
};

}  // namespace

TEST(VantelProcess, AnswersOnOneThreadWithoutWatchesAndSeesEveryChangeOfTheSettings) {
  TempFolder dir;
  const std::string root = dir.File("root");
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(root + "/var/opt/ORVClient")), 0);
  const std::string config = root + "/" + kConfig;
  WriteFile(config, ClientSettingText("Colour", "blue"));

  RunningVantel vantel(root);
  ASSERT_GT(vantel.Pid(), 0);
  const std::string question = "value of setting \"Colour\" of client";
  ASSERT_EQ(vantel.Ask(question), "A: blue");
  // A question that reads the time zone and one that reads the host name: neither starts
  // anything beside the program.
  ASSERT_EQ(vantel.Ask("exists (now, computer name)"), "A: True");

  EXPECT_EQ(ThreadsOf(vantel.Pid()), 1u) << "threads of the waiting vantel";
  EXPECT_EQ(InotifyWatchesOf(vantel.Pid()), 0u);

  // Each change is seen at the next question, however soon it follows the last reading:
  // written in place with the same size, replaced by another file, removed, made again.
  WriteFile(config, ClientSettingText("Colour", "gold"));
  EXPECT_EQ(vantel.Ask(question), "A: gold");
  WriteFile(config + ".new", ClientSettingText("Colour", "green"));
  ASSERT_EQ(std::rename((config + ".new").c_str(), config.c_str()), 0);
  EXPECT_EQ(vantel.Ask(question), "A: green");
  ASSERT_EQ(unlink(config.c_str()), 0);
  EXPECT_EQ(vantel.Ask("exists setting \"Colour\" of client"), "A: False");
  WriteFile(config, ClientSettingText("Colour", "red"));
  EXPECT_EQ(vantel.Ask(question), "A: red");

  EXPECT_EQ(ThreadsOf(vantel.Pid()), 1u);
  EXPECT_EQ(InotifyWatchesOf(vantel.Pid()), 0u);
}

// The crypto library is started for every run; the TLS library waits for an inspector that
// makes a TLS connection, which these questions do not.
TEST(VantelProcess, AnswersWithoutOpeningTheTLSLibrary) {
  TempFolder dir;
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(dir.File("root/var/opt/ORVClient"))), 0);
  RunningVantel vantel(dir.File("root"));
  ASSERT_GT(vantel.Pid(), 0);
  ASSERT_EQ(vantel.Ask("sha1 of \"abc\""), "A: a9993e364706816aba3e25717850c26c9cd0d89d");
  const std::string maps = ReadFile("/proc/" + std::to_string(vantel.Pid()) + "/maps");
  EXPECT_NE(maps.find("/libcrypto.so.3"), std::string::npos) << maps;
  EXPECT_EQ(maps.find("/libssl.so.3"), std::string::npos) << maps;
}

}  // namespace orv::vantel
