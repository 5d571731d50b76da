#include "content/evaluation/advice_list_services.h"

#include "foundation/base/seams/seams.h"

namespace orv::evaluation {

namespace {

// The index on its own, before the agent installs the engine's host (and in the tools and
// tests that keep an index without an engine): no engine, no UI and no message log listen to
// it, and only the agent's stop ends a pass.
class NothingInstalled final : public AdviceListServices {
 public:
  void MessageFileClosing(registry::MessageFile&) override {}         // no listener (above)
  void RemoveAdviceIndices(std::uint32_t, std::uint32_t) override {}  // no engine
  void RemoveAdviceRanges(const std::vector<std::pair<std::uint32_t, std::uint32_t>>&) override {
  }                                                                                  // no engine
  void ClearRelevantActionList() override {}                                         // no engine
  void LocationChanged(const MessageLocation&) override {}                           // no listener
  void LocationRelevant(MessageLocation&, bool) override {}                          // no listener
  void LogRelevant(const MessageLocation&, bool, bool, RelevanceReason) override {}  // no log
  void LogUserRead(const MessageLocation&, bool) override {}                 // no message log
  void LogDelete(const MessageLocation&, bool) override {}                   // no message log
  void AddRelevantAction(MessageLocation&, std::uint32_t, bool) override {}  // no engine
  void PurgeActivationConstraintOptimization(std::uint32_t) override {}      // no engine
  void AddOffer(MessageLocation&, std::uint32_t, bool) override {}           // no engine
  bool GetStopRequest() const override { return false; }                     // no agent to stop
};

NothingInstalled defaults;
AdviceListServices* installed = &defaults;

}  // namespace

AdviceListServices::~AdviceListServices() = default;

AdviceListServices& AdviceListServices::The() {
  return *installed;
}

void AdviceListServices::Install(AdviceListServices* services) {
  base::seams::MarkInstalled(base::seams::Seam::AdviceListServices, services != nullptr);
  installed = services ? services : &defaults;
}

}  // namespace orv::evaluation
