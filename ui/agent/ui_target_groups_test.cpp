#include "ui/agent/ui_target_groups.h"

#include <gtest/gtest.h>

#include "testing/foundation/utf8_views.h"
#include "ui/agent/io_channel.h"

namespace orv::agent_ui {

namespace {

using testing_text::View;

struct NoHost : IOChannelHost {
  std::uint32_t GetPowerState() const override { return 0; }
};

TEST(UITargetGroups, EntryKinds) {
  struct Case {
    const char* entry;
    GroupType type;
  } cases[] = {
      {"L:Staff", GroupType::Local},
      {"l:staff", GroupType::Local},
      {"d:Sales", GroupType::Domain},
      {"D:", GroupType::Domain},
      {"s:anything", GroupType::Skipped},
      {"S:x", GroupType::Skipped},
      {"x:name", GroupType::None},
      {"l", GroupType::None},
      {"", GroupType::None},
      {"ll:name", GroupType::None},
      {"name", GroupType::None},
  };
  for (const Case& c : cases) {
    std::string entry = c.entry;
    EXPECT_EQ(DetermineGroupType(View(entry)), c.type) << c.entry;
  }
}

TEST(UITargetGroups, OnlyTheEmptyGroupReachesAChannelOnThisSystem) {
  UIMessageQueue inbound;
  NoHost host;
  IOChannel local(1, inbound, host, View("ann"), false);
  IOChannel remote(2, inbound, host, View("bob"), false);
  remote.remote = true;
  struct Case {
    const char* group;
    bool remoteAllowed;
    bool local, remote;
  } cases[] = {
      {"", true, true, true},
      {"", false, true, false},
      {"   ", true, false, false},  // not empty: trimmed to one empty entry, which is no group
      {" , ", true, false, false},
      {"l:users", true, false, false},
      {"d:Sales,second", true, false, false},
      {"d:Sales", true, false, false},  // no second value: passed over
      {"s:ann,ann,x:ann", true, false, false},
  };
  for (const Case& c : cases) {
    std::string group = c.group;
    SCOPED_TRACE("\"" + group + "\"");
    EXPECT_EQ(IsApplicableChannel(&local, c.remoteAllowed, View(group)), c.local);
    EXPECT_EQ(IsApplicableChannel(&remote, c.remoteAllowed, View(group)), c.remote);
  }
  EXPECT_FALSE(IsApplicableChannel(nullptr, true, View(std::string())));
}

}  // namespace

}  // namespace orv::agent_ui
