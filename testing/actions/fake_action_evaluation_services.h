#pragma once
// The action state evaluation's neighbours as a table (test and benchmark code only): the
// download gating answers as told (a refusal records the code of downloads still pending,
// 209, as the gating does, and 237 for a script that does not convert), nobody is logged
// on, no setting is on, bytes 0xFF do not convert to UTF-8. The calls of the gating are kept
// (advice index and the script it was given).
//
//   FakeActionEvaluationServices services(&agentContext);
//   services.downloadsReady = false;
//   EvaluateActionState(index, location, nullptr, data, options, &item, services);
//   services.gated;   // {index}

#include <cstdint>
#include <string>
#include <vector>

#include "actions/engine/action_state_evaluation.h"
#include "actions/engine/test_constraint.h"

class FakeActionEvaluationServices : public orv::action_engine::ActionEvaluationServices,
                                     public orv::action_engine::UILoginState {
 public:
  explicit FakeActionEvaluationServices(orv::relevance_engine::InspectorContext* context)
      : context_(context) {}
  orv::relevance_engine::InspectorContext* AgentContext() override { return context_; }
  orv::action_engine::UILoginState& Logins() override { return *this; }
  bool ExistsUILocalLogin() override { return false; }
  bool ExistsUIRemoteLogin() override { return false; }
  bool PresentOfferAfterAllConstraints() override { return false; }
  bool SelfServiceV3() override { return selfServiceV3; }
  bool LockedSiteEnabled() override { return false; }
  bool IsLockedSite(const orv::registry::Site&) override { return false; }
  // Bytes 0xFF do not convert.
  bool ContentToUTF8(orv::base::ConstData bytes, orv::base::CopiedUString<orv::base::UTF8>& out,
                     const char*) override {
    for (std::uint64_t i = 0; i < bytes.Length(); ++i)
      if (bytes.Start()[i] == 0xFF)
        return false;
    out = orv::base::CopiedUString<orv::base::UTF8>(
        orv::base::UStringRef<orv::base::UTF8>(bytes.Start(), bytes.Start() + bytes.Length()));
    return true;
  }
  orv::registry::Site* ActionSite() override { return nullptr; }
  void DecryptSecureParameters(orv::action_engine::RelevantActionItem&,
                               orv::action_engine::EngineActionData&) override {
    ++decrypted;
    if (decryptionFails)
      throw orv::evaluation::ActionParameterDecryptionFailure(
          0, orv::base::U8("Action Parameter Decryption Failure."));
  }
  bool PeerCacheActive() override { return false; }
  void AddListToPeerCache(const orv::registry::Site&, std::uint64_t id,
                          const orv::commands::DownloadList&) override {
    peerCached.push_back(id);
  }
  // The gate's walk gives the action the list downloadList (empty unless a test fills it).
  bool ProcessDownloadPrefetch(std::uint32_t, orv::evaluation::MessageLocation&,
                               orv::action_engine::EngineActionData& data,
                               orv::action_engine::RelevantActionItem*, bool, bool) override {
    data.downloadList = downloadList;
    return true;
  }
  bool ProcessGroupDownloadPrefetch(std::uint32_t, orv::evaluation::MessageLocation&,
                                    orv::action_engine::RelevantActionItem*,
                                    orv::action_engine::EngineActionData&, unsigned,
                                    bool) override {
    ++groupPrefetches;
    return true;
  }
  bool ProcessDistributionPeriodAndDownloads(std::uint32_t index, orv::evaluation::MessageLocation&,
                                             orv::action_engine::EngineActionData& data,
                                             const orv::action_engine::ActionLogID&,
                                             orv::action_engine::RelevantActionItem*,
                                             bool) override {
    gated.push_back(index);
    const orv::action_engine::GateAction& gate = data;
    gateViews.push_back(
        std::to_string(gate.actionId) + " " + std::to_string(gate.adviceIndex) + " " +
        std::string(reinterpret_cast<const char*>(gate.siteContext.Ref().begin()),
                    gate.siteContext.SizeInUnits()) +
        " " + std::to_string(gate.scriptType == orv::action_engine::cActionScriptType));
    scripts.push_back(std::string(reinterpret_cast<const char*>(data.script.Ref().begin()),
                                  data.script.SizeInUnits()));
    downloadSizes.push_back(data.downloadSize);
    data.downloadList = downloadList;
    if (!downloadsReady) {
      data.blockingCode = 209;
      data.constrained = true;
    }
    return downloadsReady;
  }
  void SetTranscodeConstraint(orv::action_engine::EngineActionData& data, std::uint32_t,
                              orv::action_engine::RelevantActionItem*) override {
    ++transcodeFailures;
    data.blockingCode = 237;
    data.constrained = true;
  }
  void LogRemovedFiles(std::uint32_t leader, const orv::registry::Site*) override {
    removedLogged.push_back(leader);
  }

  bool downloadsReady = true;
  // The action ids whose download lists went to the peer cache, and the group leaders whose
  // evicted files were logged.
  std::vector<std::uint64_t> peerCached;
  std::vector<std::uint32_t> removedLogged;
  int groupPrefetches = 0;  // the group prefetches asked for
  std::vector<std::uint32_t> gated;
  std::vector<std::string> scripts;
  // What the gate saw of each action: "{id} {index} {site context} {1 for an action script}".
  std::vector<std::string> gateViews;
  // The download size each gated action came with.
  std::vector<std::uint64_t> downloadSizes;
  int transcodeFailures = 0;
  int decrypted = 0;
  bool decryptionFails = false;
  bool selfServiceV3 = false;
  orv::commands::DownloadList downloadList;

 private:
  orv::relevance_engine::InspectorContext* context_;
};
