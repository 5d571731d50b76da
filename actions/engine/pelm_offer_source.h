#pragma once
// MessageIndexOfferSource: the offer manager's view of the agent's message index. It reads
// each offer message's flags and notation, its group headers, its action part (found by
// ParseAction) and the action's script, transcoded from the content character set to UTF-8.
//
//   InstallMessageIndexOfferSource   installs the one source into PelmOfferManager (at the
//                                    agent's start-up)
//
// Announcements: the title is the percent-decoded "action-ui-name", else the decoded
// "post-action-ui-message-title"; category and HTML are decoded too, and the HTML's relevance
// is evaluated in place. A group leader's announcement names its sub-actions.
//
// Scripts: a message whose content is not one multipart/related part of the action type
// sends nothing; a script that does not transcode sends nothing (the transcoder logs it);
// any other failure sends the error record "Error collecting action script".
//
// Threads: main thread only.
//
// Example:
//   InstallMessageIndexOfferSource();
//   PelmOfferManager::The().SetPelmV3(true);

#include <cstdint>
#include <memory>

#include "ui/agent/pelm_offer_manager.h"

namespace orv::action_engine {

class MessageIndexOfferSource : public agent_ui::PelmOfferSource {
 public:
  std::uint32_t Count() override;
  std::uint64_t ContentId(std::uint32_t index) override;
  bool Relevant(std::uint32_t index) override;
  bool ActionContent(std::uint32_t index) override;
  bool OfferAcceptedInNotation(std::uint32_t index) override;
  std::uint32_t RunCount(std::uint32_t index) override;
  bool IsGroupLeader(std::uint32_t index) override;
  void MarkRegistered(std::uint32_t index) override;
  agent_ui::PelmOfferHeaders ReadHeaders(std::uint32_t index) override;
  std::unique_ptr<agent_ui::UIOfferData> MakeOffer(
      std::uint32_t index, const agent_ui::PelmOfferHeaders& headers) override;
  void SendActionBody(std::uint32_t index, bool groupLeader,
                      const agent_ui::PelmOfferHeaders& headers) override;
  void EvaluateRelevance(std::uint32_t index) override;
  bool StopRequested() override;
  void Balance() override;
};

void InstallMessageIndexOfferSource();

}  // namespace orv::action_engine
