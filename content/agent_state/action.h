#pragma once
// The relevance type "action": one action as the action engine describes it through the
// action area (inspectors/values/inspector_action_context.h), kept as a full copy of the
// record made when the value was made. Nothing here changes an action.
//
//   action               the record; its properties only read it
//   ActionStatus         "Running", "Waiting", "Not Executed", "Failed", "Executed" or
//                        "Not Relevant", decided from the record in that order: running;
//                        pending and held; pending and never run; pending and (no group
//                        leader, or a failed group); pending; never run; a failed group;
//                        otherwise executed
//   ConstraintValue      the held code when 200 or less, else 0; SystemConstraintValue the
//                        code less 200 above 200; DownloadFailureValue the code less 213 for
//                        213 to 215; each false when the action is not held or the code is
//                        outside its range
//   ActionStateText      the one-line text form: tag and value pairs of the stored
//                        vocabulary (foundation/files/stored_vocabulary.h), ending with a lone ":";
//                        booleans "1"/"0", times in whole seconds since 1970 (the low 32
//                        bits), a zero time left out with its tag
//
// The world's actions, read through the action area of the thread's context:
//   CurrentActionOfWorld "action": the action under evaluation (or behind the analysis
//                        under evaluation)
//   ActiveActionOfWorld  "active action": the running action
//   ActionByIdOfWorld    "action <n>": the action with that id; an id above 32 bits has
//                        none, before the context is asked; the search may be ended by the
//                        evaluation's interrupter
//   ActionParameter      "parameter <name> of <action>": that action's own parameter, never
//                        another action's (the running one's table answers only for the
//                        running action); CurrentActionParameter the same for "action"
//   relevant_offer_action_iterator  "relevant offer actions of <site>": the site's relevant
//                        offers in index order, each looked up by id; refused
//                        (CannotEvaluateNow) while a content item's relevance is evaluated
//   action_header_iterator  "headers of <action>" and "headers <name> of <action>": the
//                        headers of the action's message, read as those of a content item
//                        (pragle.h), the name compared ignoring ASCII case
//   FingerprintCurrentAction  which action is current (none, or its id) with its first
//                        active count and active count: the state "CurrentAction" stands for
//
// Failures: no action area (the query tools) NoInspectorContext; an area without the
// operation InspectorActionContextError (the content-item area's: InspectorPragleContextError);
// no such action or a field without a value NoSuchObject. The properties of an action value
// only read its record and never fail for want of a context.
//
// Threads: plain values; any thread.
//
// Example:
//   action a(data);
//   ActionStatus(a.Data());              // "Not Executed"
//   ActionStateText(a.Data());           // ":pending=1:id=42:...:s=Not Executed:pr=0:pl=0:"

#include <cstdint>
#include <string>

#include "foundation/base/text/ustring.h"
#include "content/agent_state/pragle.h"
#include "inspectors/values/inspector_action_context.h"
#include "inspectors/values/moment.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/registration_templates.h"

namespace orv::relevance_engine {
class Fingerprinter;
}  // namespace orv::relevance_engine

namespace orv::agent_state {

class site;

class action {
 public:
  explicit action(const values::InspectorActionData& data) : data_(data) {}
  const values::InspectorActionData& Data() const { return data_; }
  static const char* TypeName() { return "action"; }

 private:
  values::InspectorActionData data_;
};

base::UStringRef<base::UTF8> ActionStatus(const values::InspectorActionData& data);
bool ConstraintValue(const values::InspectorActionData& data, std::uint8_t& value);
bool SystemConstraintValue(const values::InspectorActionData& data, std::uint8_t& value);
bool DownloadFailureValue(const values::InspectorActionData& data, std::uint8_t& value);
std::string ActionStateText(const values::InspectorActionData& data);

action CurrentActionOfWorld();
action ActiveActionOfWorld();
action ActionByIdOfWorld(unsigned long long id);
relevance_engine::inspector_string ActionParameter(const relevance_engine::inspector_string& name,
                                                   const action& a);
relevance_engine::inspector_string CurrentActionParameter(
    const relevance_engine::inspector_string& name);
void FingerprintCurrentAction(relevance_engine::Fingerprinter& fingerprinter);

class relevant_offer_action_iterator {
 public:
  action First(const site& s);
  action Next(const site& s);

 private:
  std::uint32_t position_ = 0;
};

class action_header_iterator {
 public:
  pragle_header First(const action& a);
  pragle_header Next(const action& a);
  pragle_header FirstNamed(const relevance_engine::inspector_string& name, const action& a);
  pragle_header NextNamed(const relevance_engine::inspector_string& name, const action& a);

 private:
  pragle_header_iterator headers_;
};

// The properties of an action value, in the never-raising form where a value may be missing.
relevance_engine::integer ActionId(const action& a);
bool ActionConstraint(relevance_engine::InspectorResult<relevance_engine::integer> result,
                      const action& a);
bool ActionSystemConstraint(relevance_engine::InspectorResult<relevance_engine::integer> result,
                            const action& a);
bool ActionDownloadFailure(relevance_engine::InspectorResult<relevance_engine::integer> result,
                           const action& a);
relevance_engine::integer ActionPersistentConstraint(const action& a);
relevance_engine::integer ActionFirstActiveCount(const action& a);
relevance_engine::integer ActionActiveCount(const action& a);
bool ActionActiveLineNumber(relevance_engine::InspectorResult<relevance_engine::integer> result,
                            const action& a);
relevance_engine::integer ActionLastActiveLineNumber(const action& a);
bool ActionOriginPragleId(relevance_engine::InspectorResult<relevance_engine::integer> result,
                          const action& a);
bool ActionExitCode(relevance_engine::InspectorResult<relevance_engine::integer> result,
                    const action& a);
bool ActionPendingTime(relevance_engine::InspectorResult<values::moment> result, const action& a);
bool ActionCompleteTime(relevance_engine::InspectorResult<values::moment> result, const action& a);
bool ActionActiveStartTime(relevance_engine::InspectorResult<values::moment> result,
                           const action& a);
bool ActionLastActiveTime(relevance_engine::InspectorResult<values::moment> result,
                          const action& a);
bool ActionLastChangeTime(relevance_engine::InspectorResult<values::moment> result,
                          const action& a);
relevance_engine::boolean ActionPending(const action& a);
relevance_engine::boolean ActionConstrained(const action& a);
relevance_engine::boolean ActionWaitingForDownload(const action& a);
relevance_engine::boolean ActionActive(const action& a);
relevance_engine::boolean ActionPendingRestart(const action& a);
relevance_engine::boolean ActionPendingLogin(const action& a);
relevance_engine::boolean ActionGroupLeader(const action& a);
relevance_engine::boolean ActionOffer(const action& a);
relevance_engine::boolean ActionOfferAccepted(const action& a);
relevance_engine::inspector_string ActionStatusString(const action& a);
relevance_engine::inspector_string ActionAsString(const action& a);

}  // namespace orv::agent_state
