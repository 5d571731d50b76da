#pragma once

// GroupActivationConstraint: for the sub-actions of a multiple-action group that were
// skipped because their "activate-when" clauses were false, what would have to change for
// one of them to become runnable. The group evaluation fills one while it walks the
// sub-actions; when the whole group is blocked it hands the record to the item's
// TestConstraint (test_constraint.h), which re-evaluates the recorded clauses on each pass.
//
// Distinct relevance texts are kept once (at most maxRelevances; an offer of one more sets
// the overflow flag, adds nothing, and the record must then not be handed over, since it
// would no longer cover every skipped sub-action). Distinct site contexts are kept once,
// without a limit. Each sub-action refers to its texts by index.
//
// Example:
//   GroupActivationConstraint record;
//   record.AddSubAction(11, 1, U8("http://sites.example/a"), U8("exists file \"/x\""));
//   record.AddSubAction(12, 2, U8("http://sites.example/a"), U8("exists file \"/x\""));
//   record.Count();                  // 2 sub-actions, one relevance, one site
//   record.GetRelevanceExpression(1); // exists file "/x"
//
// A plain value; main thread only, like the engine that owns it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/base/text/ustring.h"

namespace orv::action_engine {

class GroupActivationConstraint {
 public:
  static constexpr std::size_t maxRelevances = 10;

  struct SubActionActivationConstraint {
    std::uint64_t contentId = 0;  // the sub-action's "pragle-context" number
    std::uint32_t offset = 0;     // its advice-list index minus the leader's
    std::uint32_t siteIndex = 0;
    std::uint32_t relevanceIndex = 0;
  };

  void AddSubAction(std::uint64_t contentId, std::uint32_t offset,
                    const base::UStringRef<base::UTF8>& siteContext,
                    const base::UStringRef<base::UTF8>& relevance);

  std::size_t Count() const { return subActions_.size(); }
  bool Overflow() const { return overflow_; }
  std::uint64_t GetPragleContext(std::size_t i) const { return subActions_.at(i).contentId; }
  std::uint32_t GetSubActionOffset(std::size_t i) const { return subActions_.at(i).offset; }
  base::UStringRef<base::UTF8> GetSiteContext(std::size_t i) const {
    return siteContexts_.at(subActions_.at(i).siteIndex).Ref();
  }
  base::UStringRef<base::UTF8> GetRelevanceExpression(std::size_t i) const {
    return relevances_.at(subActions_.at(i).relevanceIndex).Ref();
  }
  std::size_t RelevanceCount() const { return relevances_.size(); }
  std::size_t SiteContextCount() const { return siteContexts_.size(); }

 private:
  std::vector<base::CopiedUString<base::UTF8>> relevances_;
  std::vector<base::CopiedUString<base::UTF8>> siteContexts_;
  std::vector<SubActionActivationConstraint> subActions_;
  bool overflow_ = false;
};

}  // namespace orv::action_engine
