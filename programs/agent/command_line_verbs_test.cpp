// The verbs of the agent executable run as real processes (the test program stands in for
// the executable) over a temporary system root: real settings files, a process folder the
// running check reads, service commands that are small shell scripts, the password prompt
// on a pseudo-terminal and the key exchange with the test relay.
#include "programs/agent/command_line_verbs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/relay/issuing_relay.h"
#include "testing/relay/test_relay_peer.h"
#include "testing/trust/masthead_fixtures.h"
#include "trust/secrets/masthead_derived_key.h"

namespace orv::orvclient {

using namespace orv::secrets;

namespace {

constexpr char kClientKey[] = "Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\";
constexpr char kGlobalKey[] = "Software\\Velkor\\RazovazevuDedoro\\GlobalOptions";

struct Outcome {
  int status = -1;  // the exit status, or -1 when the process did not exit normally
  std::string out;
  std::string err;
};

bool Exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

// The settings file with each run of blanks made one, as the file's writer pads names.
std::string Squeezed(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ' || out.empty() || out.back() != ' ')
      out += c;
  return out;
}

class Verbs : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder :
         {"root", "root/var", "root/var/opt", "root/var/opt/ORVClient", "proc", "bin"})
      ASSERT_EQ(::mkdir(dir.File(folder).c_str(), 0755), 0) << folder;
    WriteFile(Config(), "");
    state = dir.File("state");
    WriteFile(state, "inactive\n");
    marker = dir.File("marker");
    Script("state", "cat " + ShellQuote(state));
    Script("stop", "echo stopped >> " + ShellQuote(marker) + "\necho inactive > " +
                       ShellQuote(state) + "\nrm -rf " + ShellQuote(dir.File("proc")) + "/*");
    Script("start", "echo started >> " + ShellQuote(marker));
    Script("refuse", "exit 1");
    UseCommands("state", "stop", "start");
  }
  void TearDown() override {
    if (agent > 0) {
      ::kill(agent, SIGKILL);
      ::waitpid(agent, nullptr, 0);
    }
  }

  std::string Config() const { return dir.File("root/var/opt/ORVClient/orvclient.config"); }

  void Script(const std::string& name, const std::string& body) {
    const std::string path = dir.File("bin/" + name);
    WriteFile(path, "#!/bin/sh\n" + body + "\n");
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
  }
  static std::string Setting(const std::string& name, const std::string& value) {
    return "[" + std::string(kClientKey) + name + "]\nvalue = " + value + "\n";
  }
  // The service commands, by script name ("" leaves a command unset: its default).
  void UseCommands(const std::string& stateScript, const std::string& stopScript,
                   const std::string& startScript) {
    std::string text;
    if (!stateScript.empty())
      text += Setting("_ORVClient_ServiceControl_StateCommand", dir.File("bin/" + stateScript));
    if (!stopScript.empty())
      text += Setting("_ORVClient_ServiceControl_StopCommand", dir.File("bin/" + stopScript));
    if (!startScript.empty())
      text += Setting("_ORVClient_ServiceControl_StartCommand", dir.File("bin/" + startScript));
    WriteFile(Config(), commands = text);
  }
  // An agent process in the process folder: a real child the stop can signal.
  void AgentRunning() {
    agent = ::fork();
    ASSERT_GE(agent, 0);
    if (agent == 0) {
      ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const std::string folder = dir.File("proc/" + std::to_string(agent));
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    WriteFile(folder + "/comm", "ORVClient\n");
    WriteFile(state, "active\n");
  }

  // The program the runs start; a test that runs it as another user runs a copy.
  std::string program = VERBS_TEST_PROGRAM;

  // In the child: the program (after the prefix words) with the test's environment.
  [[noreturn]] void ExecProgram(const std::vector<std::string>& args,
                                const std::vector<std::string>& prefix) {
    ::setenv("ORV_VERBS_SYSTEM_ROOT", dir.File("root").c_str(), 1);
    ::setenv("ORV_VERBS_PROC_ROOT", dir.File("proc").c_str(), 1);
    for (const auto& [name, value] : environment)
      ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<std::string> words = prefix;
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
      argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }

  Outcome Run(const std::vector<std::string>& args, const std::string& input = "",
              const std::vector<std::string>& prefix = {}) {
    const std::string in = dir.File("stdin"), out = dir.File("stdout"), err = dir.File("stderr");
    WriteFile(in, input);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int i = ::open(in.c_str(), O_RDONLY);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(i, 0);
      ::dup2(o, 1);
      ::dup2(e, 2);
      ExecProgram(args, prefix);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome outcome;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = ReadFile(out);
    outcome.err = ReadFile(err);
    return outcome;
  }
  std::string Marker() const { return Exists(marker) ? ReadFile(marker) : std::string(); }

  TempFolder dir;
  std::string state, marker, commands;
  std::map<std::string, std::string> environment;
  pid_t agent = 0;
};

