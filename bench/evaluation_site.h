#pragma once
// What the benchmarks over evaluated content share: one operator site "bench" in temporary
// roots, the index's site services installed, and the agent's evaluation context over a
// controller that never sleeps, with pacing off. The owner releases the index and its caches
// before this goes; then the context goes, the services are removed and the roots undone.
//
//   bench::EvaluationSite content;
//   std::ofstream(content.Folder() + "m.zqf") << text;
//   content.AddFile("m.zqf");

#include <fstream>
#include <memory>
#include <string>

#include "bench/site_roots.h"
#include "content/evaluation/index_site_services.h"
#include "content/evaluation/velkor_context.h"
#include "relevance/engine/inspector_expression.h"
#include "trust/registry/message_file.h"
#include "trust/registry/site.h"
#include "testing/trust/fake_site_services.h"

namespace bench {

class NoSleep : public orv::relevance_engine::TimingInspectorInterrupterPortHelper {
 public:
  void DoSleep(std::uint32_t) override {}
  bool GetStopRequest() const override { return false; }
  void ThrowIfMessage() override {}
  void ThrowControlAction() override {}
};

class EvaluationSite {
 public:
  EvaluationSite() {
    orv::relevance_engine::InstallGuardExpressionEngine();
    orv::registry::SiteServices::Install(&services_);
    context_ = std::make_unique<orv::evaluation::VelkorContext>(&control_);
    context_->SetInterruptSleepTimes(0, 4294967295u, 4294967295u, 100, true);
    site_ = orv::registry::Site::CreateSite(
        orv::files::SiteType(true, 1, SiteRootsView("operator"), SiteRootsView(""), false),
        orv::files::URL(SiteRootsView("http://relay.example/gather/bench")), SiteRootsView("bench"),
        SiteRootsView(""));
  }
  ~EvaluationSite() {
    context_.reset();
    orv::registry::SiteServices::Install(nullptr);
  }
  EvaluationSite(const EvaluationSite&) = delete;
  EvaluationSite& operator=(const EvaluationSite&) = delete;

  orv::registry::Site* GetSite() const { return site_; }
  orv::evaluation::VelkorContext* Context() const { return context_.get(); }
  // The site's folder, with a trailing slash.
  std::string Folder() const { return roots_.Data() + "/bench/"; }
  // The file of that name in the site's folder, recorded as it is now.
  orv::registry::MessageFile* AddFile(const std::string& name) {
    orv::registry::MessageFile* f =
        site_->AddMessageFile(site_->SiteFolder().Child(SiteRootsView(name)));
    f->FileInSync();
    return f;
  }

 private:
  SiteRoots roots_;
  BasicFakeSiteServices<orv::evaluation::IndexSiteServices> services_;
  NoSleep control_;
  std::unique_ptr<orv::evaluation::VelkorContext> context_;
  orv::registry::Site* site_ = nullptr;
};

}  // namespace bench
