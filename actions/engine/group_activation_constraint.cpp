#include "actions/engine/group_activation_constraint.h"

#include "foundation/base/text/text_ops.h"

namespace orv::action_engine {

using namespace orv::base;

namespace {

std::size_t IndexOf(const std::vector<CopiedUString<UTF8>>& texts, const UStringRef<UTF8>& text) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].Ref() == text)
      return i;
  }
  return texts.size();
}

}  // namespace

void GroupActivationConstraint::AddSubAction(std::uint64_t contentId, std::uint32_t offset,
                                             const UStringRef<UTF8>& siteContext,
                                             const UStringRef<UTF8>& relevance) {
  std::size_t r = IndexOf(relevances_, relevance);
  if (r >= maxRelevances) {
    overflow_ = true;
    return;
  }
  if (r == relevances_.size())
    relevances_.emplace_back(relevance);
  std::size_t s = IndexOf(siteContexts_, siteContext);
  if (s == siteContexts_.size())
    siteContexts_.emplace_back(siteContext);
  subActions_.push_back({contentId, offset, std::uint32_t(s), std::uint32_t(r)});
}

}  // namespace orv::action_engine