// Every verb with its exit status, its first line and what it did to the service.
TEST_F(Verbs, EachVerbEndsWithItsExitCode) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool running;
    const char* stopScript;
    const char* startScript;
    int status;
    const char* out;     // the whole standard output
    const char* marker;  // what the service scripts recorded
  } const cases[] = {
      {"no verb", {"-noservice"}, false, "stop", "start", 100, "no verb\n", ""},
      {"verbs are case-sensitive", {"-Restart"}, false, "stop", "start", 100, "no verb\n", ""},
      {"nothing but the program", {}, false, "stop", "start", 100, "no verb\n", ""},
      {"register without a password",
       {"-register"},
       false,
       "stop",
       "start",
       255,
       "Aborting key exchange because password was not supplied.\n",
       ""},
      {"update without a password",
       {"-update-certificate"},
       false,
       "stop",
       "start",
       255,
       "Aborting certificate update because password was not supplied.\n",
       ""},
      {"restart, agent not running", {"-restart"}, false, "stop", "start", 255, "", ""},
      {"restart found after another word",
       {"-noservice", "-restart"},
       true,
       "stop",
       "start",
       0,
       "",
       "stopped\nstarted\n"},
      {"restart, stop refused", {"-restart"}, true, "refuse", "start", 254, "", ""},
      {"restart, start fails", {"-restart"}, true, "stop", "", 253, "", "stopped\n"},
      {"settings while the agent runs",
       {"-setSettings", "x.json"},
       true,
       "stop",
       "start",
       255,
       "Aborting because the process is already running. Please stop it and try again.\n",
       ""},
      {"settings without a file",
       {"-setSettings"},
       false,
       "stop",
       "start",
       254,
       "Aborting because JSON file was not supplied.\n",
       ""},
      {"settings from an empty path",
       {"-setSettings", ""},
       false,
       "stop",
       "start",
       0,
       "Nothing to set.\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (Exists(marker))
      ::unlink(marker.c_str());
    UseCommands("state", c.stopScript, *c.startScript ? c.startScript : "missing-start");
    if (c.running)
      AgentRunning();
    const std::string before = ReadFile(Config());
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(Marker(), c.marker);
    EXPECT_EQ(ReadFile(Config()), before);
    TearDown();
    agent = 0;
    WriteFile(state, "inactive\n");
    ASSERT_EQ(RunCommand("rm -rf " + ShellQuote(dir.File("proc")) + "/*"), 0);
  }
}

TEST_F(Verbs, SettingsFilesAreWrittenWholeOrNotAtAll) {
  const std::string file = dir.File("settings.json");
  struct Case {
    const char* name;
    const char* json;  // null: no file at all
    int status;
    const char* out;
    std::vector<std::string> present;  // lines the settings file holds afterwards
    std::vector<std::string> absent;
  } const cases[] = {
      {"no such file", nullptr, 252, "Cannot find the specified JSON file \"@\" \n", {}, {}},
      {"malformed",
       "{\"client_settings\": [",
       253,
       "Cannot parse the specified JSON file \"@\" \n",
       {},
       {}},
      {"lists nothing",
       "{\"client_settings\": [], \"global_settings\": []}",
       0,
       "Nothing to set.\n",
       {},
       {}},
      {"good",
       R"({"client_settings": [{"key": "_ORVClient_Log_Days", "value": "8"},
                               {"key": "_ORVClient_Old", "value": null}],
           "global_settings": [{"key": "Marker", "value": "m"}]})",
       0,
       "",
       {"_ORVClient_Log_Days]\nvalue = 8", "Marker = m"},
       {"_ORVClient_Old]\nvalue"}},
      {"second client value invalid",
       R"({"client_settings": [{"key": "_ORVClient_Log_Days", "value": "3"},
                               {"key": "_ORVClient_Resource_WorkIdle", "value": "x"}],
           "global_settings": [{"key": "Marker", "value": "n"}]})",
       249,
       "Failed to update the Client Setting \"_ORVClient_Resource_WorkIdle\". Invalid setting "
       "value.\n",
       {"_ORVClient_Log_Days]\nvalue = 7", "_ORVClient_Old]\nvalue = kept"},
       {"value = 3", "Marker = n"}},
      {"a global value invalid after client writes",
       R"({"client_settings": [{"key": "_ORVClient_Log_Days", "value": "4"},
                               {"key": "_ORVClient_New", "value": "fresh"},
                               {"key": "_ORVClient_Old", "value": null}],
           "global_settings": [{"key": "Marker", "value": "o"},
                               {"key": "_ORVClient_Resource_WorkIdle", "value": "x"}]})",
       249,
       "Failed to update the Global Setting \"_ORVClient_Resource_WorkIdle\". Invalid setting "
       "value.\n",
       {"_ORVClient_Log_Days]\nvalue = 7", "_ORVClient_Old]\nvalue = kept"},
       {"value = 4", "_ORVClient_New", "Marker = o"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A settings file that already holds a value, a setting to remove and no global marker.
    WriteFile(Config(),
              commands + Setting("_ORVClient_Log_Days", "7") + Setting("_ORVClient_Old", "kept"));
    ::unlink(file.c_str());
    if (c.json)
      WriteFile(file, c.json);
    const Outcome o = Run({"-setSettings", file});
    std::string out = c.out;
    if (out.find('@') != std::string::npos)
      out.replace(out.find('@'), 1, file);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, out);
    const std::string after = Squeezed(ReadFile(Config()));
    for (const std::string& line : c.present)
      EXPECT_NE(after.find(line), std::string::npos) << line << "\n" << after;
    for (const std::string& line : c.absent)
      EXPECT_EQ(after.find(line), std::string::npos) << line << "\n" << after;
    if (std::string(c.name) == "good") {
      EXPECT_NE(after.find(std::string("[") + kGlobalKey + "]"), std::string::npos) << after;
    }
  }
}

