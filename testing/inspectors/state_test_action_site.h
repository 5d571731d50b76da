#pragma once
// Test code: a storage folder (state_test_contexts.h) whose site list holds only the action
// site "actionsite", for the tests of what an action sees. Made by a test environment's
// SetUp, removed in its TearDown, which also empties the site list and the current site.
//
// Example:
//   void SetUp() override { machine = new state_test::ActionSiteFolder; }
//   SiteMapHolder::SetCurrentSite(machine->site);

#include <string>

#include "foundation/files/storage_path.h"
#include "testing/inspectors/state_test_contexts.h"
#include "trust/registry/site_map_holder.h"

namespace state_test {

struct ActionSiteFolder {
  ActionSiteFolder() {
    orv::registry::SiteMapHolder::ReleaseAll();
    orv::base::ManyVersionOfSize<128> parts;
    site = orv::registry::SiteMapHolder::SiteAdded(
        orv::files::StoragePath::SiteAdviceLocation(TextRef("actionsite")), TextRef("actionsite"),
        orv::files::URL(TextRef("http://relay.test:52311/sites/actionsite")),
        orv::files::SiteType(true, 0, orv::base::U8(""), orv::base::U8(""), false), 0,
        orv::base::Instant(0), orv::base::Instant(0), orv::registry::PublisherSchedule, 1, parts,
        3600, 600);
  }
  ActionSiteFolder(const ActionSiteFolder&) = delete;
  ActionSiteFolder& operator=(const ActionSiteFolder&) = delete;
  ~ActionSiteFolder() {
    orv::registry::SiteMapHolder::SetCurrentSite(nullptr);
    orv::registry::SiteMapHolder::ReleaseAll();
  }
  // The data folder of the storage folder.
  std::string Data() const { return folder.root.File("__ORVData"); }

  StateFolder folder;
  orv::files::SiteMap* site = nullptr;
};

}  // namespace state_test
