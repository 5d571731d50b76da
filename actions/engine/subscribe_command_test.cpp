// "subscribe" through the agent's evaluation context with the deployment's signed mastheads
// and the agent's own masthead checks.
#include <gtest/gtest.h>

#include <string>

#include "actions/engine/client_evaluation_context.h"
#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "agent/service/masthead_sites.h"
#include "agent/service/neighbour_services.h"
#include "content/evaluation/advice_pool.h"
#include "trust/registry/site.h"
#include "testing/actions/action_log_services.h"
#include "testing/agent/agent_site_fixture.h"
#include "testing/agent/neighbour_fakes.h"

using namespace orv::script;
using namespace orv::service;
using namespace orv::control;
using namespace orv::evaluation;

namespace orv::action_engine {

using namespace orv::registry;
using namespace orv::base;

namespace {

using P = ActionShellParser;

class SubscribeCommand : public AgentSiteFixture {
 protected:
  // Every hook neutral unless the test installs its own.
  NeighbourFakes fakes;
  void SetUp() override {
    AgentSiteFixture::SetUp();
    InstallAgentParts();
    ControlManager::The().gatherSelectedPending = false;
  }
  void TearDown() override {
    AdvicePool::DestroyAll();
    ControlManager::The().gatherSelectedPending = false;
    AgentSiteFixture::TearDown();
  }
  bool Subscribe(ClientEvaluationContext& context, const std::string& text) {
    line = text;
    unsigned index = 1;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(line.data());
    return context.SubscribeCommand(UStringRef<UTF8>(p, p + line.size()), index, 0,
                                    P::CMD_SUBSCRIBE, P::LOGGING_NORMAL);
  }

  ActionLogServices services;
  std::string line;
};

// A masthead the agent refuses (another deployment's site, a file that is no masthead)
// makes no site and asks for no gather.
TEST_F(SubscribeCommand, ARefusedMastheadMakesNoSite) {
  Site* actionSite = AddSiteFromMasthead(LocationAt(MastheadPath()), true);
  ASSERT_NE(actionSite, nullptr);
  NeighbourServices::The().SetActionSite(actionSite);
  class Log log;
  ClientEvaluationContext context(log);
  context.SetActionSite(actionSite);
  const std::string junk = root.Path() + "/junk.masthead";
  WriteFile(junk, "not a masthead");
  struct Case {
    const char* name;
    std::string text;
    const char* event;
  };
  const Case cases[] = {
      // Quotes anywhere in the substituted text are dropped from the path.
      {"incompatible", "\"" + FixturePath("enterprise.masthead") + "\"", "MastheadIncompatible"},
      {"not a masthead", junk, "Masthead"},
  };
  for (const Case& c : cases) {
    ::unlink(EventFile().c_str());
    EXPECT_FALSE(Subscribe(context, c.text)) << c.name;
    EXPECT_EQ(Text(context.GetLastErrorMessage()), "Masthead not found") << c.name;
    EXPECT_EQ(Events(c.event).size(), 1u) << c.name << " " << ::testing::PrintToString(Events());
    EXPECT_EQ(Site::Count(), 1u) << c.name;
    EXPECT_FALSE(ControlManager::The().gatherSelectedPending) << c.name;
  }
}

}  // namespace

}  // namespace orv::action_engine
