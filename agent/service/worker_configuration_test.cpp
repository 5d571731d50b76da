// Configuration of the background workers over real settings files and real worker
// threads: the upload worker, and the real-time query and file server workers through the
// hooks their owners install.
#include "agent/service/worker_configuration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/service/neighbour_services.h"
#include "foundation/base/threads/background_worker.h"
#include "foundation/base/threads/main_thread.h"
#include "foundation/settings/platform_defaults.h"
#include "foundation/settings/setting_store.h"
#include "foundation/settings/subsection_store.h"
#include "testing/agent/neighbour_fakes.h"
#include "testing/agent/options_test_support.h"

using namespace orv::reports;
using namespace orv::control;
using namespace orv::base;
using namespace orv::files;

namespace orv::service {

namespace {

class NullUploadLog : public UploadManagerLog {
 public:
  void LogMessage(const UStringRef<UTF8>&) override {}
  void LogDebugMessage(const UStringRef<UTF8>&) override {}
};

// A worker thread that does nothing but acknowledge.
class IdleWorker : public BackgroundWorker {
 public:
  IdleWorker() : BackgroundWorker(true) { Launch(); }
  ~IdleWorker() override { Shutdown(30); }
  std::uint32_t DoWork() override { return 1000; }
};

class WorkerConfigurationTest : public OptionsManagerFixture {
 protected:
  // Every hook neutral unless the test installs its own.
  NeighbourFakes fakes;
  void SetUp() override {
    OptionsManagerFixture::SetUp();
    RequireMainThread();
    saved = NeighbourServices::The().realtime;
    savedServer = NeighbourServices::The().fileServer;
  }
  void TearDown() override {
    NeighbourServices::The().realtime = saved;
    NeighbourServices::The().fileServer = savedServer;
    OptionsManagerFixture::TearDown();
  }

  // Hooks over the worker that record what they were given.
  void InstallFileServer(bool shouldStart) {
    FileServerServices& f = NeighbourServices::The().fileServer;
    f.worker = [this] { return &worker; };
    f.setMastheadLocation = [this](UStringRef<UTF8> location) {
      calls.push_back("masthead " + StringOf(location));
    };
    f.refreshConfiguration = [this] { calls.push_back("refresh"); };
    f.shouldStart = [shouldStart] { return shouldStart; };
  }

  RealtimeQueryServices saved;
  FileServerServices savedServer;
  IdleWorker worker;
  std::vector<std::string> calls;
};

TEST_F(WorkerConfigurationTest, AnUploadWorkerWithoutSettingsGetsTheDefaults) {
  NullUploadLog log;
  UploadManager uploads(U8("upload"), log, true, FileLocation());
  uploads.SetParentRelay(U8("http://127.0.0.1:9"));
  uploads.SetCleanupHours(1);
  ConfigureUploadManager(uploads);
  EXPECT_EQ(StringOf(uploads.GetParentURL(U8("sha256"), U8("f"), 0, 9, 10)),
            "http://127.0.0.1:9/cgi-bin/vkenterprise/postfile.exe?sha256=f&range=0,9,10");
  EXPECT_EQ(uploads.GetCleanupInterval(), TimeInterval::Hour() * 72);

  // A running worker keeps what it has.
  SetClientSetting("_ORVClient_UploadManager_ParentURL", "/elsewhere");
  ASSERT_TRUE(uploads.Resume(30));
  ConfigureUploadManager(uploads);
  EXPECT_EQ(StringOf(uploads.GetParentURL(U8("sha256"), U8("f"), 0, 9, 10)),
            "http://127.0.0.1:9/cgi-bin/vkenterprise/postfile.exe?sha256=f&range=0,9,10");
}

TEST_F(WorkerConfigurationTest, OnlyExactlyAllowedAdministratorsAreQueryOperators) {
  auto& store = settings::UnixPlatform::ORVSettingStore();
  const Instant date = Instant::Now();
  ASSERT_TRUE(store.Set(U8("Administrators"), U8("alice"), U8("allow"), date, nullptr));
  ASSERT_TRUE(store.Set(U8("Administrators"), U8("bob"), U8("Allow"), date, nullptr));
  ASSERT_TRUE(store.Set(U8("Administrators"), U8("carol"), U8("allow "), date, nullptr));
  ASSERT_TRUE(store.Set(U8("Administrators"), U8("dave"), U8("allow"), date, nullptr));
  ASSERT_TRUE(
      store.Clear(U8("Administrators"), U8("dave"), date + TimeInterval::Second(), nullptr));
  ASSERT_TRUE(store.Set(U8("Administrators"), U8("erin"), U8("allow"), date, nullptr));
  ASSERT_TRUE(store.Set(U8("Client"), U8("frank"), U8("allow"), date, nullptr));
  std::vector<std::string> names;
  for (const CopiedUString<UTF8>& name : LocalQueryOperators())
    names.push_back(StringOf(name));
  EXPECT_EQ(names, (std::vector<std::string>{"alice", "erin"}));
}

TEST_F(WorkerConfigurationTest, TheQueryWorkerIsConfiguredAndResumed) {
  // Without a worker nothing happens.
  RealtimeQueryServices& r = NeighbourServices::The().realtime;
  r.configure = [this](UStringRef<UTF8> report, UStringRef<UTF8> relay) {
    calls.push_back("configure " + StringOf(report) + " " + StringOf(relay));
  };
  const URL report(U8("http://relay.example:52311/cgi-bin/vkenterprise/PostResults.exe"));
  const URL relay(U8("http://relay.example:52311/"));
  ConfigureAndResumeFastEvaluationManager(OptionsManager::The(), report, relay);
  EXPECT_TRUE(calls.empty());

  r.worker = [this] { return &worker; };
  ConfigureAndResumeFastEvaluationManager(OptionsManager::The(), report, relay);
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "configure http://relay.example:52311/cgi-bin/vkenterprise/PostResults.exe "
                       "http://relay.example:52311/"}));
  EXPECT_FALSE(worker.IsPaused());
}

TEST_F(WorkerConfigurationTest, TheFileServerResumesOnlyWhenEnabledAndWanted) {
  struct Case {
    const char* enabled;
    bool shouldStart;
    bool configured;
    bool resumed;
  } cases[] = {
      {"0", true, false, false},
      {"1", false, true, false},
      {"1", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.enabled) + (c.shouldStart ? " start" : " stay"));
    ASSERT_TRUE(worker.Pause(30));
    calls.clear();
    SetClientSetting("_ORVClient_Kestrin_Enabled", c.enabled);
    InstallFileServer(c.shouldStart);
    ConfigureAndResumeHttpServerManager(OptionsManager::The());
    if (c.configured) {
      EXPECT_EQ(calls,
                (std::vector<std::string>{
                    "masthead " + StringOf(settings::UnixPlatform::ActionMasthead().PathRef()),
                    "refresh"}));
    } else {
      EXPECT_TRUE(calls.empty());
    }
    EXPECT_EQ(!worker.IsPaused(), c.resumed);
  }
}

}  // namespace

}  // namespace orv::service
