#include "content/agent_state/site_group.h"

#include "content/evaluation/advice_list.h"
#include "content/evaluation/eval_context.h"
#include "inspectors/agent/agent_state_areas.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/evaluation_interface.h"
#include "trust/registry/site_map_holder.h"

using namespace orv::evaluation;
using namespace orv::agent_inspectors;
using namespace orv::file_inspectors;
using namespace orv::relevance_engine;

namespace orv::agent_state {

namespace {

// The look-up's poll: a long search ends when the evaluation is interrupted.
void CheckForInspectorInterruption() {
  Check_For_Inspector_Interruption();
}

}  // namespace

bool GroupOfSite(InspectorResult<computer_group> result, unsigned long long id, const site& s) {
  const InspectorSiteContext& area = CurrentContextArea<InspectorSiteContext>();
  if (area.groupMembership == nullptr)
    throw InspectorSiteContextError();
  InspectorGroupData data;
  if (!area.groupMembership(id, s.Entry().SiteLocator(), &data, &CheckForInspectorInterruption,
                            false))
    return false;
  result.Set(computer_group(data.relevant, data.id));
  return true;
}

boolean Member(const computer_group& g) {
  return boolean(g.IsMember());
}

integer GroupId(const computer_group& g) {
  return integer(static_cast<long long>(g.Id()));
}

}  // namespace orv::agent_state
