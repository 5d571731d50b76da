#include "foundation/base/seams/seams.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <set>
#include <string>

#include "testing/foundation/death_tests.h"
#include "testing/foundation/test_support.h"

namespace orv::base {

namespace {

TEST(SeamsTest, EveryNameIsDistinctAndEverySeamHasAProgram) {
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < seams::kSeamCount; ++i) {
    const seams::SeamInfo& info = seams::Describe(static_cast<seams::Seam>(i));
    EXPECT_FALSE(info.name.empty()) << i;
    EXPECT_NE(info.programs, 0u) << info.name;
    EXPECT_TRUE(names.insert(info.name).second) << info.name;
  }
}

TEST(SeamsTest, TheSetterFlagFollowsTheLastInstallation) {
  const seams::Seam seam = seams::Seam::ThreadedHttpLog;
  EXPECT_FALSE(seams::IsInstalled(seam));
  seams::MarkInstalled(seam);
  EXPECT_TRUE(seams::IsInstalled(seam));
  seams::MarkInstalled(seam, false);
  EXPECT_FALSE(seams::IsInstalled(seam));
}

TEST(SeamsDeathTest, CallingAnUninstalledSeamAbortsNamingIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ORV_EXPECT_DEATH(seams::UninstalledCall(seams::Seam::ContentKindHook),
                   "seam ContentKindHook called but not installed");
}

TEST(SeamsTest, TheReportListsTheProgramsSeamsAndWhetherEachIsInstalled) {
  TempFolder dir;
  ASSERT_EQ(unsetenv("ORV_SEAM_REPORT_FOR_TEST"), 0);
  EXPECT_FALSE(seams::WriteInstalledReportForTest(seams::kQueryTool));

  ASSERT_EQ(setenv("ORV_SEAM_REPORT_FOR_TEST", dir.Path().c_str(), 1), 0);
  seams::MarkInstalled(seams::Seam::DnsNameSource);
  seams::MarkInstalled(seams::Seam::ContentKindHook);  // not one of vantel's
  EXPECT_TRUE(seams::WriteInstalledReportForTest(seams::kQueryTool));
  EXPECT_EQ(ReadFile(dir.File("vantel")),
            "PercentRunDecoder missing\n"
            "DnsNameSource installed\n"
            "GlobalDataLocationSource missing\n"
            "InspectorCertificateDataMaker missing\n"
            "ComputerRevocationCheck missing\n"
            "SecretTextProtection missing\n"
            "GuardExpressionEngine missing\n"
            "DmiSnapshotFolderSource missing\n"
            "DmiPreferredSource missing\n"
            "DmiSysFirmwareDisabledSource missing\n"
            "InspectorYieldLookup missing\n");

  ASSERT_EQ(setenv("ORV_SEAM_REPORT_FOR_TEST", dir.File("missing").c_str(), 1), 0);
  EXPECT_FALSE(seams::WriteInstalledReportForTest(seams::kQueryTool));
  ASSERT_EQ(unsetenv("ORV_SEAM_REPORT_FOR_TEST"), 0);
  seams::MarkInstalled(seams::Seam::DnsNameSource, false);
  seams::MarkInstalled(seams::Seam::ContentKindHook, false);
}

TEST(SeamsTest, NamedHooksFollowTheListInTheReportOfTheirPrograms) {
  TempFolder dir;
  ASSERT_EQ(setenv("ORV_SEAM_REPORT_FOR_TEST", dir.Path().c_str(), 1), 0);
  // xvantel's: the other reports of this program's tests stay as they are.
  seams::MarkNamedInstalled("tools.answer", seams::kWindowTool, true);
  seams::MarkNamedInstalled("agent.only", seams::kAgent, true);
  seams::MarkNamedInstalled("tools.other", seams::kWindowTool, true);
  seams::MarkNamedInstalled("tools.answer", seams::kWindowTool, false);  // keeps its place
  EXPECT_TRUE(seams::WriteInstalledReportForTest(seams::kWindowTool));
  ASSERT_EQ(unsetenv("ORV_SEAM_REPORT_FOR_TEST"), 0);
  EXPECT_EQ(ReadFile(dir.File("xvantel")),
            "PercentRunDecoder missing\n"
            "DnsNameSource missing\n"
            "GlobalDataLocationSource missing\n"
            "InspectorCertificateDataMaker missing\n"
            "ComputerRevocationCheck missing\n"
            "SecretTextProtection missing\n"
            "GuardExpressionEngine missing\n"
            "DmiSnapshotFolderSource missing\n"
            "DmiPreferredSource missing\n"
            "DmiSysFirmwareDisabledSource missing\n"
            "InspectorYieldLookup missing\n"
            "tools.answer missing\n"
            "tools.other installed\n");
}

TEST(SeamsDeathTest, CallingAnUninstalledNamedHookAbortsNamingIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ORV_EXPECT_DEATH(seams::UninstalledNamedCall("ui.start"),
                   "seam ui.start called but not installed");
}

}  // namespace

}  // namespace orv::base
