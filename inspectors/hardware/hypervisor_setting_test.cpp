// The hypervisor override as the agent sets it: a client setting in the agent's settings
// file, read through the evaluation's settings area at every use.
#include <gtest/gtest.h>

#include "inspectors/hardware/hypervisor.h"
#include "relevance/engine/inspector_context.h"
#include "foundation/settings/setting_value.h"
#include "foundation/settings/subsection_store.h"
#include "testing/relevance/expression_table.h"
#include "testing/foundation/settings_test_support.h"

namespace orv::hardware {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::settings;

namespace {

struct SettingsContext : InspectorContext, ORVSettingsContext {};

TEST(HypervisorOverrideSetting, IsReadAtEveryUse) {
  TemporarySettingsRoot root;
  SetHypervisorOverrideSource(nullptr);
  SettingsContext context;
  ASSERT_TRUE(SetSettingValueString(U8("_ORVClient_HypervisorOverride"), U8("Xen")));
  EXPECT_EQ(expression_table::Evaluate("hypervisor of operating system", {}, &context),
            "string: Xen");
  EXPECT_EQ(expression_table::Evaluate("virtual machine of operating system", {}, &context),
            "boolean: True");
  {
    InspectorContextMaintainer current(&context);
    EXPECT_EQ(HypervisorOverride(), "Xen");
    ASSERT_TRUE(SetSettingValueString(U8("_ORVClient_HypervisorOverride"), U8("")));
    EXPECT_EQ(HypervisorOverride(), "");
  }
  // Without a settings area there is no override.
  ASSERT_TRUE(SetSettingValueString(U8("_ORVClient_HypervisorOverride"), U8("Xen")));
  EXPECT_EQ(HypervisorOverride(), "");
}

}  // namespace

}  // namespace orv::hardware
