#include <gtest/gtest.h>

#include <clocale>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "actions/commands/action_shell_command.h"
#include "actions/commands/quarantine_request.h"
#include "foundation/base/threads/main_thread.h"
#include "net/http/ip_address.h"
#include "testing/actions/action_log_services.h"
#include "testing/actions/fake_evaluation_context.h"
#include "testing/agent/client_log_fixture.h"
#include "testing/relevance/expression_table.h"

using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::agent_inspectors;
using namespace orv::http;

namespace orv::commands {

using namespace orv::downloads;
using namespace orv::base;

namespace {

using Strings = std::vector<std::string>;

// The other agent as the interface shows it: sessions by product, and a queue of answers
// that arrive one per pass (an empty queue is an answer not yet there).
struct Answer {
  int status = 0;
  unsigned result = 0;
  unsigned mode = 0;
  std::string text;
  bool raise = false;
};

class PeerContext : public FakeEvaluationContext {
 public:
  std::vector<std::string> sessions{"EPA"};
  std::deque<int> sendCodes;  // empty: 0
  std::deque<Answer> answers;
  std::vector<std::string> notices;
  std::vector<bool> passthroughFlags;
  std::vector<QuarantineRequest> requests;
  int reselects = 0;
  int agentResets = 0;

  bool FoundMatchedSession(const UStringRef<UTF8>& session) override {
    for (const std::string& s : sessions)
      if (s == Text(session))
        return true;
    return false;
  }
  int DoSendQuarantineNotice(void* request, QuarantineChannel,
                             const UStringRef<UTF8>& notice) override {
    notices.push_back(Text(notice));
    requests.push_back(*static_cast<QuarantineRequest*>(request));
    return NextSendCode();
  }
  int DoGetQuarantineResponse(unsigned* result, unsigned* mode) override {
    Answer a;
    if (!Next(a))
      return -1024;
    if (a.raise)
      throw std::runtime_error("peer gone");
    *result = a.result;
    *mode = a.mode;
    return a.status;
  }
  int SendPassthroughNotice(const UStringRef<UTF8>& notice, bool flag) override {
    notices.push_back(Text(notice));
    passthroughFlags.push_back(flag);
    return NextSendCode();
  }
  int GetPassthroughResponse(unsigned* result, CopiedUString<UTF8>& answer) override {
    Answer a;
    if (!Next(a))
      return -1024;
    *result = a.result;
    answer = CopiedUString<UTF8>(ScriptRef(a.text));
    return a.status;
  }
  int ResetA2AAgent() override {
    ++agentResets;
    return 0;
  }
  void ForceRelaySelectCommand() override { ++reselects; }

  static UStringRef<UTF8> ScriptRef(const std::string& s) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
    return UStringRef<UTF8>(p, p + s.size());
  }

 private:
  int NextSendCode() {
    if (sendCodes.empty())
      return 0;
    int c = sendCodes.front();
    sendCodes.pop_front();
    return c;
  }
  bool Next(Answer& a) {
    if (answers.empty())
      return false;
    a = answers.front();
    answers.pop_front();
    return true;
  }
};

// What stepping one script as the engine does left behind.
struct Stepped {
  bool completed = false;
  int passes = 0;        // Execute calls in all
  int32_t exitCode = 0;  // recorded by the last line that recorded one
  bool exitCodeValid = false;
};

class PeerCommandsTest : public ClientLogFixture {
 protected:
  void SetUp() override {
    ClientLogFixture::SetUp();
    RequireMainThread();
    // The agent runs in its environment's locale; the texts here are UTF-8.
    previousLocale_ = ::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  }
  void TearDown() override {
    ::setlocale(LC_CTYPE, previousLocale_.c_str());
    ClientLogFixture::TearDown();
  }

