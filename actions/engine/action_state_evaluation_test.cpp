// The state evaluation of actions read from real message files: the messages are merged
// into the index, their relevance and "activate-when" clauses are evaluated by the relevance
// engine on the agent's evaluation context, and the action locks are the settings store's.
// Only the download gating and the logged-on users are the test's.
#include "actions/engine/action_state_evaluation.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "actions/engine/action_manager.h"
#include "actions/engine/action_message.h"
#include "actions/engine/group_actions.h"
#include "actions/script/action_syntax_error.h"
#include "agent/control/options_manager.h"
#include "content/evaluation/background_evaluation_test_fixture.h"
#include "settings/option_cache.h"

namespace {

using namespace authoring;

std::string Str(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}
std::string Str(const CopiedUString<UTF8>& t) {
  return Str(t.Ref());
}

// The engine's neighbours as a table: the gating answers as told (a refusal records the
// code of downloads still pending, as the gating does), nobody is logged on.
class Services : public ActionEvaluationServices, public UILoginState {
 public:
  explicit Services(InspectorContext* context) : context_(context) {}
  InspectorContext* AgentContext() override { return context_; }
  UILoginState& Logins() override { return *this; }
  bool ExistsUILocalLogin() override { return false; }
  bool ExistsUIRemoteLogin() override { return false; }
  bool PresentOfferAfterAllConstraints() override { return false; }
  bool SelfServiceV3() override { return false; }
  bool LockedSiteEnabled() override { return false; }
  bool IsLockedSite(const Site&) override { return false; }
  // Bytes 0xFF do not convert.
  bool ContentToUTF8(ConstData bytes, CopiedUString<UTF8>& out, const char*) override {
    for (std::uint64_t i = 0; i < bytes.Length(); ++i)
      if (bytes.Start()[i] == 0xFF)
        return false;
    out = CopiedUString<UTF8>(UStringRef<UTF8>(bytes.Start(), bytes.Start() + bytes.Length()));
    return true;
  }
  Site* ActionSite() override { return nullptr; }
  void DecryptSecureParameters(RelevantActionItem&, EngineActionData&) override { ++decrypted; }
  bool PeerCacheActive() override { return false; }
  void AddListToPeerCache(const Site&, std::uint64_t, const DownloadList&) override {}
  bool ProcessDownloadPrefetch(std::uint32_t, MessageLocation&, EngineActionData&,
                               RelevantActionItem*, bool, bool) override {
    return true;
  }
  bool ProcessGroupDownloadPrefetch(std::uint32_t, MessageLocation&, RelevantActionItem*,
                                    EngineActionData&, bool) override {
    return true;
  }
  bool ProcessDistributionPeriodAndDownloads(std::uint32_t index, MessageLocation&,
                                             EngineActionData& data, const ActionLogID&,
                                             RelevantActionItem*, bool) override {
    gated.push_back(index);
    scripts.push_back(Str(data.script));
    if (!downloadsReady) {
      data.code = 209;
      data.constrained = true;
    }
    return downloadsReady;
  }
  void SetTranscodeConstraint(EngineActionData& data, std::uint32_t, RelevantActionItem*) override {
    ++transcodeFailures;
    data.code = 237;
    data.constrained = true;
  }
  void LogRemovedFiles(std::uint32_t, const Site*) override {}

  bool downloadsReady = true;
  std::vector<std::uint32_t> gated;
  std::vector<std::string> scripts;
  int transcodeFailures = 0;
  int decrypted = 0;

