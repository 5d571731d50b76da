#include "sites/registry/site_masthead.h"

#include "base/errors/exception_pl.h"

SiteMastheadFacts ReadSiteMasthead(const FileLocation&, GuardReceiverBase&) {
  // Replaced by the masthead object's reading once it is part of the masthead library.
  throw FormatError();
}