  // GetCommand, ProcessBlockControl, Execute, and Execute again for the same line while it
  // sets pause; passing is bounded so a line that never ends fails the test.
  Stepped Step(const std::string& text) {
    client_log_internal::ResetForTesting();
    ::unlink(DayFile("20261215").c_str());
    ActionShellCommand exec(context, 9001, 1, 0, nullptr, nullptr, 0);
    Stepped out;
    AutoUString<UTF8> script = MakeUString(PeerContext::ScriptRef(text));
    while (exec.GetCommand(script)) {
      uint32_t delta = 0;
      bool staticDownload = false;
      bool dynamicItem = false;
      if (exec.ProcessBlockControl(script, delta, staticDownload, dynamicItem, false))
        continue;
      bool pause = true;
      bool ok = true;
      for (int pass = 0; pause && pass < 40; ++pass) {
        PortableThread* thread = nullptr;
        uint32_t restartDelay = 0;
        bool restartDelayGiven = false;
        ++out.passes;
        ok = exec.Execute(thread, pause, restartDelay, restartDelayGiven, false, script, delta);
        if (exec.ExitCodeValid()) {
          out.exitCode = exec.ExitCode();
          out.exitCodeValid = true;
        }
        if (!ok)
          break;
      }
      EXPECT_FALSE(ok && pause) << "the line never finished";
      if (!ok)
        return out;
    }
    out.completed = true;
    return out;
  }

  // Steps the case's script against its answers and compares what it left behind.
  void CheckLine(const struct LineCase& c);

  ActionLogServices services;
  PeerContext context;