 private:
  InspectorContext* context_;
};

class PendingHooks : public ActionMessageHooks {
 public:
  void RemoveFromDownloadPendingList(std::uint64_t id) override { removed.push_back(id); }
  std::vector<std::uint64_t> removed;
};

// One action message as content authors write it. partHead: the action part's header
// lines (each ending in nl).
std::string Action(unsigned long long id, const std::string& relevance, const std::string& partHead,
                   const std::string& script = "run the fix" + nl) {
  return "content-type: multipart/related; type=\"application/x-velkor-devuvazi-action\"; "
         "boundary=\"r\"" + nl + "x-pragle-id: " + std::to_string(id) + nl +
         "subject: Action " + std::to_string(id) + nl + Relevance(relevance) + nl + "--r" + nl +
         "content-type: application/x-velkor-devuvazi-action" + nl + partHead + nl + script +
         "--r--" + nl;
}

class ActionEvaluation : public EvaluationFixture {
 protected:
  void SetUp() override {
    EvaluationFixture::SetUp();
    ActionMessageHooks::Install(&hooks);
    OptionCache::The().MarkForReload();
    OptionsManager::The().ResetActionLockOmit();
    services_ = std::make_unique<Services>(context.get());
  }
  void TearDown() override {
    ActionMessageHooks::Install(nullptr);
    OptionCache::The().MarkForReload();
    EvaluationFixture::TearDown();
  }
  std::string SiteUrl() const { return Str(site->SiteLocator().Text()); }
  // The part's header for this site and content id.
  std::string Context(unsigned long long id) const {
    return "site-context: " + SiteUrl() + nl + "pragle-context: " + std::to_string(id) + nl;
  }
  MessageFile* Write(const std::string& name, const std::string& text) {
    MessageFile* f = site->FindMessageFile(site->SiteFolder().Child(
        UStringRef<UTF8>(reinterpret_cast<const unsigned char*>(name.data()),
                         reinterpret_cast<const unsigned char*>(name.data()) + name.size())));
    if (f == nullptr) {
      f = AddFile(*site, name, text);
    } else {
      if (f->CanReOpen())
        f->RealClose();
      WriteFile(SiteFolder("news") + "/" + name, text);
    }
    Merge(*f);
    return f;
  }
  std::uint32_t Of(unsigned long long id) {
    const std::uint32_t i = index().FindContentId(id);
    EXPECT_NE(i, AdviceList::kNone) << id;
    return i;
  }
  ActionState& StateOf(std::uint32_t i) {
    notations.emplace_back(std::make_unique<NotationReference>(index().At(i)));
    return notations.back()->Set()->GetActionState();
  }
  ActionState Read(std::uint32_t i) {
    NotationReference n(index().At(i));
    return n->GetActionState();
  }

