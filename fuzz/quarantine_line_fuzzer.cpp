// The agent-to-agent command lines (actions/commands/peer_commands.cpp): any bytes as the
// argument text of a "quarantine" line and of an "agent interface" line, run by the executor
// against a peer that answers at once.
//
// Checks:
// - no exception leaves a step, and a line ends within two send-and-collect rounds;
// - a request holds at most 767 channels, each with only the four known flags, a mode of 0,
//   1 or 2, and an IPv4 channel's address beyond its first four bytes is zero;
// - a line always leaves the quarantine exchange at its first state.
#include <cstddef>
#include <cstdint>
#include <string>

#include "actions/commands/action_shell_command.h"
#include "actions/commands/quarantine_request.h"
#include "fuzz/fuzz_support.h"
#include "testing/actions/fake_evaluation_context.h"

using namespace orv::commands;
using namespace orv::script;
using namespace orv::control;
using namespace orv::base;

namespace {

class QuickPeer : public FakeEvaluationContext {
 public:
  std::string input;
  bool FoundMatchedSession(const UStringRef<UTF8>& s) override { return s.SizeInUnits() % 2 == 1; }
  int DoSendQuarantineNotice(void* request, QuarantineChannel, const UStringRef<UTF8>&) override {
    const auto* r = static_cast<const QuarantineRequest*>(request);
    fuzz::Check(r->channelCount >= 0 && r->channelCount < kQuarantineMaxChannels,
                "quarantine: channel count", input);
    fuzz::Check(r->mode <= kQuarantineModeAll, "quarantine: mode", input);
    for (int i = 0; i < r->channelCount; ++i) {
      const QuarantineControlChannel& c = r->channels[i];
      fuzz::Check((c.flags & ~0xF) == 0, "quarantine: channel flags", input);
      if ((c.flags & kChannelIPv6) == 0)
        for (int b = 4; b < 16; ++b)
          fuzz::Check(c.address[b] == 0, "quarantine: IPv4 address bytes", input);
    }
    return ++sends % 3 == 0 ? -1029 : 0;
  }
  int DoGetQuarantineResponse(unsigned* result, unsigned* mode) override {
    *result = sends % 2;
    *mode = sends % 3;
    return 0;
  }
  int SendPassthroughNotice(const UStringRef<UTF8>&, bool) override { return 0; }
  int GetPassthroughResponse(unsigned* result, CopiedUString<UTF8>&) override {
    *result = 0;
    return 0;
  }
  Log* GetLog() override { return nullptr; }
  int sends = 0;
};

void RunLine(QuickPeer& peer, const std::string& keyword, const std::string& input) {
  const std::string text = keyword + " " + input + "\n";
  const uint8_t* begin = reinterpret_cast<const uint8_t*>(text.data());
  AutoUString<UTF8> script = MakeUString(UStringRef<UTF8>(begin, begin + text.size()));
  ActionShellCommand exec(peer, 1, ActionShellCommand::kNoContentIndex, 0, nullptr, nullptr, 0);
  uint32_t delta = 0;
  try {
    if (!exec.GetCommand(script))
      return;
    bool staticDownload = false;
    bool dynamicItem = false;
    if (exec.ProcessBlockControl(script, delta, staticDownload, dynamicItem, false))
      return;
  } catch (const ActionSyntaxError&) {
    return;
  }
  bool pause = true;
  int passes = 0;
  while (pause) {
    fuzz::Check(++passes <= 4, "peer line: never ends", input);
    PortableThread* thread = nullptr;
    uint32_t restartDelay = 0;
    bool restartDelayGiven = false;
    if (!exec.Execute(thread, pause, restartDelay, restartDelayGiven, false, script, delta))
      break;
  }
  fuzz::Check(
      ActionShellCommand::CurrentQuarantineLoopState() == ActionShellCommand::kQuarantineSend,
      "quarantine: state left behind", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  if (input.find('\n') != std::string::npos || input.find('\r') != std::string::npos)
    return 0;  // one line
  QuickPeer peer;
  peer.input = input;
  RunLine(peer, "quarantine", input);
  RunLine(peer, "agent interface", input);
  return 0;
}
