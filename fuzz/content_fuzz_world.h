#pragma once
// What the fuzz targets over message files of a site share: one operator site "news" in a
// scratch storage root (with an empty settings root), the expression engine installed and
// the agent's evaluation context over a controller that never sleeps, made once per run and
// removed when the run ends. Each input is written as a message file of the site.
//
//   World& w = TheContentWorld("my_fuzzer");
//   MessageFile* file = w.WriteFile(data, size);     // "fuzz.zqf", added to the site

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "content/evaluation/velkor_context.h"
#include "foundation/files/site_type.h"
#include "fuzz/agent_scratch_root.h"
#include "fuzz/fuzz_support.h"
#include "relevance/engine/inspector_expression.h"
#include "trust/registry/message_file.h"
#include "trust/registry/site.h"

namespace fuzz {

class NoSleep : public orv::relevance_engine::TimingInspectorInterrupterPortHelper {
 public:
  void DoSleep(std::uint32_t) override {}
  bool GetStopRequest() const override { return false; }
  void ThrowIfMessage() override {}
  void ThrowControlAction() override {}
};

struct ContentWorld {
  std::string root;
  std::string siteFolder;
  orv::registry::Site* site = nullptr;
  NoSleep control;
  std::unique_ptr<orv::evaluation::VelkorContext> context;

  explicit ContentWorld(const char* name) {
    root = AgentScratchRoot(name);
    orv::relevance_engine::InstallGuardExpressionEngine();
    context = std::make_unique<orv::evaluation::VelkorContext>(&control);
    context->SetInterruptSleepTimes(0, 4294967295u, 4294967295u, 100, true);
    site = orv::registry::Site::CreateSite(
        orv::files::SiteType(true, 1, orv::base::U8("operator"), orv::base::U8(""), false),
        orv::files::URL(orv::base::U8("http://relay.example:52311/gather/news")),
        orv::base::U8("news"), orv::base::U8(""));
    if (site == nullptr)
      std::abort();
    siteFolder = root + "/storage/__ORVData/news";
  }

  // The input as the site's message file "fuzz.zqf", added to the site (missing: not read).
  orv::registry::MessageFile* WriteFile(const std::uint8_t* data, std::size_t size) {
    const std::string path = siteFolder + "/fuzz.zqf";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
      std::abort();
    if (size != 0)
      std::fwrite(data, 1, size, f);
    std::fclose(f);
    orv::registry::MessageFile* file =
        site->AddMessageFile(site->SiteFolder().Child(orv::base::U8("fuzz.zqf")));
    Check(file != nullptr, "content world: the file was not added");
    return file;
  }
};

inline ContentWorld& TheContentWorld(const char* name) {
  static ContentWorld world(name);
  return world;
}

}  // namespace fuzz
