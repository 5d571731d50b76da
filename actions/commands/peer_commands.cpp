// The commands that talk to the co-installed endpoint-security agent through the
// agent-to-agent interface: "quarantine" isolates the computer's network (or lifts the
// isolation), "agent interface" passes a text through and waits for the answer, "reset a2a
// agent" asks the interface to reset that agent. The two request commands span several
// passes of the engine: a pass sends, sets pause, and a later pass collects the answer.
// Every call to the other agent goes through the evaluation context.

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "actions/commands/action_shell_command.h"
#include "actions/commands/run_commands.h"
#include "actions/commands/quarantine_request.h"
#include "foundation/base/text/text_ops.h"
#include "net/http/ip_address.h"

using namespace orv::script;
using namespace orv::control;
using namespace orv::agent_inspectors;
using namespace orv::http;
using namespace orv::base;

namespace orv::commands {

namespace {

// The result codes these commands record as the action's exit code.
constexpr int kNoAnswerYet = -1024;
constexpr int32_t kNoSession = -1025;
constexpr int32_t kLineError = -1030;
constexpr int32_t kRaised = -1031;
constexpr int32_t kTooManyChannels = -1032;

// One quarantine line runs at a time, on the action's thread.
ActionShellCommand::QuarantineLoopState gLoopState = ActionShellCommand::kQuarantineSend;
uint32_t gRequestedMode = kQuarantineModeOff;
int32_t gFirstPassCode = 0;
std::string gFirstPassMessage;
bool gWaitingForResponse = false;
// The substituted line of the pass that sent the pass-through text: the echoes of the pass
// that collects the answer show it.
std::string gPassthroughLine;

UStringRef<UTF8> Ref(const std::string& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::string Text(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

std::string WithCode(const char* format, int code) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, format, code);
  return buffer;
}

void AdvanceLoopState() {
  if (gLoopState != ActionShellCommand::kQuarantineWaitSecond)
    gLoopState = static_cast<ActionShellCommand::QuarantineLoopState>(gLoopState + 1);
}

// A port is 1 to 6 decimal digits naming 0..65535; "0" alone is port 0, "00" is refused.
bool ParsePort(const UStringRef<UTF8>& text, uint16_t& port) {
  const size_t n = text.SizeInUnits();
  if (n < 1 || n > 6)
    return false;
  uint32_t value = 0;
  for (const uint8_t* p = text.begin(); p != text.begin() + n; ++p) {
    if (*p < '0' || *p > '9')
      return false;
    value = value * 10 + (*p - '0');
  }
  if (value == 0 && n != 1)
    return false;
  if (value > 0xFFFF)
    return false;
  port = static_cast<uint16_t>(value);
  return true;
}

// The address in text form; false when it is neither IPv4 nor IPv6.
bool ParseAddress(const UStringRef<UTF8>& text, QuarantineControlChannel& channel) {
  std::string s = Text(text);
  if (s.find('\0') != std::string::npos)
    return false;
  if (::inet_pton(AF_INET, s.c_str(), channel.address) == 1)
    return true;
  if (::inet_pton(AF_INET6, s.c_str(), channel.address) == 1) {
    channel.flags |= kChannelIPv6;
    return true;
  }
  return false;
}

}  // namespace

int AddChannelForParentRelayCallback(void* context, const IPAddressUnified& address,
                                     unsigned short port) {
  auto* request = static_cast<QuarantineRequest*>(context);
  if (request == nullptr || request->channelCount < 0 ||
      request->channelCount + 3 > kQuarantineMaxChannels)
    return -1;
  const uint16_t family = address.isIPv6 ? kChannelIPv6 : 0;
  const uint16_t flags[] = {kChannelInbound | kChannelUDP, kChannelOutbound, kChannelInbound};
  for (uint16_t f : flags) {
    QuarantineControlChannel& channel = request->channels[request->channelCount++];
    std::memset(&channel, 0, sizeof channel);
    channel.flags = static_cast<uint16_t>(f | family);
    // The address keeps IPv4 in its last four bytes; the channel wants it in the first.
    if (address.isIPv6)
      std::memcpy(channel.address, address.bytes, 16);
    else
      std::memcpy(channel.address, address.bytes + 12, 4);
    channel.port = port;
  }
  return 0;
}

ActionShellCommand::QuarantineLoopState ActionShellCommand::CurrentQuarantineLoopState() {
  return gLoopState;
}

bool ActionShellCommand::WaitingForPassthroughResponse() {
  return gWaitingForResponse;
}

void ActionShellCommand::ResetAllDoQuarantineStates() {
  gLoopState = kQuarantineSend;
  context_.SetA2aQuarantinePending(false);
  context_.DebugMessage(
      U8("Resuming relay select, registration, reporting, and gather after quarantine."));
  gFirstPassMessage.clear();
}

bool ActionShellCommand::QuarantineFailure(const UStringRef<UTF8>& message,
                                           const UStringRef<UTF8>& line, int32_t code) {
  LogEchoFailure(message, line);
  gLoopState = kQuarantineSend;
  SetValidWaitExitCode(code);
  return false;
}

bool ActionShellCommand::DoQuarantine(bool& pause) {
  // The last program's outcome belongs to the line before: nothing of it is read here.
  CurrentProgramLaunch().Reset();
  AutoUString<UTF8> substituted;
  if (!SubstituteArguments(substituted)) {
    SetValidWaitExitCode(kLineError);
    return false;
  }
  if (gLoopState == kQuarantineSend)
    gFirstPassCode = 0;
  const UStringRef<UTF8> line = substituted.Ref();
  CurrentProgramLaunch().currentCmdLine = CopiedUString<UTF8>(line);

  ArgParser args;
  UStringRef<UTF8> product = args.GetFirstArg(line, false);
  if (product.SizeInUnits() == 0)
    return QuarantineFailure(U8("Missing data"), line, kLineError);

  if (gLoopState == kQuarantineWait || gLoopState == kQuarantineWaitSecond)
    return CollectQuarantineResponse(pause, line);

  if (!context_.FoundMatchedSession(product))
    return QuarantineFailure(U8("Unrecognized Product ID. "), line, kNoSession);
  UStringRef<UTF8> rest = args.Rest();
  if (rest.SizeInUnits() != 0)
    rest = UStringRef<UTF8>(rest.begin() + 1, rest.begin() + rest.SizeInUnits());
  return SendQuarantineRequest(pause, line, args, rest);
}

bool ActionShellCommand::SendQuarantineRequest(bool& pause, const UStringRef<UTF8>& line,
                                               ArgParser args, UStringRef<UTF8> afterProduct) {
  auto request = std::make_unique<QuarantineRequest>();
  std::memset(request.get(), 0, sizeof(QuarantineRequest));
  // The word and its arguments stay separate words for the other agent.
  AutoUString<UTF8> notice = MakeUString(U8("quarantine "));
  notice += afterProduct;

  UStringRef<UTF8> mode = args.GetNextArg(true);
  if (StartsWithIgnoringCase(mode, U8("-off")) || gLoopState == kQuarantineSendSecond) {
    request->mode = kQuarantineModeOff;
    notice = MakeUString(U8("quarantine -off"));
  } else if (StartsWithIgnoringCase(mode, U8("-all"))) {
    request->mode = kQuarantineModeAll;
  } else if (StartsWithIgnoringCase(mode, U8("-velkor"))) {
    request->mode = kQuarantineModeVelkor;
  } else {
    return QuarantineFailure(U8("Unrecognized mode type. "), line, kLineError);
  }
  if (gLoopState == kQuarantineSend)
    gRequestedMode = request->mode;

  for (;;) {
    if (TrimAsciiWhitespace(args.Rest()).SizeInUnits() == 0)
      break;
    UStringRef<UTF8> direction = args.GetNextArg(false);
    if (request->channelCount >= kQuarantineMaxChannels - 1)
      return QuarantineFailure(U8("Number of Control Channels exceeded."), line, kTooManyChannels);
    QuarantineControlChannel channel{};
    if (StartsWithIgnoringCase(direction, U8("-in")))
      channel.flags = kChannelInbound;
    else if (StartsWithIgnoringCase(direction, U8("-out")))
      channel.flags = kChannelOutbound;
    else
      return QuarantineFailure(U8("Unrecognized direction. "), line, kLineError);

    UStringRef<UTF8> channelText = args.GetNextArg(false);
    ArgParser parts;
    UStringRef<UTF8> portText = parts.GetFirstArg(channelText, false);
    UStringRef<UTF8> protocol = parts.GetNextArg(false);
    UStringRef<UTF8> address = parts.GetNextArg(false);
    if (!ParsePort(portText, channel.port))
      return QuarantineFailure(U8("Illegal Port value."), line, kLineError);
    if (StartsWithIgnoringCase(protocol, U8("udp")))
      channel.flags |= kChannelUDP;
    else if (!StartsWithIgnoringCase(protocol, U8("tcp")))
      return QuarantineFailure(U8("Unrecognized protocol. "), line, kLineError);
    if (!ParseAddress(address, channel))
      return QuarantineFailure(U8("Unrecognized address format."), line, kLineError);
    request->channels[request->channelCount++] = channel;
  }

  context_.DebugMessage(
      U8("Toggling quarantine mode. Temporarily pausing relay select, "
         "registration, reporting, and gather."));
  AdvanceLoopState();
  int code = kRaised;
  try {
    code = context_.DoSendQuarantineNotice(request.get(), &AddChannelForParentRelayCallback,
                                           notice.Ref());
  } catch (...) {
    code = kRaised;
  }
  if (code == 0) {
    pause = true;
    return true;
  }
  LogEchoFailure(Ref(WithCode("RX SendQuarantineNotice() returned %d", code)), line);
  pause = false;
  SetValidWaitExitCode(code);
  ResetAllDoQuarantineStates();
  return false;
}

bool ActionShellCommand::CollectQuarantineResponse(bool& pause, const UStringRef<UTF8>& line) {
  unsigned result = 0;
  unsigned agentMode = 0;
  int status = 0;
  try {
    status = context_.DoGetQuarantineResponse(&result, &agentMode);
  } catch (...) {
    return ShouldAdvanceOrLogFailure(pause, line, U8("GetQuarantineResponse exception"), kRaised);
  }
  if (status == kNoAnswerYet) {
    pause = true;
    return true;
  }
  if (status != 0) {
    LogEchoFailure(Ref(WithCode("GetQuarantineResponse() Transport Failure: %d", status)), line);
    pause = false;
    SetValidWaitExitCode(status);
    ResetAllDoQuarantineStates();
    context_.ForceRelaySelectCommand();
    return false;
  }
  if (result == 0) {
    if (gLoopState == kQuarantineWait ||
        (gLoopState == kQuarantineWaitSecond && gRequestedMode == kQuarantineModeOff)) {
      LogEchoSuccess(U8("GetQuarantineResponse returned success"), line);
      ResetAllDoQuarantineStates();
      context_.ForceRelaySelectCommand();
      return true;
    }
    return ShouldAdvanceOrLogFailure(pause, line, U8("GetQuarantineResponse returned success"), 0);
  }
  const int32_t agentResult = static_cast<int32_t>(result);
  if (gLoopState == kQuarantineWait) {
    gFirstPassCode = agentResult;
    char buffer[160];
    std::snprintf(buffer, sizeof buffer,
                  "GetQuarantineResponse() Agent Failure: result %d, mode %d", agentResult,
                  static_cast<int>(agentMode));
    gFirstPassMessage = buffer;
    if (!(gRequestedMode != kQuarantineModeOff && agentMode != 0)) {
      // The other agent is not isolating: a second pass lifts what the first may have set.
      AdvanceLoopState();
      pause = true;
      return true;
    }
  }
  std::string message = gFirstPassMessage;
  LogEchoFailure(Ref(message), line);
  pause = false;
  SetValidWaitExitCode(gFirstPassCode);
  ResetAllDoQuarantineStates();
  context_.ForceRelaySelectCommand();
  return false;
}

bool ActionShellCommand::ShouldAdvanceOrLogFailure(bool& pause, const UStringRef<UTF8>& line,
                                                   const UStringRef<UTF8>& message, int32_t code) {
  if (gLoopState == kQuarantineWait) {
    gFirstPassMessage = Text(message);
    AdvanceLoopState();
    pause = true;
    gFirstPassCode = code;
    return true;
  }
  context_.DebugMessage(Ref("DoQuarantine second pass status:" + Text(message)));
  std::string firstMessage = gFirstPassMessage;
  SetValidWaitExitCode(gFirstPassCode);
  LogEchoFailure(Ref(firstMessage), line);
  pause = false;
  ResetAllDoQuarantineStates();
  gFirstPassCode = 0;
  // A collected answer ended the command: the open network paths may have changed.
  context_.ForceRelaySelectCommand();
  return false;
}

bool ActionShellCommand::SyncRemediation(bool& pause) {
  pause = gWaitingForResponse;
  if (!gWaitingForResponse) {
    AutoUString<UTF8> substituted;
    if (!SubstituteArguments(substituted)) {
      SetValidWaitExitCode(kLineError);
      return false;
    }
    const UStringRef<UTF8> line = substituted.Ref();
    ArgParser args;
    UStringRef<UTF8> product = args.GetFirstArg(line, false);
    if (product.SizeInUnits() == 0 || !context_.FoundMatchedSession(product)) {
      LogEchoFailure(U8("No session for this client product identifier"), line);
      SetValidWaitExitCode(kNoSession);
      return false;
    }
    UStringRef<UTF8> text = TrimLeadingAsciiWhitespace(args.Rest());
    int code = context_.SendPassthroughNotice(text, false);
    if (code == 0) {
      LogEchoSuccess(U8("SendPassthroughNotice returned success"), line);
      gPassthroughLine = Text(line);
      gWaitingForResponse = true;
      pause = true;
      return true;
    }
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%s SendPassthroughNotice returned %d", "SyncRemediation",
                  code);
    LogEchoFailure(Ref(buffer), line);
    gWaitingForResponse = false;
    pause = false;
    SetValidWaitExitCode(code);
    return false;
  }

  unsigned result = 0;
  CopiedUString<UTF8> answer;
  int status = context_.GetPassthroughResponse(&result, answer);
  if (status == kNoAnswerYet)
    return true;
  gWaitingForResponse = false;
  pause = false;
  const std::string sent = gPassthroughLine;
  const UStringRef<UTF8> line = Ref(sent);
  if (status != 0) {
    AutoUString<UTF8> message = MakeUString(U8("GetPassthroughResponse Transport Failure: "));
    message += answer.Ref();
    LogEchoFailure(message.Ref(), line);
    SetValidWaitExitCode(status);
    return false;
  }
  if (result != 0) {
    AutoUString<UTF8> message = MakeUString(U8("GetPassthroughResponse Agent Failure: "));
    message += answer.Ref();
    LogEchoFailure(message.Ref(), line);
    SetValidWaitExitCode(static_cast<int32_t>(result));
    return false;
  }
  AutoUString<UTF8> message = MakeUString(U8("GetPassthroughResponse returned success: "));
  message += answer.Ref();
  LogEchoSuccess(message.Ref(), line);
  return true;
}

bool ActionShellCommand::DoResetEdrAgent() {
  context_.ResetA2AAgent();
  return true;
}

}  // namespace orv::commands
