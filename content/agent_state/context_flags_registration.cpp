// The vocabulary of the evaluator's kind and of upload progress (context_flags.h), and of
// pending restarts (pending_restart.h), in registration order. The progress and the restart
// record change while the agent runs and are never reused; the restart names are asked
// afresh at every step.
#include "content/agent_state/context_flags.h"
#include "content/agent_state/pending_restart.h"
#include "content/agent_state/result_form.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

using namespace orv::file_inspectors;
using namespace orv::relevance_engine;
using namespace orv::types;

namespace orv::agent_state {

namespace {

using S = inspector_string;
using B = boolean;
constexpr FingerprintFunction unknown = nullptr;

GlobalProperty<B> inAgentContext("in agent context", "in agent contexts", &InAgentContext, unknown);
GlobalProperty<B> inProxyAgentContext("in proxy agent context", "in proxy agent contexts",
                                      &InProxyAgentContext, unknown);
GlobalProperty<B> inHexportContext("in hexport context", "in hexport contexts", &InHexportContext,
                                   unknown);
Property<client, S> uploadProgress("upload progress", "upload progresses",
                                   &TestedOf<S, client, &UploadProgress>, unknown);

GlobalProperty<B> pendingRestart("pending restart", "pending restarts", &PendingRestart, unknown);
NamedGlobalProperty<B, S> namedPendingRestart("pending restart", "pending restarts",
                                              &NamedPendingRestart, unknown);
IteratedPropertyOfWorld<pending_restart_name_iterator, S> pendingRestartNames(
    "pending restart name", "pending restart names", &pending_restart_name_iterator::First,
    &pending_restart_name_iterator::Next, unknown);

}  // namespace

}  // namespace orv::agent_state
