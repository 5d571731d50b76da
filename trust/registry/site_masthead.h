#pragma once

// What loading a site needs of its masthead: whether it is relevant to this computer, the
// gather URL it names and its type. Read through the masthead object (trust/masthead/) with
// the given relevance guard.

#include "foundation/files/file_location.h"
#include "foundation/files/url.h"
#include "trust/masthead/header_set.h"

namespace orv::mime {
class GuardReceiverBase;
}  // namespace orv::mime

namespace orv::registry {

struct SiteMastheadFacts {
  bool relevant = false;
  files::URL gatherUrl;
  masthead::MastheadType type{};
};

// Raises what reading the masthead raises.
SiteMastheadFacts ReadSiteMasthead(const files::FileLocation& masthead,
                                   mime::GuardReceiverBase& guard);

}  // namespace orv::registry
