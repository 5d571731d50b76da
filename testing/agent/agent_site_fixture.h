#pragma once
// Test support of the agent's site start-up tests (test code only): the client-log fixture's
// temporary storage and settings roots, the crypto library, the encodings, the guard
// expression engine, quiet evaluation services (the site update's), the agent's site services, the
// diagnostic log written to a file, and an action masthead chosen from the example deployment's
// masthead fixtures (through "ORVClientActionMastheadPath").
//
//   class MyTest : public AgentSiteFixture {};
//   TEST_F(MyTest, X) { UseMasthead("actionsite.masthead"); ... }

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "runtime/control/diagnostic_log.h"
#include "runtime/control/evaluation_pacing.h"
#include "agent/service/site_initialization.h"
#include "relevance/engine/inspector_expression.h"
#include "foundation/settings/platform_defaults.h"
#include "foundation/settings/setting_store.h"
#include "foundation/charsets/encoding_startup.h"
#include "testing/agent/fake_evaluation_services.h"
#include "testing/exchange/update_test_fixture.h"
#include "testing/agent/client_log_fixture.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/masthead_fixtures.h"

inline std::string Text(const orv::base::UStringRef<orv::base::UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

class AgentSiteFixture : public ClientLogFixture {
 protected:
  void SetUp() override {
    ClientLogFixture::SetUp();
    ORV_REQUIRE_TOOL("openssl", "sqlite3");
    StartCryptoForTests();
    orv::charsets::InitializeICU();
    orv::charsets::InitializeEncoding("US-ASCII", true);
    UseMasthead("action.masthead");
    SetSetting("_ORVClient_EMsg_Detail", 100);
    SetTextSetting("_ORVClient_EMsg_File", EventFile());
  }
  void TearDown() override {
    ::unsetenv("ORVClientActionMastheadPath");
    orv::settings::UnixPlatform::ForgetPlatformDefaults();
    ClientLogFixture::TearDown();
  }

  // What the start-up installs before Initialize.
  static void InstallAgentParts() {
    static FakeEvaluationServices evaluation;
    evaluation.serverDate = orv::base::Instant();
    orv::control::InstallEvaluationServices(&evaluation);
    orv::relevance_engine::InstallGuardExpressionEngine();
    static orv::service::AgentSiteServices sites;
    orv::registry::SiteServices::Install(&sites);
    orv::registry::SiteAddingServices::Install(&sites);
    orv::control::EMsg::SetLogDetail();
  }

  std::string EventFile() const { return root.Path() + "/events.log"; }
  std::string MastheadPath() const { return root.Path() + "/actionsite.azqm"; }
  std::string FixturePath(const std::string& name) const {
    return MastheadFixtures::The().File(name);
  }
  void UseMasthead(const std::string& fixture) {
    WriteFile(MastheadPath(), MastheadFixtures::The().Bytes(fixture));
    ::setenv("ORVClientActionMastheadPath", MastheadPath().c_str(), 1);
    orv::settings::UnixPlatform::ForgetPlatformDefaults();
  }
  static void Section(const char* section, const std::string& name) {
    ASSERT_TRUE(orv::settings::UnixPlatform::ORVSettingStore().Set(
        TextRef(std::string(section)), TextRef(name), orv::base::U8("1"),
        orv::base::Instant(1700000000000000LL), nullptr));
  }

  // The client log's lines that hold the text, without their indent.
  std::vector<std::string> LogLinesWith(const std::string& text) const {
    std::vector<std::string> found;
    const std::string file = DayFile("20261215");
    if (::access(file.c_str(), R_OK) != 0)
      return found;
    for (const std::string& line : Lines(ReadFile(file)))
      if (line.find(text) != std::string::npos)
        found.push_back(line.substr(line.find_first_not_of(' ')));
    return found;
  }
  // The names of the diagnostic events written (the text after the date), in order.
  std::vector<std::string> Events(const std::string& prefix = "") const {
    std::vector<std::string> found;
    std::string bytes = ::access(EventFile().c_str(), R_OK) == 0 ? ReadFile(EventFile()) : "";
    for (const std::string& line : Lines(bytes)) {
      size_t at = line.find(" +0000 ");
      std::string event = at == std::string::npos ? line : line.substr(at + 7);
      while (!event.empty() && event.back() == ' ')
        event.pop_back();
      if (event.compare(0, prefix.size(), prefix) == 0)
        found.push_back(event);
    }
    return found;
  }
};
