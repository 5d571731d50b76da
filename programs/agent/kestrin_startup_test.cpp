// The peer cache's lines in the agent's diagnostic log: the listener and the download jobs
// write cache lines from their own threads, and only the main thread may write that log.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "actions/peercache/peer_cache.h"
#include "runtime/control/diagnostic_log.h"
#include "programs/agent/engine_startup.h"
#include "foundation/base/threads/main_thread.h"
#include "foundation/base/time/instant.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/setting_store.h"
#include "testing/foundation/test_support.h"
#include "testing/foundation/settings_test_support.h"

using namespace orv::peercache;
using namespace orv::control;
using namespace orv::base;
using namespace orv::settings;

namespace orv::orvclient {

namespace {

void Store(const std::string& name, const std::string& value) {
  ASSERT_TRUE(settings::UnixPlatform::ORVSettingStore().Set(
      U8("Client"), TextRef(name), TextRef(value), Instant::Now(), nullptr));
}

std::string Contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST(KestrinStartupTest, CacheLinesOfOtherThreadsStayOutOfTheDiagnosticLog) {
  RequireMainThread();
  TemporarySettingsRoot root;
  TempFolder folder;
  const std::string events = folder.File("events.txt");
  // Every debug line is written at detail 10.
  Store("_ORVClient_EMsg_Detail", "10");
  Store("_ORVClient_EMsg_File", events);
  OptionCache::The().MarkForReload();
  EMsg::SetLogDetail();

  InstallPeerCache();
  const auto& debug = KestrinDownloadCache::The().m_debug;
  ASSERT_TRUE(debug);
  // A received datagram is handled on the listener's thread: the agent goes on.
  std::thread listener([&] { debug("Kestrin: Received peer command 1"); });
  listener.join();
  debug("Kestrin: Asking for file 00");

  const std::string written = Contents(events);
  EXPECT_NE(written.find("Kestrin: Asking for file 00"), std::string::npos) << written;
  EXPECT_EQ(written.find("Received peer command"), std::string::npos) << written;

  Store("_ORVClient_EMsg_Detail", "0");
  OptionCache::The().MarkForReload();
  EMsg::SetLogDetail();
}

}  // namespace

}  // namespace orv::orvclient