 private:
  std::string previousLocale_;
};

Answer Ok() {
  return Answer{};
}
Answer AgentFailure(unsigned result, unsigned mode) {
  Answer a;
  a.result = result;
  a.mode = mode;
  return a;
}
Answer Transport(int status) {
  Answer a;
  a.status = status;
  return a;
}
Answer Raise() {
  Answer a;
  a.raise = true;
  return a;
}

// One script of agent-to-agent lines: what the peer answers, and what the run left behind.
struct LineCase {
  const char* name;
  std::string script;
  std::deque<int> sendCodes;
  std::deque<Answer> answers;
  bool completed;
  int32_t exitCode;  // 1: none recorded
  Strings echoes;
  Strings notices;
  int reselects;
};

void PeerCommandsTest::CheckLine(const LineCase& c) {
  SCOPED_TRACE(c.name);
  context.sendCodes = c.sendCodes;
  context.answers = c.answers;
  context.notices.clear();
  context.reselects = 0;
  Stepped run = Step(c.script);
  EXPECT_EQ(run.completed, c.completed);
  if (c.exitCode == 1)
    EXPECT_FALSE(run.exitCodeValid);
  else
    EXPECT_EQ(run.exitCode, c.exitCode);
  EXPECT_EQ(EntryTexts(), c.echoes);
  EXPECT_EQ(context.notices, c.notices);
  EXPECT_EQ(context.reselects, c.reselects);
  EXPECT_EQ(ActionShellCommand::CurrentQuarantineLoopState(), ActionShellCommand::kQuarantineSend);
  EXPECT_FALSE(ActionShellCommand::WaitingForPassthroughResponse());
  EXPECT_FALSE(context.quarantinePending);
  EXPECT_TRUE(context.answers.empty());
}

TEST_F(PeerCommandsTest, QuarantineLines) {
  const std::string chan = " -in \"52311 tcp 10.0.0.1\"";
  const LineCase cases[] = {
      {"no arguments",
       "quarantine\n",
       {},
       {},
       false,
       -1030,
       {"Command failed (Missing data) quarantine  (action:4701)"},
       {},
       0},
      {"a product without a session",
       "quarantine XYZ -all\n",
       {},
       {},
       false,
       -1025,
       {"Command failed (Unrecognized Product ID. ) quarantine XYZ -all (action:4701)"},
       {},
       0},
      {"a mode word that is no mode",
       "quarantine EPA -some\n",
       {},
       {},
       false,
       -1030,
       {"Command failed (Unrecognized mode type. ) quarantine EPA -some (action:4701)"},
       {},
       0},
      {"isolation, answered at the third pass",
       "quarantine EPA -ALLOW" + chan + "\n",
       {},
       {Transport(-1024), Transport(-1024), Ok()},
       true,
       1,
       {"Command succeeded (GetQuarantineResponse returned success) quarantine EPA -ALLOW" + chan +
        " (action:4701)"},
       {"quarantine -ALLOW" + chan},
       1},
      {"lifting it, the mode word is only a prefix",
       "quarantine EPA -OffNow\n",
       {},
       {Ok()},
       true,
       1,
       {"Command succeeded (GetQuarantineResponse returned success) quarantine EPA -OffNow "
        "(action:4701)"},
       {"quarantine -off"},
       1},
      {"a substituted product and mode",
       "quarantine {\"EPA\"} {\"-velkor\"}\n",
       {},
       {Ok()},
       true,
       1,
       {"Command succeeded (GetQuarantineResponse returned success) quarantine EPA -velkor "
        "(action:4701)"},
       {"quarantine -velkor"},
       1},
      {"the send refused",
       "quarantine EPA -all\n",
       {-1029},
       {},
       false,
       -1029,
       {"Command failed (RX SendQuarantineNotice() returned -1029) quarantine EPA -all "
        "(action:4701)"},
       {"quarantine -all"},
       0},
      {"a transport failure while collecting",
       "quarantine EPA -all\n",
       {},
       {Transport(-7)},
       false,
       -7,
       {"Command failed (GetQuarantineResponse() Transport Failure: -7) quarantine EPA -all "
        "(action:4701)"},
       {"quarantine -all"},
       1},
      {"the agent fails to isolate and is not isolating: lifted, still a failure",
       "quarantine EPA -all\n",
       {},
       {AgentFailure(5, 0), Ok()},
       false,
       5,
       {"Command failed (GetQuarantineResponse() Agent Failure: result 5, mode 0) quarantine "
        "EPA -all (action:4701)"},
       {"quarantine -all", "quarantine -off"},
       1},
      {"the agent fails while isolating: no second pass",
       "quarantine EPA -all\n",
       {},
       {AgentFailure(6, 2)},
       false,
       6,
       {"Command failed (GetQuarantineResponse() Agent Failure: result 6, mode 2) quarantine "
        "EPA -all (action:4701)"},
       {"quarantine -all"},
       1},
      {"both passes fail",
       "quarantine EPA -all\n",
       {},
       {AgentFailure(5, 0), AgentFailure(9, 0)},
       false,
       5,
       {"Command failed (GetQuarantineResponse() Agent Failure: result 5, mode 0) quarantine "
        "EPA -all (action:4701)"},
       {"quarantine -all", "quarantine -off"},
       1},
      {"lifting fails at the agent, the second pass lifts",
       "quarantine EPA -off\n",
       {},
       {AgentFailure(4, 0), Ok()},
       true,
       1,
       {"Command succeeded (GetQuarantineResponse returned success) quarantine EPA -off "
        "(action:4701)"},
       {"quarantine -off", "quarantine -off"},
       1},
      {"collecting raises, the second pass lifts",
       "quarantine EPA -all\n",
       {},
       {Raise(), Ok()},
       false,
       -1031,
       {"Command failed (GetQuarantineResponse exception) quarantine EPA -all (action:4701)"},
       {"quarantine -all", "quarantine -off"},
       1},
      {"a failed substitution",
       "quarantine EPA {1 +}\n",
       {},
       {},
       false,
       -1030,
       {"Command failed (Relevance substitution failed) quarantine EPA {1 +} (action:4701)"},
       {},
       0},
  };
  for (const LineCase& c : cases)
    CheckLine(c);
}

// The channels of a line, as the request the other agent gets holds them.
struct ChannelCase {
  const char* channels;  // after "quarantine EPA -all"
  bool accepted;
  std::string failure;  // the echo's message when refused
  uint16_t flags;       // of the one channel when accepted
  uint16_t port;
};

TEST_F(PeerCommandsTest, ControlChannelsOfALine) {
  const ChannelCase cases[] = {
      {"-in \"52311 tcp 10.0.0.1\"", true, "", kChannelInbound, 52311},
      {"-OUTWARD \"80 UDP ::1\"", true, "", kChannelOutbound | kChannelUDP | kChannelIPv6, 80},
      {"-in \"0 tcp 10.0.0.1\"", true, "", kChannelInbound, 0},
      {"-in \"65535 udp6 fe80::2\"", true, "", kChannelInbound | kChannelUDP | kChannelIPv6, 65535},
      {"-in \"00 tcp 10.0.0.1\"", false, "Illegal Port value.", 0, 0},
      {"-in \"65536 tcp 10.0.0.1\"", false, "Illegal Port value.", 0, 0},
      {"-in \"1234567 tcp 10.0.0.1\"", false, "Illegal Port value.", 0, 0},
      {"-in \"12a tcp 10.0.0.1\"", false, "Illegal Port value.", 0, 0},
      {"-in \"\"", false, "Illegal Port value.", 0, 0},
      {"-in \"53 icmp 10.0.0.1\"", false, "Unrecognized protocol. ", 0, 0},
      {"-in \"53 tcp 300.0.0.1\"", false, "Unrecognized address format.", 0, 0},
      {"-in \"53 tcp host.example\"", false, "Unrecognized address format.", 0, 0},
      {"-both \"53 tcp 10.0.0.1\"", false, "Unrecognized direction. ", 0, 0},
  };
  for (const ChannelCase& c : cases) {
    SCOPED_TRACE(c.channels);
    context.requests.clear();
    context.answers = {Ok()};
    const std::string line = std::string("quarantine EPA -all ") + c.channels + "\n";
    Stepped run = Step(line);
    EXPECT_EQ(run.completed, c.accepted);
    if (c.accepted) {
      ASSERT_EQ(context.requests.size(), 1u);
      const QuarantineRequest& r = context.requests[0];
      EXPECT_EQ(r.mode, kQuarantineModeAll);
      ASSERT_EQ(r.channelCount, 1);
      EXPECT_EQ(r.channels[0].flags, c.flags);
      EXPECT_EQ(r.channels[0].port, c.port);
    } else {
      EXPECT_TRUE(context.requests.empty());
      EXPECT_EQ(run.exitCode, -1030);
      EXPECT_EQ(FakeEvaluationContext::Text(context.GetLastErrorMessage()), c.failure);
      context.answers.clear();
    }
  }
}

TEST_F(PeerCommandsTest, AtMost767ChannelsInALine) {
  for (int count : {767, 768}) {
    SCOPED_TRACE(count);
    std::string line = "quarantine EPA -velkor";
    for (int i = 0; i < count; ++i)
      line += " -out \"" + std::to_string(1000 + i) + " tcp 192.168." + std::to_string(i / 250) +
              "." + std::to_string(i % 250) + "\"";
    context.requests.clear();
    context.answers = {Ok()};
    Stepped run = Step(line + "\n");
    if (count == 767) {
      EXPECT_TRUE(run.completed);
      ASSERT_EQ(context.requests.size(), 1u);
      const QuarantineRequest& r = context.requests[0];
      EXPECT_EQ(r.channelCount, 767);
      EXPECT_EQ(r.channels[766].port, 1766);
      EXPECT_EQ(r.channels[766].address[2], 3);
      EXPECT_EQ(r.channels[766].address[3], 16);
    } else {
      EXPECT_FALSE(run.completed);
      EXPECT_EQ(run.exitCode, -1032);
      EXPECT_TRUE(context.requests.empty());
      EXPECT_EQ(FakeEvaluationContext::Text(context.GetLastErrorMessage()),
                "Number of Control Channels exceeded.");
      context.answers.clear();
    }
  }
}

TEST_F(PeerCommandsTest, RelayChannelsKeepTheirRoom) {
  QuarantineRequest request{};
  EXPECT_EQ(AddChannelForParentRelayCallback(nullptr, IPAddressUnified(10, 0, 0, 1), 1), -1);
  EXPECT_EQ(AddChannelForParentRelayCallback(&request, IPAddressUnified(10, 0, 0, 1), 52311), 0);
  EXPECT_EQ(
      AddChannelForParentRelayCallback(&request, IPAddressUnified(0, 0, 0, 0, 0, 0, 0, 1), 443), 0);
  ASSERT_EQ(request.channelCount, 6);
  const uint16_t flags[] = {6, 8, 4, 7, 9, 5};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(request.channels[i].flags, flags[i]) << i;
  EXPECT_EQ(request.channels[0].address[0], 10);
  EXPECT_EQ(request.channels[0].address[3], 1);
  EXPECT_EQ(request.channels[2].port, 52311);
  EXPECT_EQ(request.channels[5].address[15], 1);
  EXPECT_EQ(request.channels[5].port, 443);
  request.channelCount = kQuarantineMaxChannels - 2;
  EXPECT_EQ(AddChannelForParentRelayCallback(&request, IPAddressUnified(10, 0, 0, 1), 1), -1);
  EXPECT_EQ(request.channelCount, kQuarantineMaxChannels - 2);
  request.channelCount = kQuarantineMaxChannels - 3;
  EXPECT_EQ(AddChannelForParentRelayCallback(&request, IPAddressUnified(10, 0, 0, 1), 1), 0);
  EXPECT_EQ(request.channelCount, kQuarantineMaxChannels);
}

Answer Text(int status, unsigned result, const char* text) {
  Answer a;
  a.status = status;
  a.result = result;
  a.text = text;
  return a;
}

TEST_F(PeerCommandsTest, AgentInterfaceLines) {
  const std::string ue = "\xC3\xBC";
  const LineCase cases[] = {
      {"no session",
       "agent interface XYZ scan now\n",
       {},
       {},
       false,
       -1025,
       {"Command failed (No session for this client product identifier) agent interface XYZ "
        "scan now (action:4701)"},
       {},
       0},
      {"no product",
       "agent interface\n",
       {},
       {},
       false,
       -1025,
       {"Command failed (No session for this client product identifier) agent interface  "
        "(action:4701)"},
       {},
       0},
      {"answered after waiting",
       "agent interface EPA   scan {\"now\"} " + ue + "\n",
       {},
       {Text(-1024, 0, ""), Text(0, 0, "done")},
       true,
       1,
       {"Command succeeded (SendPassthroughNotice returned success) agent interface EPA   scan "
        "now " +
            ue + " (action:4701)",
        "Command succeeded (GetPassthroughResponse returned success: done) agent interface EPA "
        "  scan now " +
            ue + " (action:4701)"},
       {"scan now " + ue},
       0},
      {"the agent fails",
       "agent interface EPA scan\n",
       {},
       {Text(0, 5, "busy")},
       false,
       5,
       {"Command succeeded (SendPassthroughNotice returned success) agent interface EPA scan "
        "(action:4701)",
        "Command failed (GetPassthroughResponse Agent Failure: busy) agent interface EPA scan "
        "(action:4701)"},
       {"scan"},
       0},
      {"the transport fails",
       "agent interface EPA scan\n",
       {},
       {Text(-3, 0, "cut")},
       false,
       -3,
       {"Command succeeded (SendPassthroughNotice returned success) agent interface EPA scan "
        "(action:4701)",
        "Command failed (GetPassthroughResponse Transport Failure: cut) agent interface EPA scan "
        "(action:4701)"},
       {"scan"},
       0},
      {"the send refused",
       "agent interface EPA scan\n",
       {-1029},
       {},
       false,
       -1029,
       {"Command failed (SyncRemediation SendPassthroughNotice returned -1029) agent interface "
        "EPA scan (action:4701)"},
       {"scan"},
       0},
      {"a failed substitution",
       "agent interface EPA {1 +}\n",
       {},
       {},
       false,
       -1030,
       {"Command failed (Relevance substitution failed) agent interface EPA {1 +} "
        "(action:4701)"},
       {},
       0},
  };
  for (const LineCase& c : cases)
    CheckLine(c);
}

TEST_F(PeerCommandsTest, ResetOfTheOtherAgentSucceedsWithoutAnEcho) {
  Stepped run = Step("reset a2a agent\nreset a2a agent now\n");
  EXPECT_TRUE(run.completed);
  EXPECT_EQ(context.agentResets, 2);
  EXPECT_EQ(EntryTexts(), Strings{});
  EXPECT_FALSE(run.exitCodeValid);
}

}  // namespace

}  // namespace orv::commands
