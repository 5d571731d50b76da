#pragma once

// What loading a site needs of its masthead: whether it is relevant to this computer, the
// gather URL it names and its type. Read through the masthead object (sites/masthead/) with
// the given relevance guard.

#include "files/file_location.h"
#include "files/url.h"
#include "sites/masthead/header_set.h"

class GuardReceiverBase;

struct SiteMastheadFacts {
  bool relevant = false;
  URL gatherUrl;
  MastheadType type{};
};

// Raises what reading the masthead raises.
SiteMastheadFacts ReadSiteMasthead(const FileLocation& masthead, GuardReceiverBase& guard);
