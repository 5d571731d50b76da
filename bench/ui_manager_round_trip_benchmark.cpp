// One action-request round trip between the UI I/O manager and a UI process: the record
// goes into the manager's queue, becomes an "ActionRequest" document, crosses the pipe, the
// UI process (a Python stand-in run as "nobody") parses it and answers "ActionTaken", the
// manager parses that and hands the answered record back to the main thread's queue.
// Reported in µs per round trip; the manager's loop and the channel's write thread wake
// when something is queued for them, so their pauses do not enter the figure; the main
// thread's side here looks every 200 µs. Needs root (the UI runs as another user); skipped
// otherwise.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include <benchmark/benchmark.h>

#include "ui/agent/io_man.h"

using namespace orv::agent_ui;
using namespace orv::messages;
using namespace orv::control;
using namespace orv::system;
using namespace orv::base;
using namespace orv::files;

namespace {

UStringRef<UTF8> View(const std::string& s) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(b, b + s.size());
}

void ActionRoundTrip(benchmark::State& state) {
  if (geteuid() != 0) {
    state.SkipWithError("needs root: the UI process runs as nobody");
    return;
  }
  char folderTemplate[] = "/tmp/orv-ui-bench-XXXXXX";
  std::string folder = mkdtemp(folderTemplate);
  chmod(folder.c_str(), 0777);
  std::string program = folder + "/peer.py";
  // The peer imports its frame functions from the stand-in beside it.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{UI_MANAGER_PEER, program},
                                 {UI_STAND_IN, folder + "/ui_stand_in.py"}}) {
    std::ifstream in(from);
    std::ofstream out(to);
    out << in.rdbuf();
  }
  chmod(program.c_str(), 0755);
  std::ofstream(folder + "/mode-1") << "accept";

  UIDataQueue toManager, toMain, toControl, toFastQuery;
  IOManConfig config;
  config.uiProgram = program;
  config.uiArgument = folder;
  config.uiLoginFolder = FileLocation(View(folder));
  config.logins = [] { return std::vector<SessionInfo>{SessionInfo(View("nobody"), 1, true)}; };
  auto manager = std::make_unique<IOMan>(toManager, toMain, toControl, toFastQuery, config);

  auto roundTrip = [&](std::uint64_t id) {
    auto a = std::make_unique<UIActionData>();
    a->actionId = id;
    a->title = UIText(View("Install the update"));
    a->relativeDeadline = 86400;
    toManager.WriteMessage(std::move(a));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      std::list<std::unique_ptr<UIData>> got;
      toMain.ReadMessages(got);
      for (const auto& r : got)
        if (r->GetKind() == UIActionData::kTypeId &&
            static_cast<const UIActionData&>(*r).actionId == id)
          return true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  };
  // The first one waits for the UI process to start and be initialised.
  if (!roundTrip(1))
    state.SkipWithError("the UI process did not answer");
  std::uint64_t id = 2;
  for (auto _ : state)
    if (!roundTrip(id++)) {
      state.SkipWithError("the UI process did not answer");
      break;
    }
  manager.reset();
  std::system(("rm -rf " + folder).c_str());
}

BENCHMARK(ActionRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(20);

}  // namespace
