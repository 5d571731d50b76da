#pragma once
// A test site for a test of gathering: made by testing/relay/site_maker.py in a folder of
// its own from names and bytes, signed by the example deployment's site owner unless told
// otherwise, and served by a TestRelay (test_relay_peer.h) through its plan. README.md in
// this folder gives the site's layout, the maker's options and the plan's keys.
//
//   ORV_REQUIRE_TOOL("python3", "openssl");
//   TestRelay relay;
//   TestSite site(relay, "example", {{"a.txt", "alpha"}, {"b.txt", "beta"}},
//                 {"--compress", "b.txt"});
//   relay.SetPlan(SitesPlan({site.PlanEntry(R"("archive_headers": true)")}));
//   ... gather from site.GatherUrl() ...
//   site.Change({{"c.txt", "new"}}, {"a.txt"});        // version 2: c.txt added, a.txt removed
//
// Every step that fails (the maker exits with another status) throws std::runtime_error.

#include <map>
#include <string>
#include <vector>

#include "testing/foundation/test_support.h"
#include "testing/relay/test_relay_peer.h"

class TestSite {
 public:
  using Files = std::map<std::string, std::string>;

  // A new site named name at "{relay}/sites/{name}" with the files given; options are
  // further arguments of "site_maker.py make" ("--compress", "b.txt", "--haurlname", ...).
  // The signer is the example deployment's site owner with its registrar as the chain,
  // unless options give "--signer".
  TestSite(const TestRelay& relay, const std::string& name, const Files& files,
           const std::vector<std::string>& options = {});

  // The site folder the maker wrote, the site's URL and its URL through the relay's gather
  // path ("?url=" and the site URL).
  const std::string& Folder() const { return site_; }
  const std::string& Url() const { return url_; }
  std::string GatherUrl() const;

  // The version served now; the signed directory body of a version (0: the current one).
  int Version() const;
  std::string Directory(int version = 0) const;
  // The plain bytes of a file of a version (0: the current one).
  std::string PlainFile(const std::string& name, int version = 0) const;

  // The next version: files added or changed, files removed, further "change" options.
  // Returns the new version.
  int Change(const Files& addOrChange, const std::vector<std::string>& remove = {},
             const std::vector<std::string>& options = {});
  // A variant of the current version's directory ("site_maker.py variant" with options such
  // as "--tamper"); returns its path. The plan serves it with {"directory": name}.
  std::string Variant(const std::string& name, const std::vector<std::string>& options);

  // The plan's entry for this site: {"folder": ..., and the JSON members given}.
  std::string PlanEntry(const std::string& members = "") const;

 private:
  std::string Run(const std::vector<std::string>& arguments) const;
  std::string WriteSource(const Files& files, const std::string& folder) const;

  TempFolder folder_;  // folder_/site is the site; folder_/in-N the plain files of step N
  std::string site_;
  std::string url_;
  std::string relayGather_;
  mutable int steps_ = 0;
};

// A relay plan that serves the sites given (TestSite::PlanEntry), with further members of
// the plan ("\"date\": \"...\"", "\"faults\": [...]").
std::string SitesPlan(const std::vector<std::string>& entries, const std::string& members = "");

// The path of testing/relay/site_maker.py in the source tree.
std::string SiteMakerProgram();