  Services& evaluation() { return *services_; }
  std::unique_ptr<Services> services_;
  PendingHooks hooks;
  std::vector<std::unique_ptr<NotationReference>> notations;
};

ActionGroupHeaderSet::Raw& Put(ActionGroupHeaderSet::Raw& raw, const std::string& value) {
  raw << ConstData(value.data(), value.size());
  return raw;
}

TEST_F(ActionEvaluation, EachRefusalRecordsItsCode) {
  Services& evaluation = *services_;
  using H = ActionGroupHeaderSet;
  struct Case {
    const char* id;
    std::string relevance;
    std::string partHead;  // after the context lines, unless noContext
    std::function<void(H&)> headers;  // null: the action has no group header set
    std::uint8_t code;
    bool constrained;
    bool removedFromPending;
    std::string script = "run the fix" + nl;
    std::uint16_t stateFlags = 0;
    bool lock = false;
    bool downloadsReady = true;
    bool result = false;
  };
  const std::vector<Case> cases = {
      {"no longer relevant", "1 = 2", "", nullptr, 0, false, false},
      {"second clause false", "true", "activate-when: 1 = 1" + nl + "activate-when: 1 = 2" + nl,
       nullptr, 2, true, true},
      {"activation", "true", "", [](H& h) { h.activationConstraint = U8("1 = 2"); }, 1, true,
       false},
      {"time range", "true", "", [](H& h) { Put(h.dayOfWeekConstraint, "Xyz"); }, 2, true, false},
      {"start time", "true", "", [](H& h) { Put(h.startTime, "31 Dec 2099 00:00:00"); }, 3, true,
       false},
      {"user", "true", "", [](H& h) { Put(h.activeUserRequirement, "RequireUser"); }, 4, true,
       false},
      {"retry count", "true", "",
       [](H& h) {
         h.retryLimit = 0;
         h.retryLimitValid = true;
       },
       5, true, false},
      {"try count", "true", "",
       [](H& h) {
         h.tryLimit = 1;
         h.tryLimitValid = true;
       },
       7, true, false},
      {"minimum version", "true", "", [](H& h) { Put(h.minimumRequiredClientVersion, "999.0"); },
       11, true, false},
      {"context not a number", "true", "", nullptr, 201, true, true},
      {"no such site", "true", "", nullptr, 202, true, true},
      {"empty body", "true", "", nullptr, 204, true, true, ""},
      {"script does not convert", "true", "", nullptr, 237, true, false, "run \xFF" + nl},
      {"bad ui flags", "true", "action-ui-1: 1" + nl, nullptr, 0, false, false},
      {"restart required", "true", "", nullptr, 211, true, true, "run" + nl, 0x2},
      {"login required", "true", "", nullptr, 212, true, true, "run" + nl, 0x4},
      {"locked", "true", "locking-exempt: 0" + nl, nullptr, 203, true, false, "run" + nl, 0, true},
      {"downloads pending", "true", "", nullptr, 209, true, false, "run" + nl, 0, false, false},
      {"ready", "true", "activate-when: 1 = 1" + nl, nullptr, 0, false, false, "run" + nl, 0,
       false, true, true},
      {"ready in group form", "true", "", [](H& h) { h.uiMessageTitle = U8("Group title"); }, 0,
       false, false, "run" + nl, 0, false, true, true},
  };
  std::vector<std::string> messages;
  unsigned long long id = 500;
  for (const Case& c : cases) {
    std::string head;
    if (std::string(c.id) == "context not a number")
      head = "site-context: " + SiteUrl() + nl + "pragle-context: 12x" + nl;
    else if (std::string(c.id) == "no such site")
      head = "site-context: http://nowhere.example/site" + nl + "pragle-context: 1" + nl;
    else
      head = Context(id);
    messages.push_back(Action(id++, c.relevance, head + c.partHead, c.script));
  }
  Write("actions.zqf", Digest(messages, Relevance("true")));

  id = 500;
  OptionsManager& options = OptionsManager::The();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::uint64_t actionId = id++;
    const std::uint32_t i = Of(actionId);
    MessageLocation& location = index().At(i);
    if (!location.Has(MessageFlag::relevant))
      location.SetRelevant(true, i, kRelevanceEvaluated);
    H headers;
    if (c.headers) {
      c.headers(headers);
      location.SetActionContent70(true);
    }
    {
      NotationReference n(location);
      n.Set()->GetActionState().actionFlags = c.stateFlags;
    }
    ASSERT_TRUE(options.SetActionLockExpireDate(Instant(c.lock ? 0 : 1),
                                                Instant((actionId - 400) * 1000000)));
    evaluation.downloadsReady = c.downloadsReady;
    evaluation.gated.clear();
    hooks.removed.clear();
    RelevantActionItem item(i, actionId);
    EngineActionData data;
    data.code = 77;  // what an earlier pass left
    const bool ok = EvaluateActionState(i, location, c.headers ? &headers : nullptr, data,
                                        ActionEvaluationOptions(), &item, evaluation);
    EXPECT_EQ(ok, c.result);
    EXPECT_EQ(data.code, c.code);
    EXPECT_EQ(data.constrained, c.constrained);
    EXPECT_EQ(!hooks.removed.empty(), c.removedFromPending);
    // Only an action that passed every other test reaches the gating.
    EXPECT_EQ(evaluation.gated.size(), c.result || !c.downloadsReady ? 1u : 0u);
    if (c.constrained && c.code != 201 && c.code != 204 && c.code != 237 && c.code != 209) {
      EXPECT_EQ(item.constraint.code, c.code);
    }
    if (c.result) {
      EXPECT_EQ(Str(data.script), "run");  // the line break before the boundary is the boundary's
      EXPECT_EQ(data.site, site);
      EXPECT_EQ(data.originContentId, actionId);
      EXPECT_EQ(Str(data.actionTitle), c.headers ? "Group title" : "Action " + std::to_string(actionId));
    }
    if (c.code == 2 && !c.headers) {
      // The false clause is kept for the cheap re-test, with its content context.
      EXPECT_TRUE(item.constraint.activateWhenKind);
      EXPECT_EQ(Str(item.constraint.relevance), "1 = 2");
      EXPECT_EQ(item.constraint.originContentId, actionId);
    }
  }
  ASSERT_TRUE(options.SetActionLockExpireDate(Instant(1), Instant(999 * 1000000LL)));
}

}  // namespace
