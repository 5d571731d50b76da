#pragma once
// The site registry's services as tests answer them: the diagnostic and client logs are kept
// as lines, the CPU budget's calls and the user-interface hooks are counted, masthead
// content is read with the plain guard, and the message index's calls do nothing unless the
// fake is built on the index's own answers (BasicFakeSiteServices<IndexSiteServices>). Its
// monotonic clock stands still until the test moves it (Pass), so no window of the registry
// passes at the machine's pace.
//
//   FakeSiteServices services;
//   SiteServices::Install(&services);
//   ...
//   services.lines;   // the client log: {"MFE: ...", ...}
//   services.Pass(MessageFile::kUncertainWindow);   // a recent file's window has passed
//   SiteServices::Install(nullptr);

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/time/clock.h"
#include "trust/mime/relevance_guard.h"
#include "trust/registry/site_services.h"

// The message index's calls, doing nothing: a registry with no index.
class NoIndexSiteServices : public orv::registry::SiteServices {
 public:
  void FlushDirty(const orv::registry::Site&) override {}
  void Problematic(orv::registry::MessageFile&, bool) override {}
  void ReleaseCachedNotations(orv::registry::MessageFile&) override {}
  void DiscardCachedNotations(orv::registry::MessageFile&) override {}
  void RestoreAdvice(orv::registry::MessageFile&, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t, std::uint32_t,
                     const orv::relevance_engine::InspectionFingerprint&, std::uint64_t, bool,
                     bool) override {}
  void ReadAdviceFile(orv::registry::MessageFile&, bool) override {}
};

template <class Index>
class BasicFakeSiteServices : public Index {
 public:
  void Balance() override { ++balances; }
  void DebugMessage(const orv::base::UStringRef<orv::base::UTF8>& line) override {
    debug.push_back(Text(line));
  }
  void ClientLog(const orv::base::UStringRef<orv::base::UTF8>& line) override {
    lines.push_back(Text(line));
  }
  orv::mime::GuardReceiverBase& MastheadGuard() override { return plainGuard_; }
  void SiteStatus(const orv::registry::Site&, const orv::registry::SiteStatistics&) override {
    ++siteStatuses;
  }
  void SiteDataChanged() override { ++siteDataChanges; }
  orv::base::TimeMark MonotonicNow() override { return monotonic; }
  void Pass(const orv::base::TimeInterval& interval) {
    monotonic = orv::base::TimeMark(monotonic.Microseconds() + interval.Microseconds());
  }

  std::vector<std::string> debug;
  std::vector<std::string> lines;  // the client log
  int balances = 0;
  int siteStatuses = 0;
  int siteDataChanges = 0;
  orv::base::TimeMark monotonic;

 private:
  static std::string Text(const orv::base::UStringRef<orv::base::UTF8>& line) {
    return std::string(reinterpret_cast<const char*>(line.begin()), line.SizeInUnits());
  }
  orv::mime::GuardReceiverBase plainGuard_;
};

using FakeSiteServices = BasicFakeSiteServices<NoIndexSiteServices>;
