#include "actions/queries/agent_to_agent.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

namespace orv::queries {

using namespace orv::base;

namespace {

std::vector<std::string> lines;
void Collect(const UStringRef<UTF8>& text) {
  lines.emplace_back(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d))
      ++n;
    closedir(d);
  }
  return n;
}

}  // namespace

// Nothing to talk to on this platform: the server opens nothing and every send fails, an
// oversized argument first as invalid.
TEST(A2AServer, IsInertOnThisPlatform) {
  A2AServer server;
  EXPECT_EQ(server.GetPipeOpenError(), A2AServer::kNoChannel);
  EXPECT_FALSE(server.IsNewPipeOpenFailed());
  const int before = OpenDescriptors();
  EXPECT_EQ(server.Start(&Collect), A2AServer::kSuccess);
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(lines, std::vector<std::string>{"A2AServer::Start()."});
  EXPECT_TRUE(server.IsNewPipeOpenFailed());
  EXPECT_FALSE(server.IsNewPipeOpenFailed());
  EXPECT_EQ(server.GetPipeOpenError(), A2AServer::kNotOnThisPlatform);
  EXPECT_FALSE(server.IsNewSession());
  EXPECT_FALSE(server.IsQuarantineEnabled());
  EXPECT_FALSE(server.IsSyncRemediationEnabled());

  const std::string notice(384, 'n'), tooLong(385, 'n');
  struct Case {
    const char* name;
    std::int32_t status;
    std::int32_t expected;
  } cases[] = {
      {"notice of 384 bytes", server.SendNotify(false, 1, notice.size(), notice.data()),
       A2AServer::kNoSession},
      {"notice of 385 bytes", server.SendNotify(false, 1, tooLong.size(), tooLong.data()),
       A2AServer::kInvalidArgument},
      {"computer id", server.SendComputerIdChangeNotice(true, U8("12")), A2AServer::kNoSession},
      {"push name of 65", server.SendPushNotification(65, notice.data(), 1, notice.data()),
       A2AServer::kInvalidArgument},
      {"push data of 257", server.SendPushNotification(1, notice.data(), 257, notice.data()),
       A2AServer::kInvalidArgument},
      {"pass-through", server.SendPassthroughNotice(U8("quarantine get mode"), true),
       A2AServer::kNoSession},
      {"answer", server.GetPassthroughResponse(nullptr, nullptr), A2AServer::kNoSession},
      {"reset", server.SendEdrAgentReset(), A2AServer::kNoSession},
      {"remediation", server.SendSyncRemediationNotice(notice.data()), A2AServer::kNoSession},
      {"remediation answer", server.GetSyncRemediationResponse(nullptr), A2AServer::kNoSession},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.status, c.expected) << c.name;
  EXPECT_FALSE(server.FoundMatchedSession(U8("EPA")));
  EXPECT_EQ(server.GetEffectiveInterfaceVersionMin(), 0u);
  EXPECT_EQ(server.GetEffectiveInterfaceVersionMax(), 0u);
}

// The mode is read from the record itself, with or without a session.
TEST(A2AServer, TheQuarantineModeIsTheRecordsFirstField) {
  const std::uint32_t velkor[] = {1, 3};
  const std::uint32_t all[] = {2, 0};
  EXPECT_EQ(A2AServer::GetQuarantineMode(velkor), 1u);
  EXPECT_EQ(A2AServer::GetQuarantineMode(all), 2u);
  EXPECT_EQ(A2AServer::GetQuarantineMode(nullptr), 0u);
}

TEST(A2AServer, QuarantineModesHaveTheirTexts) {
  EXPECT_EQ(A2AServer::TranslateQuarantineModeToState(0), "Off");
  EXPECT_EQ(A2AServer::TranslateQuarantineModeToState(1), "Velkor");
  EXPECT_EQ(A2AServer::TranslateQuarantineModeToState(2), "All");
  EXPECT_EQ(A2AServer::TranslateQuarantineModeToState(3), "Undefined state(mode)");
}

}  // namespace orv::queries
