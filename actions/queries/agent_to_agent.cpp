#include "actions/queries/agent_to_agent.h"

#include <cstring>

namespace orv::queries {

using namespace orv::base;

A2AServer& A2AServer::The() {
  static A2AServer server;
  return server;
}

std::int32_t A2AServer::Start(void (*logLine)(const UStringRef<UTF8>&)) {
  if (logLine)
    logLine(U8("A2AServer::Start()."));
  started_ = true;
  return kSuccess;
}

bool A2AServer::IsNewPipeOpenFailed() {
  return started_ && !openFailureReported_.exchange(true);
}

int A2AServer::GetPipeOpenError() const {
  return started_ ? kNotOnThisPlatform : kNoChannel;
}

std::int32_t A2AServer::SendNotify(bool, std::uint32_t, std::size_t length, const void*) {
  if (length > kNoticeLimit)
    return kInvalidArgument;
  return kNoSession;
}

std::int32_t A2AServer::SendComputerNameChangeNotice(bool seed, const UStringRef<UTF8>& name) {
  return SendNotify(seed, 1, name.SizeInUnits(), name.begin());
}

std::int32_t A2AServer::SendRelaySelectNotice(bool seed, const UStringRef<UTF8>& relay) {
  return SendNotify(seed, 2, relay.SizeInUnits(), relay.begin());
}

std::int32_t A2AServer::SendComputerIdChangeNotice(bool seed, const UStringRef<UTF8>& id) {
  return SendNotify(seed, 3, id.SizeInUnits(), id.begin());
}

std::int32_t A2AServer::SendPushNotification(std::size_t nameLength, const void*,
                                             std::size_t dataLength, const void*) {
  if (nameLength > 64 || dataLength > 256)
    return kInvalidArgument;
  return kNoSession;
}

std::int32_t A2AServer::SendPassthroughNotice(const UStringRef<UTF8>&, bool) {
  // No session comes before the version and argument checks.
  return kNoSession;
}

std::int32_t A2AServer::GetPassthroughResponse(int*, std::string*) {
  return kNoSession;
}

std::int32_t A2AServer::GetQuarantineState(int*, std::uint32_t*) {
  return kNoSession;
}

std::int32_t A2AServer::SendSyncRemediationNotice(const void*) {
  return kNoSession;
}

std::int32_t A2AServer::GetSyncRemediationResponse(int*) {
  return kNoSession;
}

std::uint32_t A2AServer::GetQuarantineMode(const void* record) {
  std::uint32_t mode = 0;
  if (record != nullptr)
    std::memcpy(&mode, record, sizeof mode);
  return mode;
}

// No thread holds a table of agent interfaces here.
bool A2AServer::FoundMatchedSession(const UStringRef<UTF8>&) {
  return false;
}

std::string A2AServer::TranslateQuarantineModeToState(std::uint32_t mode) {
  switch (mode) {
    case 0:
      return "Off";
    case 1:
      return "Velkor";
    case 2:
      return "All";
    default:
      return "Undefined state(mode)";
  }
}

}  // namespace orv::queries