TEST_F(Verbs, ASettingsFileThatCannotBeWrittenLeavesTheSettingsAsTheyWere) {
  const std::string file = dir.File("settings.json");
  WriteFile(Config(), commands + Setting("_ORVClient_Log_Days", "7"));
  WriteFile(file, R"({"client_settings": [{"key": "_ORVClient_Log_Days", "value": "5"}]})");
  const std::string before = ReadFile(Config());
  // Every rewrite fails: a folder takes the place of the rewrite lock file.
  ASSERT_EQ(::mkdir((Config() + ".lock").c_str(), 0700), 0);
  const Outcome o = Run({"-setSettings", file});
  ::rmdir((Config() + ".lock").c_str());
  EXPECT_EQ(o.status, 251);
  EXPECT_EQ(o.out, "Failed to update the Client Setting \"_ORVClient_Log_Days\".\n");
  EXPECT_EQ(ReadFile(Config()), before);
}

}  // namespace

namespace {

// The verbs that need the crypto library and the action-site masthead.
class CertificateVerbs : public Verbs {
 protected:
  void SetUp() override {
    Verbs::SetUp();
    ORV_REQUIRE_TOOL("python3", "openssl");
    StartCryptoForTests();
    masthead = ssl.Write("action.masthead", MastheadFixtures::The().Bytes("action.masthead"));
    environment["ORVClientActionMastheadPath"] = masthead;
    credentials = std::make_unique<IssuingRelayCredentials>(ssl);
  }
  std::unique_ptr<TestRelay> Relay() { return credentials->Start(); }
  std::string KeyStorage(const char* name) const {
    return dir.File(std::string("root/var/opt/ORVClient/KeyStorage/") + name);
  }
  void ComputerId(const std::string& id) {
    WriteFile(Config(), commands + "[" + kGlobalKey + "]\nComputerId = " + id + "\n");
  }

  // The verb on a pseudo-terminal: waits (bounded) for the prompt, types the line, and
  // gives everything the terminal showed and the exit status.
  Outcome RunOnTerminal(const std::vector<std::string>& args, const std::string& prompt,
                        const std::string& typed) {
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0)
      ExecProgram(args, {});
    Outcome outcome;
    if (pid < 0)
      return outcome;
    bool typedIt = false;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0)
        break;  // the child closed the terminal (EIO) or ended
      outcome.out.append(buffer, size_t(n));
      if (!typedIt && outcome.out.find(prompt) != std::string::npos) {
        typedIt = true;
        // Echo is off by the time the prompt shows; what is typed must not come back.
        const std::string line = typed + "\n";
        EXPECT_EQ(::write(master, line.data(), line.size()), ssize_t(line.size()));
      }
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
  }

  OpensslFolder ssl;
  std::unique_ptr<IssuingRelayCredentials> credentials;
  Outcome o_;
  std::string masthead;
};

