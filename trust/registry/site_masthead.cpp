#include "trust/registry/site_masthead.h"

#include "trust/masthead/masthead.h"

namespace orv::registry {

using namespace orv::masthead;
using namespace orv::mime;
using namespace orv::files;

SiteMastheadFacts ReadSiteMasthead(const FileLocation& location, GuardReceiverBase& guard) {
  Masthead masthead;
  masthead.Load(location, location, guard);
  SiteMastheadFacts facts;
  facts.relevant = masthead.relevant();
  facts.gatherUrl = masthead.GatherUrl();
  facts.type = masthead.mastheadType();
  return facts;
}

}  // namespace orv::registry
