#pragma once
// Which kind of evaluator content runs in, and the progress of the agent's uploads.
//
//   InAgentContext, InProxyAgentContext, InHexportContext   constants of this program: true,
//                     false, false, in the agent and the query tools alike
//   UploadProgress    "upload progress of <client>": the upload service's progress text
//                     through the status area (inspectors/agent/agent_state_areas.h), at
//                     most its first 512 bytes, cut back to a whole character
//
// Failures: NoInspectorContext without the status area (the query tools); NoSuchObject when
// there is no upload service.
//
// Threads: the evaluating thread; the area copies the text under the service's lock.

#include "content/agent_state/client.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"

namespace orv::agent_state {

relevance_engine::boolean InAgentContext();
relevance_engine::boolean InProxyAgentContext();
relevance_engine::boolean InHexportContext();
relevance_engine::inspector_string UploadProgress(const client& c);

}  // namespace orv::agent_state
