#pragma once

// Test support of the message index's tests: a site registry over a temporary storage root
// (SiteFixture), recording services of the index and the registry, message files written
// as a content author writes them, and entries added for them with new notations.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/evaluation/advice_list.h"
#include "content/evaluation/advice_list_services.h"
#include "content/evaluation/analysis_property_list.h"
#include "content/evaluation/index_site_services.h"
#include "content/evaluation/message_cache.h"
#include "content/evaluation/notation_cache.h"
#include "trust/registry/message_file.h"
#include "trust/registry/site_services.h"
#include "testing/content/fake_analysis_property_services.h"
#include "testing/exchange/site_fixture.h"
#include "testing/trust/fake_site_services.h"

using F = orv::evaluation::MessageFlags;
constexpr F kLeaf = orv::evaluation::MessageFlag::leaf | orv::evaluation::MessageFlag::complete;
constexpr F kGroup = orv::evaluation::MessageFlag::multiActionGroup;

// The tests' AdviceListServices: every call, as text where the order matters, and the stop
// request as a test sets it.
class Recorder : public orv::evaluation::AdviceListServices {
 public:
  void MessageFileClosing(orv::registry::MessageFile&) override { ++closing; }
  void RemoveAdviceIndices(uint32_t first, uint32_t end) override {
    removed.push_back({first, end});
  }
  void RemoveAdviceRanges(const std::vector<std::pair<uint32_t, uint32_t>>& ranges) override {
    ++batches;
    removed.insert(removed.end(), ranges.begin(), ranges.end());
  }
  void ClearRelevantActionList() override { ++cleared; }
  void LocationChanged(const orv::evaluation::MessageLocation& l) override {
    calls.push_back("changed " + Id(l));
  }
  void LocationRelevant(orv::evaluation::MessageLocation& l, bool relevant) override {
    calls.push_back("relevant " + Id(l) + " " + std::to_string(relevant));
  }
  void LogRelevant(const orv::evaluation::MessageLocation& l, bool relevant, bool plain,
                   orv::evaluation::RelevanceReason reason) override {
    calls.push_back("log " + Id(l) + " " + std::to_string(relevant) + " plain " +
                    std::to_string(plain) + " reason " + std::to_string(reason));
  }
  void LogUserRead(const orv::evaluation::MessageLocation& l, bool read) override {
    calls.push_back("read " + Id(l) + " " + std::to_string(read));
  }
  void LogDelete(const orv::evaluation::MessageLocation& l, bool deleted) override {
    calls.push_back("trash " + Id(l) + " " + std::to_string(deleted));
  }
  void AddRelevantAction(orv::evaluation::MessageLocation& l, uint32_t i, bool changed) override {
    calls.push_back("action " + Id(l) + " at " + std::to_string(i) + " " + std::to_string(changed));
  }
  void PurgeActivationConstraintOptimization(uint32_t i) override {
    calls.push_back("purge " + std::to_string(i));
  }
  void AddOffer(orv::evaluation::MessageLocation& l, uint32_t i, bool changed) override {
    calls.push_back("offer " + Id(l) + " at " + std::to_string(i) + " " + std::to_string(changed));
  }
  bool GetStopRequest() const override { return stopping || ++stopAsked > stopAfter; }
  static std::string Id(const orv::evaluation::MessageLocation& l) {
    return std::to_string(l.ContentId());
  }

  int closing = 0;
  int batches = 0;
  int cleared = 0;
  std::vector<std::pair<uint32_t, uint32_t>> removed;
  std::vector<std::string> calls;
  // GetStopRequest: true once stopping is set, or once it has been asked more than
  // stopAfter times; the times it was asked.
  bool stopping = false;
  int stopAfter = 1 << 30;
  mutable int stopAsked = 0;
};

// The registry's services with the index's own (a site load rebuilds its entries, a save
// writes its changes, a file that goes takes its entries along), recording the client log.
using LogLines = BasicFakeSiteServices<orv::evaluation::IndexSiteServices>;

// One message as a content author writes it: header lines, a blank line, a body.
inline std::string Msg(const std::string& subject, const std::string& body = "body\r\n",
                       const std::string& padding = "") {
  std::string header = "content-type: text/plain\r\n";
  if (!padding.empty())
    header += "x-padding: " + padding + "\r\n";
  if (!subject.empty())
    header += "subject: " + subject + "\r\n";
  return header + "\r\n" + body;
}

class AdviceListFixture : public SiteFixture {
 protected:
  void SetUp() override {
    SiteFixture::SetUp();
    orv::registry::SiteServices::Install(&log);
    orv::evaluation::AdviceListServices::Install(&recorder);
    orv::evaluation::SetAnalysisPropertyServices(&noAgent);
    site = MakeSite("news", OperatorSite(3));
  }
  void TearDown() override {
    orv::evaluation::AdviceList::ReleaseAll();
    orv::evaluation::MessageCache::TheMessageCache()->ReleaseAll();
    orv::evaluation::NotationCache::TheNotationCache()->ReleaseAll();
    orv::evaluation::SetAnalysisPropertyServices(nullptr);
    orv::evaluation::AdviceListServices::Install(nullptr);
    SiteFixture::TearDown();
  }
  static orv::evaluation::AdviceList& index() {
    return orv::evaluation::AdviceList::TheAdviceList();
  }

  // No agent: the analyses and reports see no action site, no CPU budget, no diagnostic log.
  FakeAnalysisPropertyServices noAgent;

  // A message file of the given messages, each a whole entry (leaf, complete) with a new
  // notation; returns the file. ids from firstId on.
  orv::registry::MessageFile* FileOf(orv::registry::Site& s, const std::string& name,
                                     const std::vector<std::string>& messages,
                                     unsigned long long firstId) {
    std::string content;
    for (const std::string& m : messages)
      content += m;
    orv::registry::MessageFile* f = AddFile(s, name, content);
    uint32_t at = 0;
    for (size_t k = 0; k < messages.size(); ++k) {
      uint32_t end = at + static_cast<uint32_t>(messages[k].size());
      Add(*f, orv::evaluation::PersistentMessageLocationData{kLeaf, at, end, 0}, firstId + k);
      at = end;
    }
    return f;
  }
  // As a read of the file into the index does: the file is present.
  uint32_t Add(orv::registry::MessageFile& f,
               const orv::evaluation::PersistentMessageLocationData& d, unsigned long long id) {
    f.SetFileMissing(false);
    uint32_t i = index().AddEntry(f, d, id);
    orv::evaluation::NotationCache* cache = orv::evaluation::NotationCache::TheNotationCache();
    cache->DeleteCacheReference(cache->AddNewReference(index().At(i), id));
    return i;
  }
  std::string Title(uint32_t i) { return StringOf(index().GetWindowTitle(i).Ref()); }

  // A restart of the agent: nothing of the index, the caches or the sites in memory; the
  // site "news" loads from the database again.
  void Restart() {
    orv::evaluation::AdviceList::ReleaseAll();
    orv::evaluation::MessageCache::TheMessageCache()->ReleaseAll();
    orv::evaluation::NotationCache::TheNotationCache()->ReleaseAll();
    orv::registry::Site::DestroyAll();
    orv::registry::Site::CloseSiteDataDb();
    orv::registry::Site* action = MakeSite("actionsite", MailboxSite());
    site = orv::registry::Site::Load(orv::base::U8("news"), action, kComputerId);
    ASSERT_NE(site, nullptr);
  }

  LogLines log;
  Recorder recorder;
  orv::registry::Site* site = nullptr;
};
