#pragma once
// The site allow-list as relevance sees it: the file "AllowedSites.json" beside the
// program's executable (or in the executable location itself when that is a folder), else
// in the storage folder, read afresh on every use. The agent's own start-up copy of the
// list is neither read nor changed.
//
//   restricted_site        "restricted site": the entries read now, as URLs (equal URLs
//                          once) and whether "ALL" is among them. No file: no entries. A
//                          file read always leaves one entry at least ("NONE", which no
//                          site URL equals, when it named none or lacked "AllowedSites").
//   Restricted_of_world    reads the list; a file that cannot be read, is not JSON or has a
//                          member of the wrong type is NoSuchObject; nothing at the
//                          executable location raises InvalidStats
//   Enabled_Of             whether a file was found
//   restricted_site_iterator  "allowed sites": the sites of the list it admits, in order
//   AllowedSite            the test of one site: no list admits every site; "ALL" every
//                          site but custom ones; otherwise an entry equal to its URL
//   DependsOnAllowList     fingerprints the bytes of the file found (or its absence), so an
//                          answer kept by fingerprint changes when the file does
//
// Threads: the evaluating thread; nothing is cached between uses.
//
// Example (a file holding {"AllowedSites": ["ALL"]}):
//   Enabled_Of(Restricted_of_world());                  // True
//   AllowedSite(URL(U8("http://relay:52311/cgi-bin/x")), false);   // true

#include <set>

#include "foundation/files/url.h"
#include "content/agent_state/site.h"
#include "relevance/engine/boolean.h"

namespace orv::agent_state {

class restricted_site {
 public:
  std::set<files::URL> entries;
  bool all = false;
  // Whether the list admits a site of that URL and kind.
  bool Admits(const files::URL& url, bool custom) const;
  static const char* TypeName() { return "restricted site"; }
};

restricted_site Restricted_of_world();
relevance_engine::boolean Enabled_Of(const restricted_site& list);
bool AllowedSite(const files::URL& url, bool custom);
void DependsOnAllowList(relevance_engine::Fingerprinter& fingerprinter);
// The site list's generation and the allow-list's bytes.
void DependsOnFullList(relevance_engine::Fingerprinter& fingerprinter);

class restricted_site_iterator {
 public:
  site First(const restricted_site& list);
  site Next(const restricted_site& list);

 private:
  const files::SiteMap* next_ = nullptr;
};

}  // namespace orv::agent_state
