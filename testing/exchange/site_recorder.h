#pragma once
// Test support of the site registry's tests: site services that record what the registry
// tells the layers above it, one line each, in order:
//   "log: TEXT"        SiteAddingServices::SiteLog
//   "notify: NAME"     SiteAddingServices::NotifyDeletionSite
//   "event: NAME"      SiteAddingServices::MastheadEvent
//   "debug: TEXT"      SiteServices::DebugMessage
// and counts the full-report requests and site-set changes. Everything else is the shared
// fake of SiteServices and the registry's own answers of SiteAddingServices (the action
// site, deleting and adding). Install() installs it for both interfaces; the destructor
// restores the registry's own.
//
//   SiteRecorder recorder;
//   recorder.Install();
//   ResolveCustomSites();
//   recorder.Lines();      // {"log: Adding custom site (CustomSite_Web)", ...}

#include <string>
#include <vector>

#include "trust/registry/site.h"
#include "trust/registry/site_adding_services.h"
#include "trust/registry/site_services.h"
#include "testing/trust/fake_site_services.h"

class SiteRecorder : public FakeSiteServices, public orv::registry::RegistrySiteAddingServices {
 public:
  ~SiteRecorder() override {
    orv::registry::SiteServices::Install(nullptr);
    orv::registry::SiteAddingServices::Install(nullptr);
  }
  void Install() {
    orv::registry::SiteServices::Install(this);
    orv::registry::SiteAddingServices::Install(this);
  }

  void DebugMessage(const orv::base::UStringRef<orv::base::UTF8>& line) override {
    Add("debug: ", line);
  }
  void SiteLog(const orv::registry::Site*,
               const orv::base::UStringRef<orv::base::UTF8>& text) override {
    Add("log: ", text);
  }
  void NotifyDeletionSite(orv::registry::Site& site) override { Add("notify: ", site.Name()); }
  void MastheadEvent(const orv::base::UStringRef<orv::base::UTF8>& name,
                     const orv::base::UStringRef<orv::base::UTF8>&) override {
    Add("event: ", name);
  }
  void SetFullReportNeeded() override { ++fullReports; }
  void SiteSetChanged() override { ++siteSetChanges; }

  // The lines beginning with the prefix ("" for all), then forgets every line.
  std::vector<std::string> Take(const std::string& prefix = "") {
    std::vector<std::string> kept;
    for (const std::string& line : lines_)
      if (line.compare(0, prefix.size(), prefix) == 0)
        kept.push_back(line);
    lines_.clear();
    return kept;
  }

  unsigned fullReports = 0;
  unsigned siteSetChanges = 0;

 private:
  void Add(const char* kind, const orv::base::UStringRef<orv::base::UTF8>& text) {
    lines_.push_back(kind +
                     std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits()));
  }
  std::vector<std::string> lines_;
};
