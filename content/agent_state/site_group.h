#pragma once
// The relevance type "site group": a computer group of a site, an item of the site whose
// relevance says whether this computer is a member, found through the site area's group
// look-up (content/evaluation/eval_context.h), which only the agent's context has.
//
//   computer_group    the look-up's record: membership and id
//   GroupOfSite       "group <integer> of <site>": false (no value) when the site holds no
//                     group item with that id; the number's bits are the unsigned id
//   Member, GroupId   its membership and id
//
// Failures: NoInspectorContext without the site area; InspectorSiteContextError when the
// area has no group look-up (the query tools); an interruption of a long search passes.
//
// Threads: the evaluating thread.
//
// Example:
//   "member of group 12 of site \"actionsite\""

#include <cstdint>

#include "content/agent_state/site.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/registration_templates.h"

namespace orv::agent_state {

class computer_group {
 public:
  computer_group(bool member, std::uint64_t id) : member_(member), id_(id) {}
  bool IsMember() const { return member_; }
  std::uint64_t Id() const { return id_; }
  static const char* TypeName() { return "site group"; }

 private:
  bool member_;
  std::uint64_t id_;
};

bool GroupOfSite(relevance_engine::InspectorResult<computer_group> result, unsigned long long id,
                 const site& s);
relevance_engine::boolean Member(const computer_group& g);
relevance_engine::integer GroupId(const computer_group& g);

}  // namespace orv::agent_state