TEST_F(CertificateVerbs, RegisterAndRefreshTalkToTheRelayAndStartTheService) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the key exchange verbs run as root (a plain user is refused them)";
  auto relay = Relay();
  const std::string url = relay->Url("https", "/");
  ComputerId("42");

  // No credentials yet: nothing to refresh, and the service is not started (it was not
  // running).
  Outcome o = Run({"-update-certificate", "secret", url});
  EXPECT_EQ(o.status, 255);
  EXPECT_NE(o.out.find("Aborting client certificate refresh because credentials are not in "
                       "place.\n"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.err.find("process list"), std::string::npos) << o.err;
  EXPECT_EQ(Marker(), "");
  EXPECT_FALSE(relay->HasRequest(0));

  // The password from the terminal, with the agent running: stopped, exchanged, started.
  AgentRunning();
  o = RunOnTerminal({"-register", url}, "Enter the password: ", "typed-secret");
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(o.out.find("typed-secret"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Enter the password: \r\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\r\nInitializing for key exchange.\r\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Sending key exchange request to " + url + "\r\n"), std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("Successfully collected client certificate.\r\n"), std::string::npos)
      << o.out;
  EXPECT_EQ(Marker(), "stopped\nstarted\n");
  EXPECT_EQ(relay->Head(0).rfind("POST /manual-key-exchange?CertificateRefreshCapable=1 ", 0), 0u)
      << relay->Head(0);
  EXPECT_TRUE(Exists(KeyStorage("__ClientCertificate.crt")));

  // Credentials in place: no second exchange, the service is started all the same.
  ::unlink(marker.c_str());
  o = Run({"-register", "secret", url});
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_NE(o.out.find("Aborting key exchange because valid credentials already exist.\n"),
            std::string::npos)
      << o.out;
  EXPECT_EQ(Marker(), "started\n");
  EXPECT_EQ(relay->Requests(), 1);

  // The refresh renews the certificate.
  ::unlink(marker.c_str());
  const std::string before = ReadFile(KeyStorage("__ClientCertificate.crt"));
  o = Run({"-update-certificate", "secret", url});
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_NE(o.out.find("Sending certificate update request to " + url + "\n"), std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("Successfully updated client certificate.\n"), std::string::npos) << o.out;
  EXPECT_EQ(Marker(), "started\n");
  EXPECT_NE(ReadFile(KeyStorage("__ClientCertificate.crt")), before);
  EXPECT_EQ(relay->Head(1).rfind("GET /manual-update-client-certificate?computer-id=42&", 0), 0u)
      << relay->Head(1);
}

TEST_F(CertificateVerbs, ARefusingRelayOrAPlainUserEndsTheVerbWithoutAStart) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the key exchange verbs run as root (a plain user is refused them)";
  ComputerId("42");
  // Nothing listens at the relay: the exchange fails and the service stays as it was.
  o_ = Run({"-register", "secret", "https://127.0.0.1:1/"});
  EXPECT_EQ(o_.status, 255);
  EXPECT_NE(o_.out.find("Error collecting client certificate"), std::string::npos) << o_.out;
  EXPECT_EQ(Marker(), "");

  if (::access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "setpriv is not installed";
  TempFolder anyone;
  program = CopyForAnotherUser(anyone, VERBS_TEST_PROGRAM);
  o_ = Run({"-update-certificate", "secret", "https://127.0.0.1:1/"}, "",
           {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  EXPECT_EQ(o_.status, 255);
  EXPECT_NE(o_.out.find("Aborting key exchange because you are not root.\n"), std::string::npos)
      << o_.out << o_.err;
}

TEST_F(CertificateVerbs, EncryptPrintsOrWritesTheSealedText) {
  const auto keys = MastheadDerivedKeysEncryptor(TextRef(ReadFile(masthead)));
  Outcome o = Run({"-encrypt", "enrol-pw"});
  EXPECT_EQ(o.status, 0) << o.out;
  ASSERT_GT(o.out.size(), 1u);
  ASSERT_EQ(o.out.back(), '\n') << o.out;
  const std::string printed = o.out.substr(o.out.rfind('\n', o.out.size() - 2) + 1);
  const std::string sealed = printed.substr(0, printed.size() - 1);
  EXPECT_EQ(sealed.rfind("{mk1}", 0), 0u) << o.out;
  EXPECT_EQ(StringOf(keys.DecryptUString(TextRef(sealed))), "enrol-pw");

  // An existing output file gets the sealed text alone.
  const std::string file = dir.File("sealed.txt");
  WriteFile(file, "old content that is longer than nothing\n");
  o = Run({"-encrypt", "second", file});
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_NE(o.out.find("Encrypted string in file " + file + "\n"), std::string::npos) << o.out;
  const std::string stored = ReadFile(file);
  EXPECT_EQ(stored.find('\n'), std::string::npos);
  EXPECT_EQ(StringOf(keys.DecryptUString(TextRef(stored))), "second");

  // Nothing typed: nothing encrypted, and the exit status says so.
  o = Run({"-encrypt"}, "\n");
  EXPECT_NE(o.status, 0);
  EXPECT_EQ(o.out, "Aborting encryption because the text to encrypt was not supplied.\n");
  EXPECT_EQ(o.err, "Enter the text to encrypt: \n");

  // No masthead to take the key from.
  environment["ORVClientActionMastheadPath"] = dir.File("no-such.masthead");
  o = Run({"-encrypt", "x"});
  EXPECT_NE(o.status, 0);
  EXPECT_EQ(o.out.find("{mk1}"), std::string::npos) << o.out;
}

}  // namespace

}  // namespace orv::orvclient
