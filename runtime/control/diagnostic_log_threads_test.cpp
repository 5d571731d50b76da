#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "runtime/control/diagnostic_log.h"
#include "foundation/base/threads/main_thread.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/setting_store.h"
#include "testing/foundation/death_tests.h"
#include "testing/foundation/test_support.h"
#include "testing/foundation/settings_test_support.h"

namespace orv::control {

using namespace orv::base;
using namespace orv::settings;

namespace {

void Configure(const std::string& detail, const std::string& file) {
  settings::UnixPlatform::ORVSettingStore().Set(U8("Client"), U8("_ORVClient_EMsg_Detail"),
                                                TextRef(detail), Instant::Now(), nullptr);
  settings::UnixPlatform::ORVSettingStore().Set(U8("Client"), U8("_ORVClient_EMsg_File"),
                                                TextRef(file), Instant::Now(), nullptr);
  OptionCache::The().MarkForReload();
  EMsg::SetLogDetail();
}

TEST(DiagnosticLogThreads, EventsThatAreNotWrittenMayComeFromAnyThread) {
  TemporarySettingsRoot root;
  TempFolder folder;
  RequireMainThread();
  emsg_internal::ResetState();
  Configure("3", folder.File("events.txt"));
  std::thread worker([] {
    EMsg::DebugMessage(U8("from a worker"));  // 10 > 3
    EMsg::VerboseMessage(U8("from a worker"));
    EMsg::EvaluationSuspend(U8("a"), U8("b"), 1, true);
  });
  worker.join();
  EXPECT_EQ(access(folder.File("events.txt").c_str(), F_OK), -1);
  emsg_internal::ResetState();
  OptionCache::The().MarkForReload();
}

TEST(DiagnosticLogThreadsDeathTest, AWrittenEventFromAnotherThreadStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TemporarySettingsRoot root;
  TempFolder folder;
  ORV_EXPECT_DEATH(
      {
        RequireMainThread();
        Configure("3", folder.File("events.txt"));
        std::thread worker([] { EMsg::SetStateRunning(); });
        worker.join();
      },
      "called off the main thread");
}

}  // namespace

}  // namespace orv::control
