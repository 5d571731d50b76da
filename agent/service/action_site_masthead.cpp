#include "agent/service/action_site_masthead.h"

#include "files/file_location.h"
#include "sites/masthead/masthead.h"

bool LoadActionSiteMasthead(Masthead& masthead, const FileLocation& file) {
  (void)masthead;
  (void)file;
  return false;
}
void TransferActionSiteMastheadInformation(const Masthead& masthead) { (void)masthead; }
void UpdateAllowedHashAlgorithmsFromMasthead(const Masthead& masthead) { (void)masthead; }
void UpdateAllowedHashAlgorithms() {}
