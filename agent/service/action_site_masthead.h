#pragma once

// The action-site masthead: accepting one, and copying its deployment settings into the
// agent (registration and report URLs, mirrors, TLS, the action lock, the permitted digest
// algorithms, the content and report encodings, the deployment id).
//
//   LoadActionSiteMasthead     true when the file holds an acceptable action-site
//                              masthead (equal masthead version, verified signature, a site
//                              URL, relevant, of an action-site kind); never raises, every
//                              refusal is a diagnostic event
//   TransferActionSiteMastheadInformation  the settings into the registration manager, the
//                              control manager, the options manager and the workers;
//                              raises what its receivers raise
//   UpdateAllowedHashAlgorithmsFromMasthead  keeps the masthead's two algorithm lists and
//                              applies them
//   UpdateAllowedHashAlgorithms  applies the kept lists again (download list first)
//
// Main thread only.

#include "trust/masthead/header_set.h"

namespace orv::files {
class FileLocation;
}  // namespace orv::files
namespace orv::masthead {
class Masthead;
}  // namespace orv::masthead

namespace orv::service {

// Whether a masthead of that kind describes an action site.
inline bool IsActionSiteMastheadType(masthead::MastheadType type) {
  return (static_cast<unsigned>(type) & masthead::MastheadTypeAction) != 0;
}

bool LoadActionSiteMasthead(masthead::Masthead& masthead, const files::FileLocation& file);
void TransferActionSiteMastheadInformation(const masthead::Masthead& masthead);
void UpdateAllowedHashAlgorithmsFromMasthead(const masthead::Masthead& masthead);
void UpdateAllowedHashAlgorithms();

}  // namespace orv::service
