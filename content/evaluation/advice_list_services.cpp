#include "content/evaluation/advice_list_services.h"

namespace orv::evaluation {

namespace {

// Nothing installed: nobody listens, nothing stops the index.
class NothingInstalled final : public AdviceListServices {
 public:
  void MessageFileClosing(registry::MessageFile&) override {}
  void RemoveAdviceIndices(std::uint32_t, std::uint32_t) override {}
  void ClearRelevantActionList() override {}
  void LocationChanged(const MessageLocation&) override {}
  void LocationRelevant(MessageLocation&, bool) override {}
  void LogRelevant(const MessageLocation&, bool, bool, RelevanceReason) override {}
  void LogUserRead(const MessageLocation&, bool) override {}
  void LogDelete(const MessageLocation&, bool) override {}
  void AddRelevantAction(MessageLocation&, std::uint32_t, bool) override {}
  void PurgeActivationConstraintOptimization(std::uint32_t) override {}
  void AddOffer(MessageLocation&, std::uint32_t, bool) override {}
  bool GetStopRequest() const override { return false; }
};

NothingInstalled defaults;
AdviceListServices* installed = &defaults;

}  // namespace

AdviceListServices::~AdviceListServices() = default;

AdviceListServices& AdviceListServices::The() {
  return *installed;
}

void AdviceListServices::Install(AdviceListServices* services) {
  installed = services ? services : &defaults;
}

}  // namespace orv::evaluation
